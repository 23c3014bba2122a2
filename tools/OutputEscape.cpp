// The one escaped form of server bytes in the driver's output.
#include "tools/OutputEscape.h"

namespace tools {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (lead byte >= 0x80), or 0.
std::size_t utf8Length(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;   // overlong, a surrogate, or past U+10FFFF
    return n;
}

void escapeByte(std::string& out, unsigned char c)
{
    static const char* hex = "0123456789abcdef";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
}

}  // namespace

std::string escapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '\\')
                escapeByte(out, c);
            else
                out += text[i];
            ++i;
            continue;
        }
        const std::size_t n = utf8Length(text, i);
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls (CSI, NEL): as their two bytes escaped.
            escapeByte(out, c);
            escapeByte(out, static_cast<unsigned char>(text[i + 1]));
        } else if (n) {
            out.append(text.substr(i, n));
        } else if (c <= 0x9F) {
            escapeByte(out, c);   // a raw C1 byte, which an 8-bit terminal obeys
        } else {
            out += text[i];
            i += 1;
            continue;
        }
        i += n ? n : 1;
    }
    return out;
}

}  // namespace tools
