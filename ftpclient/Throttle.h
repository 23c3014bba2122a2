// The speed limits one transfer keeps to: its own and the one it shares with the other
// transfers of the same owner (Options::download_limit, shared_download_limit, and the
// upload ones). It moves at most piece() bytes at a time and, after each, waits on the
// given timer for as long as the bytes put it ahead of either limit: the wait is a timer
// of the transfer's executor, never a blocked thread. Cancelling the timer ends a wait.
#pragma once

#include "ftpclient/Options.h"
#include "ftpclient/RateLimit.h"

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>

namespace ftpclient {

class Throttle {
public:
    enum class Way { Down, Up, None };

    Throttle(asio::steady_timer& timer, const Options& options, Way way)
        : m_timer(timer),
          m_own(way == Way::Down ? options.download_limit : way == Way::Up ? options.upload_limit : 0),
          m_shared(way == Way::Down ? options.shared_download_limit
                   : way == Way::Up ? options.shared_upload_limit
                                    : nullptr)
    {
    }
    std::size_t piece(std::size_t most) const
    {
        most = m_own.piece(most);
        return m_shared ? m_shared->piece(most) : most;
    }
    asio::awaitable<void> keep(std::size_t n)
    {
        const auto now = RateLimit::Clock::now();
        auto wait = m_own.take(n, now);
        if (m_shared)
            wait = std::max(wait, m_shared->take(n, now));
        if (wait <= std::chrono::nanoseconds::zero())
            co_return;
        m_timer.expires_after(wait);
        co_await m_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }

private:
    asio::steady_timer& m_timer;
    RateLimit m_own;
    std::shared_ptr<RateLimit> m_shared;
};

}  // namespace ftpclient
