// The application's identity for Qt.
#include "mainwindow/ApplicationSetup.h"

#include <QGuiApplication>

namespace mainwindow {

void setUpApplication() {
    QGuiApplication::setApplicationName(QStringLiteral("tarnwick-client"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Qt expects the desktop file's base name here, without the .desktop suffix, to link windows
    // to that entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnwick-client"));
}

}  // namespace mainwindow
