// The View menu's "Server Name Encoding" submenu: the code pages a server's names may be
// in, the current server's checked; choosing one keeps it for that server and lists the
// server again.
#pragma once

#include <functional>

class QMenu;

namespace mainwindow {

class FormCommands;

// Adds the submenu to `menu`; `commands` gives the window's current commands (or nullptr).
void addNameEncodingMenu(QMenu* menu, std::function<FormCommands*()> commands);

}  // namespace mainwindow
