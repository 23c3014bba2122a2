/*
 * Reads a typed speed as a decimal number with at most one unit letter behind it, and gives whole
 * bytes per second.
 */
#include "tools/RateText.h"

#include <cctype>
#include <charconv>

namespace tools {

std::optional<std::uint64_t> parseRate(std::string_view text)
{
    double value = 0;
    // from_chars itself would take "-1", "inf" or "nan", so the first character must be a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc())
        return std::nullopt;
    std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    double scale = 1;
    if (unit.size() == 1) {
        switch (std::tolower(static_cast<unsigned char>(unit.front()))) {
        case 'k': scale = 1024.0; break;
        case 'm': scale = 1024.0 * 1024; break;
        case 'g': scale = 1024.0 * 1024 * 1024; break;
        default: return std::nullopt;
        }
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    const double bytes = value * scale;
    if (bytes > 9007199254740992.0)
        return std::nullopt;
    // The fraction is cut: "1.5k" gives 1536, and "0.5" gives 0.
    return static_cast<std::uint64_t>(bytes);
}

}  // namespace tools
