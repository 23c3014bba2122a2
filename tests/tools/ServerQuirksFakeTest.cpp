// The command-line driver against servers that handle commands sent together badly, or
// answer in ways of their own, scripted on the fake server: each run ends with every
// file right, and a failure only where the server itself cannot serve.
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fakeftp::FakeFtpServer;

class ServerQuirks : public testing::Test, protected drivertest::DriverTest {
protected:
    static std::string url(const FakeFtpServer& server, const std::string& path)
    {
        return "ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
    }
    std::string fileAt(const fs::path& p) const { return drivertest::readFile(p); }
};

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A server that answers only the first of the commands that arrive together: the first
// flight of a login (FEAT with USER behind it) shows it at once, the dropped USER goes
// again alone, and the rest of that login and every later login to the server in the run
// send one command at a time. The message log says so once per run.
TEST_F(ServerQuirks, AServerThatDropsCommandsSentTogetherIsServedOneAtATime)
{
    FakeFtpServer server(fakeftp::Options{.answerOnlyFirstSentTogether = true});
    server.addFile("/pub/a.txt", "alpha");
    server.addFile("/pub/sub/b.txt", "beta");
    server.addFile("/pub/sub/c.txt", "gamma");
    std::ofstream(m_dir / "work" / "up.txt") << "uploaded";
    std::ofstream(m_dir / "script") << "ls " << url(server, "pub/") << "\n"
                                    << "get " << url(server, "pub/a.txt") << " " << (m_dir / "work" / "a.txt").string()
                                    << "\nput " << (m_dir / "work" / "up.txt").string() << " "
                                    << url(server, "pub/") << "\n";
    const std::string message = "does not answer commands sent together";
    auto r = run({"-v", "run", (m_dir / "script").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, message), 1u) << r.err;
    EXPECT_EQ(fileAt(m_dir / "work" / "a.txt"), "alpha");
    EXPECT_EQ(server.fileContent("/pub/up.txt"), "uploaded");

    const int before = server.connectionCount();
    r = run({"-v", "get", "-r", "-P", "3", url(server, "pub/"), (m_dir / "tree").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, message), 1u) << r.err;
    EXPECT_EQ(fileAt(m_dir / "tree" / "sub" / "c.txt"), "gamma");

    // Per connection: USER sent twice on the first of each run (once dropped), and no
    // command ahead of a reply after it; later connections sent nothing ahead at all.
    std::map<int, std::vector<fakeftp::LoggedCommand>> byConnection;
    for (const auto& c : server.commandLog())
        byConnection[c.connection].push_back(c);
    for (const auto& [id, log] : byConnection) {
        SCOPED_TRACE("connection " + std::to_string(id));
        const bool first = id == 1 || id == before + 1;
        const auto users = std::count_if(log.begin(), log.end(), [](const auto& c) { return c.line.starts_with("USER"); });
        EXPECT_EQ(users, first ? 2 : 1);
        const auto ahead = std::count_if(log.begin(), log.end(), [](const auto& c) { return c.ahead; });
        EXPECT_EQ(ahead, first ? 1 : 0);
    }
}

// A server that answers a data port left unused a second time, later (a timeout of its
// own), ahead of the reply to whatever comes next. A CWD refused inside get -r leaves no
// port unused: only the folder the server cannot serve fails, every file arrives, and no
// failure carries another command's reply.
TEST_F(ServerQuirks, ARefusedFolderInAGetCostsThatFolderOnly)
{
    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    server.answerUnusedPassiveLater("550 Requested action not taken: internal server error.",
                                    FakeFtpServer::kAlways);
    server.addFile("/pub/a.txt", "alpha");
    server.addFile("/pub/sub/b.txt", "beta");
    server.addFile("/pub/z.txt", "zulu");
    server.setRawListing("/pub", "-rw-r--r--   1 0 0 5 Jun 15  2023 a.txt\r\n"
                                 "drwxr-xr-x   2 0 0 4096 Jun 15  2023 locked\r\n"
                                 "drwxr-xr-x   2 0 0 4096 Jun 15  2023 sub\r\n"
                                 "-rw-r--r--   1 0 0 4 Jun 15  2023 z.txt\r\n");
    for (const char* parallel : {"1", "4"}) {
        SCOPED_TRACE(std::string("-P ") + parallel);
        const fs::path tree = m_dir / (std::string("tree") + parallel);
        const auto r = run({"get", "-r", "-P", parallel, url(server, "pub/"), tree.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.err, "tarnwick-ftp: "), 1u) << r.err;
        EXPECT_NE(r.err.find("pub/locked"), std::string::npos) << r.err;
        EXPECT_EQ(fileAt(tree / "a.txt"), "alpha");
        EXPECT_EQ(fileAt(tree / "sub" / "b.txt"), "beta");
        EXPECT_EQ(fileAt(tree / "z.txt"), "zulu");
    }
}

// MKD of a folder that is there answered 451 "No such file or directory" (as one server
// does): an upload into a tree that is there, the first time in part and then whole, ends
// well; a folder that cannot be made (a file has its name) fails under its remote name.
TEST_F(ServerQuirks, AFolderThatIsThereCountsAsMadeHoweverItsMkdIsRefused)
{
    FakeFtpServer server(fakeftp::Options{.mkdExistsReply = "451 No such file or directory."});
    server.addDirectory("/up/old");
    const fs::path src = m_dir / "src";
    fs::create_directories(src / "old");
    fs::create_directories(src / "new" / "deeper");
    std::ofstream(src / "old" / "a.txt") << "alpha";
    std::ofstream(src / "new" / "deeper" / "b.txt") << "beta";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "into the whole tree" : "into part of it");
        const auto r = run({"put", "-r", src.string(), url(server, "up/")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(server.fileContent("/up/old/a.txt"), "alpha");
        EXPECT_EQ(server.fileContent("/up/new/deeper/b.txt"), "beta");
    }

    server.addFile("/up/clash", "a file where a folder should go");
    fs::create_directories(src / "clash");
    std::ofstream(src / "clash" / "c.txt") << "gamma";
    const auto r = run({"put", "-r", src.string(), url(server, "up/")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tarnwick-ftp: up/clash: 451 No such file or directory."), std::string::npos) << r.err;
    EXPECT_EQ(server.fileContent("/up/clash"), "a file where a folder should go");
}

// A LIST server shows a link with its own size (the length of the target's name); a link
// to a file is listed with its target's size, which is what a download fetches, and a
// link to a directory as a directory.
TEST_F(ServerQuirks, ALinkToAFileIsListedWithItsTargetsSize)
{
    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    server.addFile("/d/file-link", std::string(1000, 'x'));   // the fake serves the target under the link's name
    server.addDirectory("/d/dir-link");
    server.setRawListing("/d", "lrwxrwxrwx   1 0 0 10 Jun 15  2023 file-link -> target.bin\r\n"
                               "lrwxrwxrwx   1 0 0 3 Jun 15  2023 dir-link -> sub\r\n");
    const auto r = run({"ls", url(server, "d/")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-\t1000\t2023-06-15T00:00:00Z\tfile-link\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("d\t3\t2023-06-15T00:00:00Z\tdir-link\n"), std::string::npos) << r.out;
}

}  // namespace
