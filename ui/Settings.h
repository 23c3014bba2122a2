// The per-user settings store, addressed by application, section and key; values are
// texts and a missing key reads as the default. Kept by QSettings in an INI file of the
// application's name under the user's configuration folder.
#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace kit {

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value);
// The folder the store's file lies in, where other files of the person's settings go too.
QString settingsFolder(const QString& application);
// Every key of a section with its value, in the store's order.
std::vector<std::pair<QString, QString>> GetAllSettings(const QString& application, const QString& section);

// The text of a single-precision number: plain digits up to seven significant digits,
// exponent form beyond (1536, 1E+07, 1.234568E+07), as the store and the status bar show it.
QString singleText(float value);
// The number a text stands for, read as single precision; surrounding blanks are allowed.
// Anything else raises RuntimeError 13 (type mismatch).
float toSingle(const QString& text);

}  // namespace kit
