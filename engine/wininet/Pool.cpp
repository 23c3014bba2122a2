// The kept logins: taking, keeping, the idle close, and QUIT on the way out.
#include "engine/wininet/Pool.h"

#include "engine/wininet/Objects.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

namespace wininet::detail {

ConnectionPool::~ConnectionPool()
{
    for (auto& k : m_kept) {
        if (k.timer)
            k.timer->cancel();
        if (k.ftp)
            k.ftp->abort();
    }
}

std::unique_ptr<RemoteSession> ConnectionPool::take(const PoolKey& key)
{
    std::unique_ptr<RemoteSession> out;
    for (auto& k : m_kept) {
        if (k.key == key && !out && k.ftp->idleAndOpen()) {
            k.timer->cancel();
            out = std::move(k.ftp);
        } else {
            closeKept(k);
        }
    }
    m_kept.clear();
    return out;
}

void ConnectionPool::keep(const PoolKey& key, std::unique_ptr<RemoteSession> ftp, std::chrono::milliseconds idle)
{
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->key.sameServer(key)) {
            closeKept(*it);
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    auto timer = std::make_shared<asio::steady_timer>(m_ex);
    timer->expires_after(idle);
    timer->async_wait([weak = weak_from_this(), t = timer.get()](const std::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self)
            return;
        auto& kept = self->m_kept;
        const auto it = std::find_if(kept.begin(), kept.end(), [t](const Kept& k) { return k.timer.get() == t; });
        if (it == kept.end())
            return;
        self->closeKept(*it);
        kept.erase(it);
    });
    m_kept.push_back(Kept{key, std::move(ftp), std::move(timer)});
}

void ConnectionPool::closeAll()
{
    for (auto& k : m_kept)
        closeKept(k);
    m_kept.clear();
}

void ConnectionPool::closeKept(Kept& kept)
{
    if (kept.timer)
        kept.timer->cancel();
    if (!kept.ftp)
        return;
    if (kept.ftp->idleAndOpen())
        quit(std::move(kept.ftp));
    else
        kept.ftp.reset();   // closed by the server already, or it said why it is leaving
}

void ConnectionPool::quit(std::unique_ptr<RemoteSession> ftp)
{
    asio::co_spawn(
        m_ex,
        [ftp = std::shared_ptr<RemoteSession>(std::move(ftp)),
         hold = Runtime::instance().holdExit()]() -> asio::awaitable<void> {
            co_await ftp->quit();
            ftp->abort();
        },
        asio::detached);
}

std::string ConnectionPool::serverName(const PoolKey& key)
{
    return key.host + ' ' + std::to_string(key.port) + ' ' + std::to_string(static_cast<int>(key.security));
}

void ConnectionPool::rememberTls(const PoolKey& key, ftpclient::SessionPtr session, int group)
{
    if (session)
        m_tlsSessions[serverName(key)] = LastTls{std::move(session), group};
}

ftpclient::SessionPtr ConnectionPool::tlsSessionFor(const PoolKey& key) const
{
    const auto it = m_tlsSessions.find(serverName(key));
    return it == m_tlsSessions.end() ? nullptr : ftpclient::copySession(it->second.session.get());
}

int ConnectionPool::tlsGroupFor(const PoolKey& key) const
{
    const auto it = m_tlsSessions.find(serverName(key));
    return it == m_tlsSessions.end() ? 0 : it->second.group;
}

}  // namespace wininet::detail
