// `tarnwick-ftp sync` against the real servers: down and up, with and without --delete,
// the times each side gets so that the next run finds nothing to do, a server that lists
// in its own time zone, and the cases that must fail without harm.
#include "tests/servers/TestServers.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

namespace fs = std::filesystem;
using drivertest::readFile;
using drivertest::treeOf;

constexpr std::int64_t kServerTime = 1700000000;   // 2023-11-14 22:13:20 UTC
constexpr std::int64_t kLocalTime = 1650000007;    // 2022-04-15, seconds not zero

void writeFile(const fs::path& p, const std::string& data, std::int64_t mtime)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    const utimbuf times{mtime, mtime};
    ASSERT_EQ(::utime(p.c_str(), &times), 0) << p;
}

std::int64_t mtimeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

class SyncServers : public testing::TestWithParam<const char*>, protected drivertest::DriverTest {
protected:
    void SetUp() override
    {
        m_s = testservers::byName(GetParam());
        m_remote = "sync-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name();
        m_remote = m_remote.substr(0, m_remote.find('/'));
        m_env = {"TARNWICK_FTP_PASSWORD=" + testservers::ftpPassword()};
    }
    void TearDown() override { fs::remove_all(home("")); }

    std::string url() const
    {
        return "ftp://" + testservers::ftpUser() + "@" + m_s.host + ":" + std::to_string(m_s.port) + "/" + m_remote +
               "/";
    }
    fs::path home(const std::string& path) const { return fs::path(m_s.userHome) / m_remote / path; }
    // A file on the server as if it had written it: the user's, at kServerTime.
    void putOnServer(const std::string& path, const std::string& data)
    {
        writeFile(home(path), data, kServerTime);
        struct stat h {};
        ASSERT_EQ(::stat(m_s.userHome.c_str(), &h), 0);
        for (fs::path p = home(path); p != fs::path(m_s.userHome); p = p.parent_path())
            ASSERT_EQ(::chown(p.c_str(), h.st_uid, h.st_gid), 0);
    }
    drivertest::Outcome sync(std::vector<std::string> options, const fs::path& local)
    {
        std::vector<std::string> args{"sync"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {url(), local.string()});
        return run(args, m_env);
    }

    testservers::Server m_s;
    std::string m_remote;
    std::vector<std::string> m_env;
};

TEST_P(SyncServers, DownloadsWithAndWithoutDeletingAndTheFilesKeepTheServersTimes)
{
    putOnServer("a.txt", "server a");
    putOnServer("d/b.txt", "server b");
    putOnServer("d/e/c.bin", std::string(3000, 'c'));
    const fs::path local = m_dir / "down";
    writeFile(local / "a.txt", "old a", kServerTime - 86400 * 30);
    writeFile(local / "extra.txt", "mine", kLocalTime);
    writeFile(local / "d" / "old" / "x.txt", "mine too", kLocalTime);

    auto r = sync({"--dry-run", "--delete"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "replace a.txt\ncopy d/b.txt\nmkdir d/e\ncopy d/e/c.bin\ndelete d/old/x.txt\nrmdir d/old\n"
                     "delete extra.txt\n");
    EXPECT_EQ(readFile(local / "a.txt"), "old a");

    r = sync({}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "replace a.txt\ncopy d/b.txt\nmkdir d/e\ncopy d/e/c.bin\n");
    EXPECT_EQ(readFile(local / "a.txt"), "server a");
    EXPECT_EQ(readFile(local / "d" / "e" / "c.bin"), std::string(3000, 'c'));
    EXPECT_EQ(readFile(local / "extra.txt"), "mine");
    for (const char* f : {"a.txt", "d/b.txt", "d/e/c.bin"})
        EXPECT_EQ(mtimeOf(local / f), kServerTime) << f;

    r = sync({}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "in step";

    r = sync({"--delete", "-P", "3"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "delete d/old/x.txt\nrmdir d/old\ndelete extra.txt\n");
    const std::map<std::string, std::string> expected{
        {"a.txt", "server a"}, {"d/b.txt", "server b"}, {"d/e/c.bin", std::string(3000, 'c')}};
    EXPECT_EQ(treeOf(local), expected);
    EXPECT_EQ(treeOf(home("")), expected);
    r = sync({"--delete"}, local);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_P(SyncServers, UploadsWithAndWithoutDeletingAndTheServerTakesTheLocalTimes)
{
    const fs::path local = m_dir / "up";
    writeFile(local / "a.txt", "local a", kLocalTime);
    writeFile(local / "d" / "b.txt", "local b", kLocalTime + 61);
    writeFile(local / "d" / "e" / "c.bin", std::string(5000, 'x'), kLocalTime + 3600);
    putOnServer("only-there.txt", "theirs");
    putOnServer("gone/x.txt", "theirs too");

    auto r = sync({"--reverse", "--exclude", "*.bin"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "copy a.txt\nmkdir d\ncopy d/b.txt\nmkdir d/e\n");
    EXPECT_FALSE(fs::exists(home("d/e/c.bin")));
    r = sync({"--reverse"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "copy d/e/c.bin\n");
    // MFMT, SITE UTIME or MDTM with a time: whichever the server offers.
    for (const char* f : {"a.txt", "d/b.txt", "d/e/c.bin"}) {
        EXPECT_EQ(readFile(home(f)), readFile(local / f)) << f;
        EXPECT_EQ(mtimeOf(home(f)), mtimeOf(local / f)) << f;
    }
    r = sync({"--reverse"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "in step";

    writeFile(local / "a.txt", "local a, longer now", kLocalTime + 7200);
    r = sync({"--reverse", "--delete"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "replace a.txt\ndelete gone/x.txt\nrmdir gone\ndelete only-there.txt\n");
    EXPECT_EQ(treeOf(home("")), treeOf(local));
    EXPECT_EQ(mtimeOf(home("a.txt")), kLocalTime + 7200);
    r = sync({"--reverse", "--delete"}, local);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// What the target has in the way: a file where the server has a folder (and the other
// way), a local link out of the tree; each is named, nothing of it is touched, the rest
// goes on, and the run fails naming the first.
TEST_P(SyncServers, FilesFacingFoldersAndLinksOutOfTheTreeFailNamedAndUntouched)
{
    putOnServer("clash/inner.txt", "server inner");
    putOnServer("was-dir", "server file");
    putOnServer("link-out", "server link-out");
    putOnServer("fine.txt", "fine");
    const fs::path local = m_dir / "down", outside = m_dir / "outside";
    writeFile(local / "clash", "my file", kLocalTime);
    writeFile(local / "was-dir" / "keep.txt", "my keep", kLocalTime);
    writeFile(outside / "secret.txt", "secret", kLocalTime);
    fs::create_symlink(outside / "secret.txt", local / "link-out");
    fs::create_symlink(outside, local / "stray");

    const auto r = sync({"--delete"}, local);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "copy fine.txt\n");
    EXPECT_EQ(r.err,
              "tarnwick-ftp: clash: a folder on the source where the target has a file\n"
              "tarnwick-ftp: link-out: a symbolic link pointing out of the tree\n"
              "tarnwick-ftp: stray: a symbolic link pointing out of the tree\n"
              "tarnwick-ftp: was-dir: a file on the source where the target has a folder\n"
              "tarnwick-ftp: 4 failures, the first: clash: a folder on the source where the target has a file\n");
    EXPECT_EQ(readFile(local / "clash"), "my file");
    EXPECT_EQ(readFile(local / "was-dir" / "keep.txt"), "my keep");
    EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
    EXPECT_TRUE(fs::is_symlink(local / "link-out"));
    EXPECT_TRUE(fs::is_symlink(local / "stray"));
    EXPECT_EQ(readFile(local / "fine.txt"), "fine");

    // Sending: the server's folder is not replaced by the local file, nor the reverse.
    const auto up = sync({"--reverse", "--delete"}, local);
    EXPECT_EQ(up.status, 1);
    EXPECT_NE(up.err.find("clash: a file on the source where the target has a folder\n"), std::string::npos)
        << up.err;
    EXPECT_EQ(readFile(home("clash/inner.txt")), "server inner");
    EXPECT_EQ(readFile(home("was-dir")), "server file");
    EXPECT_EQ(readFile(home("link-out")), "server link-out");
}

// By checksum, where the server computes one (proftpd's HASH; the others offer none and
// refuse the criterion by name): a file rewritten with other bytes at the same size and
// time is found, and the sides are in step by checksum afterwards.
TEST_P(SyncServers, ByChecksumAnEditInPlaceIsFoundWhereTheServerOffersChecksums)
{
    putOnServer("edited.txt", "server bytes");
    putOnServer("same.txt", "same bytes");
    const fs::path local = m_dir / "sum";
    writeFile(local / "edited.txt", "local bytes!", kServerTime);
    writeFile(local / "same.txt", "same bytes", kServerTime);
    auto r = sync({"--dry-run"}, local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "by time and size the edit goes unseen";
    r = sync({"--checksum", "--reverse"}, local);
    if (std::string(GetParam()) != "proftpd") {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot compare by checksum: The server gives no checksum"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(home("edited.txt")), "server bytes");
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "replace edited.txt\n");
    EXPECT_EQ(readFile(home("edited.txt")), "local bytes!");
    r = sync({"--checksum"}, local);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncServers, testing::Values("vsftpd", "pyftpdlib", "pure-ftpd", "proftpd"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

// vsftpd listing in its own zone (use_localtime, five and a half hours ahead) gives its
// MDTM in that zone too, and takes a time to set in it: the two agree, no offset is told
// from them, and the sides are in step after a copy either way.
TEST(SyncTimeZone, AServerListingAndTellingTimesInItsOwnZoneStaysInStep)
{
    struct Fixture : drivertest::DriverTest {
        using DriverTest::m_dir;
        using DriverTest::run;
    } f;
    const auto& s = testservers::byName("vsftpd");
    const auto port = testservers::value("VSFTPD_LOCALTIME_PORT");
    ASSERT_TRUE(port);
    const std::string remote = "sync-zone-" + std::to_string(::getpid());
    const fs::path there = fs::path(s.userHome) / remote;
    // Recent enough to be listed with hours and minutes.
    const std::int64_t recent = static_cast<std::int64_t>(::time(nullptr)) - 3 * 86400 - 1234;
    writeFile(there / "new.txt", "new", recent);
    writeFile(there / "d" / "also.txt", "also", recent - 600);
    struct stat h {};
    ASSERT_EQ(::stat(s.userHome.c_str(), &h), 0);
    for (const auto& p : {there, there / "new.txt", there / "d", there / "d" / "also.txt"})
        ASSERT_EQ(::chown(p.c_str(), h.st_uid, h.st_gid), 0);
    const std::string url = "ftp://" + testservers::ftpUser() + "@127.0.0.1:" + *port + "/" + remote + "/";
    const std::vector<std::string> env{"TARNWICK_FTP_PASSWORD=" + testservers::ftpPassword()};
    const fs::path local = f.m_dir / "zone";

    auto r = f.run({"sync", url, local.string()}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "mkdir d\ncopy d/also.txt\ncopy new.txt\n");
    EXPECT_EQ(r.err, "");
    writeFile(local / "mine.txt", "mine", recent + 60);
    for (const char* direction : {"--reverse", ""}) {
        std::vector<std::string> args{"sync", url, local.string()};
        if (*direction)
            args.insert(args.begin() + 1, direction);
        r = f.run(args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, *direction ? "copy mine.txt\n" : "") << direction;
        r = f.run(args, env);
        EXPECT_EQ(r.out, "") << direction << ": in step";
    }
    fs::remove_all(there);
}

}  // namespace
