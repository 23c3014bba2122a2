/*
 * Keeps a balance of bytes under a mutex: take refills it for the time since the last call,
 * subtracts what was moved and turns a shortfall into a wait, which the caller does itself after
 * the lock is released.
 */
#include "ftpclient/RateLimit.h"

#include <algorithm>

namespace ftpclient {

void RateLimit::setRate(std::uint64_t bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_rate = bytesPerSecond;
    m_tokens = std::min(m_tokens, 0.0);
    // With m_last cleared the next take skips the refill, so time spent under the old rate earns
    // nothing.
    m_last = Clock::time_point{};
}

std::uint64_t RateLimit::rate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

std::chrono::nanoseconds RateLimit::take(std::size_t n, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_rate == 0)
        return {};
    const double rate = static_cast<double>(m_rate);
    const double burst = rate * std::chrono::duration<double>(kBurst).count();
    if (m_last != Clock::time_point{}) {
        const double elapsed = std::chrono::duration<double>(now - m_last).count();
        m_tokens = std::min(burst, m_tokens + std::max(elapsed, 0.0) * rate);
    }
    m_last = now;
    m_tokens -= static_cast<double>(n);
    if (m_tokens >= 0)
        return {};
    // At 1,000,000 bytes per second, a balance of -100,000 gives 0.1 s.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(-m_tokens / rate * 1e9));
}

std::size_t RateLimit::piece(std::size_t most) const
{
    std::lock_guard lock(m_mutex);
    if (m_rate == 0)
        return most;
    // A fiftieth of a second's worth, at least a small packet's: waits of about 20 ms.
    constexpr std::uint64_t kLeast = 1024;
    // The floor applies below 51,200 bytes per second; 1,000,000 gives pieces of 20,000.
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max(m_rate / 50, kLeast)));
}

}  // namespace ftpclient
