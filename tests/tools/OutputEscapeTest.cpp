// The escaped form of server bytes in the driver's output.
#include "tools/OutputEscape.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

TEST(OutputEscapeTest, ControlsC1DelAndBackslashBecomeHexEscapes)
{
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\tb", "a\\x09b"},
        {"\x1b[2J", "\\x1b[2J"},
        {"line\r\nbreak", "line\\x0d\\x0abreak"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"C:\\x09", "C:\\x5cx09"},   // a literal backslash cannot pass for an escape
        {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF"},
        // C1 controls: U+009B and U+0085 in UTF-8, and raw 0x9B / 0x85 from a server in an 8-bit code.
        {"csi\xC2\x9B" "2J nel\xC2\x85", "csi\\xc2\\x9b2J nel\\xc2\\x85"},
        {"raw\x9B" "2J\x85", "raw\\x9b2J\\x85"},
        {"\xE2\x82\xAC \xC2\xA0 \xF0\x9F\x98\x80", "\xE2\x82\xAC \xC2\xA0 \xF0\x9F\x98\x80"},   // continuation bytes pass
        {"\xE0\x82\x9B", "\xE0\\x82\\x9b"},   // overlong: not a character, so its bytes stand alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeControls(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace tools
