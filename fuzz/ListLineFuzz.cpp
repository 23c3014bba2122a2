// Fuzz target: one LIST line, any bytes, read at a few clocks (mid-year, New Year's Day,
// the epoch) so the year inference runs on every path, with each server system's reader
// first. An accepted line must name something taken from the line itself.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "ftpclient/ListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    using S = ftpclient::ServerSystem;
    constexpr S kSystems[] = {S::Unknown, S::Unix, S::Windows, S::Vms, S::Mvs, S::Os400, S::NetWare, S::Os2};
    // The reading clock and the server's system vary with the input's length, so every
    // combination is reached without multiplying the work per input.
    const S system = kSystems[size % std::size(kSystems)];
    for (std::int64_t now : {std::int64_t{1798027200}, std::int64_t{1798761600}, std::int64_t{0}}) {
        const auto entry = ftpclient::parseListLine(line, ftpclient::ListingClock{now}, system);
        if (!entry)
            continue;
        if (entry->name.empty() || line.find(entry->name) == std::string_view::npos)
            __builtin_trap();
        if (!entry->linkTarget.empty() && line.find(entry->linkTarget) == std::string_view::npos)
            __builtin_trap();
    }
    return 0;
}
