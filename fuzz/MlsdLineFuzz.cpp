// Fuzz target: one MLSD line, any bytes. An accepted line must name something.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftpclient/ListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto entry = ftpclient::parseMlsdLine(line);
    if (entry && (entry->name.empty() || entry->name.size() >= line.size()))
        __builtin_trap();
    return 0;
}
