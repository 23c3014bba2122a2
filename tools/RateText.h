// A speed as the driver's --limit-rate takes it: bytes per second, or with a suffix k, M
// or G (either case) for KiB, MiB or GiB per second, as curl reads it; "1.5M" is allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tools {

// nullopt for anything else (empty, signed, a unit other than those, past 2^53).
std::optional<std::uint64_t> parseRate(std::string_view text);

}  // namespace tools
