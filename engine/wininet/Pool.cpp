// The kept logins: taking, keeping, the idle close, the keep-alive NOOP, and QUIT on the
// way out.
#include "engine/wininet/Pool.h"

#include "engine/wininet/Objects.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

namespace wininet::detail {

// Holds logged-in sessions between uses and ends them with QUIT, an abort or a hand-over. Each
// entry is shared by the list, its timers' handlers and a running ping; the handlers hold weak
// pointers, so they do nothing once the entry or the pool is gone. Setting dropped tells whoever
// wakes later that the entry is no longer kept, and while pinging is set the session belongs to
// the ping, which then does the closing. TLS sessions live in a separate map and outlast the
// logins.
ConnectionPool::~ConnectionPool()
{
    for (auto& k : m_kept) {
        k->idleTimer.cancel();
        k->aliveTimer.cancel();
        k->dropped = true;
        if (k->ftp)
            k->ftp->abort();   // a ping under way ends with it
    }
}

std::unique_ptr<RemoteSession> ConnectionPool::take(const PoolKey& key)
{
    std::unique_ptr<RemoteSession> out;
    for (auto& k : m_kept) {
        // pinging is tested before the session is asked anything, so a login in the middle of its
        // NOOP goes to closeKept even when its key matches.
        if (k->key == key && !out && !k->pinging && k->ftp->idleAndOpen()) {
            k->idleTimer.cancel();
            k->aliveTimer.cancel();
            k->dropped = true;
            out = std::move(k->ftp);
        } else {
            closeKept(*k);
        }
    }
    m_kept.clear();
    return out;
}

void ConnectionPool::keep(const PoolKey& key, std::unique_ptr<RemoteSession> ftp, std::chrono::milliseconds idle,
                          std::chrono::milliseconds keepAlive)
{
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if ((*it)->key.sameServer(key)) {
            closeKept(**it);
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    auto kept = std::make_shared<Kept>(m_ex);
    kept->key = key;
    kept->ftp = std::move(ftp);
    // The deadline is fixed here and no NOOP moves it. With idle 60 s and keepAlive 25 s, NOOPs go
    // out at about 25 s and 50 s; the next, at 75 s, would pass the close and is not armed.
    kept->closesAt = std::chrono::steady_clock::now() + idle;
    kept->keepAlive = keepAlive;
    kept->idleTimer.expires_at(kept->closesAt);
    kept->idleTimer.async_wait([weak = weak_from_this(), k = std::weak_ptr<Kept>(kept)](const std::error_code& ec) {
        auto self = weak.lock();
        auto kept = k.lock();
        // A handler already queued when its timer is cancelled still runs without an error, so
        // dropped has to be checked besides ec.
        if (ec || !self || !kept || kept->dropped)
            return;
        self->closeKept(*kept);
        self->forget(kept.get());
    });
    armKeepAlive(kept);
    m_kept.push_back(std::move(kept));
}

void ConnectionPool::armKeepAlive(const KeptPtr& kept)
{
    // Only within the kept-login time: a NOOP that would fall at or after the close is not sent.
    const auto next = std::chrono::steady_clock::now() + kept->keepAlive;
    if (kept->keepAlive.count() <= 0 || next >= kept->closesAt)
        return;
    kept->aliveTimer.expires_at(next);
    kept->aliveTimer.async_wait([weak = weak_from_this(), k = std::weak_ptr<Kept>(kept)](const std::error_code& ec) {
        auto self = weak.lock();
        auto kept = k.lock();
        if (ec || !self || !kept || kept->dropped || !kept->ftp)
            return;
        if (!kept->ftp->idleAndOpen()) {   // closed by the server, or it said why it is leaving
            self->closeKept(*kept);
            self->forget(kept.get());
            return;
        }
        // Set before the spawn, so that a take or close coming before the coroutine's first step
        // already leaves the session alone.
        kept->pinging = true;
        asio::co_spawn(self->m_ex, self->ping(kept), asio::detached);
    });
}

asio::awaitable<void> ConnectionPool::ping(KeptPtr kept)
{
    auto hold = Runtime::instance().holdExit();
    const std::error_code ec = co_await kept->ftp->keepAlive();
    kept->pinging = false;
    // This branch uses only kept, which the coroutine owns: the pool's destructor sets dropped
    // too, so the pool may no longer exist here.
    if (kept->dropped) {
        // Taken for another server, timed out or closed while the NOOP ran.
        if (!ec && kept->ftp->idleAndOpen())
            co_await kept->ftp->quit();
        kept->ftp->abort();
        kept->ftp.reset();
        co_return;
    }
    if (ec || !kept->ftp->idleAndOpen()) {
        kept->ftp->abort();
        kept->ftp.reset();
        kept->idleTimer.cancel();
        kept->dropped = true;
        forget(kept.get());
        co_return;
    }
    armKeepAlive(kept);
}

void ConnectionPool::forget(const Kept* kept)
{
    std::erase_if(m_kept, [kept](const KeptPtr& k) { return k.get() == kept; });
}

void ConnectionPool::closeAll()
{
    for (auto& k : m_kept)
        closeKept(*k);
    m_kept.clear();
}

// Leaves the entry in m_kept, since take and closeAll call this while iterating; the caller
// removes it.
void ConnectionPool::closeKept(Kept& kept)
{
    kept.idleTimer.cancel();
    kept.aliveTimer.cancel();
    kept.dropped = true;
    if (kept.pinging || !kept.ftp)
        return;   // the ping closes it when its NOOP ends
    if (kept.ftp->idleAndOpen())
        quit(std::move(kept.ftp));
    else
        kept.ftp.reset();   // closed by the server already, or it said why it is leaving
}

void ConnectionPool::quit(std::unique_ptr<RemoteSession> ftp)
{
    // The lambda owns the session until QUIT has ended, so neither the caller nor the pool has to
    // wait for it.
    asio::co_spawn(
        m_ex,
        [ftp = std::shared_ptr<RemoteSession>(std::move(ftp)),
         hold = Runtime::instance().holdExit()]() -> asio::awaitable<void> {
            co_await ftp->quit();
            ftp->abort();
        },
        asio::detached);
}

// For host "a", port 21 and a security value of 0 this gives "a 21 0". The user is not part of it,
// so logins under different names share one entry.
std::string ConnectionPool::serverName(const PoolKey& key)
{
    return key.host + ' ' + std::to_string(key.port) + ' ' + std::to_string(static_cast<int>(key.security));
}

void ConnectionPool::rememberTls(const PoolKey& key, ftpclient::SessionPtr session, int group)
{
    // A login without a session leaves the one remembered earlier in place.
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
