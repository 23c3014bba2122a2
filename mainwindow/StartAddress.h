// The client's one optional argument, [scheme://][user@]host[:port], and what the Connect
// dialog shows when it opens: the server text (scheme, host and port, as typed) and the
// user name; without an argument the stored or built-in default public host.
#pragma once

#include <QString>

#include <optional>

#include "dialogs/frmConnect.h"

namespace mainwindow {

struct StartAddress {
    QString server;                    // [scheme://]host[:port]
    std::optional<QString> userName;   // the part before the last "@"
    bool passwordDropped = false;      // "user:password@" was given; the password is not used
};

// Splits the argument. Control characters, an empty user name, an empty host and a path
// after the host are refused with a reason in error; the rest is left to the connection.
std::optional<StartAddress> parseStartAddress(const QString& text, QString* error);

// The Connect dialog's opening values: the settings "DefaultServer" and "GuestPassword"
// (section "Settings") or their built-in defaults, then the argument's server and user.
dialogs::ConnectDefaults connectDefaults(const std::optional<StartAddress>& address);

}  // namespace mainwindow
