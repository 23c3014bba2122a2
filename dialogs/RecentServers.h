// The servers the person connected to before, most recent first, at most MaxEntries: the
// server as typed (scheme, host, port) and the user name. Kept in the settings store,
// section "RecentServers"; a password never goes there (only whether the keyring holds one).
#pragma once

#include <QString>

#include <vector>

namespace dialogs {

struct RecentServer {
    QString server;               // "host", "host:port", "ftps://host:990", ...
    QString user;                 // "anonymous" for an anonymous login
    bool passwordKept = false;    // the system keyring holds its password
    // The keyring's key and the menu's text: user@server.
    QString key() const { return user + QLatin1Char('@') + server; }
};

class RecentServers {
public:
    static constexpr int MaxEntries = 20;

    static std::vector<RecentServer> load();
    // Puts entry first (replacing the one for the same server and user) and stores the list.
    static void remember(const RecentServer& entry);
};

}  // namespace dialogs
