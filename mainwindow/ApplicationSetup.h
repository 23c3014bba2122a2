// The application's identity for Qt: name, version and desktop entry. No display name is
// set: Qt would append it to every window title, and the titles are the texts as given.
#pragma once

namespace mainwindow {

void setUpApplication();

}  // namespace mainwindow
