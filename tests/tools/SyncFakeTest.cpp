// `tarnwick-ftp sync` against the fake server, for what real servers will not list: a LIST
// in the server's own zone beside a UTC MDTM, and names that would leave the folder.
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using fakeftp::FakeFtpServer;

class SyncFake : public testing::Test, protected drivertest::DriverTest {
protected:
    std::string url(const std::string& path) const
    {
        return "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/" + path;
    }
    FakeFtpServer m_server{fakeftp::Options{.mlsd = false}};
};

// "-rw-r--r-- ... Dec 28 13:45 name" for a time as a server in that zone lists it.
std::string listLine(const std::string& name, std::size_t size, std::int64_t listed)
{
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = listed;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[128];
    std::snprintf(buf, sizeof buf, "-rw-r--r--   1 ftp ftp %zu %s %2d %02d:%02d ", size, months[tm.tm_mon],
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return buf + name + "\r\n";
}

TEST_F(SyncFake, TheZoneOfListedTimesIsToldFromOneFilesMdtmOrTakenAsGiven)
{
    const std::int64_t t = static_cast<std::int64_t>(std::time(nullptr)) - 3 * 86400 - 1234;
    const std::int64_t zone = 19800;   // five and a half hours ahead of UTC
    m_server.addFile("/z/new.txt", "new", t);
    m_server.addFile("/z/old.txt", "old", t - 7200);
    m_server.setRawListing("/z", listLine("new.txt", 3, t + zone) + listLine("old.txt", 3, t - 7200 + zone));
    const fs::path local = m_dir / "zone";

    auto r = run({"sync", url("z/"), local.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "copy new.txt\ncopy old.txt\n");
    EXPECT_NE(r.err.find("the server lists times at UTC+5:30 (detected"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((local / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, t);
    // Told again, or given: in step. Given as UTC: the server's files look newer.
    for (const char* offset : {"", "+5:30", "0"}) {
        std::vector<std::string> args{"sync", "--dry-run", url("z/"), local.string()};
        if (*offset)
            args.insert(args.begin() + 1, {"--time-offset", offset});
        r = run(args);
        EXPECT_EQ(r.status, 0) << offset << ": " << r.err;
        EXPECT_EQ(r.out, std::string(offset) == "0" ? "replace new.txt\nreplace old.txt\n" : "") << offset;
    }
    EXPECT_EQ(run({"sync", "--time-offset", "+15", url("z/"), local.string()}).status, 2) << "past any zone";
}

TEST_F(SyncFake, NamesThatWouldLeaveTheFolderAreNamedAndNothingIsWrittenOutside)
{
    const std::string line = "-rw-r--r--   1 ftp ftp 4 Jun 15  2023 ";
    const std::string dirLine = "drwxr-xr-x   2 ftp ftp 0 Jun 15  2023 ";
    m_server.addFile("/u/ok.txt", "okay");
    m_server.addFile("/evil", "evil");
    m_server.addFile("/u/sub/evil", "evil");
    m_server.setRawListing("/u", line + "ok.txt\r\n" + line + "../evil\r\n" + dirLine + "..\r\n" + line +
                                     "sub/evil\r\n");
    const fs::path local = m_dir / "tree" / "in";
    const auto r = run({"sync", url("u/"), local.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "copy ok.txt\n");
    EXPECT_NE(r.err.find("../evil: a name that would leave the folder\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sub/evil: a name that would leave the folder\n"), std::string::npos) << r.err;
    EXPECT_EQ(drivertest::treeOf(m_dir / "tree"), (std::map<std::string, std::string>{{"in/ok.txt", "okay"}}));
}

// By checksum: a file of equal size and time but other bytes is found (by HASH, by XSHA256),
// where time and size see none; a server without a checksum command refuses the criterion.
TEST_F(SyncFake, ByChecksumAFileEditedInPlaceIsFoundAndAServerWithoutChecksumsRefuses)
{
    const std::int64_t t = 1686830400;
    for (const auto checksums : {fakeftp::Checksums::Hash, fakeftp::Checksums::XSha256}) {
        FakeFtpServer server{fakeftp::Options{.checksums = checksums}};
        server.addFile("/c/edited.txt", "server bytes", t);
        server.addFile("/c/same.txt", "same", t);
        server.addFile("/c/sized.txt", "longer here", t);
        const fs::path local = m_dir / ("c" + std::to_string(static_cast<int>(checksums)));
        fs::create_directories(local);
        const std::map<std::string, std::string> mine{
            {"edited.txt", "local bytes!"}, {"same.txt", "same"}, {"sized.txt", "short"}};
        for (const auto& [name, bytes] : mine) {
            std::FILE* f = std::fopen((local / name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            const struct timespec times[2] = {{t, 0}, {t, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (local / name).c_str(), times, 0), 0);
        }
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/c/";
        auto r = run({"sync", "--dry-run", url, local.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "replace sized.txt\n") << "by time and size the edit goes unseen";
        r = run({"sync", "--checksum", url, local.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "replace edited.txt\nreplace sized.txt\n");
        EXPECT_EQ(drivertest::readFile(local / "edited.txt"), "server bytes");
        r = run({"sync", "--checksum", "--reverse", url, local.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << "in step by checksum both ways";
    }
    FakeFtpServer bare{fakeftp::Options{}};
    bare.addFile("/c/a.txt", "a", t);
    const auto r = run({"sync", "--checksum", "ftp://127.0.0.1:" + std::to_string(bare.port()) + "/c/",
                        (m_dir / "bare").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot compare by checksum: The server gives no checksum of the file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m_dir / "bare" / "a.txt"));
}

}  // namespace
