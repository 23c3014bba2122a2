// A site: everything needed to reach one server again, as the person set it up once.
// Plain data; the password is never part of it (the keyring holds it, or the person is
// asked at each connect).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sites {

// The protocol and its security, as the address schemes choose them.
enum class Protocol {
    Ftp,            // plain FTP, TLS when the server offers it (no scheme)
    FtpPlain,       // plain FTP only (ftp://)
    FtpExplicitTls, // AUTH TLS required (ftpes://)
    FtpImplicitTls, // TLS from the first byte (ftps://), port 990 by default
    Sftp,           // SSH's file transfer (sftp://), port 22 by default
};

enum class PasswordKind {
    None,      // no password sent (an anonymous login, or a server that asks none)
    Ask,       // asked at every connect
    Keyring,   // kept in the system keyring under the site's id
};

enum class TransferMode { Default, Passive, Active, PassiveThenActive };

struct Site {
    std::string id;                 // stable across renames and moves; the keyring's key
    std::string name;
    std::string folder;             // "" the top level, "Work/Clients" a folder below it
    Protocol protocol = Protocol::Ftp;
    std::string host;
    std::uint16_t port = 0;         // 0: the protocol's default
    std::string user;               // empty: anonymous
    PasswordKind password = PasswordKind::None;
    std::string nameEncoding;       // an iconv name; empty: told from the names
    TransferMode transferMode = TransferMode::Default;
    int mostTransfers = 0;          // 0: the general setting
    std::optional<int> keepLoginSeconds;        // absent: the general setting
    std::optional<int> keepAliveSeconds;        // NOOP interval while kept; 0 none; absent: general
    int timeZoneOffsetMinutes = 0;  // the server's listing times minus UTC
    std::string remoteFolder;
    std::string localFolder;
    std::string comment;            // free text, may hold line breaks
    // Keys this version does not know, kept as read so that saving loses nothing.
    std::vector<std::pair<std::string, std::string>> unknown;

    bool operator==(const Site&) const = default;
};

// The sites and the folders (a folder may be empty), as one file holds them.
struct SiteList {
    std::vector<std::string> folders;   // every folder path, parents included
    std::vector<Site> sites;

    bool operator==(const SiteList&) const = default;
};

std::uint16_t defaultPort(Protocol protocol);
// The server text the Connect dialog would give for the site: "[scheme://]host[:port]",
// the port left out when it is the protocol's default, brackets around an IPv6 host.
std::string serverText(const Site& site);
// Why the site cannot be used or stored, in words for the person; nullopt when it can.
std::optional<std::string> siteProblem(const Site& site);
// Why a site's name cannot be used.
std::optional<std::string> nameProblem(const std::string& name);
// Why a folder path cannot be stored ("" is the top level and always fine).
std::optional<std::string> folderProblem(const std::string& folder);
// A new id, unique in practice (random, 16 hex digits).
std::string newSiteId();
// A name for a copy that no site of the same folder has yet: "NAME (2)", "NAME (3)", ...
std::string unusedName(const SiteList& list, const std::string& folder, const std::string& name);
// The folder paths of the list with every parent of a site's or folder's path added.
void addParentFolders(SiteList& list);

}  // namespace sites
