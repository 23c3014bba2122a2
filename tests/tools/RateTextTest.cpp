// The driver's --limit-rate text.
#include "tools/RateText.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

TEST(RateTextTest, BytesAndBinarySuffixesAsCurlReadsThem)
{
    const struct {
        const char* in;
        std::optional<std::uint64_t> out;
    } cases[] = {
        {"1000", 1000},
        {"0", 0},
        {"100k", 102400},
        {"100K", 102400},
        {"1M", 1048576},
        {"1.5m", 1572864},
        {"2G", 2147483648ull},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"5 M", std::nullopt},
        {"5MB", std::nullopt},
        {"5T", std::nullopt},
        {"M", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999999G", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRate(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tools
