// The real FTP servers that the test run starts on loopback (tests/servers/start-servers.sh,
// run as a CTest fixture). Tests that need them carry FIXTURES_REQUIRED ftpservers and find
// them here. The file named by TARNWICK_SERVERS_ENV (KEY=VALUE lines) describes them.
//
// Every server serves the same fixture tree read-only to anonymous users, and a writable
// home to the user ftpUser()/ftpPassword(). The trees live on this machine, so tests
// compare what they download with the files under anonRoot/userHome.
//
// Fixture tree (anonymous):
//   readme.txt, empty.bin (0 B), one.bin (1 B), k1023.bin, k1024.bin,
//   "file with space.txt", "café-ü.txt" (UTF-8), .hidden,
//   pub/blob.bin (3 MiB), pub/docs/guide.txt, pub/incoming/readme.txt, src/docs/api.txt,
//   "dir with space/inner.txt", empty/ (no entries), many/ (10,000 files f00000.txt..f09999.txt),
//   link-to-readme -> readme.txt, link-to-pub -> pub
// User home: existing.txt; tests make their own uniquely named files and directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testservers {

struct Server {
    std::string name;        // "vsftpd", "pyftpdlib", "pure-ftpd", "proftpd", "twisted", "aioftp",
                             // "ftp-srv", "npm-ftpd", "inetutils"
    std::string host;        // "127.0.0.1"
    std::uint16_t port = 0;  // control port, plain FTP (AUTH TLS offered where tls)
    std::string anonRoot;    // local path of the anonymous tree
    std::string userHome;    // local path of the user's writable home
    bool mlsd = false;       // the server answers MLSD
    bool tls = false;        // the server offers AUTH TLS
};

// All servers of the run, in the order above. Throws std::runtime_error (with the reason)
// when the environment file is missing or incomplete: a missing server is a failure.
const std::vector<Server>& all();
// One server by name; throws when it is not running.
const Server& byName(const std::string& name);

std::string ftpUser();
std::string ftpPassword();
// The certificate the servers present (self-signed, SAN IP:127.0.0.1 and DNS:localhost).
std::string caFile();
// Any further KEY=VALUE of the environment file (for example ports of extra instances).
std::optional<std::string> value(const std::string& key);

}  // namespace testservers
