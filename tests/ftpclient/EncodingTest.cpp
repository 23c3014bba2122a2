// Server name code pages through iconv: names decode and encode back to the same bytes,
// and bytes a code page does not hold fail instead of turning into something else.
#include "ftpclient/Encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ftpclient::NameEncoding;

TEST(NameEncoding, DecodesAndEncodesBackToTheSameBytes)
{
    struct {
        const char* charset;
        std::string bytes;
        std::string utf8;
    } const cases[] = {
        {"", "caf\xE9 \x80", "caf\u00e9 \u20ac"},  // the default, windows-1252
        {"ISO-8859-1", "\xC4rger", "\u00c4rger"},
        {"windows-1251", "\xef\xf0\xe8\xe2\xe5\xf2", "\u043f\u0440\u0438\u0432\u0435\u0442"},
        {"KOI8-R", "\xd0\xd2\xc9\xd7\xc5\xd4", "\u043f\u0440\u0438\u0432\u0435\u0442"},
        {"SHIFT_JIS", "\x93\xfa\x96\x7b\x8c\xea.txt", "\u65e5\u672c\u8a9e.txt"},
        {"GBK", "\xd6\xd0\xce\xc4", "\u4e2d\u6587"},
        {"EUC-KR", "\xc7\xd1\xb1\xdb", "\ud55c\uae00"},
        {"UTF-8", "\xc3\xa9", "\u00e9"},
    };
    for (const auto& c : cases) {
        NameEncoding enc(c.charset);
        ASSERT_TRUE(enc.usable()) << c.charset;
        EXPECT_EQ(enc.decode(c.bytes), c.utf8) << c.charset;
        EXPECT_EQ(enc.encode(c.utf8), c.bytes) << c.charset;
    }
}

TEST(NameEncoding, BytesOutsideTheCodePageFail)
{
    EXPECT_FALSE(NameEncoding("windows-1252").decode("\x81").has_value());    // undefined in 1252
    EXPECT_FALSE(NameEncoding("SHIFT_JIS").decode("\x93").has_value());       // a lead byte alone
    EXPECT_FALSE(NameEncoding("windows-1252").encode("\u65e5").has_value());  // no such character
    EXPECT_FALSE(NameEncoding("windows-1252").encode("\xff").has_value());    // input not UTF-8
    EXPECT_FALSE(NameEncoding("UTF-8").decode("caf\xE9").has_value());
    NameEncoding unknown("NO-SUCH-CHARSET");
    EXPECT_FALSE(unknown.usable());
    EXPECT_FALSE(unknown.decode("abc").has_value());
}

TEST(NameEncoding, ValidUtf8)
{
    for (std::string_view s : {"", "ascii", "\u00e9", "\u65e5\u672c", "\U0001F600"})
        EXPECT_TRUE(ftpclient::isValidUtf8(s)) << s;
    for (std::string_view s : {"caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97"})
        EXPECT_FALSE(ftpclient::isValidUtf8(s));
}

}  // namespace
