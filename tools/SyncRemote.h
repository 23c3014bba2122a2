// The server's side of `tarnwick-ftp sync`: a few logins of one session, the remote tree
// listed over all of them at once, and the single commands (make, delete, ask a time)
// run one at a time on the first (a file's checksums over all of them).
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/wininet/Boundary.h"
#include "model/SyncPlan.h"

namespace tools {

struct RemoteLogin {
    std::string server;                    // as the boundary takes it
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string caFile;
    bool oneCommandAtATime = false;
    std::string nameEncoding = "auto";
    std::string sshConfigFile;
    bool acceptNewHostKey = false;
    std::optional<wininet::DataConnectionMode> dataConnections;
    std::uint64_t limitRate = 0;           // bytes per second of all transfers together, each way
    bool verbose = false;
};

// The login's options on a session (its TLS trust, code page, ssh settings, trace).
void applyLoginOptions(wininet::HINTERNET session, const RemoteLogin& login);

// A listed remote tree: the entries by folder, and each entry's path as the server takes
// it (the bytes it listed), by its relative path as compared.
struct RemoteTree {
    model::sync::Tree tree;
    std::map<std::string, std::string> serverPaths;
    std::string root;                      // the server path of the tree's root ("" for the login folder)
    // The server path of a relative path: listed, or below a listed folder with the name as given.
    std::string serverPath(const std::string& relative) const;
};

class SyncRemote {
public:
    SyncRemote(RemoteLogin login, const volatile std::sig_atomic_t& interrupted);
    ~SyncRemote();
    SyncRemote(const SyncRemote&) = delete;
    SyncRemote& operator=(const SyncRemote&) = delete;

    // Opens the session and logs in `connections` times at once; false with the reason.
    bool open(int connections, std::string& why);

    // Lists root and the folders below it that wanted(relative path) asks for, over every
    // login at once. False with the first failure (a folder that cannot be listed leaves
    // the tree unknown, so nothing is done on it).
    using Wanted = std::function<bool(const std::string& relative)>;
    bool listTree(const std::string& root, const Wanted& wanted, RemoteTree& out, std::string& why);

    // One command on the first login, waited for: 0, or the failure with its reason in why.
    wininet::DWORD makeFolder(const std::string& path, std::string& why);
    wininet::DWORD deleteFile(const std::string& path, std::string& why);
    wininet::DWORD removeFolder(const std::string& path, std::string& why);
    wininet::DWORD fileTime(const std::string& path, std::int64_t& mtime, std::string& why);
    // The algorithm the server's checksums are by ("SHA-256"), on the first login;
    // ERROR_FTP_NO_CHECKSUM where it offers none.
    wininet::DWORD checksumAlgorithm(std::string& algorithm, std::string& why);

    // The server's digests of the files at paths (server paths), over every login at once:
    // for each, the digest, or none with the reason.
    struct Digest {
        std::optional<std::string> hex;
        std::string why;
    };
    std::vector<Digest> checksums(const std::vector<std::string>& paths);

private:
    struct Result {
        wininet::DWORD error = 0;
        std::string response;
    };
    // Waits for the request under way on handle; an interrupt closes the handle.
    Result wait(wininet::HINTERNET handle);
    wininet::DWORD command(const std::function<wininet::BOOL(wininet::HINTERNET)>& start, std::string& why);
    wininet::DWORD commandOn(wininet::HINTERNET connection, const std::function<wininet::BOOL(wininet::HINTERNET)>& start,
                             std::string& why);

    struct State;
    RemoteLogin m_login;
    const volatile std::sig_atomic_t& m_interrupted;
    std::shared_ptr<State> m_state;
    wininet::HINTERNET m_session = wininet::HINTERNET::Null;
    std::vector<wininet::HINTERNET> m_connections;
};

}  // namespace tools
