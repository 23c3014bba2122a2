// The escaped form of server bytes in the driver's output.
#include "tools/OutputEscape.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

TEST(OutputEscapeTest, ControlsDelAndBackslashBecomeHexEscapes)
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeControls(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace tools
