// The boundary against the scriptable fake server: the notification sequences the engine
// relies on, the find calls, error codes and texts, and every fault we can script. Each
// run that fails must end with exactly one request-complete notification carrying an
// error, leave nothing pending and leave no local file behind.
#include "engine/wininet/Boundary.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/wininet/Recorder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace wininettest {
namespace {

namespace fs = std::filesystem;
using fakeftp::FakeFtpServer;

// Tests the WinINet-style FTP boundary against a scriptable fake server, from the notification
// sequence of a login to transfers, searches, faults and kept logins. The fixture opens an
// asynchronous session, attaches a Recorder and gives each test an empty local folder. A test
// scripts the server, clears the recorder, starts a call and waits for its completion
// notification, then compares the notifications, the commands the server saw and the files on both
// sides. Find calls work differently: they return their result directly and report errors through
// GetLastError. Most transfer checks rest on a file pattern that makes lost, repeated or shifted
// bytes visible.
std::string patterned(std::size_t n)
{
    std::string s(n, '\0');
    // The bytes run 7, 138, 13 and so on (2 * 131 + 7 = 269, less 256). As 131 is odd, the
    // sequence goes through all 256 values before it repeats, so a block that is off by fewer than
    // 256 bytes does not match.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// A file that is missing reads as "", the same as an empty one, so tests that care about the
// difference also look at localEntries() or fs::exists.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WininetFake : public testing::Test {
protected:
    // The server starts with the fixture, so a derived fixture has to hand its options in through
    // this constructor.
    explicit WininetFake(fakeftp::Options o = {}) : m_server(std::move(o)) {}

    void SetUp() override
    {
        // The asynchronous flag is what makes calls return with ERROR_IO_PENDING and finish
        // through a notification; the helpers below depend on it.
        m_session = InternetOpenA("Tarnwick_Client", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                  INTERNET_FLAG_ASYNC);
        ASSERT_NE(m_session, HINTERNET::Null);
        // Reply and data timeouts of 300 ms let the stall tests end quickly. A find call has a
        // wider bound of 5 seconds, as it covers several replies and a data connection.
        SessionOptions o;
        o.connectTimeoutMs = 2000;
        o.replyTimeoutMs = 300;
        o.dataTimeoutMs = 300;
        o.quitTimeoutMs = 300;
        o.findTimeoutMs = 5000;
        SetSessionOptions(m_session, o);
        // Created after the session, since it registers its callback on that handle.
        m_rec = std::make_unique<Recorder>(m_session);
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders. A leftover of an earlier process with the same id is removed first.
        m_dir = fs::temp_directory_path() /
                ("tarnwick-wininet-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // A test that closes the session itself sets the handle to Null, and it is then not closed
        // a second time here.
        if (m_session != HINTERNET::Null)
            InternetCloseHandle(m_session);
        fs::remove_all(m_dir);
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

    // Starts a connect and waits for its completion; the handle it announced.
    HINTERNET connect(const char* user = nullptr, const char* password = nullptr, std::string server = {})
    {
        if (server.empty())
            server = address();
        // Cleared before the call, because the completion may arrive before InternetConnectA has
        // returned.
        m_rec->clear();
        // The port argument is the default one while the server text carries the fake's real port,
        // and that is the port used. The last argument, 1, is the context that later notifications
        // repeat.
        HINTERNET h = InternetConnectA(m_session, server.c_str(), INTERNET_DEFAULT_FTP_PORT, user, password,
                                       INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
        EXPECT_NE(h, HINTERNET::Null);
        // A handle comes back and the last error still says pending: the handle is there before
        // the connection is.
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
        return h;
    }
    HINTERNET connectOk()
    {
        HINTERNET h = connect();
        const auto done = m_rec->lastCompletion();
        EXPECT_EQ(done.result.dwError, 0u) << done.response;
        // On success the completion carries the handle as its result. The recorder is cleared
        // afterwards, so a test starts counting with its own first operation.
        EXPECT_EQ(done.result.dwResult, static_cast<DWORD>(h));
        m_rec->clear();
        return h;
    }
    // Waits for the completion of a started asynchronous call.
    Note complete(BOOL started)
    {
        // The call has already been made when its result arrives here as the argument. FALSE with
        // ERROR_IO_PENDING means it was started. The wait is for one completion since the last
        // clear(), so the recorder has to be cleared before the call, or an older completion is
        // returned in its place.
        EXPECT_FALSE(started);
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
        return m_rec->lastCompletion();
    }
    Note download(HINTERNET h, const std::string& remote, const std::string& local)
    {
        return complete(FtpGetFileA(h, remote.c_str(), local.c_str(), 0, FILE_ATTRIBUTE_NORMAL,
                                    FTP_TRANSFER_TYPE_BINARY, 1));
    }
    void closeAndWait(HINTERNET h)
    {
        // Counts the closing notifications already there and waits for one more, so a handle
        // closed earlier in the same recording does not end the wait.
        const auto before = m_rec->count(INTERNET_STATUS_HANDLE_CLOSING);
        EXPECT_TRUE(InternetCloseHandle(h));
        EXPECT_TRUE(m_rec->waitFor(INTERNET_STATUS_HANDLE_CLOSING, before + 1));
    }
    std::size_t errorCompletions() const
    {
        // Counts completions that carry an error. Together with the plain count of completions it
        // shows that a failure was reported once and not twice.
        std::size_t n = 0;
        for (const auto& note : m_rec->notes())
            n += note.status == INTERNET_STATUS_REQUEST_COMPLETE && note.result.dwError != 0;
        return n;
    }
    std::size_t localEntries() const
    {
        // Counts every entry in the test's folder, so a temporary file left by a failed download
        // shows up as well as the target.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {}));
    }
    std::string local(const char* name) const { return (m_dir / name).string(); }

    FakeFtpServer m_server;
    HINTERNET m_session = HINTERNET::Null;
    std::unique_ptr<Recorder> m_rec;
    fs::path m_dir;
};

// The four notifications of one command and its reply. The first pair is about sending, the second
// about the answer.
constexpr DWORD kCmd[] = {INTERNET_STATUS_SENDING_REQUEST, INTERNET_STATUS_REQUEST_SENT,
                          INTERNET_STATUS_RECEIVING_RESPONSE, INTERNET_STATUS_RESPONSE_RECEIVED};

std::vector<DWORD> commandsAndReplies(int n)
{
    // Gives 4 * n statuses: three exchanges are the first 12 notifications of a transfer.
    std::vector<DWORD> out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), std::begin(kCmd), std::end(kCmd));
    return out;
}

TEST_F(WininetFake, ConnectNotifiesInTheOrderTheEngineRoutesBy)
{
    HINTERNET h = connect();
    // The greeting brings only the receiving pair, because no command goes out before it. With the
    // four login exchanges and the completion this makes 7 + 16 + 1 = 24 notifications.
    std::vector<DWORD> expected = {INTERNET_STATUS_HANDLE_CREATED,
                                   INTERNET_STATUS_RESOLVING_NAME,
                                   INTERNET_STATUS_NAME_RESOLVED,
                                   INTERNET_STATUS_CONNECTING_TO_SERVER,
                                   INTERNET_STATUS_CONNECTED_TO_SERVER,
                                   INTERNET_STATUS_RECEIVING_RESPONSE,
                                   INTERNET_STATUS_RESPONSE_RECEIVED};
    const auto login = commandsAndReplies(4);   // FEAT, USER, PASS, OPTS UTF8 ON
    expected.insert(expected.end(), login.begin(), login.end());
    expected.push_back(INTERNET_STATUS_REQUEST_COMPLETE);
    EXPECT_EQ(m_rec->statuses(), expected);

    const auto notes = m_rec->notes();
    EXPECT_EQ(notes.front().result.dwResult, static_cast<DWORD>(h));   // 60 before the connect completes
    EXPECT_EQ(notes.back().result.dwResult, static_cast<DWORD>(h));
    EXPECT_EQ(notes.back().result.dwError, 0u);
    for (const auto& n : notes)
        EXPECT_EQ(n.context, 1u);
    const std::vector<std::string> sent = {"FEAT", "USER anonymous", "PASS guest@example.com", "OPTS UTF8 ON"};
    EXPECT_EQ(m_server.commands(), sent);
    // Byte counts: each command with its CR LF; the greeting as it came.
    std::vector<DWORD> sentCounts, receivedCounts;
    for (const auto& n : notes) {
        if (n.status == INTERNET_STATUS_REQUEST_SENT)
            sentCounts.push_back(n.count);
        if (n.status == INTERNET_STATUS_RESPONSE_RECEIVED)
            receivedCounts.push_back(n.count);
    }
    ASSERT_EQ(sentCounts.size(), sent.size());
    // The count includes the line end: FEAT is reported as 6 bytes.
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sentCounts[i], sent[i].size() + 2);
    EXPECT_EQ(receivedCounts.front(), std::string("220 Fake FTP server ready.\r\n").size());
}

TEST_F(WininetFake, DownloadReportsThreeCommandExchangesThenEveryFurther41IsFileData)
{
    const std::string content = patterned(3 * 1024 * 1024 + 17);
    m_server.addFile("pub/data.bin", content);
    HINTERNET h = connectOk();
    const auto done = download(h, "pub/data.bin", local("data.bin"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(done.result.dwResult, 1u);

    auto statuses = m_rec->statuses();
    ASSERT_GE(statuses.size(), 14u);
    EXPECT_EQ(std::vector<DWORD>(statuses.begin(), statuses.begin() + 12), commandsAndReplies(3));
    EXPECT_EQ(statuses.back(), INTERNET_STATUS_REQUEST_COMPLETE);
    // The engine's progress rule skips the first three 41s and counts every later one.
    std::uint64_t counted = 0;
    int seen = 0;
    for (const auto& n : m_rec->notes()) {
        if (n.status != INTERNET_STATUS_RESPONSE_RECEIVED)
            continue;
        if (++seen > 3)
            counted += n.count;
    }
    EXPECT_EQ(counted, content.size());
    EXPECT_LT(seen, 3 + 200) << "data notifications are summed, not one per block";
    const auto cmds = m_server.commands();
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{"TYPE I", "SIZE pub/data.bin", "MDTM pub/data.bin", "EPSV", "RETR pub/data.bin"}));
    EXPECT_EQ(readFile(local("data.bin")), content);
    EXPECT_EQ(localEntries(), 1u);
}

TEST_F(WininetFake, UploadSendsThreeCommandsThenReportsTheDataWith31)
{
    const std::string content = patterned(2 * 1024 * 1024 + 5);
    std::ofstream(local("up.bin"), std::ios::binary) << content;
    m_server.addDirectory("incoming");
    HINTERNET h = connectOk();
    const auto done = complete(FtpPutFileA(h, local("up.bin").c_str(), "incoming/up.bin", FTP_TRANSFER_TYPE_BINARY, 1));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    ASSERT_TRUE(m_server.exists("/incoming/up.bin"));

    auto statuses = m_rec->statuses();
    ASSERT_GE(statuses.size(), 12u);
    EXPECT_EQ(std::vector<DWORD>(statuses.begin(), statuses.begin() + 12), commandsAndReplies(3));
    std::uint64_t counted = 0;
    int seen = 0;
    for (const auto& n : m_rec->notes()) {
        if (n.status == INTERNET_STATUS_REQUEST_SENT && ++seen > 3)
            counted += n.count;
    }
    EXPECT_EQ(counted, content.size());
    const auto uploads = m_server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].data, content);
    EXPECT_TRUE(uploads[0].complete);
    const auto cmds = m_server.commands();
    ASSERT_GE(cmds.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 4, cmds.end() - 1),
              (std::vector<std::string>{"TYPE I", "EPSV", "STOR incoming/up.bin"}));
}

// Downloads take the server's time (MDTM, else the listed one); uploads give theirs by the
// way FEAT offers, and by none where it offers none.
TEST_F(WininetFake, TransferredFilesTakeTheOtherSidesModificationTime)
{
    constexpr std::int64_t kServerTime = 1577934245;   // 2020-01-02 03:04:05 UTC
    constexpr std::int64_t kListedTime = 1600000000;
    constexpr std::int64_t kLocalTime = 1262401445;    // 2010-01-02 03:04:05 UTC
    const auto mtimeOf = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return static_cast<std::int64_t>(st.st_mtim.tv_sec);
    };
    const struct {
        const char* feat;        // the features besides EPSV, PASV, SIZE
        const char* timeCommand; // what the upload sends after STOR; "" for nothing
        std::int64_t downloaded; // the downloaded file's time
    } cases[] = {
        {" MDTM\r\n MFMT\r\n", "MFMT 20100102030405 up.bin", kServerTime},
        {" MDTM\r\n SITE UTIME\r\n", "SITE UTIME up.bin 20100102030405 20100102030405 20100102030405 UTC", kServerTime},
        {" MDTM\r\n", "MDTM 20100102030405 up.bin", kServerTime},
        {"", "", kListedTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feat);
        FakeFtpServer server;
        server.overrideReply("FEAT", std::string("211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n") + c.feat + "211 End",
                             FakeFtpServer::kAlways);
        server.overrideReply("MFMT", "213 Modify=20100102030405; up.bin", FakeFtpServer::kAlways);
        server.overrideReply("SITE", "200 UTIME OK", FakeFtpServer::kAlways);
        server.addFile("/down.bin", "bytes", kServerTime);
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u);

        ASSERT_TRUE(FtpSetListedTime(h, kListedTime));
        m_rec->clear();
        auto done = download(h, "down.bin", local("down.bin"));
        ASSERT_EQ(done.result.dwError, 0u) << done.response;
        EXPECT_EQ(mtimeOf(local("down.bin")), c.downloaded);

        std::ofstream(local("up.bin"), std::ios::binary) << "mine";
        const struct timespec times[2] = {{kLocalTime, 0}, {kLocalTime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, local("up.bin").c_str(), times, 0), 0);
        m_rec->clear();
        done = complete(FtpPutFileA(h, local("up.bin").c_str(), "up.bin", FTP_TRANSFER_TYPE_BINARY, 1));
        ASSERT_EQ(done.result.dwError, 0u) << done.response;
        const auto cmds = server.commands();
        ASSERT_FALSE(cmds.empty());
        if (*c.timeCommand)
            EXPECT_EQ(cmds.back(), c.timeCommand);
        else
            EXPECT_EQ(cmds.back(), "STOR up.bin");
        m_rec->clear();   // the connection is in step after the time's reply
        EXPECT_EQ(download(h, "down.bin", local("again.bin")).result.dwError, 0u);
        closeAndWait(h);
    }
}

TEST_F(WininetFake, RemoteCommandsCompleteUnderTheConnectionsContext)
{
    m_server.addFile("a.txt", "x");
    m_server.addDirectory("old");
    HINTERNET h = connectOk();
    // The record is cleared before each call starts: a completion may arrive before the
    // call has even returned.
    auto run = [&](const std::function<BOOL()>& start) {
        m_rec->clear();
        const auto n = complete(start());
        EXPECT_EQ(n.result.dwError, 0u) << n.response;
        EXPECT_EQ(n.result.dwResult, 1u);
        EXPECT_EQ(n.context, 1u);
    };
    run([&] { return FtpCreateDirectoryA(h, "/new dir"); });
    run([&] { return FtpRenameFileA(h, "/a.txt", "b.txt"); });
    run([&] { return FtpDeleteFileA(h, "b.txt"); });
    run([&] { return FtpRemoveDirectoryA(h, "old"); });
    EXPECT_TRUE(m_server.exists("/new dir"));
    EXPECT_FALSE(m_server.exists("/a.txt"));
    EXPECT_FALSE(m_server.exists("/b.txt"));
    EXPECT_FALSE(m_server.exists("/old"));
    const auto cmds = m_server.commands();
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{"MKD /new dir", "RNFR /a.txt", "RNTO b.txt", "DELE b.txt", "RMD old"}));
}

TEST_F(WininetFake, ServerRefusalsAreExtendedErrorsWithTheServersReply)
{
    HINTERNET h = connectOk();
    const auto done = download(h, "missing.bin", local("missing.bin"));
    EXPECT_EQ(done.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    // The response was read on the reporting thread and still has its reply code at the front and
    // its CR LF at the end.
    EXPECT_EQ(done.response.substr(0, 4), "550 ");
    EXPECT_EQ(done.response.substr(done.response.size() - 2), "\r\n");
    EXPECT_EQ(localEntries(), 0u);

    // The connection goes on working after a refusal.
    m_server.addFile("there.bin", "abc");
    // Without this the refusal's completion would satisfy the wait in download(), and the old
    // error would be read as the result of the new transfer.
    m_rec->clear();
    EXPECT_EQ(download(h, "there.bin", local("there.bin")).result.dwError, 0u);

    // A wrong password: the server's reply, and the password in no trace line.
    auto traced = std::make_shared<std::vector<std::string>>();
    SetProtocolTrace(m_session, [traced](bool sent, const std::string& line) {
        traced->push_back((sent ? "> " : "< ") + line);
    });
    connect("user", "wr0ng-secret");
    SetProtocolTrace(m_session, nullptr);
    const auto login = m_rec->lastCompletion();
    EXPECT_EQ(login.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    // A failed connect completes with result 0 and not with the handle.
    EXPECT_EQ(login.result.dwResult, 0u);
    EXPECT_EQ(login.response, "530 Login incorrect.\r\n");
    // The trace still shows that PASS was sent, with the password masked.
    EXPECT_NE(std::find(traced->begin(), traced->end(), "> PASS ****"), traced->end());
    for (const auto& line : *traced)
        EXPECT_EQ(line.find("wr0ng-secret"), std::string::npos) << line;
}

TEST_F(WininetFake, CallsThatCannotStartFailAtOnceWithoutNotifications)
{
    HINTERNET h = connectOk();
    // Taken after the login, so the comparison at the end sees just what the calls below sent.
    const auto before = m_server.commands().size();
    const std::string file = local("x.bin");
    struct Case {
        const char* name;
        BOOL result;
        DWORD error;
    };
    // Line breaks in anything that would reach the server.
    EXPECT_FALSE(FtpGetFileA(h, "a\r\nDELE b", file.c_str(), 0, 0x80, 2, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FtpDeleteFileA(h, "a\nb"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FtpRenameFileA(h, "a", "b\r"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An empty remote name is refused in the same way as one with a line break.
    EXPECT_FALSE(FtpRemoveDirectoryA(h, ""));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FtpFindFirstFileA(h, "pub\r\n/*.*", &fd, 0, 0), HINTERNET::Null);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(InternetConnectA(m_session, address().c_str(), 21, "a\r\nb", nullptr, 1, 0, 1), HINTERNET::Null);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(InternetConnectA(m_session, address().c_str(), 21, "user", "pa\nss", 1, 0, 1), HINTERNET::Null);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // No session, a wrong handle, a local file that cannot be read.
    EXPECT_EQ(InternetConnectA(HINTERNET::Null, address().c_str(), 21, nullptr, nullptr, 1, 0, 1), HINTERNET::Null);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The session's handle is valid, but it is not a connection, and a transfer needs one.
    EXPECT_FALSE(FtpGetFileA(m_session, "a", file.c_str(), 0, 0x80, 2, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FtpPutFileA(h, local("missing.bin").c_str(), "m.bin", 2, 1));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The local folder is checked before anything is asked of the server, so this is a failure of
    // the call itself and not a completion.
    EXPECT_FALSE(FtpGetFileA(h, "a", local("no/such/dir/x.bin").c_str(), 0, 0x80, 2, 1));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A busy connection.
    m_server.delayReply("MKD", std::chrono::milliseconds(150));
    // The delayed reply keeps this request running for 150 ms, long enough for the next call to
    // find the connection busy.
    EXPECT_FALSE(FtpCreateDirectoryA(h, "d"));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(FtpDeleteFileA(h, "f"));
    EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);
    ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
    // One completion, the one for MKD: the call refused as busy gets none.
    EXPECT_EQ(m_rec->count(INTERNET_STATUS_REQUEST_COMPLETE), 1u);
    const auto cmds = m_server.commands();
    // Of all the calls above, MKD alone reached the server, so the bad arguments were caught
    // before sending.
    EXPECT_EQ(std::vector<std::string>(cmds.begin() + static_cast<long>(before), cmds.end()),
              std::vector<std::string>{"MKD d"});
    EXPECT_EQ(localEntries(), 0u);
}

// The parser's reason comes with the code, as the request's last response, and is
// told after the code's text.
TEST_F(WininetFake, MalformedAddressEndsTheRequestWithItsOwnCodeAndReason)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[::1", "The server address has a '[' without a matching ']'."},
        {"host:99999", "The port must be a number from 1 to 65535."},
        {"", "The server address is empty."},
        {"ftp://", "The server address is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_rec->clear();
        HINTERNET h = InternetConnectA(m_session, c.text, 21, nullptr, nullptr, 1, 0, 1);
        ASSERT_NE(h, HINTERNET::Null);
        ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
        EXPECT_EQ(m_rec->statuses(),
                  (std::vector<DWORD>{INTERNET_STATUS_HANDLE_CREATED, INTERNET_STATUS_REQUEST_COMPLETE}));
        const auto done = m_rec->lastCompletion();
        EXPECT_EQ(done.result.dwError, ERROR_INTERNET_INVALID_URL);
        EXPECT_EQ(done.response, std::string(c.reason) + "\r\n");
        const std::string numbered = ErrorText(done.result.dwError, done.response, ErrorTextForm::Numbered);
        EXPECT_TRUE(numbered.starts_with("The server address is not valid.")) << numbered;
        EXPECT_TRUE(numbered.ends_with(std::string("\r\n") + c.reason + " (12005)")) << numbered;
        closeAndWait(h);
    }
    EXPECT_EQ(m_server.connectionCount(), 0);
}

// A CA file that cannot be read ends a secure connect before anything is sent, and the
// reason names the file.
TEST_F(WininetFake, AnUnreadableCaFileEndsASecureConnectWithItsReason)
{
    SessionOptions o;
    o.caFile = local("missing-ca.pem");
    ASSERT_TRUE(SetSessionOptions(m_session, o));
    m_rec->clear();
    HINTERNET h = InternetConnectA(m_session, ("ftpes://" + address()).c_str(), 21, nullptr, nullptr, 1, 0, 1);
    ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
    const auto done = m_rec->lastCompletion();
    EXPECT_EQ(done.result.dwError, ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    EXPECT_EQ(done.response, "The CA file " + local("missing-ca.pem") + " cannot be read.\r\n");
    EXPECT_EQ(ErrorText(done.result.dwError, done.response, ErrorTextForm::Numbered),
              "The secure connection to the server failed.\r\nThe CA file " + local("missing-ca.pem") +
                  " cannot be read. (12157)");
    closeAndWait(h);
    EXPECT_EQ(m_server.connectionCount(), 0);
}

// A continued transfer whose file comes out with a size other than the server's fails
// with the size's own code, not as a connection that ended.
TEST_F(WininetFake, AContinuedTransferOfTheWrongSizeFailsWithItsSizeCode)
{
    const std::string content(1000, 'x');
    const struct {
        const char* name;
        bool upload;
        const char* sizeReply;   // for every SIZE, when set
        std::size_t padding;     // bytes RETR sends beyond the file
        DWORD code;
    } cases[] = {
        {"download, fewer bytes than SIZE", false, "213 1500", 0, ERROR_FTP_TRANSFER_INCOMPLETE},
        {"download, more bytes than SIZE", false, nullptr, 10, ERROR_FTP_TRANSFER_TOO_LONG},
        {"upload, the server's size differs", true, "213 400", 0, ERROR_FTP_REMOTE_SIZE_DIFFERS},
    };
    m_server.addFile("f.bin", content);
    std::ofstream(local("up.bin"), std::ios::binary) << content;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearFaults();
        if (c.sizeReply)
            m_server.overrideReply("SIZE", c.sizeReply, FakeFtpServer::kAlways);
        if (c.padding)
            m_server.padDataWith(c.padding);
        HINTERNET h = connectOk();
        const auto done = complete(c.upload ? FtpPutFileResumableA(h, local("up.bin").c_str(), "up.bin",
                                                                   FTP_RESUME_CONTINUE, 1)
                                            : FtpGetFileResumableA(h, "f.bin", local("f.bin").c_str(),
                                                                   FTP_RESUME_CONTINUE, 1));
        EXPECT_EQ(done.result.dwError, c.code) << done.response;
        EXPECT_FALSE(std::filesystem::exists(local("f.bin")));
        closeAndWait(h);
    }
}

TEST_F(WininetFake, LogsInThroughTheGreetingsAndLoginRepliesServersSend)
{
    struct Case {
        const char* name;
        std::string greeting;      // raw bytes
        const char* userReply;     // "" for the server's own
        std::vector<std::string> commands;
    };
    // The usual login; the last case leaves PASS out, because a 230 after USER has already logged
    // in.
    const std::vector<std::string> full = {"FEAT", "USER anonymous", "PASS guest@example.com", "OPTS UTF8 ON"};
    const Case cases[] = {
        {"multi-line greeting", "220-Welcome\r\n220-to the fake\r\n220 ready\r\n", "", full},
        {"wait, then ready", "120 Ready in a moment.\r\n220 Ready.\r\n", "", full},
        {"bare LF", "220 ready\n", "", full},
        {"230 right after USER", "220 ready\r\n", "230 No password needed.", {"FEAT", "USER anonymous", "OPTS UTF8 ON"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        // The greeting goes out byte for byte, which is how the case with a bare LF can be made at
        // all.
        server.sendRaw(FakeFtpServer::kGreeting, c.greeting);
        if (*c.userReply)
            server.overrideReply("USER", c.userReply);
        m_rec->clear();
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(m_rec->lastCompletion().result.dwError, 0u) << m_rec->lastCompletion().response;
        EXPECT_EQ(server.commands(), c.commands);
        closeAndWait(h);
    }
}

// FEAT once per login where its answer cannot change: refused for want of a login, it is
// asked again behind PASS ("+": sent ahead of the reply before it); not implemented, never
// again.
TEST_F(WininetFake, FeaturesRefusedBeforeLoginAreAskedForAfterItOnlyWhenLoginMatters)
{
    const struct {
        const char* reply;
        int uses;
        std::vector<std::string> commands;
    } cases[] = {
        {"530 Please login with USER and PASS.", 1,
         {"FEAT", "USER anonymous", "PASS guest@example.com", "+FEAT", "OPTS UTF8 ON"}},
        {"502 Command not implemented.", FakeFtpServer::kAlways, {"FEAT", "USER anonymous", "PASS guest@example.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeFtpServer server;
        server.overrideReply("FEAT", c.reply, c.uses);
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(m_rec->lastCompletion().result.dwError, 0u) << m_rec->lastCompletion().response;
        std::vector<std::string> sent;
        for (const auto& l : server.commandLog())
            sent.push_back((l.ahead ? "+" : "") + l.line);
        EXPECT_EQ(sent, c.commands);
        closeAndWait(h);
    }
}

TEST_F(WininetFake, ExplicitTlsRefusedByTheServerSendsNoCredentials)
{
    connect("user", "secret", "ftpes://" + address());
    const auto done = m_rec->lastCompletion();
    EXPECT_EQ(done.result.dwError, ERROR_FTP_TLS_NOT_OFFERED);
    EXPECT_EQ(done.response.substr(0, 1), "5") << done.response;   // the server's answer to AUTH TLS
    // Nothing follows the refused AUTH TLS: the login stops there and does not go on without
    // encryption.
    EXPECT_EQ(m_server.commands(), (std::vector<std::string>{"FEAT", "AUTH TLS"}));
}

// Replies that came in the clear behind the 234 are no server's word over TLS: the login
// ends there, before the handshake, and the credentials never go out.
TEST_F(WininetFake, RepliesInTheClearBehindTheAnswerToAuthTlsEndTheLogin)
{
    FakeFtpServer server(fakeftp::Options{.tls = true});
    // One reply text that holds three replies. The last two answer commands that were not sent
    // yet; taken from the buffer, they would pass for the answers to USER and PASS.
    server.overrideReply("AUTH", "234 Proceed with negotiation.\r\n331 Password please.\r\n230 Logged in.");
    connect("user", "secret", "ftpes://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_FTP_BAD_REPLY);
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"FEAT", "AUTH TLS"}));
}

// A server that speaks only TLS 1.0 is refused by the client's and the system's TLS
// settings alike: the login ends before the credentials, in words that name the cause.
TEST_F(WininetFake, AServerOfferingOnlyAnOldTlsVersionIsRefusedInPlainWords)
{
    FakeFtpServer server(fakeftp::Options{.tls = true, .tlsMaxVersion = TLS1_VERSION});
    connect("user", "secret", "ftpes://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_FTP_TLS_VERSION_REFUSED);
    char text[256] = {};
    ASSERT_GT(FormatErrorMessage(ERROR_FTP_TLS_VERSION_REFUSED, text, sizeof text), 0u);
    EXPECT_EQ(std::string(text),
              "The server offers only an older TLS version, which this system's TLS settings do not allow.\r\n");
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"FEAT", "AUTH TLS"}));
}

// The client asks for TLS 1.2 at least and never for less than the system's TLS settings
// do: a server that speaks TLS 1.2 at most is taken unless they ask for TLS 1.3 (the suite
// runs this test once more under such settings).
TEST_F(WininetFake, TheSystemsMinimumTlsVersionHolds)
{
    SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(probe, nullptr);
    const bool tls13Only = SSL_CTX_get_min_proto_version(probe) >= TLS1_3_VERSION;
    SSL_CTX_free(probe);
    FakeFtpServer server(fakeftp::Options{.tls = true, .tlsMaxVersion = TLS1_2_VERSION});
    ASSERT_TRUE(AddTrustedCertificate(m_session, "127.0.0.1", server.port(), server.certificateSha256().c_str()));
    HINTERNET h = connect(nullptr, nullptr, "ftpes://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, tls13Only ? ERROR_FTP_TLS_VERSION_REFUSED : 0u)
        << m_rec->lastCompletion().response;
    if (!tls13Only)
        closeAndWait(h);
}

TEST_F(WininetFake, ClosingKeepsTheLoginAndClosingTheSessionSendsQuit)
{
    HINTERNET h = connectOk();
    closeAndWait(h);
    // The handle's closing is the one notification. One about closing the connection would mean
    // that the login had not been kept.
    EXPECT_EQ(m_rec->statuses(), std::vector<DWORD>{INTERNET_STATUS_HANDLE_CLOSING});
    EXPECT_NE(m_server.commands().back(), "QUIT");
    // The handle is gone although its connection stays open.
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(m_server.openConnections(), 1);

    EXPECT_TRUE(InternetCloseHandle(m_session));
    // Tells TearDown that the session is already closed.
    m_session = HINTERNET::Null;
    EXPECT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
    EXPECT_EQ(m_server.commands().back(), "QUIT");
}

TEST_F(WininetFake, ClosingDuringARequestCancelsItWithOneCompletion)
{
    m_server.addFile("slow.bin", "abc");
    HINTERNET h = connectOk();
    m_server.stallOn("RETR");
    EXPECT_FALSE(FtpGetFileA(h, "slow.bin", local("slow.bin").c_str(), 0, 0x80, 2, 1));
    // Four commands belong to the login, so with seven the transfer has begun and the close below
    // hits a request in progress.
    ASSERT_TRUE(m_server.waitForCommands(7, std::chrono::seconds(5)));
    closeAndWait(h);
    EXPECT_EQ(m_rec->count(INTERNET_STATUS_REQUEST_COMPLETE), 1u);
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_INTERNET_OPERATION_CANCELLED);
    // The completion comes before the handle's closing notification, which is the last one for
    // this handle.
    EXPECT_EQ(m_rec->statuses().back(), INTERNET_STATUS_HANDLE_CLOSING);
    EXPECT_EQ(localEntries(), 0u);
}

// Data notifications are summed over the progress interval; when the data stops, the
// bytes held back are still reported while the transfer waits, not only at its end.
TEST_F(WininetFake, BytesThatArrivedBeforeAStallAreReportedDuringIt)
{
    m_server.addFile("f.bin", patterned(4000000));
    SessionOptions o;
    // Long enough that the stall does not end as a timeout while the test watches; the progress
    // interval is what makes the held bytes appear.
    o.dataTimeoutMs = 20000;
    o.progressIntervalMs = 200;
    SetSessionOptions(m_session, o);
    HINTERNET h = connectOk();
    m_server.cutDataAfter(2000000, fakeftp::DataCut::Stall);
    EXPECT_FALSE(FtpGetFileA(h, "f.bin", local("f.bin").c_str(), 0, 0x80, 2, 1));
    // Adds up the counts behind the first three replies, the same rule as for a whole download.
    auto dataSeen = [&] {
        std::uint64_t sum = 0;
        int replies = 0;
        for (const auto& n : m_rec->notes())
            if (n.status == INTERNET_STATUS_RESPONSE_RECEIVED && ++replies > 3)
                sum += n.count;
        return sum;
    };
    // Polls for up to 500 * 10 ms, 5 seconds, and stops as soon as the bytes are there.
    for (int i = 0; i < 500 && dataSeen() < 2000000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // All 2,000,000 bytes sent before the stall are reported, with nothing held back and nothing
    // counted twice.
    EXPECT_EQ(dataSeen(), 2000000u);
    EXPECT_EQ(m_rec->count(INTERNET_STATUS_REQUEST_COMPLETE), 0u) << "still waiting for data";
    closeAndWait(h);
    EXPECT_EQ(localEntries(), 0u);
}

// ---- faults ------------------------------------------------------------------------

TEST_F(WininetFake, NobodyListeningIsCannotConnect)
{
    std::string address;
    {
        // The server takes a port and gives it up at the end of this block, which leaves an
        // address where a connection is refused at once.
        FakeFtpServer gone;   // a port that was free a moment ago
        address = "127.0.0.1:" + std::to_string(gone.port());
    }
    connect(nullptr, nullptr, address);
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_INTERNET_CANNOT_CONNECT);
    // No server spoke, so there is no reply text to show.
    EXPECT_EQ(m_rec->lastCompletion().response, "");
}

TEST_F(WininetFake, GreetingRefusedIsTheServersReply)
{
    m_server.setGreeting("421 Too many users, try later.");
    connect();
    const auto done = m_rec->lastCompletion();
    EXPECT_EQ(done.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    // The text set without a line end comes back with the CR LF it had on the wire.
    EXPECT_EQ(done.response, "421 Too many users, try later.\r\n");
}

TEST_F(WininetFake, EndlessReplyLineIsCutWithAnError)
{
    // A line without an end has to be cut by length. The error is its own code and not a timeout,
    // since bytes keep arriving.
    m_server.endlessReplyOn(FakeFtpServer::kGreeting);
    connect();
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_FTP_REPLY_TOO_LONG);
    m_server.endlessReplyOn("PASS");
    connect();
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_FTP_REPLY_TOO_LONG);
}

TEST_F(WininetFake, PassiveAddressIsIgnoredAndPasvServesWhenEpsvIsRefused)
{
    m_server.addFile("f.bin", "passive");
    m_server.overrideReply("EPSV", "500 EPSV not understood.", FakeFtpServer::kAlways);
    m_server.setPassiveReply("10.255.255.1", 0);   // a wrong address, the real port
    HINTERNET h = connectOk();
    const auto done = download(h, "f.bin", local("f.bin"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(local("f.bin")), "passive");
    const auto cmds = m_server.commands();
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 6, cmds.end()),
              (std::vector<std::string>{"TYPE I", "SIZE f.bin", "MDTM f.bin", "EPSV", "PASV", "RETR f.bin"}));
    // EPSV is not asked again on this connection.
    m_rec->clear();
    ASSERT_EQ(download(h, "f.bin", local("g.bin")).result.dwError, 0u);
    EXPECT_EQ(m_server.commands().back(), "RETR f.bin");
    EXPECT_EQ(*(m_server.commands().end() - 2), "PASV");
}

// A control connection that breaks at each command of a connect and download in turn.
TEST_F(WininetFake, ABreakAtEveryStepOfADownloadEndsWithOneErrorAndNothingLeft)
{
    m_server.addFile("pub/f.bin", patterned(200000));
    const int steps = 7;   // FEAT USER PASS OPTS TYPE EPSV RETR
    // Starts at 0, before the first command, and goes up through the login into the transfer.
    for (int n = 0; n <= steps; ++n) {
        SCOPED_TRACE("break at command " + std::to_string(n));
        m_server.clearFaults();
        m_server.closeControlAtCommand(n);
        m_rec->clear();
        HINTERNET h = InternetConnectA(m_session, address().c_str(), 21, nullptr, nullptr, 1, 0, 1);
        ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
        // The connect got through, so the break is still to come, in the download.
        if (m_rec->lastCompletion().result.dwError == 0) {
            ASSERT_GT(n, 4);
            EXPECT_FALSE(FtpGetFileA(h, "pub/f.bin", local("f.bin").c_str(), 0, 0x80, 2, 1));
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            // The recorder was not cleared, so the connect's completion is the first and the
            // download's the second.
            ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE, 2));
        }
        closeAndWait(h);
        EXPECT_EQ(errorCompletions(), 1u);
        // Up to n = 4 the login breaks and there is one completion. From 5 on there are two, a
        // good one for the connect and a failed one for the download.
        EXPECT_EQ(m_rec->count(INTERNET_STATUS_REQUEST_COMPLETE), n <= 4 ? 1u : 2u);
        const DWORD code = m_rec->lastCompletion().result.dwError;
        EXPECT_TRUE(code == ERROR_INTERNET_CONNECTION_ABORTED || code == ERROR_INTERNET_CONNECTION_RESET) << code;
        EXPECT_EQ(localEntries(), 0u);
        // The next round sets new faults on the same server, so the broken connection has to be
        // gone first.
        EXPECT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
    }
}

TEST_F(WininetFake, AStallAtEveryStepEndsWithATimeout)
{
    m_server.addFile("f.bin", patterned(1000));
    // The empty string stands for the greeting, which no command precedes.
    const char* verbs[] = {"", "FEAT", "USER", "PASS", "OPTS", "TYPE", "EPSV", "RETR"};
    for (const char* verb : verbs) {
        SCOPED_TRACE(std::string("stall on ") + (*verb ? verb : "greeting"));
        m_server.clearFaults();
        m_server.stallOn(verb);
        m_rec->clear();
        HINTERNET h = InternetConnectA(m_session, address().c_str(), 21, nullptr, nullptr, 1, 0, 1);
        ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE));
        // A stall in TYPE, EPSV or RETR leaves the login intact, so the download has to be started
        // to reach it.
        if (m_rec->lastCompletion().result.dwError == 0) {
            EXPECT_FALSE(FtpGetFileA(h, "f.bin", local("f.bin").c_str(), 0, 0x80, 2, 1));
            ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE, 2));
        }
        EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_INTERNET_TIMEOUT);
        closeAndWait(h);
        EXPECT_EQ(errorCompletions(), 1u);
        EXPECT_EQ(localEntries(), 0u);
    }
}

TEST_F(WininetFake, ADataConnectionCutMidTransferLeavesNoFile)
{
    const std::string content = patterned(500000);
    m_server.addFile("f.bin", content);
    std::ofstream(local("keep.bin"), std::ios::binary) << "the old file";
    struct Case {
        std::size_t after;
        fakeftp::DataCut how;
        const char* reply;
        DWORD error;
    };
    // The cuts fall before the first byte, after one byte, at 64 KiB, and one byte short of the
    // 500,000. Where the server explains the cut, its reply is the error; where it stays silent,
    // the wait for the reply runs out.
    const Case cases[] = {
        {0, fakeftp::DataCut::Close, "426 Connection closed; transfer aborted.", ERROR_INTERNET_EXTENDED_ERROR},
        {1, fakeftp::DataCut::Reset, "426 Connection closed; transfer aborted.", ERROR_INTERNET_EXTENDED_ERROR},
        {65536, fakeftp::DataCut::Close, "451 Local error.", ERROR_INTERNET_EXTENDED_ERROR},
        {499999, fakeftp::DataCut::Reset, "", ERROR_INTERNET_TIMEOUT},   // no reply after the cut
    };
    HINTERNET h = connectOk();
    for (const auto& c : cases) {
        SCOPED_TRACE("cut after " + std::to_string(c.after));
        m_server.cutDataAfter(c.after, c.how, c.reply);
        m_rec->clear();
        const auto done = download(h, "f.bin", local("keep.bin"));
        EXPECT_EQ(done.result.dwError, c.error) << done.response;
        EXPECT_EQ(readFile(local("keep.bin")), "the old file");
        EXPECT_EQ(localEntries(), 1u);
        // After a timeout the connection can no longer be used, so a new one is made. After the
        // other cuts the same connection serves the next case.
        if (c.error == ERROR_INTERNET_TIMEOUT) {
            closeAndWait(h);
            h = connectOk();
        }
    }
    m_rec->clear();
    // A whole download does replace the file, so the old text seen above was kept because of the
    // errors and not because the target could not be written.
    ASSERT_EQ(download(h, "f.bin", local("keep.bin")).result.dwError, 0u);
    EXPECT_EQ(readFile(local("keep.bin")), content);
}

// ---- integrity: sizes, deadlines, replies during transfers ---------------------------

// Whatever ran before the data (SIZE, an EPSV refused and PASV), the engine's progress
// rule sees three command exchanges and then only data.
TEST_F(WininetFake, ExtraExchangesBeforeTheDataAreCountedIntoThree)
{
    const struct {
        const char* name;
        bool size;
        bool epsvRefused;
    } cases[] = {
        {"SIZE, EPSV", true, false},
        {"SIZE, EPSV refused, PASV", true, true},
        {"no SIZE, EPSV refused, PASV", false, true},
        {"no SIZE, EPSV", false, false},
    };
    const std::string content = patterned(300000);
    std::ofstream(local("up.bin"), std::ios::binary) << content;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server(fakeftp::Options{.size = c.size});
        server.addFile("f.bin", content);
        server.addDirectory("in");
        if (c.epsvRefused)
            server.overrideReply("EPSV", "500 EPSV not understood.", FakeFtpServer::kAlways);
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u);
        // The same server and connection serve both directions, so the upload also runs after a
        // download on the same login.
        for (const bool upload : {false, true}) {
            m_rec->clear();
            const auto done = upload ? complete(FtpPutFileA(h, local("up.bin").c_str(), "in/up.bin", 2, 1))
                                     : download(h, "f.bin", local("f.bin"));
            ASSERT_EQ(done.result.dwError, 0u) << done.response;
            const auto statuses = m_rec->statuses();
            ASSERT_GE(statuses.size(), 12u);
            // With SIZE offered and EPSV refused a download sends TYPE, SIZE, EPSV, PASV and RETR,
            // five commands, and still shows three exchanges. With neither it sends exactly three.
            EXPECT_EQ(std::vector<DWORD>(statuses.begin(), statuses.begin() + 12), commandsAndReplies(3));
            // File bytes are reported as sent for an upload and as received for a download, so the
            // status to count changes with the direction.
            const DWORD counting = upload ? INTERNET_STATUS_REQUEST_SENT : INTERNET_STATUS_RESPONSE_RECEIVED;
            std::uint64_t counted = 0;
            int seen = 0;
            for (const auto& n : m_rec->notes())
                if (n.status == counting && ++seen > 3)
                    counted += n.count;
            EXPECT_EQ(counted, content.size()) << (upload ? "upload" : "download");
        }
        EXPECT_EQ(readFile(local("f.bin")), content);
        closeAndWait(h);
    }
}

// The commands before the data port go out in one flight ("+" marks a command that had
// arrived before the reply to the one before it), but for a CWD, which is answered before
// the data port is asked for: a refused CWD leaves no port open. Whatever in a flight is
// refused, every reply is read, so the next request on the same connection is in step; a
// refused EPSV still falls back to PASV.
TEST_F(WininetFake, ACommandRefusedInAFlightLeavesTheConnectionInStep)
{
    const struct {
        const char* name;
        bool listing;       // list pub (after missing when refused), else download f.bin twice
        const char* verb;   // the refused command, with reply and uses
        const char* reply;
        int uses;
        const char* firstReply;   // the first request's error reply; nullptr when it succeeds
        std::vector<std::string> sent;
    } cases[] = {
        {"CWD refused, no data port asked for", true, "CWD", nullptr, 0, "550",
         {"TYPE A", "+PWD", "+CWD missing", "+SYST", "CWD pub", "+SYST", "EPSV", "LIST"}},
        {"EPSV refused after CWD, then PASV", true, "EPSV", "500 EPSV not understood.", FakeFtpServer::kAlways,
         nullptr, {"TYPE A", "+PWD", "+CWD pub", "+SYST", "EPSV", "PASV", "LIST", "CWD /pub", "PASV", "LIST"}},
        {"SIZE refused behind TYPE", false, "SIZE", "550 Could not get file size.", 1, nullptr,
         {"TYPE I", "+SIZE f.bin", "+MDTM f.bin", "+EPSV", "RETR f.bin", "TYPE I", "+SIZE f.bin", "+MDTM f.bin", "+EPSV",
          "RETR f.bin"}},
        {"TYPE refused, SIZE and EPSV behind it", false, "TYPE", "504 Type not supported.", 1, "504",
         {"TYPE I", "+SIZE f.bin", "+MDTM f.bin", "+EPSV", "TYPE I", "+SIZE f.bin", "+MDTM f.bin", "+EPSV", "RETR f.bin"}},
    };
    // Sent one at a time (the person's setting for servers that lose commands sent
    // ahead), each request ends as before and no command goes ahead of a reply.
    for (const bool oneAtATime : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (oneAtATime ? ", one at a time" : ""));
        SessionOptions mode;
        mode.oneCommandAtATime = oneAtATime;
        ASSERT_TRUE(SetSessionOptions(m_session, mode));
        FakeFtpServer server(fakeftp::Options{.mlsd = !c.listing});
        server.addFile("f.bin", "file");
        server.addFile("pub/a.txt", "alpha");
        if (c.reply)
            server.overrideReply(c.verb, c.reply, c.uses);
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u);
        const std::size_t loggedIn = server.commandLog().size();
        // The reply that ended a request, or "" when it succeeded.
        auto run = [&](bool first) -> std::string {
            m_rec->clear();
            if (!c.listing) {
                const auto done = download(h, "f.bin", local("f.bin"));
                if (done.result.dwError == 0) {
                    EXPECT_EQ(readFile(local("f.bin")), "file");
                }
                return done.result.dwError ? done.response.substr(0, 3) : "";
            }
            WIN32_FIND_DATAA fd{};
            HINTERNET f = FtpFindFirstFileA(h, first && c.firstReply ? "missing/*.*" : "pub/*.*", &fd, 0, 0);
            if (f == HINTERNET::Null) {
                EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
                DWORD code = 0, len = 0;
                InternetGetLastResponseInfoA(&code, nullptr, &len);
                std::string reply(len, '\0');
                InternetGetLastResponseInfoA(&code, reply.data(), &len);
                return reply.substr(0, 3);
            }
            EXPECT_STREQ(fd.cFileName, "a.txt");
            InternetCloseHandle(f);
            return "";
        };
        EXPECT_EQ(run(true), c.firstReply ? c.firstReply : "");
        EXPECT_EQ(run(false), "");
        std::vector<std::string> sent;
        const auto log = server.commandLog();
        for (auto it = log.begin() + static_cast<std::ptrdiff_t>(loggedIn); it != log.end(); ++it)
            sent.push_back((it->ahead ? "+" : "") + it->line);
        if (oneAtATime) {
            EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l[0] == '+'; }));
        } else {
            EXPECT_EQ(sent, c.sent);
        }
        closeAndWait(h);
    }
}

// Replies that answer no command sent (a server's later second answer to a data port left
// unused when TYPE was refused in its flight; a 226 sent twice) are dropped, whether they
// come ahead of the next command's reply or while nothing was awaited: every later request
// on the connection reads its own replies.
TEST_F(WininetFake, RepliesThatAnswerNoCommandAreDropped)
{
    const struct {
        const char* name;
        std::function<void(FakeFtpServer&)> script;
        const char* firstReply;   // the first download's error reply; "" when it succeeds
    } cases[] = {
        {"a late 550 for the port of a refused flight",
         [](FakeFtpServer& s) {
             s.overrideReply("TYPE", "504 Type not supported.");
             s.answerUnusedPassiveLater("550 Requested action not taken: internal server error.");
         },
         "504"},
        {"226 twice after RETR", [](FakeFtpServer& s) { s.overrideReply("RETR", "226 Done.\r\n226 Done again.", 1); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.addFile("f.bin", "file");
        c.script(server);
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u);
        m_rec->clear();
        const auto first = download(h, "f.bin", local("f.bin"));
        EXPECT_EQ(first.result.dwError ? first.response.substr(0, 3) : "", c.firstReply) << first.response;
        for (int i = 0; i < 2; ++i) {
            m_rec->clear();
            const auto again = download(h, "f.bin", local("f.bin"));
            ASSERT_EQ(again.result.dwError, 0u) << again.response;
            EXPECT_EQ(readFile(local("f.bin")), "file");
        }
        closeAndWait(h);
    }
}

// The server's 226 does not make a short file complete: the size it told (SIZE) is the
// measure, from the offset on, and more bytes than that fail too. The old file stays.
TEST_F(WininetFake, ADownloadOfAnotherSizeThanTheFilesFailsAndKeepsTheOldFile)
{
    const std::string content = patterned(200000);
    m_server.addFile("f.bin", content);
    std::ofstream(local("keep.bin"), std::ios::binary) << "the old file";
    const struct {
        const char* name;
        // Optional because 0 is a real case: the connection closes with no byte sent and the
        // server still says 226.
        std::optional<std::size_t> cutAfter;   // the data connection closes after these bytes
        std::size_t pad;
        DWORD error;
    } cases[] = {
        {"half, then 226", 100000, 0, ERROR_FTP_TRANSFER_INCOMPLETE},
        {"nothing, then 226", 0, 0, ERROR_FTP_TRANSFER_INCOMPLETE},
        {"one byte short", content.size() - 1, 0, ERROR_FTP_TRANSFER_INCOMPLETE},
        {"ten bytes more", std::nullopt, 10, ERROR_FTP_TRANSFER_TOO_LONG},
    };
    HINTERNET h = connectOk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut and the padding each change one transfer; the last download of the test runs on
        // the same server without them.
        if (c.cutAfter)
            m_server.cutDataAfter(*c.cutAfter, fakeftp::DataCut::Close, "226 Transfer complete.");
        if (c.pad)
            m_server.padDataWith(c.pad);
        m_rec->clear();
        const auto done = download(h, "f.bin", local("keep.bin"));
        EXPECT_EQ(done.result.dwError, c.error) << done.response;
        EXPECT_EQ(readFile(local("keep.bin")), "the old file");
        EXPECT_EQ(localEntries(), 1u);
    }
    m_rec->clear();
    // The connection survives all four failures, since the server's replies were read to the end.
    ASSERT_EQ(download(h, "f.bin", local("keep.bin")).result.dwError, 0u);
    EXPECT_EQ(readFile(local("keep.bin")), content);
}

// Without SIZE and without a size in the 150, a listing's exact size (bSizeExact) is the
// measure the caller hands on with FtpSetListedSize; block counts and rounded sizes are
// not exact and check nothing. A listed size that differs keeps the old file.
TEST_F(WininetFake, AListedExactSizeChecksADownloadWhenTheServerHasNoSize)
{
    FakeFtpServer server(fakeftp::Options{.mlsd = false, .size = false});
    const struct {
        const char* name;
        const char* line;
        bool exact;
        std::size_t sent;
        DWORD error;
    } cases[] = {
        {"short.bin", "-rw-r--r--   1 0 0 100 Jun 15  2023 short.bin", true, 50, ERROR_FTP_LISTED_SIZE_DIFFERS},
        {"whole.bin", "-rw-r--r--   1 0 0 100 Jun 15  2023 whole.bin", true, 100, 0},
        {"BLOCKS.BIN", "BLOCKS.BIN;1  1  15-JUN-2023 12:34  [U]  (RWED,RWED,RE,RE)", false, 100, 0},
        {"human.bin", "-rw-r--r--   1 0 0 1k Jun 15  2023 human.bin", false, 100, 0},
    };
    std::string listing;
    // All four files stand in one listing of /d, while the server sends the number of bytes given
    // by the case, which need not be the number listed.
    for (const auto& c : cases) {
        listing += std::string(c.line) + "\r\n";
        server.addFile(std::string("/d/") + c.name, patterned(c.sent));
    }
    server.setRawListing("/d", listing);
    HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u);
    std::map<std::string, WIN32_FIND_DATAA> listed;
    WIN32_FIND_DATAA fd;
    HINTERNET f = FtpFindFirstFileA(h, "d/*", &fd, 0, 0);
    ASSERT_NE(f, HINTERNET::Null);
    // The first record comes from the call that opened the search, so it is stored before the next
    // one is asked for.
    do
        listed[fd.cFileName] = fd;
    while (InternetFindNextFileA(f, &fd));
    EXPECT_TRUE(InternetCloseHandle(f));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(listed.contains(c.name));
        const WIN32_FIND_DATAA& entry = listed[c.name];
        // The two Unix lines with a plain number are exact. The VMS line counts blocks and "1k" is
        // rounded, so neither can be held against the 100 bytes that arrive.
        EXPECT_EQ(entry.bSizeExact != 0, c.exact);
        std::ofstream(local(c.name), std::ios::binary) << "the old file";
        if (entry.bSizeExact) {
            // The size is split over two 32-bit fields and put together again here. It has to be
            // handed over before the download it is meant for.
            ASSERT_TRUE(FtpSetListedSize(h, (std::uint64_t(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow));
        }
        m_rec->clear();
        const auto done = download(h, std::string("d/") + c.name, local(c.name));
        EXPECT_EQ(done.result.dwError, c.error) << done.response;
        EXPECT_EQ(readFile(local(c.name)), c.error ? "the old file" : patterned(c.sent));
    }
    closeAndWait(h);
}

// A 4xx or 5xx on the control connection while the data connection is open and silent
// ends the transfer at once with the server's reply, not after the data timeout.
TEST_F(WininetFake, AReplyDuringATransferEndsItAtOnce)
{
    SessionOptions o;
    // A minute of patience for the data: if the reply on the control connection were not noticed,
    // the wait of 5 seconds below would fail long before this ran out.
    o.dataTimeoutMs = 60000;
    SetSessionOptions(m_session, o);
    m_server.addFile("f.bin", patterned(1000));
    std::ofstream(local("up.bin"), std::ios::binary) << patterned(5000);
    HINTERNET h = connectOk();
    const struct {
        bool upload;
        const char* reply;
    } cases[] = {
        {false, "451 Local error in processing."},
        {false, "550 File became unavailable."},
        {true, "452 Insufficient storage space."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_server.replyDuringTransfer(c.reply);
        m_rec->clear();
        const BOOL started = c.upload ? FtpPutFileA(h, local("up.bin").c_str(), "up.bin", 2, 1)
                                      : FtpGetFileA(h, "f.bin", local("f.bin").c_str(), 0, 0x80, 2, 1);
        EXPECT_FALSE(started);
        // The bound is what makes the test: the right error after the data timeout would be too
        // late.
        ASSERT_TRUE(m_rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE, 1, std::chrono::seconds(5)));
        const auto done = m_rec->lastCompletion();
        EXPECT_EQ(done.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
        EXPECT_EQ(done.response, std::string(c.reply) + "\r\n");
        // Holds for the upload as well, because the downloads before it left nothing.
        EXPECT_FALSE(fs::exists(local("f.bin")));
    }
    // The connection goes on in step.
    m_rec->clear();
    // Had the reply of a broken transfer been left over, this download would read it as the answer
    // to its first command.
    EXPECT_EQ(download(h, "f.bin", local("f.bin")).result.dwError, 0u);
}

// A reply has a deadline as a whole, and connecting with logging in has one too: a
// server that trickles its bytes or answers each step just in time cannot hold the client.
TEST_F(WininetFake, TricklingAndSlowServersEndInATimeout)
{
    SessionOptions o;
    // A byte every 60 ms stays far below 400 ms, so a limit on single reads would not end it; the
    // limit on the whole reply does, after about six bytes. Steps that are 250 ms late are each in
    // time, but the third one brings the sum to 750 ms, past the 700 for the login.
    o.replyTimeoutMs = 400;
    o.loginTimeoutMs = 700;
    SetSessionOptions(m_session, o);
    const struct {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*script)(FakeFtpServer&);
    } cases[] = {
        {"greeting a byte every 60 ms", [](FakeFtpServer& s) { s.trickleReply(FakeFtpServer::kGreeting, std::chrono::milliseconds(60)); }},
        {"PASS reply a byte every 60 ms", [](FakeFtpServer& s) { s.trickleReply("PASS", std::chrono::milliseconds(60)); }},
        {"every login step 250 ms late", [](FakeFtpServer& s) {
             for (const char* verb : {"", "FEAT", "USER", "PASS", "OPTS"})
                 s.delayReply(verb, std::chrono::milliseconds(250));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        c.script(server);
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(m_rec->lastCompletion().result.dwError, ERROR_INTERNET_TIMEOUT);
        closeAndWait(h);
    }
}

// A server that takes one key-exchange group only asks the control connection's first
// ClientHello again (a HelloRetryRequest); data connections offer that group at once, and
// so does the next login to the same server. Which groups the client offers, and which
// one it sends a key share for first, come from the system's TLS settings: a first login
// to a server that takes any group reads them, and the one-group server then takes a
// group the client supports but does not share first, so the retry happens everywhere.
TEST_F(WininetFake, TlsDataConnectionsOfferTheGroupTheControlConnectionSettledOn)
{
    std::string group;
    {
        FakeFtpServer probe(fakeftp::Options{.tls = true});
        ASSERT_TRUE(AddTrustedCertificate(m_session, "127.0.0.1", probe.port(), probe.certificateSha256().c_str()));
        HINTERNET h = connect(nullptr, nullptr, "ftpes://127.0.0.1:" + std::to_string(probe.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u) << m_rec->lastCompletion().response;
        closeAndWait(h);
        const auto hellos = probe.clientHelloLog();
        ASSERT_FALSE(hellos.empty());
        const auto& first = hellos.front();
        for (int g : first.supportedGroups)
            if (std::find(first.keyShares.begin(), first.keyShares.end(), g) == first.keyShares.end() &&
                !fakeftp::tlsGroupName(g).empty()) {
                group = fakeftp::tlsGroupName(g);
                break;
            }
        if (group.empty())
            GTEST_SKIP() << "this system's TLS settings offer no group beyond the ones the first ClientHello shares";
    }
    SCOPED_TRACE("the server takes " + group + " only");
    const auto sharesOnly = [&](const fakeftp::ClientHello& hello) {
        return !hello.keyShares.empty() && fakeftp::tlsGroupName(hello.keyShares.front()) == group;
    };
    FakeFtpServer server(fakeftp::Options{.tls = true, .tlsGroups = group});
    server.addFile("f.bin", "data");
    ASSERT_TRUE(AddTrustedCertificate(m_session, "127.0.0.1", server.port(), server.certificateSha256().c_str()));
    HINTERNET h = connect(nullptr, nullptr, "ftpes://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u) << m_rec->lastCompletion().response;
    ASSERT_EQ(server.clientHellos(), 2);
    EXPECT_FALSE(sharesOnly(server.clientHelloLog()[0]));
    for (const char* name : {"a.bin", "b.bin"}) {
        m_rec->clear();
        ASSERT_EQ(download(h, "f.bin", local(name)).result.dwError, 0u);
        EXPECT_EQ(readFile(local(name)), "data");
    }
    ASSERT_EQ(server.clientHellos(), 4);
    EXPECT_TRUE(sharesOnly(server.clientHelloLog()[2]));
    EXPECT_TRUE(sharesOnly(server.clientHelloLog()[3]));
    closeAndWait(h);
    h = connect("user", "secret", "ftpes://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u) << m_rec->lastCompletion().response;
    ASSERT_EQ(server.clientHellos(), 5);
    EXPECT_TRUE(sharesOnly(server.clientHelloLog()[4]));
    closeAndWait(h);
}

// The data connection's TLS: both handshake orders work, and a data connection that ends
// with a FIN but no close_notify is complete only when its bytes match the known size.
TEST_F(WininetFake, TlsDataInBothHandshakeOrdersAndAnEndWithoutCloseNotify)
{
    using fakeftp::TlsData;
    const std::string content = patterned(300000);
    // Each failing case ends without close_notify. With all bytes and a known size that is still a
    // success; with all bytes and no size it fails, since nothing tells the end from a cut.
    const struct {
        const char* name;
        TlsData order;
        bool size;                             // FEAT offers SIZE
        bool noCloseNotify;
        std::optional<std::size_t> cutAfter;   // the data connection ends after these bytes, then 226
        DWORD error;
    } cases[] = {
        {"150, then the handshake", TlsData::AfterPreliminary, true, false, std::nullopt, 0},
        {"the handshake, then 150", TlsData::BeforePreliminary, true, false, std::nullopt, 0},
        {"the handshake, then 150, no SIZE", TlsData::BeforePreliminary, false, false, std::nullopt, 0},
        {"no close_notify, every byte, SIZE", TlsData::AfterPreliminary, true, true, std::nullopt, 0},
        {"no close_notify, half, SIZE", TlsData::AfterPreliminary, true, true, 150000, ERROR_FTP_TRANSFER_INCOMPLETE},
        {"no close_notify, half, no size", TlsData::AfterPreliminary, false, true, 150000,
         ERROR_FTP_TRANSFER_INCOMPLETE},
        {"no close_notify, every byte, no size", TlsData::AfterPreliminary, false, true, std::nullopt,
         ERROR_FTP_TRANSFER_INCOMPLETE},
    };
    std::ofstream(local("keep.bin"), std::ios::binary) << "the old file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server(fakeftp::Options{.size = c.size, .tls = true, .tlsData = c.order});
        server.addFile("f.bin", content);
        ASSERT_TRUE(AddTrustedCertificate(m_session, "127.0.0.1", server.port(), server.certificateSha256().c_str()));
        if (c.noCloseNotify)
            server.endTlsDataWithoutCloseNotify();
        if (c.cutAfter)
            server.cutDataAfter(*c.cutAfter, fakeftp::DataCut::Close, "226 Transfer complete.");
        HINTERNET h = connect(nullptr, nullptr, "ftpes://127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u) << m_rec->lastCompletion().response;
        m_rec->clear();
        const auto done = download(h, "f.bin", local("keep.bin"));
        EXPECT_EQ(done.result.dwError, c.error) << done.response;
        EXPECT_EQ(readFile(local("keep.bin")), c.error ? "the old file" : content);
        // Restores the old text for the next case and is at the same time the content of the
        // upload below.
        std::ofstream(local("keep.bin"), std::ios::binary) << "the old file";
        EXPECT_EQ(localEntries(), 1u);
        if (!c.noCloseNotify) {   // an upload takes the same handshake path
            m_rec->clear();
            const auto up = complete(FtpPutFileA(h, local("keep.bin").c_str(), "up.bin", 2, 1));
            EXPECT_EQ(up.result.dwError, 0u) << up.response;
            EXPECT_EQ(server.fileContent("/up.bin"), "the old file");
        }
        closeAndWait(h);
    }
}

// ---- the find calls ------------------------------------------------------------------

struct Found {
    // The copy of one find record, with the split size and time fields joined into single numbers.
    std::string name;
    DWORD attributes;
    std::uint64_t size;
    // The record's two 32-bit halves as one number, in units of 100 ns since 1601.
    std::uint64_t time;
    std::string listed;   // cListedName
};

// Runs the server without MLSD, so the searches read LIST text and a test can hand in raw listing
// lines.
class WininetFakeFind : public WininetFake {
protected:
    WininetFakeFind() : WininetFake(fakeftp::Options{.mlsd = false}) {}

    // Runs a whole search and returns its records. A search that failed and an empty directory
    // both give an empty vector; endError tells them apart, with ERROR_NO_MORE_FILES for the empty
    // one.
    std::vector<Found> find(HINTERNET h, const char* pattern, DWORD* endError = nullptr)
    {
        std::vector<Found> out;
        WIN32_FIND_DATAA fd;
        HINTERNET f = FtpFindFirstFileA(h, pattern, &fd, 0, 0);
        if (f == HINTERNET::Null) {
            if (endError)
                *endError = GetLastError();
            return out;
        }
        do {
            out.push_back({fd.cFileName, fd.dwFileAttributes,
                           (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                           (std::uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                               fd.ftLastWriteTime.dwLowDateTime,
                           fd.cListedName});
        } while (InternetFindNextFileA(f, &fd));
        // Read right after the loop, before another call can change the thread's last error.
        if (endError)
            *endError = GetLastError();
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        // Asking again after the end gives the same answer and does not start over.
        EXPECT_FALSE(InternetFindNextFileA(f, &fd));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(InternetCloseHandle(f));
        return out;
    }
    // Sorted, so a test can write its expected names without depending on the server's order.
    static std::vector<std::string> names(const std::vector<Found>& v)
    {
        std::vector<std::string> out;
        for (const auto& f : v)
            out.push_back(f.name);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(WininetFakeFind, PatternsChooseTheDirectoryAndTheMask)
{
    m_server.addFile("noext", "1");
    m_server.addFile("pub/a.txt", "22");
    m_server.addFile("pub/b.bin", "333");
    m_server.addDirectory("pub/sub");
    m_server.addDirectory("empty");
    HINTERNET h = connectOk();
    // "*.*" stands for all names, with or without a dot, as it does on Windows: noext and the two
    // directories are in.
    EXPECT_EQ(names(find(h, "*.*")), (std::vector<std::string>{"empty", "noext", "pub"}));
    // The doubled slash does not get in the way: the last part is the mask and what stands before
    // it the directory, also when that is just the root.
    EXPECT_EQ(names(find(h, "pub//*.*")), (std::vector<std::string>{"a.txt", "b.bin", "sub"}));
    EXPECT_EQ(names(find(h, "//*.*")), (std::vector<std::string>{"empty", "noext", "pub"}));
    EXPECT_EQ(names(find(h, "/pub/*.txt")), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(names(find(h, "pub/?.bin")), (std::vector<std::string>{"b.bin"}));
    DWORD error = 0;
    EXPECT_TRUE(find(h, "empty//*.*", &error).empty());
    // With no entry to return, the first call itself fails with the code that otherwise ends a
    // search.
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    m_server.overrideReply("LIST", "450 No files found.\r\n");   // some servers' empty directory
    EXPECT_TRUE(find(h, "empty//*.*", &error).empty());
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    // A directory that does not exist must not look empty: the error is another one and the
    // server's reply goes with it.
    EXPECT_TRUE(find(h, "missing//*.*", &error).empty());
    EXPECT_EQ(error, ERROR_INTERNET_EXTENDED_ERROR);
    DWORD code = 0, len = 0;
    InternetGetLastResponseInfoA(&code, nullptr, &len);
    std::string reply(len, '\0');
    ASSERT_TRUE(InternetGetLastResponseInfoA(&code, reply.data(), &len));
    EXPECT_EQ(reply.substr(0, 4), "550 ");
    // A relative directory after an absolute one still means the login directory's.
    EXPECT_EQ(names(find(h, "pub//*.*")), (std::vector<std::string>{"a.txt", "b.bin", "sub"}));
}

TEST_F(WininetFakeFind, EntriesBecomeFindRecords)
{
    // What a listing can hold that must not go wrong: dot entries, a read-only directory,
    // a size beyond 32 bits, links to a directory and to a file, a name that is not UTF-8,
    // names with spaces, and an unknown time.
    m_server.addDirectory("link-to-dir");   // the probe finds a directory behind this name
    // The dot entries and the total line are in the text but not in the result, so eight entry
    // lines become six records.
    m_server.setRawListing("/",
                           "total 12\r\n"
                           "drwxr-xr-x   2 0 0 4096 Jun 15  2023 .\r\n"
                           "drwxr-xr-x   2 0 0 4096 Jun 15  2023 ..\r\n"
                           "dr-xr-xr-x   2 0 0 4096 Jun 15  2023 read only dir\r\n"
                           "-rw-r--r--   1 0 0 5368709121 Jun 15  2023 big.iso\r\n"
                           "lrwxrwxrwx   1 0 0 3 Jun 15  2023 link-to-dir -> pub\r\n"
                           "lrwxrwxrwx   1 0 0 5 Jun 15  2023 link-to-file -> a.txt\r\n"
                           "-rw-r--r--   1 0 0 7 Jun 15  2023 caf\xE9 latin1.txt\r\n"
                           "-r--r--r--   1 0 0 3 Jun 15  2023 read-only.txt\r\n");
    HINTERNET h = connectOk();
    auto found = find(h, "*.*");
    // Sorted by bytes, so the fixed indexes below hold. A space comes before "-", which puts "read
    // only dir" ahead of "read-only.txt".
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    ASSERT_EQ(found.size(), 6u);
    // Unix seconds plus the seconds from 1601 to 1970, times ten million for 100 ns units:
    // 13331260800 * 10000000.
    const std::uint64_t june15 = (1686787200ull + 11644473600ull) * 10000000ull;   // 2023-06-15 00:00 UTC
    EXPECT_EQ(found[0].name, "big.iso");
    EXPECT_EQ(found[0].attributes, FILE_ATTRIBUTE_NORMAL);
    // 5 GiB and one byte. The high half is 1 and the low half 1073741825, so a reader that dropped
    // the high half would give that smaller number.
    EXPECT_EQ(found[0].size, 5368709121ull);
    EXPECT_EQ(found[0].time, june15);
    EXPECT_EQ(found[1].name, "caf\xE9 latin1.txt");
    EXPECT_EQ(found[2].name, "link-to-dir");
    // The listing line is the same for both links except for the names; the type comes from asking
    // the server what is behind them.
    EXPECT_EQ(found[2].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(found[3].name, "link-to-file");
    EXPECT_EQ(found[3].attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(found[4].name, "read only dir");
    EXPECT_EQ(found[4].attributes, FILE_ATTRIBUTE_DIRECTORY);   // exactly 0x10, even read-only
    EXPECT_EQ(found[5].name, "read-only.txt");
    EXPECT_EQ(found[5].attributes, FILE_ATTRIBUTE_NORMAL);
}

// Devices, pipes, sockets and doors are neither file nor folder: the device attribute and
// no size, whatever the size column holds (a device's numbers, a pipe's 0).
TEST_F(WininetFakeFind, DevicesPipesAndSocketsBecomeSpecialRecordsWithoutASize)
{
    struct Row {
        const char* line;
        const char* name;
        DWORD attributes;
        std::uint64_t size;
    };
    const Row rows[] = {
        {"brw-rw----   1 0 6 8, 0 Jun 15  2023 sda", "sda", FILE_ATTRIBUTE_DEVICE, 0},
        {"crw-rw-rw-   1 0 0 1,   3 Jun 15  2023 null", "null", FILE_ATTRIBUTE_DEVICE, 0},
        {"prw-r--r--   1 0 0 0 Jun 15  2023 fifo", "fifo", FILE_ATTRIBUTE_DEVICE, 0},
        {"srwxrwxrwx   1 0 0 0 Jun 15  2023 sock", "sock", FILE_ATTRIBUTE_DEVICE, 0},
        {"Dr--r--r--   1 0 0 12 Jun 15  2023 door", "door", FILE_ATTRIBUTE_DEVICE, 0},
        {"Pr--r--r--   1 0 0 0 Jun 15  2023 port", "port", FILE_ATTRIBUTE_DEVICE, 0},
        // Files all the same: contiguous, migrated, of a type ls could not tell, empty.
        {"Crw-r--r--   1 0 0 5 Jun 15  2023 contiguous", "contiguous", FILE_ATTRIBUTE_NORMAL, 5},
        {"Mrw-r--r--   1 0 0 6 Jun 15  2023 offline", "offline", FILE_ATTRIBUTE_NORMAL, 6},
        {"?rw-r--r--   1 0 0 8 Jun 15  2023 unknown", "unknown", FILE_ATTRIBUTE_NORMAL, 8},
        {"-rw-r--r--   1 0 0 0 Jun 15  2023 zero.txt", "zero.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {"-rw-r--r--   1 0 0 9 Jun 15  2023 nine.txt", "nine.txt", FILE_ATTRIBUTE_NORMAL, 9},
    };
    std::string listing;
    for (const Row& row : rows)
        listing += std::string(row.line) + "\r\n";
    m_server.setRawListing("/", listing);
    HINTERNET h = connectOk();
    const auto found = find(h, "*.*");
    ASSERT_EQ(found.size(), std::size(rows));
    for (const Row& row : rows) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.name == row.name; });
        ASSERT_NE(it, found.end()) << row.line;
        EXPECT_EQ(it->attributes, row.attributes) << row.line;
        EXPECT_EQ(it->size, row.size) << row.line;
        EXPECT_NE(it->time, 0u) << row.line;
    }
}

TEST_F(WininetFakeFind, NamesThatAreNotUtf8SurviveEveryCommand)
{
    // Two bytes that form no valid UTF-8. A conversion anywhere on the way would change them, and
    // the server would not find the file.
    const std::string name = "caf\xE9-\xFF.txt";
    m_server.addFile("/" + name, "latin1");
    HINTERNET h = connectOk();
    const auto found = find(h, "*.*");
    ASSERT_EQ(found.size(), 1u);
    // The server's own feature reply stands in this test and the name comes back as raw bytes. The
    // tests below take UTF8 out of the features and get decoded names.
    EXPECT_EQ(found[0].name, name);
    ASSERT_EQ(download(h, name, local("l.txt")).result.dwError, 0u);
    EXPECT_EQ(readFile(local("l.txt")), "latin1");
    m_rec->clear();
    ASSERT_EQ(complete(FtpRenameFileA(h, name.c_str(), (name + ".old").c_str())).result.dwError, 0u);
    m_rec->clear();
    ASSERT_EQ(complete(FtpDeleteFileA(h, (name + ".old").c_str())).result.dwError, 0u);
    EXPECT_FALSE(m_server.exists("/" + name));
    EXPECT_FALSE(m_server.exists("/" + name + ".old"));
}

TEST_F(WininetFakeFind, NamesInACodePageShowDecodedAndAreSentBackAsListed)
{
    // A server without UTF8 in its features that lists names in its own code page.
    m_server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n211 End", FakeFtpServer::kAlways);
    struct Case {
        std::string charset;   // empty: the default, windows-1252
        std::string listed;
        std::string shown;
        std::string renamedListed;   // what the server stores for shown + " neu"
    };
    // One case per code page, among them two in which a character takes two bytes. In each, the
    // shown name is UTF-8 and the listed one is what the server stores.
    const Case cases[] = {
        {"", "caf\xE9 \x80.txt", "caf\u00e9 \u20ac.txt", "caf\xE9 \x80.txt neu"},
        {"SHIFT_JIS", "\x93\xfa\x96\x7b.txt", "\u65e5\u672c.txt", "\x93\xfa\x96\x7b.txt neu"},
        {"windows-1251", "\xef\xf0\xe8\xe2\xe5\xf2.txt", "\u043f\u0440\u0438\u0432\u0435\u0442.txt",
         "\xef\xf0\xe8\xe2\xe5\xf2.txt neu"},
        {"GBK", "\xd6\xd0\xce\xc4", "\u4e2d\u6587", "\xd6\xd0\xce\xc4 neu"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        // A directory per case, so the files of one code page do not turn up in the listing of
        // another.
        const std::string dir = "c" + std::to_string(++n);
        m_server.addFile("/" + dir + "/" + c.listed, "content " + dir);
        m_server.addFile("/" + dir + "/plain.txt", "ascii");
        SessionOptions o;
        o.nameEncoding = c.charset;
        // The first case runs on the session's default and has to come first, since the cases
        // after it change the option for the session.
        if (!c.charset.empty())
            SetSessionOptions(m_session, o);
        HINTERNET h = connectOk();
        std::vector<std::string> want{c.shown, "plain.txt"};
        // names() returns its list sorted, so the expected one is sorted by the same rule.
        std::sort(want.begin(), want.end());
        const auto found = find(h, (dir + "//*.*").c_str());
        EXPECT_EQ(names(found), want);
        // The record carries the listed bytes of a decoded name only.
        for (const Found& f : found)
            EXPECT_EQ(f.listed, f.name == c.shown ? c.listed : std::string()) << f.name;
        // The path is given as shown, in UTF-8. The server knows the file by its listed bytes, so
        // the client has to turn the name back before it sends it.
        const std::string shownPath = dir + "/" + c.shown;
        ASSERT_EQ(download(h, shownPath, local("d.txt")).result.dwError, 0u);
        EXPECT_EQ(readFile(local("d.txt")), "content " + dir);
        m_rec->clear();
        // The new name was in no listing, so it cannot be looked up; it has to be encoded in the
        // code page, which the stored bytes confirm.
        ASSERT_EQ(complete(FtpRenameFileA(h, shownPath.c_str(), (shownPath + " neu").c_str())).result.dwError, 0u);
        EXPECT_TRUE(m_server.exists("/" + dir + "/" + c.renamedListed));
        m_rec->clear();
        ASSERT_EQ(complete(FtpDeleteFileA(h, (shownPath + " neu").c_str())).result.dwError, 0u);
        EXPECT_FALSE(m_server.exists("/" + dir + "/" + c.renamedListed));
        closeAndWait(h);
    }
}

// A Japanese server's listing (names and the month and day marks of its dates in
// Shift_JIS) shows in Japanese with no code page chosen: the session tells it from the
// bytes, says so, and a download, a rename and a delete by the shown names reach the
// files the server listed.
TEST_F(WininetFakeFind, AShiftJisListingShowsInJapaneseWithoutAnySetting)
{
    m_server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n211 End", FakeFtpServer::kAlways);
    struct Name {
        std::string listed;   // Shift_JIS
        std::string shown;    // UTF-8
    };
    const Name report{"\x95\xf1\x8d\x90\x8f\x91.txt", "\u5831\u544a\u66f8.txt"};              // 報告書.txt
    const Name photo{"\x8e\xca\x90\x5e.jpg", "\u5199\u771f.jpg"};                                // 写真.jpg
    const Name minutes{"\x8b\x63\x8e\x96\x98\x5e.doc", "\u8b70\u4e8b\u9332.doc"};            // 議事録.doc
    const Name folder{"\x90\x56\x82\xb5\x82\xa2\x83\x74\x83\x48\x83\x8b\x83\x5f",
                      "\u65b0\u3057\u3044\u30d5\u30a9\u30eb\u30c0"};                           // 新しいフォルダ
    std::string listing;
    for (const Name* n : {&report, &photo, &minutes})
        listing += "-rw-r--r--   1 ftp      ftp             4 12\x8c\x8e 12\x93\xfa 10:00 " + n->listed + "\r\n";
    listing += "drwxr-xr-x   2 ftp      ftp          4096  1\x8c\x8e  2\x93\xfa  2019 " + folder.listed + "\r\n";
    m_server.setRawListing("/", listing);
    for (const Name* n : {&report, &photo, &minutes})
        m_server.addFile("/" + n->listed, n->listed.substr(0, 4));
    auto traced = std::make_shared<std::vector<std::string>>();
    SetProtocolTrace(m_session, [traced](bool, const std::string& line) { traced->push_back(line); });

    HINTERNET h = connectOk();
    const auto found = find(h, "*.*");
    std::vector<std::string> want{report.shown, photo.shown, minutes.shown, folder.shown};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(found), want);
    for (const Found& f : found)
        EXPECT_EQ(f.attributes == FILE_ATTRIBUTE_DIRECTORY, f.name == folder.shown) << f.name;
    LISTING_NAME_ENCODING names{};
    ASSERT_TRUE(GetListingNameEncoding(h, &names));
    EXPECT_EQ(names.charset, "SHIFT_JIS");
    EXPECT_TRUE(names.detected);
    EXPECT_TRUE(std::any_of(traced->begin(), traced->end(), [](const std::string& l) {
        return l.find("read as SHIFT_JIS, detected from the listing") != std::string::npos;
    }));

    ASSERT_EQ(download(h, report.shown, local("d.txt")).result.dwError, 0u);
    EXPECT_EQ(readFile(local("d.txt")), report.listed.substr(0, 4));
    m_rec->clear();
    const std::string renamed = "\u5199\u771f 2.jpg";   // 写真 2.jpg: a new name, in the detected code page
    ASSERT_EQ(complete(FtpRenameFileA(h, photo.shown.c_str(), renamed.c_str())).result.dwError, 0u);
    EXPECT_FALSE(m_server.exists("/" + photo.listed));
    EXPECT_TRUE(m_server.exists("/\x8e\xca\x90\x5e 2.jpg"));
    m_rec->clear();
    ASSERT_EQ(complete(FtpDeleteFileA(h, minutes.shown.c_str())).result.dwError, 0u);
    EXPECT_FALSE(m_server.exists("/" + minutes.listed));
    EXPECT_TRUE(m_server.exists("/" + report.listed));
    closeAndWait(h);
    SetProtocolTrace(m_session, nullptr);
}

// One name is too little to tell a code page from: it reads as windows-1252, unless a
// code page detected before for the server is handed over (read as detected) or one is
// chosen (read as chosen, not detected).
TEST_F(WininetFakeFind, ACodePageDetectedBeforeOrChosenReadsWhatIsTooShortToTell)
{
    m_server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n211 End", FakeFtpServer::kAlways);
    m_server.addFile("/\x8e\xca\x90\x5e.jpg", "photo");   // 写真.jpg
    struct Case {
        std::string nameEncoding;
        std::string detectedBefore;
        std::string shown;
        std::string charset;
        BOOL detected;
    } const cases[] = {
        {"auto", "", "\u008e\u00ca\u0090^.jpg", "windows-1252", 0},   // 0x90 is no windows-1252 byte
        {"auto", "SHIFT_JIS", "\u5199\u771f.jpg", "SHIFT_JIS", 1},
        {"EUC-JP", "SHIFT_JIS", "\uff8a\u0090^.jpg", "EUC-JP", 0},   // the chosen one wins, wrong as it is
        {"SHIFT_JIS", "", "\u5199\u771f.jpg", "SHIFT_JIS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameEncoding + " " + c.detectedBefore);
        SessionOptions o;
        o.nameEncoding = c.nameEncoding;
        o.detectedNameEncoding = c.detectedBefore;
        SetSessionOptions(m_session, o);
        HINTERNET h = connectOk();
        const auto found = find(h, "*.*");
        ASSERT_EQ(found.size(), 1u);
        LISTING_NAME_ENCODING names{};
        ASSERT_TRUE(GetListingNameEncoding(h, &names));
        EXPECT_EQ(found[0].name, c.shown);
        EXPECT_EQ(names.charset, c.charset);
        EXPECT_EQ(names.detected, c.detected);
        ASSERT_EQ(download(h, found[0].name, local("d.jpg")).result.dwError, 0u);
        EXPECT_EQ(readFile(local("d.jpg")), "photo");
        closeAndWait(h);
    }
}

// A name decoded from the code page that would show like a UTF-8 name beside it shows its
// bytes instead, so each row names its own file: downloads and a delete reach that one.
TEST_F(WininetFakeFind, ADecodedNameThatWouldShowLikeAUtf8NameBesideItShowsItsBytes)
{
    m_server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n211 End", FakeFtpServer::kAlways);
    // Decoded as windows-1252 the second name would show exactly like the first. It is shown as
    // "caf%E9 100%25.txt": the odd byte becomes %E9, and the percent sign itself becomes %25 so
    // the text can be read back without doubt.
    const std::string utf8 = "caf\xC3\xA9 100%.txt", latin1 = "caf\xE9 100%.txt";
    m_server.addFile("/" + utf8, "utf-8 one");
    m_server.addFile("/" + latin1, "latin-1 one");
    HINTERNET h = connectOk();
    const auto found = find(h, "*.*");
    EXPECT_EQ(names(found), (std::vector<std::string>{"caf%E9 100%25.txt", utf8}));
    // Both rows are fetched by the name shown, and the contents tell which file was reached.
    const std::pair<std::string, std::string> rows[] = {{utf8, "utf-8 one"}, {"caf%E9 100%25.txt", "latin-1 one"}};
    for (const auto& [shown, content] : rows) {
        m_rec->clear();
        ASSERT_EQ(download(h, shown, local("d.txt")).result.dwError, 0u) << shown;
        EXPECT_EQ(readFile(local("d.txt")), content);
    }
    m_rec->clear();
    ASSERT_EQ(complete(FtpDeleteFileA(h, utf8.c_str())).result.dwError, 0u);
    EXPECT_FALSE(m_server.exists("/" + utf8));
    // The file with the similar name is still there, so the delete went to the right one.
    EXPECT_TRUE(m_server.exists("/" + latin1));
    closeAndWait(h);
}

// The same shown name in two directories, listed in the code page in one and in UTF-8 in
// the other: each path goes back with the bytes its own directory listed, whichever
// directory was listed last.
TEST_F(WininetFakeFind, ASameShownNameInTwoDirectoriesKeepsEachDirectorysBytes)
{
    m_server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n211 End", FakeFtpServer::kAlways);
    // The byte E9 decodes to the same text, so both directories show this one name while their
    // files are stored under different bytes.
    const std::string shown = "caf\xC3\xA9.txt";
    m_server.addFile("/latin/caf\xE9.txt", "latin-1 one");
    m_server.addFile("/utf/" + shown, "utf-8 one");
    HINTERNET h = connectOk();
    EXPECT_EQ(names(find(h, "latin//*.*")), std::vector<std::string>{shown});
    EXPECT_EQ(names(find(h, "utf//*.*")), std::vector<std::string>{shown});
    // The directory listed last comes first and the other one after it. A table of names without
    // their directory would have forgotten the bytes of latin/ by then.
    const std::pair<std::string, std::string> rows[] = {{"utf/", "utf-8 one"}, {"latin/", "latin-1 one"}};
    for (const auto& [directory, content] : rows) {
        m_rec->clear();
        ASSERT_EQ(download(h, directory + shown, local("d.txt")).result.dwError, 0u) << directory;
        EXPECT_EQ(readFile(local("d.txt")), content);
    }
    m_rec->clear();
    ASSERT_EQ(complete(FtpDeleteFileA(h, ("latin/" + shown).c_str())).result.dwError, 0u);
    EXPECT_FALSE(m_server.exists("/latin/caf\xE9.txt"));
    EXPECT_TRUE(m_server.exists("/utf/" + shown));
    closeAndWait(h);
}

TEST_F(WininetFakeFind, SystIsAskedOncePerConnectionAndPicksTheReader)
{
    // Bare member names are read only where the server says it runs MVS.
    m_server.setRawListing("/", " Name     VV.MM   Created       Changed      Size  Init   Mod   Id\r\n"
                                " MEMBER1   01.01 2002/03/11 2002/03/11 14:51    10    10     0 USERID\r\n"
                                " MEMBER2\r\n");
    // Two bare words with no header line. Nothing in this text says that they are member names, so
    // reading them depends on the answer to SYST.
    m_server.setRawListing("/lib", "MEMBERA\r\nMEMBERB\r\n");
    m_server.overrideReply("SYST", "215 MVS is the operating system of this server.", FakeFtpServer::kAlways);
    HINTERNET h = connectOk();
    EXPECT_EQ(names(find(h, "*.*")), (std::vector<std::string>{"MEMBER1", "MEMBER2"}));
    EXPECT_EQ(names(find(h, "lib//*.*")), (std::vector<std::string>{"MEMBERA", "MEMBERB"}));
    const auto sent = m_server.commands();
    // Two listings, one question: the answer is remembered for the connection.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "SYST"), 1);
}

TEST_F(WininetFakeFind, AListingThatGrowsWithoutEndIsCut)
{
    std::string big;
    // Adds whole lines until the text passes 200,000 bytes, twice the limit set below.
    for (int i = 0; big.size() < 200000; ++i)
        big += "-rw-r--r--   1 0 0 1 Jun 15  2023 f" + std::to_string(i) + "\r\n";
    m_server.setRawListing("/", big);
    SessionOptions o;
    o.replyTimeoutMs = 300;
    o.dataTimeoutMs = 300;
    o.maxListingBytes = 100000;
    SetSessionOptions(m_session, o);
    HINTERNET h = connectOk();
    DWORD error = 0;
    // The result is empty and not the part read so far, so a cut listing cannot be mistaken for a
    // complete one.
    EXPECT_TRUE(find(h, "*.*", &error).empty());
    EXPECT_EQ(error, ERROR_FTP_LISTING_TOO_LARGE);
}

// Lines that end in CR CR LF are read; a line that no parser reads never vanishes in
// silence: it is counted and traced, and a listing of such lines only is an error.
TEST_F(WininetFakeFind, UnreadableListingLinesAreCountedAndNeverPassForAnEmptyDirectory)
{
    // A valid line up to its name; the cases add names and line ends to it.
    const std::string good = "-rw-r--r--   1 0 0 7 Jun 15  2023 ";
    const struct {
        const char* name;
        std::string listing;
        std::vector<std::string> names;
        DWORD unreadable;
        DWORD error;   // of the search, 0 when it has entries
    } cases[] = {
        {"CR CR LF", good + "a.txt\r\r\n" + good + "b c.txt\r\r\n", {"a.txt", "b c.txt"}, 0, 0},
        {"total and blank lines", "total 2\r\n\r\n" + good + "a.txt\r\n", {"a.txt"}, 0, 0},
        {"one line unreadable", good + "a.txt\r\n?? garbage ??\r\n" + good + "b.txt\r\n", {"a.txt", "b.txt"}, 1, 0},
        {"only unreadable lines", "?? garbage ??\r\nmore garbage\r\n", {}, 2, ERROR_FTP_LISTING_UNREADABLE},
        {"an empty listing", "", {}, 0, ERROR_NO_MORE_FILES},
    };
    auto traced = std::make_shared<std::vector<std::string>>();
    SetProtocolTrace(m_session, [traced](bool, const std::string& line) { traced->push_back(line); });
    HINTERNET h = connectOk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setRawListing("/", c.listing);
        traced->clear();
        DWORD error = 0;
        const auto found = find(h, "*.*", &error);
        EXPECT_EQ(names(found), c.names);
        // The count belongs to the latest listing: it is 2 for the garbage and back at 0 for the
        // empty listing after it.
        EXPECT_EQ(GetUnreadableListLines(h), c.unreadable);
        // A search that returned entries ends in ERROR_NO_MORE_FILES even if a line was lost, so
        // the count is the way to learn of it.
        EXPECT_EQ(error, c.error ? c.error : ERROR_NO_MORE_FILES);
        const bool noted = std::any_of(traced->begin(), traced->end(), [](const std::string& l) {
            return l.find("listing lines could not be read; the first: ") != std::string::npos;
        });
        EXPECT_EQ(noted, c.unreadable > 0);
    }
    SetProtocolTrace(m_session, nullptr);
}

// Memory is bounded by entries as well as bytes: a listing of many tiny lines cannot
// grow past the entry limit.
TEST_F(WininetFakeFind, AListingOfMoreEntriesThanTheLimitIsCut)
{
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "-rw-r--r--   1 0 0 1 Jun 15  2023 f" + std::to_string(i) + "\r\n";
    m_server.setRawListing("/", many);
    SessionOptions o;
    o.maxListingEntries = 1000;
    SetSessionOptions(m_session, o);
    HINTERNET h = connectOk();
    DWORD error = 0;
    EXPECT_TRUE(find(h, "*.*", &error).empty());
    EXPECT_EQ(error, ERROR_FTP_LISTING_TOO_LARGE);
    // Exactly as many as there are entries: the limit itself is still allowed.
    o.maxListingEntries = 2000;
    SetSessionOptions(m_session, o);
    closeAndWait(h);
    h = connectOk();   // options apply to new connections
    EXPECT_EQ(find(h, "*.*", &error).size(), 2000u);
}

TEST_F(WininetFakeFind, AStalledListingEndsWithinItsBound)
{
    HINTERNET h = connectOk();
    m_server.stallOn("LIST");
    DWORD error = 0;
    EXPECT_TRUE(find(h, "*.*", &error).empty());
    // The stall ends with the reply timeout of 300 ms from SetUp, well inside the 5 seconds for a
    // find call.
    EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
    // The connection is gone after a timeout; the next call says so at once.
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FtpFindFirstFileA(h, "*.*", &fd, 0, 0), HINTERNET::Null);
    EXPECT_EQ(GetLastError(), ERROR_FTP_DROPPED);
}

// ---- error texts -------------------------------------------------------------------

// ---- kept logins ---------------------------------------------------------------------

std::size_t logins(const FakeFtpServer& server)
{
    // Counts the USER commands, so a login the server refused counts too. rfind with position 0
    // matches at the start of the line alone.
    const auto cmds = server.commands();
    return static_cast<std::size_t>(
        std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.rfind("USER ", 0) == 0; }));
}

TEST_F(WininetFake, ALoginKeptFromAClosedConnectionServesTheNextOperations)
{
    m_server.addFile("pub/a.txt", "alpha");
    m_server.addDirectory("pub/sub");
    HINTERNET h = connectOk();
    ASSERT_EQ(download(h, "pub/a.txt", local("a1")).result.dwError, 0u);
    closeAndWait(h);

    h = connect();
    // Already there: the handle and the completion, nothing about resolving or connecting.
    EXPECT_EQ(m_rec->statuses(),
              (std::vector<DWORD>{INTERNET_STATUS_HANDLE_CREATED, INTERNET_STATUS_REQUEST_COMPLETE}));
    EXPECT_EQ(m_rec->lastCompletion().result.dwResult, static_cast<DWORD>(h));
    EXPECT_EQ(m_rec->lastCompletion().result.dwError, 0u);
    WIN32_FIND_DATAA fd{};
    HINTERNET find = FtpFindFirstFileA(h, "pub/*.*", &fd, 0, 0);
    ASSERT_NE(find, HINTERNET::Null);
    InternetCloseHandle(find);
    closeAndWait(h);

    h = connectOk();
    m_rec->clear();
    const auto done = download(h, "pub/a.txt", local("a2"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(local("a2")), "alpha");
    // A transfer after a listing still sends only its own commands; MLSD named the
    // directory, so nothing moved.
    const auto cmds = m_server.commands();
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{"TYPE I", "SIZE pub/a.txt", "MDTM pub/a.txt", "EPSV", "RETR pub/a.txt"}));
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "MLSD pub"), 1);
    closeAndWait(h);
    EXPECT_EQ(logins(m_server), 1u);
    EXPECT_EQ(m_server.connectionCount(), 1);
}

TEST_F(WininetFake, AnotherPasswordUserOrServerLogsInAgainAndTheKeptLoginQuits)
{
    FakeFtpServer other;
    const std::string otherAddress = "127.0.0.1:" + std::to_string(other.port());
    struct Case {
        const char* user;
        const char* password;
        bool otherServer;
        std::size_t loginsAfter;   // on this test's server
    };
    // The counts add up over the cases. The second stays at 1 because nothing changed; the last
    // stays at 3 because that login goes to the other server.
    const Case cases[] = {
        {"user", "secret", false, 1},
        {"user", "secret", false, 1},   // the same: kept
        {"user", "changed", false, 2},  // refused by the server, but asked
        {nullptr, nullptr, false, 3},   // anonymous
        {"user", "secret", true, 3},    // elsewhere: the kept login here goes
    };
    for (const auto& c : cases) {
        HINTERNET h = connect(c.user, c.password, c.otherServer ? otherAddress : std::string());
        closeAndWait(h);
        EXPECT_EQ(logins(m_server), c.loginsAfter) << (c.password ? c.password : "anonymous");
    }
    // The last case went to another server, and the login kept here was given up for it with a
    // QUIT. The one over there is now the kept one and stays open.
    EXPECT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
    EXPECT_EQ(m_server.commands().back(), "QUIT");
    EXPECT_EQ(other.openConnections(), 1);
}

// An idle time of 0 keeps nothing: the handle's close quits there and then, as a
// connection that was never kept does (closing notifications before the handle goes).
TEST_F(WininetFake, AKeptLoginQuitsAfterItsIdleTimeAndAnIdleTimeOfZeroKeepsNone)
{
    for (const DWORD idleMs : {50u, 0u}) {
        SCOPED_TRACE(idleMs);
        SessionOptions o;
        o.keepIdleMs = idleMs;
        SetSessionOptions(m_session, o);
        closeAndWait(connectOk());
        const auto statuses = m_rec->statuses();
        // The recorder was cleared at the end of connectOk(), so these are the notifications of
        // the close. With 50 ms the connection is still kept at that moment; with 0 it is closed
        // as part of closing the handle.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), INTERNET_STATUS_CLOSING_CONNECTION), idleMs ? 0 : 1);
        // With 50 ms this waits for the idle time to pass; nothing else asks the connection to
        // end.
        EXPECT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
        EXPECT_EQ(m_server.commands().back(), "QUIT");
    }
}

// The server left while the login waited: its goodbye answers the first command, which
// may be the data port alone (a listing again in the type already set).
TEST_F(WininetFake, AKeptLoginWhoseFirstCommandFindsItGoneLogsInOnceAgainSilently)
{
    m_server.addFile("f.txt", "data");
    m_server.addFile("pub/a.txt", "alpha");
    const struct {
        const char* name;
        bool listing;      // list pub twice, else download f.txt twice
        // Has to be the command the second request opens with. A repeated download begins with
        // TYPE, a repeated listing with EPSV, because the type is already set.
        const char* verb;  // the first command of the second request
    } cases[] = {
        {"a download after a download", false, "TYPE"},
        {"a listing after a listing", true, "EPSV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns "" on success and otherwise the error as text, so a failed comparison shows what
        // went wrong.
        const auto request = [&](HINTERNET h) -> std::string {
            if (!c.listing) {
                const auto done = download(h, "f.txt", local("f.txt"));
                EXPECT_EQ(readFile(local("f.txt")), done.result.dwError ? "" : "data");
                return done.result.dwError ? std::to_string(done.result.dwError) + " " + done.response : "";
            }
            WIN32_FIND_DATAA fd{};
            HINTERNET f = FtpFindFirstFileA(h, "pub/*.*", &fd, 0, 0);
            if (f == HINTERNET::Null)
                return std::to_string(GetLastError());
            EXPECT_STREQ(fd.cFileName, "a.txt");
            InternetCloseHandle(f);
            return "";
        };
        HINTERNET first = connectOk();
        ASSERT_EQ(request(first), "");
        closeAndWait(first);
        const std::size_t before = logins(m_server);
        // Set after the first login is parked, so the goodbye meets the first command of the next
        // request.
        m_server.overrideReply(c.verb, "421 Timeout.");
        HINTERNET h = connect();
        // The connect itself is not part of the check; what follows are the notifications of the
        // request alone.
        m_rec->clear();
        EXPECT_EQ(request(h), "");
        // The new login is made inside the request, and nothing about resolving or connecting may
        // tell the engine of it.
        for (DWORD s : m_rec->statuses()) {
            EXPECT_NE(s, INTERNET_STATUS_RESOLVING_NAME);
            EXPECT_NE(s, INTERNET_STATUS_CONNECTING_TO_SERVER);
        }
        // One login more: the kept one was replaced, and replaced once.
        EXPECT_EQ(logins(m_server), before + 1);
        closeAndWait(h);
    }
}

// A 421 anywhere in a flight is the server leaving: the request ends with its words, also
// where the command's own refusal would not have ended it (the login directory, the
// system's name) and where a refused EPSV would have fallen back to PASV.
TEST_F(WininetFake, A421InAFlightEndsTheRequestWithTheServersGoodbye)
{
    FakeFtpServer server(fakeftp::Options{.mlsd = false});
    server.addFile("pub/a.txt", "alpha");
    for (const char* verb : {"PWD", "SYST", "EPSV"}) {
        SCOPED_TRACE(verb);
        server.overrideReply(verb, "421 Shutting down.");
        HINTERNET h = connect(nullptr, nullptr, "127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(m_rec->lastCompletion().result.dwError, 0u);
        WIN32_FIND_DATAA fd{};
        EXPECT_EQ(FtpFindFirstFileA(h, "pub/*.*", &fd, 0, 0), HINTERNET::Null);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
        DWORD code = 0;
        char reply[256] = {};
        DWORD len = sizeof reply;
        InternetGetLastResponseInfoA(&code, reply, &len);
        EXPECT_EQ(std::string(reply).substr(0, 3), "421");
        closeAndWait(h);
        // The server reads the rest of that flight before it sees the end: the next
        // verb's 421 must not go to this connection's commands.
        ASSERT_TRUE(server.waitForNoConnections(std::chrono::seconds(10)));
    }
    const auto cmds = server.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "PASV"), 0);
}

// The continuable transfers of the queue ask about the remote file first: a kept login
// that answers that with its goodbye logs in again as silently as for a plain transfer.
TEST_F(WininetFake, AContinuableTransferOnAKeptLoginFoundGoneLogsInOnceAgainSilently)
{
    m_server.addFile("f.txt", "data");
    std::ofstream(local("up.txt"), std::ios::binary) << "up";
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        // A login kept after a transfer (in TYPE I): its next request asks SIZE first.
        HINTERNET first = connectOk();
        // Leaves the kept login in the type for transfers, so SIZE is the first command of the
        // next request and meets the goodbye.
        ASSERT_EQ(download(first, "f.txt", local("first.txt")).result.dwError, 0u);
        closeAndWait(first);
        m_server.overrideReply("SIZE", "421 Timeout.");
        const std::size_t before = logins(m_server);
        HINTERNET h = connect();
        m_rec->clear();
        // Continuing with nothing on the other side yet is simply a whole transfer, so the full
        // content is compared afterwards.
        const auto done = complete(upload ? FtpPutFileResumableA(h, local("up.txt").c_str(), "up.txt",
                                                                 FTP_RESUME_CONTINUE, 1)
                                          : FtpGetFileResumableA(h, "f.txt", local("f.txt").c_str(),
                                                                 FTP_RESUME_CONTINUE, 1));
        ASSERT_EQ(done.result.dwError, 0u) << done.response;
        if (upload)
            EXPECT_EQ(m_server.fileContent("up.txt"), std::optional<std::string>("up"));
        else
            EXPECT_EQ(readFile(local("f.txt")), "data");
        for (DWORD st : m_rec->statuses())
            EXPECT_NE(st, INTERNET_STATUS_CONNECTING_TO_SERVER);
        EXPECT_EQ(logins(m_server), before + 1);
        closeAndWait(h);
    }
}

// A continued upload whose data connection cannot be made leaves no restart offset
// behind: the next upload on the same login starts at byte 0.
TEST_F(WininetFake, ATransferThatFailsBeforeItsRestLeavesNoOffsetForTheNext)
{
    m_server.addFile("up.txt", "ab");
    std::ofstream(local("up.txt"), std::ios::binary) << "abcdef";
    std::uint16_t closed = 0;
    {
        FakeFtpServer gone;   // a port that was free a moment ago
        closed = gone.port();
    }
    m_server.setPassiveReply("127.0.0.1", closed);
    HINTERNET h = connectOk();
    const auto cut = complete(FtpPutFileResumableA(h, local("up.txt").c_str(), "up.txt", FTP_RESUME_CONTINUE, 1));
    EXPECT_NE(cut.result.dwError, 0u);
    m_server.clearFaults();
    const std::size_t before = m_server.commands().size();
    m_rec->clear();
    const auto done = complete(FtpPutFileA(h, local("up.txt").c_str(), "up.txt", FTP_TRANSFER_TYPE_BINARY, 1));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(m_server.fileContent("up.txt"), std::optional<std::string>("abcdef"));
    const auto cmds = m_server.commands();
    ASSERT_EQ(cmds.size(), before + 4);   // the last gives the file its time
    EXPECT_EQ(std::vector<std::string>(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end() - 1),
              (std::vector<std::string>{"TYPE I", "EPSV", "STOR up.txt"}));
    closeAndWait(h);
}

TEST_F(WininetFake, ARealRefusalOnAKeptLoginIsNotRetried)
{
    m_server.addFile("f.txt", "data");
    // Logs in and closes at once, so the next connect takes a kept login.
    closeAndWait(connectOk());
    HINTERNET h = connectOk();
    m_server.overrideReply("RETR", "550 No such file.");
    const auto done = download(h, "f.txt", local("f.txt"));
    EXPECT_EQ(done.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(done.response.substr(0, 3), "550");
    // A 550 is an answer about the file and not a goodbye, so it is reported and no second login
    // is made.
    EXPECT_EQ(logins(m_server), 1u);
    EXPECT_EQ(localEntries(), 0u);
    closeAndWait(h);
}

class WininetFakeListOnly : public WininetFake {
protected:
    // Static, because it is called for the base class's constructor argument, when the object does
    // not exist yet.
    static fakeftp::Options listOnly()
    {
        fakeftp::Options o;
        o.mlsd = false;
        return o;
    }
    WininetFakeListOnly() : WininetFake(listOnly()) {}
};

TEST_F(WininetFakeListOnly, ATransferAfterAListingMovedAwayNamesItsPathFromTheLoginDirectory)
{
    m_server.addFile("pub/a.txt", "alpha");
    HINTERNET h = connectOk();
    WIN32_FIND_DATAA fd{};
    HINTERNET find = FtpFindFirstFileA(h, "pub/*.*", &fd, 0, 0);
    ASSERT_NE(find, HINTERNET::Null);
    InternetCloseHandle(find);
    m_rec->clear();
    const auto done = download(h, "pub/a.txt", local("a"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(local("a")), "alpha");
    const auto cmds = m_server.commands();
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{"TYPE I", "SIZE /pub/a.txt", "MDTM /pub/a.txt", "EPSV", "RETR /pub/a.txt"}));
    closeAndWait(h);
}

class WininetFakeIdleServer : public WininetFake {
protected:
    // The server closes a connection that has sent nothing for six times its I/O timeout
    // (600 ms), as real servers do after some minutes.
    static fakeftp::Options quickToHangUp()
    {
        fakeftp::Options o;
        o.ioTimeout = std::chrono::milliseconds(100);
        return o;
    }
    WininetFakeIdleServer() : WininetFake(quickToHangUp()) {}
    void keep(DWORD idleMs, DWORD aliveMs)
    {
        SessionOptions o;
        o.keepIdleMs = idleMs;
        o.keepAliveMs = aliveMs;
        SetSessionOptions(m_session, o);
    }
    std::size_t noops() const
    {
        const auto cmds = m_server.commands();
        return static_cast<std::size_t>(std::count(cmds.begin(), cmds.end(), "NOOP"));
    }
    // Waits (at most 5 s) for the server to have seen n NOOPs in all.
    bool waitForNoops(std::size_t n) const
    {
        for (int i = 0; i < 500 && noops() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return noops() >= n;
    }
};

TEST_F(WininetFakeIdleServer, AKeptLoginTheServerClosedIsReplacedWithoutAnError)
{
    m_server.addFile("f.txt", "data");
    closeAndWait(connectOk());
    // Makes sure the server has really hung up before the login is asked for again.
    ASSERT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
    // Found closed when taken, or when its first command fails: either way no error.
    HINTERNET h = connectOk();
    const auto done = download(h, "f.txt", local("f.txt"));
    EXPECT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(local("f.txt")), "data");
    // The first login and its replacement. The caller saw neither an error nor a need to connect
    // again.
    EXPECT_EQ(logins(m_server), 2u);
    closeAndWait(h);
}

TEST_F(WininetFakeIdleServer, ANoopBeforeTheServersIdleLimitKeepsTheLoginAndARefusedOneDropsIt)
{
    const struct {
        const char* name;
        DWORD aliveMs;
        const char* noopReply;   // nullptr: the server's 200
        std::size_t newLogins;   // by the connect after 1.2 s idle
    } cases[] = {
        {"kept alive", 150, nullptr, 0},
        {"keep-alive off: the server's limit closes the login", 0, nullptr, 1},
        {"a refused NOOP drops the login", 150, "421 Timeout.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keep(10'000, c.aliveMs);   // new options: nothing kept before is reused
        if (c.noopReply)
            m_server.overrideReply("NOOP", c.noopReply);
        closeAndWait(connectOk());
        const std::size_t loginsBefore = logins(m_server);
        const std::size_t noopsBefore = noops();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        HINTERNET h = connectOk();
        EXPECT_EQ(logins(m_server) - loginsBefore, c.newLogins);
        EXPECT_EQ(noops() > noopsBefore, c.aliveMs != 0);
        EXPECT_EQ(errorCompletions(), 0u);
        closeAndWait(h);
    }
}

TEST_F(WininetFakeIdleServer, NoNoopOutlastsTheKeptTimeAndALoginAskedForDuringItsNoopIsNotShared)
{
    // Kept for 400 ms: a NOOP or two, then QUIT, and nothing after it.
    keep(400, 150);
    closeAndWait(connectOk());
    EXPECT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(5)));
    EXPECT_EQ(m_server.commands().back(), "QUIT");
    const std::size_t sent = noops();
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(noops(), sent);

    // A connect while the kept login waits for its NOOP's reply logs in anew; the kept one
    // quits once its reply is in.
    keep(10'000, 100);
    m_server.delayReply("NOOP", std::chrono::milliseconds(400));
    closeAndWait(connectOk());
    const std::size_t loginsBefore = logins(m_server);
    ASSERT_TRUE(waitForNoops(sent + 1));
    HINTERNET h = connectOk();
    EXPECT_EQ(logins(m_server), loginsBefore + 1);
    WIN32_FIND_DATAA fd{};
    HINTERNET f = FtpFindFirstFileA(h, "*.*", &fd, 0, 0);
    EXPECT_TRUE(f != HINTERNET::Null || GetLastError() == ERROR_NO_MORE_FILES) << GetLastError();
    if (f != HINTERNET::Null)
        InternetCloseHandle(f);
    for (int i = 0; i < 300 && m_server.openConnections() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_server.openConnections(), 1);
    closeAndWait(h);
}

TEST(WininetErrorText, KnownCodesHaveATextEndingInCrLfAndUnknownOnesNone)
{
    const DWORD known[] = {ERROR_NO_MORE_FILES,
                           ERROR_INVALID_PARAMETER,
                           ERROR_INTERNET_TIMEOUT,
                           ERROR_INTERNET_EXTENDED_ERROR,
                           ERROR_INTERNET_INVALID_URL,
                           ERROR_INTERNET_NAME_NOT_RESOLVED,
                           ERROR_INTERNET_OPERATION_CANCELLED,
                           ERROR_INTERNET_CANNOT_CONNECT,
                           ERROR_INTERNET_CONNECTION_ABORTED,
                           ERROR_INTERNET_CONNECTION_RESET,
                           ERROR_INTERNET_INVALID_CA,
                           ERROR_INTERNET_SEC_CERT_CN_INVALID,
                           ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
                           ERROR_FTP_TRANSFER_IN_PROGRESS,
                           ERROR_FTP_DROPPED,
                           ERROR_FTP_LISTING_TOO_LARGE,
                           ERROR_FTP_TLS_NOT_OFFERED,
                           ERROR_FTP_REPLY_TOO_LONG,
                           ERROR_FTP_TRANSFER_INCOMPLETE,
                           ERROR_FTP_TRANSFER_TOO_LONG,
                           ERROR_FTP_LISTING_UNREADABLE,
                           ERROR_FTP_REMOTE_SIZE_DIFFERS};
    for (DWORD code : known) {
        char buf[257] = {};
        const DWORD n = FormatErrorMessage(code, buf, 256);
        ASSERT_GT(n, 2u) << code;
        EXPECT_EQ(std::string(buf, n).substr(n - 2), "\r\n") << code;
        EXPECT_EQ(n, std::strlen(buf));
    }
    char buf[257] = {};
    EXPECT_EQ(FormatErrorMessage(12999, buf, 256), 0u);
    EXPECT_EQ(FormatErrorMessage(0, buf, 256), 0u);
    EXPECT_EQ(FormatErrorMessage(ERROR_INTERNET_TIMEOUT, buf, 4), 0u);   // does not fit
}

TEST(WininetErrorText, LastResponseIsKeptPerThread)
{
    SetThreadLastResponse("550 No such file.\r\n");
    DWORD code = 0, len = 0;
    // Asking with no buffer fails, but it gives the length: 17 characters and the CR LF make 19.
    EXPECT_FALSE(InternetGetLastResponseInfoA(&code, nullptr, &len));
    EXPECT_EQ(len, 19u);
    // One more than the reported length, which does not include the terminating zero.
    std::string buf(len + 1, '\0');
    DWORD size = len + 1;
    ASSERT_TRUE(InternetGetLastResponseInfoA(&code, buf.data(), &size));
    EXPECT_EQ(size, 19u);
    EXPECT_STREQ(buf.c_str(), "550 No such file.\r\n");
    std::string other = "unchanged";
    // The new thread asks for a last response and sets its own last error. The join makes sure it
    // has finished before its result is read.
    std::thread([&] {
        DWORD l = 0, c = 0;
        InternetGetLastResponseInfoA(&c, nullptr, &l);
        other = std::to_string(l);
        SetLastError(77);
    }).join();
    // The other thread sees a length of 0 although this one has a reply stored.
    EXPECT_EQ(other, "0");
    EXPECT_NE(GetLastError(), 77u);
}

// Only MLSD's own refusal makes listings use LIST: a refused data port before it says
// nothing about MLSD.
TEST_F(WininetFake, ARefusedDataPortBeforeMlsdKeepsMlsdForTheNextListing)
{
    m_server.addFile("pub/a.txt", "alpha");
    // Both refusals are used up by the first listing, so the second gets its data port in the
    // usual way.
    m_server.overrideReply("EPSV", "500 EPSV not understood.");
    m_server.overrideReply("PASV", "500 PASV not understood.");
    HINTERNET h = connectOk();
    WIN32_FIND_DATAA fd{};
    // Fails for want of a data port, before MLSD has been sent.
    EXPECT_EQ(FtpFindFirstFileA(h, "pub/*.*", &fd, 0, 0), HINTERNET::Null);
    HINTERNET find = FtpFindFirstFileA(h, "pub/*.*", &fd, 0, 0);
    ASSERT_NE(find, HINTERNET::Null);
    EXPECT_STREQ(fd.cFileName, "a.txt");
    InternetCloseHandle(find);
    const auto cmds = m_server.commands();
    // One MLSD, from the second listing, and no LIST: the failure of the first was not put down to
    // MLSD.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "MLSD pub"), 1);
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.rfind("LIST", 0) == 0; }),
              0);
    closeAndWait(h);
}

// Active mode listens on a port of the range it is given; a range with no free port fails
// the transfer before anything goes to the server, and the login stays usable.
TEST_F(WininetFake, ActiveModeListensWithinItsPortRange)
{
    m_server.addFile("f.bin", "file");
    // A port of the system's choosing, held by a listener of the test's own while "busy".
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const INTERNET_PORT port = ntohs(address.sin_port);
    SessionOptions o;
    o.dataConnections = DataConnectionMode::Active;
    o.activePorts = std::pair<INTERNET_PORT, INTERNET_PORT>(port, port);
    SetSessionOptions(m_session, o);
    HINTERNET h = connectOk();

    auto done = download(h, "f.bin", local("f.bin"));
    EXPECT_EQ(done.result.dwError, ERROR_FTP_NO_PASSIVE_MODE) << done.response;
    EXPECT_FALSE(fs::exists(local("f.bin")));
    auto cmds = m_server.commands();
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(), [](const std::string& c) { return c.rfind("EPRT", 0) == 0; }));

    ::close(holder);
    m_rec->clear();
    done = download(h, "f.bin", local("f.bin"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(local("f.bin")), "file");
    cmds = m_server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "EPRT |1|127.0.0.1|" + std::to_string(port) + "|"), cmds.end());
    closeAndWait(h);
}

}  // namespace
}  // namespace wininettest
