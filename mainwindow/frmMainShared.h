// What the main window's own files share: text conversion, the settings' names, and the
// wrapper of steps whose failures are passed over.
#pragma once

#include <QString>

#include <exception>
#include <string>

#include "runtime/Services.h"

namespace mainwindow::form {

inline const QString AppTitle = QString::fromLatin1(runtime::ApplicationTitle);
inline const QString SettingsSection = QStringLiteral("Settings");
// The message log's height, between the panes and the status bar.
inline constexpr double MessageLogTwips = 1800;
// The toolbar's keys of the list's four views, in the order of their index.
inline constexpr const char* ViewKeys[4] = {"Large", "Small", "List", "Report"};

inline QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Runs one step of a procedure whose failures are passed over.
template <class F>
void passOver(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace mainwindow::form
