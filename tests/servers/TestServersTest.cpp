// Checks that what the running servers are said to serve is what TestServers.h promises,
// so tests of the other layers can rely on the fixture tree.
#include "tests/servers/TestServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Compares the description of the running servers with a fixed table, then looks at the trees on
// disk that the description points to. No FTP connection is made: the files are checked through
// their local paths. Adding a server, or changing what one offers, means changing the table here
// too, because names, order and flags all have to match.
TEST(TestServers, AllServersInOrder) {
    const auto& servers = testservers::all();
    struct Expected {
        const char* name;
        bool mlsd, tls;
    };
    const Expected expected[] = {
        {"vsftpd", false, true},   {"pyftpdlib", true, true}, {"pure-ftpd", true, true},
        {"proftpd", true, true},   {"twisted", false, false}, {"aioftp", true, false},
        {"ftp-srv", false, false},  {"npm-ftpd", false, false}, {"inetutils", false, false},
    };
    // This has to stop the test, because the loop below indexes expected by the server's position
    // and would run past its end.
    ASSERT_EQ(servers.size(), std::size(expected));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i].name, expected[i].name);
        EXPECT_EQ(servers[i].host, "127.0.0.1");
        EXPECT_NE(servers[i].port, 0);
        EXPECT_EQ(servers[i].tls, expected[i].tls) << servers[i].name;
        EXPECT_EQ(servers[i].mlsd, expected[i].mlsd) << servers[i].name;
        // Compares addresses: byName must hand out the element of all() itself, not a copy.
        EXPECT_EQ(&testservers::byName(expected[i].name), &servers[i]);
    }
    EXPECT_THROW(testservers::byName("no-such-server"), std::runtime_error);
    EXPECT_FALSE(testservers::ftpUser().empty());
    EXPECT_FALSE(testservers::ftpPassword().empty());
    EXPECT_TRUE(fs::is_regular_file(testservers::caFile()));
    // This port is not part of any Server, so value() is the way to reach it.
    EXPECT_TRUE(testservers::value("VSFTPD_TLSREQ_PORT").has_value());
    EXPECT_FALSE(testservers::value("NO_SUCH_KEY").has_value());
}

TEST(TestServers, FixtureTreeAsDocumented) {
    struct File {
        const char* path;
        std::uintmax_t size;  // or npos: any
    };
    // The largest value of the type marks files whose size is not checked, leaving 0 free as the
    // real size of empty.bin.
    constexpr auto any = static_cast<std::uintmax_t>(-1);
    // The name with accents is written as its UTF-8 bytes, so it does not depend on how the
    // compiler reads this source.
    const File files[] = {
        {"readme.txt", any},        {"empty.bin", 0},
        {"one.bin", 1},             {"k1023.bin", 1023},
        {"k1024.bin", 1024},        {"file with space.txt", any},
        {"caf\xc3\xa9-\xc3\xbc.txt", any}, {".hidden", any},
        {"pub/blob.bin", 3u << 20}, {"pub/docs/guide.txt", any},
        {"pub/incoming/readme.txt", any}, {"src/docs/api.txt", any},
        {"dir with space/inner.txt", any},
    };
    for (const auto& server : testservers::all()) {
        SCOPED_TRACE(server.name);
        const fs::path root = server.anonRoot;
        for (const File& f : files) {
            // Stops here when the file is missing, since file_size would throw on it.
            ASSERT_TRUE(fs::is_regular_file(root / f.path)) << f.path;
            if (f.size != any) {
                EXPECT_EQ(fs::file_size(root / f.path), f.size) << f.path;
            }
        }
        EXPECT_TRUE(fs::is_directory(root / "empty"));
        EXPECT_TRUE(fs::is_empty(root / "empty"));
        // read_symlink gives the stored target text, so the link has to be relative; an absolute
        // path to the same file would fail.
        EXPECT_EQ(fs::read_symlink(root / "link-to-readme"), "readme.txt");
        EXPECT_EQ(fs::read_symlink(root / "link-to-pub"), "pub");
        // A directory_iterator leaves out "." and "..", so the count is of real entries, and an
        // extra file fails it as much as a missing one.
        auto many = std::distance(fs::directory_iterator(root / "many"), fs::directory_iterator());
        EXPECT_EQ(many, 10000);
        EXPECT_TRUE(fs::is_regular_file(root / "many/f00000.txt"));
        EXPECT_TRUE(fs::is_regular_file(root / "many/f09999.txt"));
        EXPECT_TRUE(fs::is_regular_file(fs::path(server.userHome) / "existing.txt"));
    }
}

}  // namespace
