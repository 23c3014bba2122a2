// The token bucket behind the speed limits, on a clock the test moves.
#include "ftpclient/RateLimit.h"

#include <gtest/gtest.h>

namespace ftpclient {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimit::Clock;

TEST(RateLimitTest, WaitsForWhatWasMovedAheadOfTheRate)
{
    RateLimit limit(1000);
    const auto t0 = Clock::now();
    EXPECT_EQ(limit.take(500, t0), 500ms);           // no credit at the start
    EXPECT_EQ(limit.take(500, t0 + 500ms), 500ms);   // on time: the next 500 bytes wait as long
    // Bytes taken before the wait is over add to the debt, as another transfer sharing it does.
    EXPECT_EQ(limit.take(1000, t0 + 500ms), 1500ms);
    // After a long pause the credit stops at one burst's worth (50 ms at 1000 B/s: 50 bytes).
    EXPECT_EQ(limit.take(50, t0 + 60s), 0ns);
    EXPECT_EQ(limit.take(100, t0 + 60s), 100ms);
}

TEST(RateLimitTest, NoRateMeansNoWaitAndChangesTakeEffectAtOnce)
{
    RateLimit limit;
    const auto t0 = Clock::now();
    EXPECT_EQ(limit.take(1 << 30, t0), 0ns);
    EXPECT_EQ(limit.piece(1 << 20), std::size_t(1) << 20);
    limit.setRate(1 << 20);
    EXPECT_EQ(limit.piece(1 << 20), std::size_t(1 << 20) / 50);   // waits of about 20 ms
    EXPECT_EQ(limit.piece(1000), 1000u);
    EXPECT_EQ(limit.take(1 << 20, t0), 1s);
    limit.setRate(0);
    EXPECT_EQ(limit.take(1 << 20, t0), 0ns);
    limit.setRate(10);
    EXPECT_EQ(limit.piece(1 << 20), 1024u);   // a small packet at least
}

}  // namespace
}  // namespace ftpclient
