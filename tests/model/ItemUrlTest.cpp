// The address of an item: scheme, user, host and port as connected, the path
// percent-encoded, never a password.
#include <gtest/gtest.h>

#include "model/ItemUrl.h"

namespace {

// Checks how a server text, an optional user and a path join into one address. Each row is a test
// of its own compared as an exact string, so a new case needs only a new row.
struct UrlCase {
    const char* server;
    std::optional<std::string> user;
    const char* path;
    const char* url;
};

class ItemUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ItemUrl, Reads) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(model::ItemUrl(c.server, c.user, c.path), c.url);
}

// In the third row the space, # and % become %20, %23 and %25 while the slash stays. In the fifth
// the path's leading slash is not doubled, and in the seventh the user argument replaces the typed
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemUrl,
    ::testing::Values(UrlCase{"ftp.example.org", std::nullopt, "pub/readme.txt", "ftp://ftp.example.org/pub/readme.txt"},
                      UrlCase{"ftp.example.org", "anonymous", "", "ftp://ftp.example.org/"},
                      UrlCase{"127.0.0.1:2121", "ann", "a b/c#d%.txt", "ftp://ann@127.0.0.1:2121/a%20b/c%23d%25.txt"},
                      UrlCase{"ftpes://h", "a:b@c", "x", "ftpes://a%3Ab%40c@h/x"},
                      UrlCase{"[::1]:990", std::nullopt, "/top", "ftp://[::1]:990/top"},
                      UrlCase{"sftp://bob@127.0.0.1:2222", "bob", "pub/a b.txt", "sftp://bob@127.0.0.1:2222/pub/a%20b.txt"},
                      UrlCase{"ftp://old@h/typed/path", "new", "f", "ftp://new@h/f"},
                      UrlCase{"h", std::nullopt, "caf\xC3\xA9", "ftp://h/caf%C3%A9"}));

}  // namespace
