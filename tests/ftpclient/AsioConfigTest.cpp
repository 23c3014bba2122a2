// Asio's inline allocator must be the same in every translation unit, whatever the
// order of includes: a mismatch frees with one function what another allocated.
#include <cstdlib>
#include <string>

#include <asio/detail/config.hpp>
#include <gtest/gtest.h>

namespace asioconfig {
extern const bool kAlignedAllocWhenAsioFirst;
}

TEST(AsioConfigTest, AlignedAllocationIsDecidedAlikeWhateverIsIncludedFirst)
{
#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
    const bool here = true;
#else
    const bool here = false;
#endif
    EXPECT_EQ(asioconfig::kAlignedAllocWhenAsioFirst, here);
}
