// Fuzz target: a whole listing, any bytes, as LIST or MLSD and for each server system:
// line ends, VMS entries over two lines, MVS tables. Every line is either an entry, nothing
// by design, or counted unreadable, never more than one of them.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "ftpclient/ListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    using S = ftpclient::ServerSystem;
    constexpr S kSystems[] = {S::Unknown, S::Unix, S::Windows, S::Vms, S::Mvs, S::Os400, S::NetWare, S::Os2};
    const S system = kSystems[size % std::size(kSystems)];
    std::size_t lines = 0;
    for (char c : raw)
        lines += c == '\n';
    ++lines;
    for (bool mlsd : {false, true}) {
        std::size_t entries = 0, unreadable = 0;
        const auto counts = ftpclient::readListing(
            raw, mlsd, ftpclient::ListingClock{1798027200}, system,
            [&](ftpclient::ListEntry&& e) {
                if (e.name.empty())
                    __builtin_trap();
                ++entries;
            },
            [&](std::string_view) { ++unreadable; });
        if (counts.entries != entries || counts.unreadable != unreadable || entries + unreadable > lines)
            __builtin_trap();
    }
    return 0;
}
