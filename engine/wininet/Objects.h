// The objects behind the boundary's handles: sessions, connections and directory
// searches, and the table that hands out their 32-bit handles.
#pragma once

#include "engine/wininet/Boundary.h"
#include "engine/wininet/Pool.h"
#include "engine/wininet/RemoteSession.h"
#include "ftpclient/Address.h"
#include "ftpclient/RateLimit.h"
#include "ftpclient/Session.h"
#include "ftpclient/Tls.h"
#include "ftpclient/Worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace wininet::detail {

enum class Kind { Session, Connection, Find };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
    DWORD handle = 0;
};

struct SessionObject final : Object {
    SessionObject() : Object(Kind::Session)
    {
        options.shared_download_limit = std::make_shared<ftpclient::RateLimit>();
        options.shared_upload_limit = std::make_shared<ftpclient::RateLimit>();
    }

    // Guarded by mutex: set from any thread, read on the worker.
    std::mutex mutex;
    std::shared_ptr<const INTERNET_STATUS_CALLBACK> callback;
    std::shared_ptr<const CERTIFICATE_HANDLER> certificateHandler;
    std::shared_ptr<const SSH_PROMPT_HANDLER> sshPromptHandler;
    std::shared_ptr<const PROTOCOL_TRACE> trace;
    // (host, port) -> SHA-256 fingerprints
    std::map<std::pair<std::string, INTERNET_PORT>, std::set<std::string>> trusted;
    ftpclient::Options options;                             // its rate limits shared by every login
    sftpclient::SshOptions ssh;                             // of sftp:// connections
    std::chrono::milliseconds findTimeout{120'000};
    std::shared_ptr<ftpclient::TlsContext> tls;             // made on first need (worker)
    std::string tlsCaFile;                                  // the CA file tls was made with
    std::set<DWORD> connections;
    std::uint64_t optionsGeneration = 0;                    // counts SetSessionOptions calls
    std::chrono::milliseconds keepIdle{60'000};             // how long a kept login waits
    std::chrono::milliseconds keepAlive{240'000};           // a NOOP this often while it waits

    // Worker only.
    std::shared_ptr<ConnectionPool> pool;
    bool closing = false;                                   // the handle is closed: keep nothing
};

enum class ConnState : int { Connecting, Idle, Busy, Dead, Closed };

struct ConnectionObject final : Object {
    ConnectionObject() : Object(Kind::Connection) {}

    std::shared_ptr<SessionObject> session;
    DWORD_PTR context = 0;
    std::atomic<ConnState> state{ConnState::Connecting};
    std::atomic<DWORD> unreadableLines{0};   // of the connection's last search
    // Guarded by listingMutex: the code page of the last search's names.
    std::mutex listingMutex;
    ftpclient::Session::ListingNames listingNames;
    // Caller only: FtpSetListedSize's size, until beginRequest moves it to the request.
    std::optional<std::uint64_t> listedSize;
    // Set by beginRequest before the request starts; read on the worker while it runs.
    std::optional<std::uint64_t> requestListedSize;
    // FtpSetListedTime's time, the same way.
    std::optional<std::int64_t> listedTime;
    std::optional<std::int64_t> requestListedTime;

    // Worker only.
    std::unique_ptr<RemoteSession> ftp;   // the login: an FTP or an SFTP session
    std::unique_ptr<ftpclient::TrustDelegate> trust;
    std::unique_ptr<sftpclient::PromptDelegate> prompts;   // during an SFTP login only
    bool requestRunning = false;
    bool closeRequested = false;
    bool certHostMismatch = false;
    // The boundary's own reason for a failure no server reply explains (a malformed
    // address, a TLS set-up that failed), told as the request's last response.
    std::string failureReason;
    std::optional<ftpclient::ServerAddress> address;
    ftpclient::Credentials credentials;
    PoolKey key;
    bool takenFromPool = false;   // until the first request on it has run

    // Guarded by securityMutex: written on the worker, read by GetConnectionSecurity.
    std::mutex securityMutex;
    ftpclient::SecurityInfo security;
};

// The entries of a search as the session listed them (no second copy); each becomes a
// find record when it is handed out. Names too long for a record are passed over.
struct FindObject final : Object {
    FindObject() : Object(Kind::Find) {}
    std::mutex mutex;
    std::vector<ftpclient::FileEntry> entries;
    std::size_t next = 0;
};

// The process-wide state: the worker and the handle table. Destroyed at exit, worker first.
class Runtime {
public:
    static Runtime& instance();

    DWORD add(const std::shared_ptr<Object>& object);   // 0 when the table is full
    std::shared_ptr<Object> find(DWORD handle);
    std::shared_ptr<Object> remove(DWORD handle);
    ftpclient::Worker& worker() { return *m_worker; }
    // Held while a connection says goodbye (QUIT); at exit the worker waits a moment for
    // the last of them before it stops.
    std::shared_ptr<void> holdExit();

    ~Runtime();

private:
    Runtime();
    std::mutex m_mutex;
    std::unordered_map<DWORD, std::shared_ptr<Object>> m_objects;
    DWORD m_next = 0x00C0FFEE;
    std::mutex m_exitMutex;
    std::condition_variable m_exitDone;
    int m_exitHolds = 0;
    std::unique_ptr<ftpclient::Worker> m_worker;
};

}  // namespace wininet::detail
