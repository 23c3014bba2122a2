// The logins kept between operations. Closing a connection handle leaves its logged-in
// control connection here; the next InternetConnectA with the same server, port, user,
// password, security and session options takes it instead of logging in again.
//
// At most one login is kept per server. It is closed with QUIT after the idle time, when
// a connection to anything else is asked for, and when the session handle closes. While it
// waits, a NOOP every keep-alive interval (when that is shorter than the idle time) keeps
// a server's own idle timeout from closing it first; a login whose NOOP fails is dropped,
// and one asked for while its NOOP is under way is closed after it, the connection then
// logging in anew (two exchanges never share a control connection). The
// TLS session of each server's last login is kept too, so that a login again resumes it.
// Worker only.
#pragma once

#include "engine/wininet/RemoteSession.h"
#include "ftpclient/Address.h"
#include "ftpclient/Session.h"
#include "ftpclient/Tls.h"

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wininet::detail {

struct PoolKey {
    std::string host;
    std::uint16_t port = 0;
    ftpclient::Security security = ftpclient::Security::Auto;
    bool sftp = false;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::uint64_t optionsGeneration = 0;   // a login made under other session options is not reused

    bool operator==(const PoolKey&) const = default;
    bool sameServer(const PoolKey& o) const { return host == o.host && port == o.port && sftp == o.sftp; }
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    explicit ConnectionPool(asio::any_io_executor ex) : m_ex(std::move(ex)) {}
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The kept login for key when it is still open, else nullptr. Every other kept login
    // is closed: the person has gone elsewhere, or changed who logs in.
    std::unique_ptr<RemoteSession> take(const PoolKey& key);
    // Keeps a logged-in, idle session for idle, with a NOOP every keepAlive (0: none);
    // one kept before for the same server goes.
    void keep(const PoolKey& key, std::unique_ptr<RemoteSession> ftp, std::chrono::milliseconds idle,
              std::chrono::milliseconds keepAlive = std::chrono::milliseconds(0));
    void closeAll();
    std::size_t size() const { return m_kept.size(); }

    // A login's TLS session and key-exchange group, offered by the next login there.
    void rememberTls(const PoolKey& key, ftpclient::SessionPtr session, int group);
    ftpclient::SessionPtr tlsSessionFor(const PoolKey& key) const;   // a copy, or nullptr
    int tlsGroupFor(const PoolKey& key) const;                       // 0 when none known

    // A server found to drop commands sent together: its later logins send one at a time
    // from the start. True when this is news.
    bool rememberOneAtATime(const PoolKey& key) { return m_oneAtATime.insert(serverName(key)).second; }
    bool oneAtATime(const PoolKey& key) const { return m_oneAtATime.count(serverName(key)) != 0; }

private:
    struct Kept {
        PoolKey key;
        std::unique_ptr<RemoteSession> ftp;
        asio::steady_timer idleTimer;
        asio::steady_timer aliveTimer;
        std::chrono::steady_clock::time_point closesAt;
        std::chrono::milliseconds keepAlive{0};
        bool pinging = false;   // a NOOP is under way: ftp is the ping's until it ends
        bool dropped = false;   // no longer kept: the ping closes ftp when it ends
        explicit Kept(const asio::any_io_executor& ex) : idleTimer(ex), aliveTimer(ex) {}
    };
    using KeptPtr = std::shared_ptr<Kept>;
    static std::string serverName(const PoolKey& key);
    void closeKept(Kept& kept);
    void quit(std::unique_ptr<RemoteSession> ftp);
    void forget(const Kept* kept);
    void armKeepAlive(const KeptPtr& kept);
    asio::awaitable<void> ping(KeptPtr kept);

    asio::any_io_executor m_ex;
    std::vector<KeptPtr> m_kept;
    struct LastTls {
        ftpclient::SessionPtr session;
        int group = 0;
    };
    std::map<std::string, LastTls> m_tlsSessions;   // by serverName
    std::set<std::string> m_oneAtATime;             // by serverName
};

}  // namespace wininet::detail
