// Asio included before any standard header, as Channel.cpp and Worker.cpp do through
// their own headers: what Asio decides here must match every other file.
#include <asio/detail/config.hpp>

namespace asioconfig {
#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
extern const bool kAlignedAllocWhenAsioFirst = true;
#else
extern const bool kAlignedAllocWhenAsioFirst = false;
#endif
}  // namespace asioconfig
