// A limit on bytes per second, as a token bucket: each transfer that draws on it takes
// the bytes it moved and waits, on its own executor, for as long as that put it ahead of
// the rate. Several transfers may share one (the limit of a whole queue); thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ftpclient {

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimit(std::uint64_t bytesPerSecond = 0) : m_rate(bytesPerSecond) {}

    // 0: no limit. Bytes taken so far are not counted again.
    void setRate(std::uint64_t bytesPerSecond);
    std::uint64_t rate() const;
    // Counts n bytes moved now; the time to wait before moving more (zero while within the
    // rate). What was not used in a pause is kept for a burst of at most kBurst's worth.
    std::chrono::nanoseconds take(std::size_t n, Clock::time_point now = Clock::now());
    // The most bytes to move at once under this limit, so that each wait stays short;
    // `most` when there is no limit.
    std::size_t piece(std::size_t most) const;

    static constexpr std::chrono::milliseconds kBurst{50};

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_rate;
    double m_tokens = 0;   // bytes that may go now; below zero, what was moved ahead of the rate
    Clock::time_point m_last{};
};

}  // namespace ftpclient
