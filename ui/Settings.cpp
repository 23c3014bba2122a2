// Settings store on QSettings, and the single-precision number texts kept in it.
#include "ui/Settings.h"

#include <QFileInfo>
#include <QSettings>

#include <charconv>
#include <cmath>

#include "runtime/RuntimeError.h"

namespace kit {
namespace {

// Opens the user's INI store afresh for each call, so no settings object is shared between calls.
// Reads and writes address a value as section/key, while listing a section enters it as a group.
// Values travel as text: singleText turns a float into such text and toSingle parses it back,
// raising a RuntimeError for what it can't take.
QSettings store(const QString& application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, application, application);
}

QString entry(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }

}  // namespace

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue) {
    const QVariant value = store(application).value(entry(section, key));
    // Tests for presence, not emptiness: a key stored with an empty text returns that text, not
    // the default.
    return value.isValid() ? value.toString() : defaultValue;
}

void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value) {
    QSettings settings = store(application);
    settings.setValue(entry(section, key), value);
    // Writes the change out now instead of leaving it to the destructor.
    settings.sync();
}

QString settingsFolder(const QString& application) {
    return QFileInfo(store(application).fileName()).absolutePath();
}

std::vector<std::pair<QString, QString>> GetAllSettings(const QString& application, const QString& section) {
    QSettings settings = store(application);
    settings.beginGroup(section);
    std::vector<std::pair<QString, QString>> result;
    // The open group makes these keys relative to the section; keys in nested groups are not
    // listed.
    for (const QString& key : settings.childKeys()) result.emplace_back(key, settings.value(key).toString());
    return result;
}

QString singleText(float value) {
    // toSingle refuses these words with error 13, so only finite values read back.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // As printf's "%.7G" in the C locale: the stored text reads back whatever the
    // desktop's locale writes numbers like (snprintf would write "1234,5" under German).
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 7);
    for (char* p = buffer; p != result.ptr; ++p)
        if (*p == 'e') *p = 'E';
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

float toSingle(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars accepts a minus sign but no leading plus.
    if (first != last && *first == '+') ++first;
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Only a wholly numeric text overflows: "1E+39" raises 6, "1E+39x" falls through to 13.
    if (error == std::errc::result_out_of_range && end == last) throw runtime::RuntimeError(6, "Overflow");
    if (bytes.isEmpty() || error != std::errc() || end != last || !std::isfinite(value))
        throw runtime::RuntimeError(13, "Type mismatch");
    return value;
}

}  // namespace kit
