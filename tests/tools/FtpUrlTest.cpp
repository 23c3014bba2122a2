// The URLs of the command-line driver.
#include "tools/FtpUrl.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

TEST(FtpUrlTest, SplitsAndDecodesTheParts)
{
    struct Case {
        const char* url;
        const char* server;
        std::optional<std::string> user;
        std::optional<std::string> password;
        const char* path;
    };
    const Case cases[] = {
        {"ftp://host/", "ftp://host", std::nullopt, std::nullopt, ""},
        {"ftp://host", "ftp://host", std::nullopt, std::nullopt, ""},
        {"ftp://host:2121/pub/file%20with%20space.txt", "ftp://host:2121", std::nullopt, std::nullopt,
         "pub/file with space.txt"},
        {"ftp://joe@host/a", "ftp://host", "joe", std::nullopt, "a"},
        {"ftp://joe:s%40cr%3At@host/a", "ftp://host", "joe", "s@cr:t", "a"},
        {"ftp://joe:p@ss@host/", "ftp://host", "joe", "p@ss", ""},   // the last '@' ends the user part
        {"ftp://j%6Fe:@host/", "ftp://host", "joe", "", ""},
        {"FTPES://[::1]:2121/%2Fetc/x", "ftpes://[::1]:2121", std::nullopt, std::nullopt, "/etc/x"},
        {"ftps://host/caf%C3%A9", "ftps://host", std::nullopt, std::nullopt, "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto u = parseFtpUrl(c.url, &why);
        ASSERT_TRUE(u) << c.url << ": " << why;
        EXPECT_EQ(u->server, c.server) << c.url;
        EXPECT_EQ(u->user, c.user) << c.url;
        EXPECT_EQ(u->password, c.password) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
    }
}

TEST(FtpUrlTest, RefusesWhatIsNotAnFtpUrl)
{
    for (const char* url : {"host/path", "http://host/", "ftp:///path", "ftp://user@/x", "ftp://host/%zz",
                            "ftp://host/%4", "ftp://us%er@host/", "ftp://joe:secret%00tail@host/",
                            "ftp://jo%00e@host/", "ftp://host/file.bin%00.txt", "ftp://host/%00"}) {
        std::string why;
        EXPECT_FALSE(parseFtpUrl(url, &why)) << url;
        EXPECT_FALSE(why.empty()) << url;
    }
    std::string why;
    parseFtpUrl("ftp://joe:secret%00tail@host/", &why);
    EXPECT_EQ(why, "the password contains a NUL byte (%00)");
    // A decoded CR or LF is passed on: the boundary refuses it before anything is sent.
    EXPECT_EQ(parseFtpUrl("ftp://host/a%0D%0ADELE%20b", nullptr)->path, "a\r\nDELE b");
}

TEST(FtpUrlTest, EchoesShowNoPassword)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"get ftp://alice:Script-Secret-55@host:21/a b", "get ftp://alice:****@host:21/a b"},
        {"ftp://joe:p@ss@host/ and ftps://ann:x@h/", "ftp://joe:****@host/ and ftps://ann:****@h/"},
        {"ftp://joe@host/ ftp://host/a:b@c", "ftp://joe@host/ ftp://host/a:b@c"},   // no password in either
        {"no URL: a:b@c", "no URL: a:b@c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutPasswords(c.text), c.shown) << c.text;
    EXPECT_EQ(passwordSpan("ftp://joe:pw@host/"), (std::make_pair(std::size_t(10), std::size_t(2))));
}

}  // namespace
}  // namespace tools
