// The command-line driver against the in-process fake server: what it writes of the
// server's bytes, and the URLs it refuses before anything is sent. Part of the unit
// label, so the sanitizer run covers the driver too.
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

using fakeftp::FakeFtpServer;

// Drives the command-line tool against an in-process FTP server and judges it by exit status,
// stdout, stderr and the server's own log of commands and connections. A test first puts files or
// faults on the server, builds a URL with url(), calls run() from the driver base class and then
// compares what came back. The work folder under m_dir shows whether a failed run left a local
// file. The server keeps its log for the whole test, so tests with several runs compare against a
// count taken before. Tests that need other server options make their own server and spell out its
// URL, since url() uses m_server's port.
class TarnwickFtpFake : public testing::Test, protected drivertest::DriverTest {
protected:
    std::string url(const std::string& rest) const
    {
        return "ftp://" + rest.substr(0, rest.find('@') + 1) + "127.0.0.1:" + std::to_string(m_server.port()) + "/" +
               rest.substr(rest.find('@') + 1);
    }

    FakeFtpServer m_server;
};

// Splits at '\n'. A newline at the very end adds no empty element, so "a\nb\n" gives two lines and
// the size equals the number of listing entries.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST_F(TarnwickFtpFake, ListingNamesKeepFourFieldsAndReachTheTerminalEscaped)
{
    // Four names, one with terminal control sequences, one with a tab that could pass for a field
    // separator, one with a backslash that could pass for an escape, and one in plain UTF-8.
    m_server.addFile("/\x1b[31mred\x1b[0m.txt", "1");
    m_server.addFile("/tab\there.txt", "22");
    m_server.addFile("/back\\slash", "333");
    m_server.addFile("/caf\xC3\xA9.txt", "4444");
    const auto r = run({"ls", url("")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = lines(r.out);
    ASSERT_EQ(got.size(), 4u) << r.out;
    // Three tabs separate four fields. The tab inside "tab\there.txt" would make a fourth one if
    // it came through unescaped, and a script splitting the line would then see five fields.
    for (const auto& l : got)
        EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 3) << l;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // The tab before the name and the newline after it are part of the searched text, so the
    // escaped name has to fill the last field completely.
    EXPECT_NE(r.out.find("\t\\x1b[31mred\\x1b[0m.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ttab\\x09here.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tback\\x5cslash\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tcaf\xC3\xA9.txt\n"), std::string::npos) << r.out;   // UTF-8 as it is
}

TEST_F(TarnwickFtpFake, ServerRepliesOnStderrAreEscapedLineByLine)
{
    // A two-line reply with an escape byte and a bell inside its first line, used here as the
    // answer to the listing command.
    m_server.overrideReply("MLSD", "550-No \x1b]0;pwned\x07 here\r\n550 End");
    const auto r = run({"ls", url("")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    // The CR LF between the two reply lines comes out as a plain line break and not as \x0d\x0a:
    // the text is split into lines first and the controls are escaped within a line.
    EXPECT_NE(r.err.find("550-No \\x1b]0;pwned\\x07 here\n550 End"), std::string::npos) << r.err;
}

TEST_F(TarnwickFtpFake, UnreadableListingLinesAreReportedOnStderr)
{
    // Without MLSD the driver has to read LIST text, the format in which a line can be unreadable.
    // The fixture's server keeps its default options, hence a server of its own.
    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    const std::string good = "-rw-r--r--   1 0 0 7 Jun 15  2023 ";
    // The good line ends in CR CR LF, so this also checks that the extra CR does not end up in the
    // name a.txt.
    server.setRawListing("/some", good + "a.txt\r\r\n?? garbage ??\r\n");
    server.setRawListing("/none", "?? garbage ??\r\n");
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    // One readable entry is enough for success: stdout holds that entry alone and the lost line is
    // counted on stderr.
    auto r = run({"ls", base + "some/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-\t7\t2023-06-15T00:00:00Z\ta.txt\n");
    EXPECT_NE(r.err.find("1 listing lines could not be read"), std::string::npos) << r.err;
    // With nothing readable the run fails and stdout stays empty, so a script cannot take the
    // garbage for an empty folder.
    r = run({"-v", "ls", base + "none/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("the first: ?? garbage ??"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No line of the directory listing could be read"), std::string::npos) << r.err;
}

// What is neither file nor folder says so in ls, with no size, and a tree's download
// leaves it out with a line of its own.
TEST_F(TarnwickFtpFake, DevicesAndPipesListAsSpecialAndTreesLeaveThemOut)
{
    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    server.setRawListing("/d", "crw-rw-rw-   1 0 0 1,   3 Jun 15  2023 null\r\n"
                               "prw-r--r--   1 0 0 0 Jun 15  2023 fifo\r\n"
                               "-rw-r--r--   1 0 0 2 Jun 15  2023 ok.txt\r\n");
    server.addFile("/d/ok.txt", "ok");
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto r = run({"ls", base + "d/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "special\t\t2023-06-15T00:00:00Z\tnull\n"
                     "special\t\t2023-06-15T00:00:00Z\tfifo\n"
                     "-\t2\t2023-06-15T00:00:00Z\tok.txt\n");
    r = run({"get", "-r", base + "d/", (m_dir / "got").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tarnwick-ftp: d/null: Not received: not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tarnwick-ftp: d/fifo: Not received: not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(drivertest::readFile(m_dir / "got" / "ok.txt"), "ok");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "got" / "null"));
}

// Names in a code page: told from their bytes by default (and said on stderr), read in
// the one --encoding names, and an unknown code page refused before anything is sent.
TEST_F(TarnwickFtpFake, EncodingIsDetectedByDefaultOrTakenFromTheOption)
{
    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n211 End", FakeFtpServer::kAlways);
    // A Japanese server's dates: 6月 15日 (month and day marks in Shift_JIS too).
    const std::string line = "-rw-r--r--   1 0 0 7  6\x8c\x8e 15\x93\xfa  2023 ";
    // 報告書.txt, 写真.jpg, 議事録.doc
    server.setRawListing("/", line + "\x95\xf1\x8d\x90\x8f\x91.txt\r\n" + line + "\x8e\xca\x90\x5e.jpg\r\n" + line +
                                  "\x8b\x63\x8e\x96\x98\x5e.doc\r\n");
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"ls", base},
                                                 std::vector<std::string>{"--encoding", "auto", "ls", base}}) {
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\t\u5831\u544a\u66f8.txt\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\t\u8b70\u4e8b\u9332.doc\n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("names read as SHIFT_JIS, detected"), std::string::npos) << r.err;
    }
    auto r = run({"--encoding", "windows-1252", "ls", base});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 3u) << r.out;   // in the code page named, not Japanese
    EXPECT_EQ(r.out.find("\u5831\u544a\u66f8"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("detected"), std::string::npos) << r.err;
    r = run({"--encoding", "NO-SUCH-CODE-PAGE", "ls", base});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown code page \"NO-SUCH-CODE-PAGE\""), std::string::npos) << r.err;
}

// The driver waits for the reply to QUIT (late here) before it exits, and ends the
// connection with a FIN: a reset made one real server crash.
TEST_F(TarnwickFtpFake, QuitWaitsForTheReplyAndClosesWithAFin)
{
    m_server.addFile("/f.bin", "data");
    // kAlways keeps the delay in force for both runs below; each of them ends with its own QUIT.
    m_server.delayReply("QUIT", std::chrono::milliseconds(300), FakeFtpServer::kAlways);
    for (const auto& args : {std::vector<std::string>{"ls", url("")},
                             std::vector<std::string>{"get", url("f.bin"), (m_dir / "work" / "f.bin").string()}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // The server notices a close a little after the client is done, so the list of closes is read
    // once no connection is left.
    ASSERT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
    EXPECT_EQ(m_server.clientCloses(),
              (std::vector<fakeftp::ClientClose>{fakeftp::ClientClose::Fin, fakeftp::ClientClose::Fin}));
    const auto commands = m_server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 2);
}

TEST_F(TarnwickFtpFake, ANulInTheUrlIsRefusedBeforeAnythingIsSent)
{
    // The file exists under the part of the name before the NUL. If the path were cut there,
    // "file.bin%00.txt" would fetch file.bin and the run would succeed.
    m_server.addFile("/file.bin", "data");
    const struct {
        std::vector<std::string> args;
        const char* stderrHas;
    } cases[] = {
        {{"ls", url("user:secret%00tail@")}, "password contains a NUL byte"},
        {{"ls", url("us%00er:secret@")}, "user name contains a NUL byte"},
        {{"get", url("file.bin%00.txt"), (m_dir / "work" / "f").string()}, "path contains a NUL byte"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        EXPECT_EQ(workEntries(), 0u);
    }
    // Stronger than an empty command log: for all three URLs not even a connection was opened.
    EXPECT_EQ(m_server.connectionCount(), 0);
}

TEST_F(TarnwickFtpFake, RunDoesEveryLineOnOneLoginFromAFileOrStandardInput)
{
    m_server.addFile("/pub/a.txt", "alpha");
    m_server.addDirectory("/pub/sub");
    std::ofstream(m_dir / "work" / "up.txt") << "uploaded";
    // The script packs the syntax to be accepted into six lines: a comment, an empty line, leading
    // spaces, a CR LF ending, a quoted local name with a space, and a put whose URL ends in "/"
    // and so takes the name up.txt from the local file.
    const std::string script = "# fetch and send\n"
                               "ls " + url("pub/") + "\n"
                               "\n"
                               "   ls " + url("pub/sub/") + "\r\n"
                               "get " + url("pub/a.txt") + " \"" + (m_dir / "work" / "a copy.txt").string() + "\"\n"
                               "put " + (m_dir / "work" / "up.txt").string() + " " + url("pub/") + "\n";
    std::ofstream(m_dir / "script") << script;
    for (bool fromStdin : {false, true}) {
        SCOPED_TRACE(fromStdin ? "stdin" : "file");
        // Both rounds use the same server, whose connection count goes on growing, so the check
        // below is on the difference.
        const int connectionsBefore = m_server.connectionCount();
        const auto r = fromStdin ? run({"run", "-"}, {}, &script) : run({"run", (m_dir / "script").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\ta.txt\n"), std::string::npos) << r.out;
        EXPECT_EQ(drivertest::readFile(m_dir / "work" / "a copy.txt"), "alpha");
        EXPECT_EQ(m_server.fileContent("/pub/up.txt"), "uploaded");
        EXPECT_EQ(m_server.connectionCount(), connectionsBefore + 1) << "one login for the whole run";
        // Removed so that the second round has to fetch the file again and cannot pass on the copy
        // the first round left.
        std::filesystem::remove(m_dir / "work" / "a copy.txt");
    }
    const auto cmds = m_server.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "QUIT"), 2) << "each run says goodbye";
}

// --one-at-a-time: the same work with no command sent ahead of the reply before it, for
// the single commands and for the trees.
TEST_F(TarnwickFtpFake, OneAtATimeSendsNoCommandAheadOfAReply)
{
    m_server.addFile("/pub/a.txt", "alpha");
    m_server.addFile("/pub/sub/b.txt", "beta");
    std::ofstream(m_dir / "work" / "up.txt") << "uploaded";
    const std::string script = "ls " + url("pub/") + "\n" + "get " + url("pub/a.txt") + " " +
                               (m_dir / "work" / "a.txt").string() + "\n" + "put " +
                               (m_dir / "work" / "up.txt").string() + " " + url("pub/") + "\n";
    std::ofstream(m_dir / "script") << script;
    auto r = run({"--one-at-a-time", "run", (m_dir / "script").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // A recursive download takes another route through the driver than the script commands, so the
    // option is tried on it as well.
    r = run({"--one-at-a-time", "get", "-r", url("pub/"), (m_dir / "tree").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(drivertest::readFile(m_dir / "work" / "a.txt"), "alpha");
    EXPECT_EQ(drivertest::readFile(m_dir / "tree" / "sub" / "b.txt"), "beta");
    EXPECT_EQ(m_server.fileContent("/pub/up.txt"), "uploaded");
    const auto log = m_server.commandLog();
    // The log marks a command as ahead when it arrived before the reply to the one before it. The
    // log covers both runs, so one such command in either fails the test.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& c) { return c.ahead; }));
}

TEST_F(TarnwickFtpFake, RunStopsAtTheFirstFailureAndNamesItsLine)
{
    m_server.addFile("/a.txt", "alpha");
    m_server.overrideReply("RETR", "550 Permission denied.");
    const struct {
        std::string line2;
        const char* stderrHas;
    } cases[] = {
        {"get " + url("a.txt") + " " + (m_dir / "work" / "a").string(), "line 3: 550 Permission denied."},
        {"frobnicate " + url(""), "line 3: not a command: frobnicate"},
        {"get " + url("a.txt"), "line 3: not a command"},
        {"ls \"" + url(""), "line 3: a quote is not closed"},
        {"ls nonsense://x", "line 3: bad URL"},
    };
    for (const auto& c : cases) {
        std::ofstream(m_dir / "script") << "ls " << url("") << "\n# comment\n" << c.line2 << "\nls " << url("") << "\n";
        const std::size_t before = m_server.commands().size();
        const auto r = run({"run", (m_dir / "script").string()});
        EXPECT_EQ(r.status, 1) << c.line2;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        EXPECT_EQ(workEntries(), 0u);
        const auto cmds = m_server.commands();
        EXPECT_EQ(std::count(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end(), "MLSD"), 1)
            << "nothing after the failing line";
    }
    EXPECT_EQ(run({"run", (m_dir / "missing").string()}).status, 1);
}

// A continued tree download whose file comes out longer than the server's size names the
// size as the reason, after the queue's tries.
TEST_F(TarnwickFtpFake, AResumedDownloadOfTheWrongSizeTellsTheSizeText)
{
    m_server.addFile("/d/f.bin", std::string(1000, 'x'));
    m_server.padDataWith(10, FakeFtpServer::kAlways);
    const auto target = m_dir / "work" / "d";
    const auto r = run({"get", "-r", "--resume", url("d/"), target.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("d/f.bin: The server sent more bytes than the file holds; the local file was left as it "
                         "was. (12906)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(target / "f.bin"));
}

// A server without SIZE whose 150 names no size: the folder's listing gives the measure
// when its size is exact bytes (Unix, DOS, MLSD size=), never a VMS block count. A short
// download fails and keeps the file there; the text points at the listing, which may be old.
TEST_F(TarnwickFtpFake, AListingsExactSizeChecksADownloadWhenTheServerHasNoSize)
{
    const struct {
        const char* name;
        bool mlsd;
        std::string listing;   // of /d, naming f.bin (F.BIN for VMS) with 100 bytes
        std::size_t sent;      // what RETR sends before its 226
        bool fails;
    } cases[] = {
        {"Unix, short", false, "-rw-r--r--   1 0 0 100 Jun 15  2023 f.bin\r\n", 50, true},
        {"Unix, whole", false, "-rw-r--r--   1 0 0 100 Jun 15  2023 f.bin\r\n", 100, false},
        {"DOS, nothing", false, "06-15-23  12:34PM                  100 f.bin\r\n", 0, true},
        {"MLSD, more", true, "type=file;size=100; f.bin\r\n", 101, true},
        {"VMS blocks are no measure", false, "F.BIN;1  1  15-JUN-2023 12:34  [U]  (RWED,RWED,RE,RE)\r\n", 100,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server(fakeftp::Options{.mlsd = c.mlsd, .size = false});
        // The remote file has to carry the name the listing shows, which is in capitals in the VMS
        // form.
        const std::string name = c.listing.starts_with("F.BIN") ? "F.BIN" : "f.bin";
        // The length differs from the listed 100 bytes where a failure is wanted: 50 and 0 are
        // short, 101 is too long. In the VMS case the listing says 1 and 100 bytes arrive, and
        // that must pass.
        const std::string content(c.sent, 'x');
        server.addFile("/d/" + name, content);
        if (c.mlsd)
            server.setRawMlsdListing("/d", c.listing);
        else
            server.setRawListing("/d", c.listing);
        const auto target = m_dir / "work" / c.name;
        std::filesystem::create_directories(target);
        // An older file stands at the target, so the two outcomes can be told apart: a failure
        // leaves this text, a success replaces it with the bytes sent.
        std::ofstream(target / name, std::ios::binary) << "the old file";
        const auto r = run({"get", "-r", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/d/", target.string()});
        std::ifstream in(target / name, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.fails) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("differs from the listed size"), std::string::npos) << r.err;
            EXPECT_EQ(now, "the old file");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(now, content);
        }
    }
}

// Trees: a link already in the target is replaced, never written through; an uploaded
// tree's links are left out with a line each unless --follow-links; whatever cannot be
// held or read fails the run aloud.
TEST_F(TarnwickFtpFake, TreesNeverWriteThroughLinksAndLeaveNothingOutInSilence)
{
    namespace fs = std::filesystem;
    m_server.addFile("/t/one.txt", "server one");
    m_server.addFile("/t/sub/two.txt", "server two");
    for (const char* resume : {"", "--resume"}) {
        SCOPED_TRACE(resume);
        const fs::path tgt = m_dir / ("tgt" + std::string(resume)), out = m_dir / ("out" + std::string(resume));
        fs::create_directories(out / "dir");
        std::ofstream(out / "victim") << "victim";
        fs::create_directories(tgt);
        fs::create_symlink(out / "victim", tgt / "one.txt");
        fs::create_symlink(out / "dir", tgt / "sub");
        std::vector<std::string> args{"get", "-r"};
        if (*resume)
            args.push_back(resume);
        args.insert(args.end(), {url("t/"), tgt.string()});
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(drivertest::readFile(out / "victim"), "victim");
        EXPECT_TRUE(fs::is_empty(out / "dir"));
        EXPECT_EQ(drivertest::readFile(tgt / "one.txt"), "server one");
        EXPECT_EQ(drivertest::readFile(tgt / "sub" / "two.txt"), "server two");
    }

    fs::create_directories(m_dir / "outside");
    std::ofstream(m_dir / "outside" / "secret.txt") << "secret";
    fs::create_directories(m_dir / "tree");
    std::ofstream(m_dir / "tree" / "real.txt") << "real";
    fs::create_symlink("../outside/secret.txt", m_dir / "tree" / "link-file");
    auto r = run({"put", "-r", (m_dir / "tree").string(), url("up/")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tree/link-file: Not sent: it is a symbolic link\n"), std::string::npos) << r.err;
    EXPECT_FALSE(m_server.exists("/up/link-file"));
    EXPECT_EQ(m_server.fileContent("/up/real.txt"), "real");
    r = run({"put", "-r", "--follow-links", (m_dir / "tree").string(), url("up2/")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(m_server.fileContent("/up2/link-file"), "secret");

    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    const std::string line = "-rw-r--r--   1 0 0 2 Jun 15  2023 ";
    server.setRawListing("/", line + "ok.txt\r\n" + line + std::string(300, 'n') + "\r\n");
    server.addFile("/ok.txt", "ok");
    r = run({"get", "-r", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/", (m_dir / "got").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tarnwick-ftp: the login folder: Not listed: 1 listing lines could not be read"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(drivertest::readFile(m_dir / "got" / "ok.txt"), "ok");
}

// The command line of a driver process, its arguments joined by blanks; empty when
// the process is gone.
std::string commandLineOf(const std::filesystem::path& proc)
{
    std::string text = drivertest::readFile(proc / "cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// A password given in a URL is overwritten in the process list once read, and no echo of
// a script line shows it.
TEST_F(TarnwickFtpFake, APasswordInAUrlIsNeitherEchoedNorLeftInTheProcessList)
{
    const std::string secret = "Script-Secret-55";
    std::ofstream(m_dir / "script") << "get " << url("alice:" + secret + "@a.txt") << "\n";
    auto r = run({"run", (m_dir / "script").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 1: not a command: get ftp://alice:****@127.0.0.1:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;

    // The login waits (no reply to PASS) while the process list is read.
    m_server.stallOn("PASS");
    const std::string marker = url("user:" + secret + "@");
    std::thread driver([&] { r = run({"ls", marker}); });
    std::string seen;
    std::optional<pid_t> pid;
    ASSERT_TRUE(m_server.waitForCommands(2, std::chrono::seconds(30)));
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string line = commandLineOf(e.path());
        if (line.find("127.0.0.1:" + std::to_string(m_server.port())) != std::string::npos &&
            line.find(" ls ") != std::string::npos) {
            seen = line;
            pid = std::stoi(e.path().filename().string());
        }
    }
    if (pid)
        ::kill(*pid, SIGTERM);
    driver.join();
    ASSERT_TRUE(pid) << "the driver's process was not found";
    EXPECT_EQ(seen.find(secret), std::string::npos) << seen;
    EXPECT_NE(seen.find("ftp://user:" + std::string(secret.size(), '*') + "@127.0.0.1:"), std::string::npos) << seen;
}

// Replies out of step: a 226 sent twice after every transfer is a reply to no command and
// costs nothing; a burst of them ends the login, and the queue goes on on a new one with
// the file it was moving.
TEST_F(TarnwickFtpFake, RepliesOutOfStepCostATreeNoFile)
{
    for (int i = 0; i < 6; ++i)
        m_server.addFile("/six/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    const struct {
        const char* name;
        int copies, uses;
    } cases[] = {{"twice after each", 1, FakeFtpServer::kAlways}, {"a burst once", 8, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearFaults();
        m_server.repeatTransferReply(c.copies, c.uses);
        const auto target = m_dir / c.name;
        const auto r = run({"get", "-r", "-P", "1", url("six/"), target.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(drivertest::readFile(target / ("f" + std::to_string(i) + ".txt")), "file " + std::to_string(i));
    }
}

// A tree without end stops, failing, where the limits given are passed, with one line
// that says so.
TEST_F(TarnwickFtpFake, ATreeWithoutEndStopsAtTheLimitsGiven)
{
    m_server.addWideTree("/wide", 20);
    const struct {
        std::vector<std::string> limit;
        const char* says;
    } cases[] = {{{"--max-items", "100"}, "Stopped: the tree passes the queue's limit of 100 items"},
                 {{"--max-folders", "3"}, "Stopped: the tree passes the queue's limit of 3 folders listed"}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"get", "-r"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        args.insert(args.end(), {url("wide/"), (m_dir / c.limit[0]).string()});
        const auto r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    EXPECT_EQ(run({"get", "--max-items", "5", url("wide/"), (m_dir / "x").string()}).status, 2) << "trees only";
}

}  // namespace
