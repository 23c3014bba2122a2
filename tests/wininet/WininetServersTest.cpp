// The boundary against the real servers of the test run (vsftpd, pyftpdlib, pure-ftpd,
// proftpd on loopback): listings of the fixture tree, transfers compared byte for byte,
// the remote commands and their refusals, FTPS with session reuse required, the
// certificate decisions, and IPv6.
#include "engine/wininet/Boundary.h"
#include "tests/servers/TestServers.h"
#include "tests/wininet/Recorder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wininettest {
namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened reads as an empty string, just as an empty file does,
// so the tests check the transfer's result before they compare contents.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary that is closed at the end of the
// statement, so the bytes are written out before the function returns and a transfer can open the
// file at once.
void writeFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// The same length and seed give the same bytes on each run, so a failed comparison can be
// repeated. Each byte is the low eight bits of one draw.
std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// "AB:CD:..." of a PEM certificate file, as the boundary reports fingerprints.
std::string fingerprintOfFile(const std::string& path)
{
    // Any failure gives an empty string. Only the first certificate in the file is read, and the
    // X509 that PEM_read_X509 allocates belongs to this function, which frees it once the digest
    // is taken.
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return {};
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!cert)
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    X509_free(cert);
    std::string out;
    // Room for a colon, two digits and the terminating zero. Only the first byte goes without the
    // colon: AB, CD become "AB" and then ":CD", and the 32 bytes of SHA-256 give 95 characters.
    char hex[4];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
        out += hex;
    }
    return out;
}

// Unix seconds as a Windows FILETIME: the seconds from 1601 to 1970 are added, then the sum is
// turned into units of 100 ns. 1686832496 becomes 13331306096 s and so 133313060960000000.
std::uint64_t fileTimeOf(std::int64_t unixSeconds) { return (unixSeconds + 11644473600ll) * 10000000ull; }

constexpr std::int64_t kFixed = 1686832496;   // 2023-06-15 12:34:56 UTC, the fixture's times

// What find() keeps of a WIN32_FIND_DATAA. Size and time are joined from their two 32-bit halves,
// so that tests can compare them as one number.
struct Entry {
    DWORD attributes = 0;
    std::uint64_t size = 0;
    std::uint64_t time = 0;
};

// A session with a recorder and helpers that run one request to its end.
class Client {
public:
    Client()
    {
        // The session is asynchronous: requests return while still pending, and their outcome is
        // taken from the completion that rec records.
        m_session = InternetOpenA("Tarnwick_Client", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                  INTERNET_FLAG_ASYNC);
        SessionOptions o;
        o.connectTimeoutMs = 5000;
        o.replyTimeoutMs = 10000;
        o.dataTimeoutMs = 10000;
        o.quitTimeoutMs = 1000;
        o.findTimeoutMs = 60000;
        SetSessionOptions(m_session, o);
        // The recorder needs the session's handle, so it is made here and not in an initializer.
        // It exists before the first connect, whose completion it has to catch.
        rec = std::make_unique<Recorder>(m_session);
    }
    // Connections are closed before the session they came from. All of it happens in the body,
    // while rec is still alive, because members are destroyed only after the body has run; a
    // status reported during closing still finds its recorder.
    ~Client()
    {
        for (HINTERNET h : m_connections)
            InternetCloseHandle(h);
        InternetCloseHandle(m_session);
    }
    HINTERNET session() const { return m_session; }
    // Tests call this before they connect, so that the login already checks the server's
    // certificate against this CA.
    void setCaFile(const std::string& ca)
    {
        SessionOptions o;
        o.caFile = ca;
        SetSessionOptions(m_session, o);
    }
    // Takes effect with the next login, so a test that switches it connects again afterwards.
    void setOneCommandAtATime(bool on)
    {
        SessionOptions o;
        o.oneCommandAtATime = on;
        SetSessionOptions(m_session, o);
    }

    // The connection, and the connect's completion record in *done.
    HINTERNET connect(const std::string& server, const char* user, const char* password,
                      INTERNET_ASYNC_RESULT* done = nullptr, std::string* response = nullptr)
    {
        // Clearing first makes the wait below mean this connect: one completion in the record is
        // then its own, and lastCompletion() can't return that of an earlier request. The helpers
        // therefore work for one request at a time.
        rec->clear();
        HINTERNET h = InternetConnectA(m_session, server.c_str(), INTERNET_DEFAULT_FTP_PORT, user, password,
                                       INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
        // A handle is expected even where the login is going to be refused, since the refusal
        // arrives later with the completion.
        EXPECT_NE(h, HINTERNET::Null);
        EXPECT_TRUE(rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE, 1, std::chrono::seconds(60)));
        // Client owns the handle from here on and closes it in its destructor, so callers neither
        // close it nor have to keep it.
        m_connections.push_back(h);
        const auto n = rec->lastCompletion();
        // Passing done means that the caller judges the result and a failed login is no test
        // failure. Without it an error is reported with the server's response, but the handle is
        // still returned and the test goes on.
        if (done)
            *done = n.result;
        else
            EXPECT_EQ(n.result.dwError, 0u) << server << ": " << n.response;
        if (response)
            *response = n.response;
        return h;
    }
    // Takes the return value of a call that has already been made, so whoever calls this must have
    // cleared rec before starting the request. A call that finishes at once and returns TRUE
    // counts as a failure.
    Note complete(BOOL started)
    {
        EXPECT_FALSE(started);
        // Read ahead of the wait, because the last error belongs to the call just made and later
        // calls on this thread may replace it.
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_TRUE(rec->waitFor(INTERNET_STATUS_REQUEST_COMPLETE, 1, std::chrono::seconds(60)));
        return rec->lastCompletion();
    }
    Note get(HINTERNET h, const std::string& remote, const std::string& local)
    {
        rec->clear();
        // The zero after the local path is WinINet's fail-if-exists argument: an existing local
        // file is no obstacle, and the tests download to the same name again and again.
        return complete(FtpGetFileA(h, remote.c_str(), local.c_str(), 0, FILE_ATTRIBUTE_NORMAL, 2, 1));
    }
    Note put(HINTERNET h, const std::string& local, const std::string& remote)
    {
        rec->clear();
        return complete(FtpPutFileA(h, local.c_str(), remote.c_str(), 2, 1));
    }
    // Takes the call as a function so that rec can be cleared before the request starts. Had the
    // caller passed the call's result, the request would already be running and clearing could
    // wipe out its completion.
    template <class Call>
    Note command(Call call)
    {
        rec->clear();
        return complete(call());
    }
    // name -> entry; *error gets the last error the enumeration ended with.
    std::map<std::string, Entry> find(HINTERNET h, const std::string& pattern, DWORD* error = nullptr)
    {
        std::map<std::string, Entry> out;
        WIN32_FIND_DATAA fd;
        HINTERNET f = FtpFindFirstFileA(h, pattern.c_str(), &fd, 0, 0);
        if (f == HINTERNET::Null) {
            if (error)
                *error = GetLastError();
            return out;
        }
        // The first call has already filled fd, so the entry is stored before the next one is
        // fetched.
        do {
            // The high half has to be widened before the shift. A file of 5368709121 bytes arrives
            // as high 1 and low 1073741825, and 4294967296 + 1073741825 gives the size back.
            out[fd.cFileName] = Entry{fd.dwFileAttributes, (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                                      (std::uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                                          fd.ftLastWriteTime.dwLowDateTime};
        } while (InternetFindNextFileA(f, &fd));
        // Taken before the handle is closed, since closing may change the last error.
        if (error)
            *error = GetLastError();
        InternetCloseHandle(f);
        return out;
    }

    // Public because some tests start a request themselves and must clear the record first, or
    // read the single notes of a transfer.
    std::unique_ptr<Recorder> rec;

private:
    HINTERNET m_session;
    std::vector<HINTERNET> m_connections;
};

// The scheme is spelled out to keep the connection unencrypted; without one, a server that offers
// TLS would be upgraded.
std::string plainAddress(const testservers::Server& s) { return "ftp://" + s.host + ":" + std::to_string(s.port); }

// Runs each of its tests once per server name given at the instantiation. Every test gets a Client
// of its own, and so a new session and login, as well as an empty local directory.
class ServerTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        m_server = testservers::byName(GetParam());
        m_local = fs::temp_directory_path() / ("tarnwick-servers-" + std::to_string(::getpid()) + "-" + GetParam() +
                                               "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        for (char& c : m_unique = m_local.filename().string()) {
            if (c == '/')
                c = '-';
        }
        // An earlier run that was cut short may have left files under the same name, and several
        // tests count the entries of this directory.
        fs::remove_all(m_local);
        fs::create_directories(m_local);
    }
    void TearDown() override { fs::remove_all(m_local); }

    // Null for both name and password asks for the anonymous login.
    HINTERNET anonymous() { return m_client.connect(plainAddress(m_server), nullptr, nullptr); }
    HINTERNET user()
    {
        // Kept in variables so that the pointers from c_str() stay valid throughout the connect
        // call.
        const auto u = testservers::ftpUser(), p = testservers::ftpPassword();
        return m_client.connect(plainAddress(m_server), u.c_str(), p.c_str());
    }
    std::string local(const std::string& name) const { return (m_local / name).string(); }

    testservers::Server m_server;
    Client m_client;
    fs::path m_local;
    std::string m_unique;
};

TEST_P(ServerTest, ListsTheFixtureTree)
{
    HINTERNET h = anonymous();
    // As on Windows, "*.*" matches names without a dot too, such as "pub", and the listing also
    // has to bring ".hidden".
    const auto root = m_client.find(h, "*.*");
    // Links are expected with the attributes of what they point to: link-to-readme as a file,
    // link-to-pub as a directory.
    const std::map<std::string, DWORD> expected = {
        {"readme.txt", FILE_ATTRIBUTE_NORMAL},     {"empty.bin", FILE_ATTRIBUTE_NORMAL},
        {"one.bin", FILE_ATTRIBUTE_NORMAL},        {"k1023.bin", FILE_ATTRIBUTE_NORMAL},
        {"k1024.bin", FILE_ATTRIBUTE_NORMAL},      {"file with space.txt", FILE_ATTRIBUTE_NORMAL},
        {"caf\xC3\xA9-\xC3\xBC.txt", FILE_ATTRIBUTE_NORMAL}, {".hidden", FILE_ATTRIBUTE_NORMAL},
        {"pub", FILE_ATTRIBUTE_DIRECTORY},         {"src", FILE_ATTRIBUTE_DIRECTORY},
        {"dir with space", FILE_ATTRIBUTE_DIRECTORY}, {"empty", FILE_ATTRIBUTE_DIRECTORY},
        {"many", FILE_ATTRIBUTE_DIRECTORY},        {"link-to-readme", FILE_ATTRIBUTE_NORMAL},
        {"link-to-pub", FILE_ATTRIBUTE_DIRECTORY},
    };
    // Reduced to name and attributes so that one comparison covers the whole listing: a missing
    // entry, an extra one such as "." or "..", and a wrong type all make it fail.
    std::map<std::string, DWORD> got;
    for (const auto& [name, e] : root)
        got[name] = e.attributes;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(root.at("readme.txt").size, 48u);
    EXPECT_EQ(root.at("k1023.bin").size, 1023u);
    EXPECT_EQ(root.at("empty.bin").size, 0u);
    // MLSD gives the exact time; an old LIST line ("Jun 15  2023") only the day.
    const std::uint64_t t = root.at("readme.txt").time;
    // 1686832496 leaves 45296 when divided by 86400, which is 12:34:56, so the day alone is
    // 1686787200, midnight UTC.
    if (m_server.mlsd)
        EXPECT_EQ(t, fileTimeOf(kFixed));
    else
        EXPECT_EQ(t, fileTimeOf(kFixed - (kFixed % 86400)));

    // Nested, with a doubled "/" as the engine builds patterns, and the root again.
    const auto pub = m_client.find(h, "pub//*.*");
    // Stops the test here if the count is wrong, ahead of the lookups with at(), which throw for a
    // missing name.
    ASSERT_EQ(pub.size(), 3u);
    EXPECT_EQ(pub.at("blob.bin").size, 3u << 20);
    EXPECT_EQ(pub.at("docs").attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(m_client.find(h, "pub/docs//*.*").count("guide.txt"), 1u);
    EXPECT_EQ(m_client.find(h, "src/docs//*.*").count("api.txt"), 1u);
    EXPECT_EQ(m_client.find(h, "dir with space//*.*").count("inner.txt"), 1u);
    // A pattern that starts with slashes must mean the login's root, with the same number of
    // entries as the first listing.
    EXPECT_EQ(m_client.find(h, "//*.*").size(), expected.size());
    // The pattern has to filter as well: empty.bin, one.bin, k1023.bin and k1024.bin match, while
    // blob.bin lies one level down and must not appear.
    EXPECT_EQ(m_client.find(h, "*.bin").size(), 4u);

    // An empty directory and a missing one both give an empty map, so only the error tells them
    // apart: the ordinary end of a listing for the first, the server's refusal for the second.
    DWORD error = 0;
    EXPECT_TRUE(m_client.find(h, "empty//*.*", &error).empty());
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    EXPECT_TRUE(m_client.find(h, "no-such-dir//*.*", &error).empty());
    EXPECT_EQ(error, ERROR_INTERNET_EXTENDED_ERROR);

    const auto many = m_client.find(h, "many//*.*", &error);
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    // A listing this long arrives in many reads. The count shows that no entry was lost or run
    // together with another, and the first, the last and one from the middle show that the names
    // stayed whole.
    ASSERT_EQ(many.size(), 10000u);
    EXPECT_EQ(many.begin()->first, "f00000.txt");
    EXPECT_EQ(many.rbegin()->first, "f09999.txt");
    EXPECT_EQ(many.at("f04711.txt").size, 11u);
}

TEST_P(ServerTest, DownloadsAreTheServersBytes)
{
    HINTERNET h = anonymous();
    // The names cover the edge cases of a transfer: no bytes at all, a single one, both sides of
    // 1024, several megabytes, a space and UTF-8 in the name, and links to a file and through a
    // directory.
    for (const std::string name : {"empty.bin", "one.bin", "k1023.bin", "k1024.bin", "pub/blob.bin",
                                   "file with space.txt", "caf\xC3\xA9-\xC3\xBC.txt", "link-to-readme",
                                   "link-to-pub/docs/guide.txt"}) {
        SCOPED_TRACE(name);
        const auto done = m_client.get(h, name, local("out.bin"));
        ASSERT_EQ(done.result.dwError, 0u) << done.response;
        // The expected bytes come straight from the server's directory on disk, so the comparison
        // doesn't depend on FTP.
        EXPECT_EQ(readFile(local("out.bin")), readFile(fs::path(m_server.anonRoot) / name));
        // Only out.bin may be there: a download must not leave a temporary or partial file beside
        // its target.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_local), {}), 1);
    }
    // A refused download must not touch the local file that it would have replaced.
    writeFile(local("keep.txt"), "mine");
    const auto missing = m_client.get(h, "no-such-file.bin", local("keep.txt"));
    EXPECT_EQ(missing.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(missing.response.substr(0, 3), "550") << missing.response;
    EXPECT_EQ(readFile(local("keep.txt")), "mine");
    // out.bin from the loop and keep.txt, with nothing left behind by the refused download.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_local), {}), 2);
}

TEST_P(ServerTest, UserUploadsAndChangesTheTree)
{
    HINTERNET h = user();
    const std::string dir = "d-" + m_unique;
    // Everything below works inside this directory, so the test stops if it can't be made.
    ASSERT_EQ(m_client.command([&] { return FtpCreateDirectoryA(h, dir.c_str()); }).result.dwError, 0u);
    // Nothing, a small file and 5242880 bytes. The size goes into the remote name, where the
    // deletions further down expect it, and also seeds the content, so the files differ.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{5 << 20}}) {
        SCOPED_TRACE(size);
        const std::string content = randomBytes(size, static_cast<unsigned>(size));
        writeFile(local("up.bin"), content);
        const std::string remote = dir + "/up " + std::to_string(size) + ".bin";
        auto done = m_client.put(h, local("up.bin"), remote);
        ASSERT_EQ(done.result.dwError, 0u) << done.response;
        // Checked on the server's disk first. A put and a get that damaged the data in matching
        // ways would still pass the round trip below.
        EXPECT_EQ(readFile(fs::path(m_server.userHome) / remote), content);
        done = m_client.get(h, remote, local("back.bin"));
        ASSERT_EQ(done.result.dwError, 0u) << done.response;
        EXPECT_EQ(readFile(local("back.bin")), content);
    }
    const std::string from = dir + "/up 100.bin", to = dir + "/renamed.bin";
    EXPECT_EQ(m_client.command([&] { return FtpRenameFileA(h, from.c_str(), to.c_str()); }).result.dwError, 0u);
    EXPECT_TRUE(fs::exists(fs::path(m_server.userHome) / to));

    // Refusals come back as the server's reply.
    auto refused = m_client.command([&] { return FtpRemoveDirectoryA(h, dir.c_str()); });   // not empty
    EXPECT_EQ(refused.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    // Any reply in the 500s passes here, whereas the missing file below has to give exactly 550.
    EXPECT_EQ(refused.response.substr(0, 1), "5") << refused.response;
    refused = m_client.command([&] { return FtpDeleteFileA(h, (dir + "/no-such.bin").c_str()); });
    EXPECT_EQ(refused.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(refused.response.substr(0, 3), "550") << refused.response;

    // The renamed file and the two others are all that the directory holds. They must go first,
    // because the server has just refused to remove it while it was not empty.
    for (const std::string& f : {to, dir + "/up 0.bin", dir + "/up 5242880.bin"})
        EXPECT_EQ(m_client.command([&] { return FtpDeleteFileA(h, f.c_str()); }).result.dwError, 0u) << f;
    EXPECT_EQ(m_client.command([&] { return FtpRemoveDirectoryA(h, dir.c_str()); }).result.dwError, 0u);
    EXPECT_FALSE(fs::exists(fs::path(m_server.userHome) / dir));
}

// Both ways the file keeps its time: downloads take the server's, uploads give theirs
// (MFMT, or MDTM with two arguments on vsftpd), on plain and continuable transfers.
TEST_P(ServerTest, TransferredFilesKeepTheirModificationTime)
{
    // Compares whole seconds and drops the fraction, as the expected times are given in seconds.
    const auto mtimeOf = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return static_cast<std::int64_t>(st.st_mtim.tv_sec);
    };
    HINTERNET anon = anonymous();
    auto done = m_client.get(anon, "readme.txt", local("readme.txt"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(mtimeOf(local("readme.txt")), kFixed);
    // The resumable calls have no helper in Client, so the record is cleared by hand before
    // complete() waits. Otherwise the completion of the preceding get would end the wait at once.
    m_client.rec->clear();
    done = m_client.complete(FtpGetFileResumableA(anon, "one.bin", local("one.bin").c_str(), 0, 1));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(mtimeOf(local("one.bin")), kFixed);

    constexpr std::int64_t kLocal = 1262401445;   // 2010-01-02 03:04:05 UTC
    writeFile(local("up.txt"), "up");
    // Access time first, modification time second. This must follow writeFile, since writing sets
    // the modification time to now.
    const struct timespec times[2] = {{kLocal, 0}, {kLocal, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, local("up.txt").c_str(), times, 0), 0);
    HINTERNET h = user();
    const std::string plain = "t-" + m_unique + ".txt", continued = "tc-" + m_unique + ".txt";
    done = m_client.put(h, local("up.txt"), plain);
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    // The time lies years back, so a server that merely stamped the file on arrival would fail
    // this.
    EXPECT_EQ(mtimeOf(fs::path(m_server.userHome) / plain), kLocal);
    m_client.rec->clear();
    done = m_client.complete(FtpPutFileResumableA(h, local("up.txt").c_str(), continued.c_str(), 0, 1));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(mtimeOf(fs::path(m_server.userHome) / continued), kLocal);
    for (const std::string& f : {plain, continued})
        EXPECT_EQ(m_client.command([&] { return FtpDeleteFileA(h, f.c_str()); }).result.dwError, 0u) << f;
}

TEST_P(ServerTest, LoginAndPermissionRefusals)
{
    INTERNET_ASYNC_RESULT done{};
    std::string response;
    const auto u = testservers::ftpUser();
    // done is passed because the failure is wanted here; without it connect() would report the
    // error as a test failure.
    m_client.connect(plainAddress(m_server), u.c_str(), "not-the-password", &done, &response);
    EXPECT_EQ(done.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(response.substr(0, 3), "530") << response;

    HINTERNET h = anonymous();
    writeFile(local("x.bin"), "x");
    // The anonymous login itself succeeds, and only the upload is turned down.
    const auto put = m_client.put(h, local("x.bin"), "anon-upload-" + m_unique + ".bin");
    EXPECT_EQ(put.result.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(put.response.substr(0, 1), "5") << put.response;
}

// Refusals inside the flights before a data port (the directory, SIZE and the
// transfer command itself) leave the connection in step: each request after one works.
TEST_P(ServerTest, RefusalsInsideAFlightLeaveTheConnectionInStep)
{
    writeFile(local("x.bin"), "x");
    // The second half sends one command at a time, as the person's setting for servers
    // that lose commands sent ahead asks.
    HINTERNET h = HINTERNET::Null;
    // Rounds 0 and 1 share a connection that sends commands ahead, rounds 2 and 3 one that
    // doesn't. The odd rounds start on a connection that has already been through all the
    // refusals, so a reply left over from the round before would show up there.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 0) {
            m_client.setOneCommandAtATime(round >= 2);
            h = anonymous();   // a new login: other options are not the kept one's
        }
        // Each refusal is followed by a request whose answer is known. If the client had read one
        // reply too few or too many, the later request would take the wrong reply for its own.
        DWORD error = 0;
        EXPECT_TRUE(m_client.find(h, "no-such-dir/*.*", &error).empty());
        EXPECT_NE(error, 0u);
        EXPECT_EQ(m_client.find(h, "pub/*.*").count("blob.bin"), 1u);
        const auto missing = m_client.get(h, "no-such-file.bin", local("out.bin"));
        EXPECT_EQ(missing.response.substr(0, 3), "550") << missing.response;
        const auto put = m_client.put(h, local("x.bin"), "anon-upload-" + m_unique + ".bin");
        EXPECT_EQ(put.response.substr(0, 1), "5") << put.response;
        // Comes after two refused transfers in a row and compares the full content, so it needs
        // both the replies and the data connection to be in order.
        const auto got = m_client.get(h, "pub/blob.bin", local("out.bin"));
        ASSERT_EQ(got.result.dwError, 0u) << got.response;
        EXPECT_EQ(readFile(local("out.bin")), readFile(fs::path(m_server.anonRoot) / "pub/blob.bin"));
    }
}

TEST_P(ServerTest, SizesBeyond32BitsAndBytesThatAreNotUtf8)
{
    const fs::path big = fs::path(m_server.userHome) / ("big-" + m_unique + ".iso");
    // Made directly on the server's disk and not uploaded, so the test covers only how the size is
    // listed. resize_file needs the file to exist already.
    std::ofstream(big).close();
    // 5 GiB and one byte. If the upper 32 bits were lost anywhere, the listing would show
    // 1073741825.
    fs::resize_file(big, 5368709121ull);   // sparse
    // E9 followed by "n" is not valid UTF-8. The escape ends at the "n" because that is no
    // hexadecimal digit.
    const std::string latin1 = "lat\xE9n-" + m_unique + ".txt";
    const bool utf8Only = m_server.name == "pyftpdlib";   // decodes every name as UTF-8
    if (!utf8Only)
        writeFile(fs::path(m_server.userHome) / latin1, "latin-1 name");

    HINTERNET h = user();
    const auto home = m_client.find(h, "*.*");
    ASSERT_EQ(home.count(big.filename().string()), 1u);
    EXPECT_EQ(home.at(big.filename().string()).size, 5368709121ull);
    // Removed before the early return, so that it goes away for the server that skips the rest as
    // well.
    fs::remove(big);
    if (utf8Only)
        return;
    ASSERT_EQ(home.count(latin1), 1u);
    ASSERT_EQ(m_client.get(h, latin1, local("l.txt")).result.dwError, 0u);
    EXPECT_EQ(readFile(local("l.txt")), "latin-1 name");
    // FF can't occur anywhere in UTF-8, so the new name has to travel to the server as raw bytes
    // too.
    const std::string renamed = latin1 + ".\xFF";
    EXPECT_EQ(m_client.command([&] { return FtpRenameFileA(h, latin1.c_str(), renamed.c_str()); }).result.dwError,
              0u);
    EXPECT_TRUE(fs::exists(fs::path(m_server.userHome) / renamed));
    EXPECT_EQ(m_client.command([&] { return FtpDeleteFileA(h, renamed.c_str()); }).result.dwError, 0u);
    EXPECT_FALSE(fs::exists(fs::path(m_server.userHome) / renamed));
}

// A file past 4 GiB, both ways, on one server: sizes, offsets and byte counts must not be
// 32-bit anywhere on the way. The file is sparse with a marker at its end.
class LargeFileTest : public ServerTest {};

TEST_P(LargeFileTest, FilesOf4GiBAndMoreTransferBothWays)
{
    // 4294967301 bytes. Cut to 32 bits this would be 5, just the length of the marker.
    constexpr std::uint64_t size = (std::uint64_t{1} << 32) + 5;
    const std::string marker = "tail!";
    const std::string name = "large-" + m_unique + ".bin";
    const fs::path served = fs::path(m_server.userHome) / name;
    {
        std::ofstream out(served, std::ios::binary);
        // Seeking past the end leaves a hole, so hardly any disk space is used. The marker starts
        // at offset 4294967296, the first one that doesn't fit in 32 bits. The enclosing block
        // closes the stream before the server reads the file.
        out.seekp(static_cast<std::streamoff>(size - marker.size()));
        out << marker;
    }
    // Reads only the last bytes. Together with the size this shows that the end arrived in its
    // place, without comparing 4 GiB.
    const auto tailOf = [&](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        in.seekg(-static_cast<std::streamoff>(marker.size()), std::ios::end);
        std::string t(marker.size(), '\0');
        in.read(t.data(), static_cast<std::streamsize>(t.size()));
        return t;
    };

    HINTERNET h = user();
    auto done = m_client.get(h, name, local("large.bin"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(fs::file_size(local("large.bin")), size);
    EXPECT_EQ(tailOf(local("large.bin")), marker);
    std::uint64_t data = 0;   // every 41 after the replies to TYPE, EPSV/PASV and RETR
    std::size_t received = 0;
    // The record still holds the download alone: get() cleared it at its start, and the next
    // request comes only after this loop. The sum is kept in 64 bits, as it passes the 32-bit
    // limit itself.
    for (const auto& n : m_client.rec->notes())
        if (n.status == INTERNET_STATUS_RESPONSE_RECEIVED && ++received > 3)
            data += n.count;
    EXPECT_EQ(data, size);
    fs::remove(served);

    const std::string back = "back-" + name;
    done = m_client.put(h, local("large.bin"), back);
    // The result is already in done, so the large local copy can go before the checks, one of
    // which may end the test.
    fs::remove(local("large.bin"));
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(fs::file_size(fs::path(m_server.userHome) / back), size);
    EXPECT_EQ(tailOf(fs::path(m_server.userHome) / back), marker);
    EXPECT_EQ(m_client.command([&] { return FtpDeleteFileA(h, back.c_str()); }).result.dwError, 0u);
}

// A suite of its own, so that the 4 GiB are sent on one server and not on all that ServerTest runs
// against.
INSTANTIATE_TEST_SUITE_P(Servers, LargeFileTest, testing::Values("vsftpd"));

INSTANTIATE_TEST_SUITE_P(Servers, ServerTest, testing::Values("vsftpd", "pyftpdlib", "pure-ftpd", "proftpd"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "pure-ftpd" becomes "pureftpd".
                             std::string n = info.param;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// ---- FTPS ---------------------------------------------------------------------------

struct TlsServer {
    // Free of hyphens, as it becomes part of the test's name. It also tells apart the two entries
    // that run against vsftpd.
    const char* label;      // the test's name
    const char* name;       // the server whose trees it serves
    const char* portKey;    // the instance (TLS required where the server can)
    const char* scheme;
    // Only the entry for pure-ftpd sets this to false; the test of the second login compares
    // against it.
    bool resumesControl = true;   // takes back an earlier control connection's TLS session
};

class TlsTest : public testing::TestWithParam<TlsServer> {
protected:
    void SetUp() override
    {
        m_server = testservers::byName(GetParam().name);
        const auto port = testservers::value(GetParam().portKey);
        // A fatal failure in SetUp keeps the test body from running, and it protects the
        // dereference of port below.
        ASSERT_TRUE(port) << GetParam().portKey;
        m_address = std::string(GetParam().scheme) + "127.0.0.1:" + *port;
        // Has to come before the first connect: without this CA the self-signed certificate would
        // be refused.
        m_client.setCaFile(testservers::caFile());
        // Uses the label and not the server's name, because vsftpd appears twice, with explicit
        // and with implicit TLS.
        m_local = fs::temp_directory_path() /
                  ("tarnwick-tls-" + std::to_string(::getpid()) + "-" + std::string(GetParam().label));
        fs::remove_all(m_local);
        fs::create_directories(m_local);
    }
    void TearDown() override { fs::remove_all(m_local); }

    testservers::Server m_server;
    std::string m_address;
    Client m_client;
    fs::path m_local;
};

TEST_P(TlsTest, ListsTransfersAndCommandsOverTlsWithSessionReuse)
{
    const auto u = testservers::ftpUser(), p = testservers::ftpPassword();
    HINTERNET h = m_client.connect(m_address, u.c_str(), p.c_str());
    CONNECTION_SECURITY sec;
    // sec is filled only by this call, so the test stops if it fails and doesn't check unset
    // fields.
    ASSERT_TRUE(GetConnectionSecurity(h, &sec));
    EXPECT_TRUE(sec.encrypted);
    EXPECT_TRUE(sec.tlsVersion == "TLSv1.3" || sec.tlsVersion == "TLSv1.2") << sec.tlsVersion;
    EXPECT_EQ(sec.trust, CertificateTrust::Verified);
    // The certificate that the server presents is the one in the CA file itself: it is self-signed
    // and serves as its own authority.
    EXPECT_EQ(sec.sha256, fingerprintOfFile(testservers::caFile()));

    EXPECT_EQ(m_client.find(h, "*.*").count("existing.txt"), 1u);
    const std::string content = randomBytes(3 << 20, 3);
    writeFile(m_local / "up.bin", content);
    const std::string remote = std::string("tls-") + std::to_string(::getpid()) + ".bin";
    // The server requires the data connection to resume the control connection's TLS session, so
    // listing, upload and download would each fail without reuse.
    auto done = m_client.put(h, (m_local / "up.bin").string(), remote);
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    done = m_client.get(h, remote, (m_local / "back.bin").string());
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(m_local / "back.bin"), content);
    EXPECT_EQ(m_client.command([&] { return FtpDeleteFileA(h, remote.c_str()); }).result.dwError, 0u);

    // Anonymous over TLS as well, a second data connection on the same session each time.
    HINTERNET anon = m_client.connect(m_address, nullptr, nullptr);
    done = m_client.get(anon, "pub/blob.bin", (m_local / "blob.bin").string());
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(m_local / "blob.bin"), readFile(fs::path(m_server.anonRoot) / "pub/blob.bin"));
    EXPECT_EQ(m_client.find(anon, "pub//*.*").size(), 3u);
}

TEST_P(TlsTest, ALoginAgainOffersTheLastTlsSessionOfTheServer)
{
    const auto u = testservers::ftpUser(), p = testservers::ftpPassword();
    HINTERNET first = m_client.connect(m_address, u.c_str(), p.c_str());
    // The first is still open, so the second logs in anew, offering the first's session.
    HINTERNET second = m_client.connect(m_address, u.c_str(), p.c_str());
    CONNECTION_SECURITY a, b;
    ASSERT_TRUE(GetConnectionSecurity(first, &a));
    ASSERT_TRUE(GetConnectionSecurity(second, &b));
    // This Client has not met the server before, so there is no session that its first login could
    // offer.
    EXPECT_FALSE(a.resumed);
    // A resumed handshake carries no certificate, so the fingerprint must have been kept with the
    // session for the second login to report it.
    EXPECT_EQ(b.sha256, a.sha256);
    // Checked in both directions: a server marked as not resuming must be reported that way, after
    // a full handshake.
    EXPECT_EQ(static_cast<bool>(b.resumed), GetParam().resumesControl);
    EXPECT_EQ(m_client.find(second, "*.*").count("existing.txt"), 1u) << "the resumed login works";
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsTest,
                         testing::Values(TlsServer{"vsftpd", "vsftpd", "VSFTPD_TLSREQ_PORT", "ftpes://"},
                                         TlsServer{"pyftpdlib", "pyftpdlib", "PYFTPDLIB_PORT", "ftpes://"},
                                         TlsServer{"pureftpd", "pure-ftpd", "PUREFTPD_TLSREQ_PORT", "ftpes://", false},
                                         TlsServer{"proftpd", "proftpd", "PROFTPD_TLSREQ_PORT", "ftpes://"},
                                         TlsServer{"vsftpdImplicit", "vsftpd", "VSFTPD_IMPLICIT_PORT", "ftps://"}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- certificates, addresses, IPv6 ---------------------------------------------------

class SecurityTest : public testing::Test {
protected:
    std::string address(const char* scheme, const char* portKey, const char* host = "127.0.0.1")
    {
        const auto port = testservers::value(portKey);
        EXPECT_TRUE(port) << portKey;
        // The check above doesn't end the function, so a missing port falls back to "0" and an
        // empty optional is not dereferenced.
        return std::string(scheme) + host + ":" + port.value_or("0");
    }
    Client m_client;
};

TEST_F(SecurityTest, OpportunisticUpgradeAndExplicitRequirement)
{
    // With the CA known, the upgrade needs no decision about the certificate, and no handler is
    // set here.
    m_client.setCaFile(testservers::caFile());
    CONNECTION_SECURITY sec;
    // No scheme: TLS because the server offers it.
    HINTERNET h = m_client.connect(address("", "VSFTPD_PORT"), nullptr, nullptr);
    ASSERT_TRUE(GetConnectionSecurity(h, &sec));
    EXPECT_TRUE(sec.encrypted);
    // ftp:// stays plain even so.
    h = m_client.connect(address("ftp://", "VSFTPD_PORT"), nullptr, nullptr);
    ASSERT_TRUE(GetConnectionSecurity(h, &sec));
    EXPECT_FALSE(sec.encrypted);
    EXPECT_EQ(sec.tlsVersion, "");
}

TEST_F(SecurityTest, SelfSignedCertificateWaitsForThePersonsDecision)
{
    const std::string server = address("ftpes://", "PYFTPDLIB_PORT");
    const std::string expectedFp = fingerprintOfFile(testservers::caFile());
    INTERNET_ASYNC_RESULT done{};

    // Nobody to ask: refused.
    m_client.connect(server, nullptr, nullptr, &done);
    // No CA file and no handler are set at this point, so the unknown certificate has to end the
    // login.
    EXPECT_EQ(done.dwError, ERROR_INTERNET_INVALID_CA);

    struct Asked {
        std::mutex mutex;
        std::vector<CertificateInfo> infos;
        CertificateDecision answer = CertificateDecision::Refuse;
    };
    // Shared with the handler, which stays in the session until the fixture's Client is destroyed,
    // after the locals of this test are gone. A copy of the pointer keeps the state alive for it.
    auto asked = std::make_shared<Asked>();
    SetCertificateHandler(m_client.session(), [asked](const CertificateInfo& info,
                                                      std::function<void(CertificateDecision)> answer) {
        CertificateDecision d;
        {
            // Guards the list and the answer, which the test changes between connects while the
            // handler may run on another thread. The decision is copied out, so the answering
            // thread doesn't touch the shared state.
            std::lock_guard lock(asked->mutex);
            asked->infos.push_back(info);
            d = asked->answer;
        }
        // Answered later from another thread, as a dialog would.
        std::thread([answer, d] { answer(d); }).detach();
    });

    // The handler is asked and answers Refuse, which must give the same error as having nobody to
    // ask.
    m_client.connect(server, nullptr, nullptr, &done);
    EXPECT_EQ(done.dwError, ERROR_INTERNET_INVALID_CA);
    {
        // Held only for this block. The next connect calls the handler, which takes the same
        // mutex, and would wait for ever if the test still held it.
        std::lock_guard lock(asked->mutex);
        ASSERT_EQ(asked->infos.size(), 1u);
        const auto& info = asked->infos[0];
        EXPECT_EQ(info.host, "127.0.0.1");
        EXPECT_EQ(info.subject, "CN=localhost");
        EXPECT_EQ(info.issuer, "CN=localhost");
        EXPECT_EQ(info.sha256, expectedFp);
        EXPECT_EQ(info.validFrom.size(), 23u) << info.validFrom;
        EXPECT_FALSE(info.reason.empty());
        EXPECT_FALSE(info.changed);
        asked->answer = CertificateDecision::TrustOnce;
    }
    // TrustOnce lets this login through. It makes the second question, since the refusal before it
    // was not remembered as an answer.
    HINTERNET h = m_client.connect(server, nullptr, nullptr);
    CONNECTION_SECURITY sec;
    ASSERT_TRUE(GetConnectionSecurity(h, &sec));
    EXPECT_EQ(sec.trust, CertificateTrust::UserTrusted);
    EXPECT_EQ(m_client.find(h, "*.*").count("readme.txt"), 1u);   // data connections too

    {
        std::lock_guard lock(asked->mutex);
        asked->answer = CertificateDecision::TrustAlways;
    }
    m_client.connect(server, nullptr, nullptr);   // asks, and remembers
    m_client.connect(server, nullptr, nullptr);   // does not ask again
    std::lock_guard lock(asked->mutex);
    // One question each for Refuse, TrustOnce and TrustAlways. The last connect adds none, and
    // neither did the listing's data connection.
    EXPECT_EQ(asked->infos.size(), 3u);
}

// Trust belongs to a server, host and port: two servers on one host hold certificates of
// their own, and only a server's own trusted fingerprint makes another one "changed".
TEST_F(SecurityTest, AChangedCertificateIsReportedAsChangedForItsOwnPortOnly)
{
    const std::string trusted = fingerprintOfFile(testservers::caFile());
    const auto port = [](const char* key) { return static_cast<INTERNET_PORT>(std::stoi(*testservers::value(key))); };
    ASSERT_TRUE(AddTrustedCertificate(m_client.session(), "127.0.0.1", port("PYFTPDLIB_PORT"), trusted.c_str()));
    // Atomic because the handler may run on another thread than the one that checks them; the
    // vector has the mutex for the same reason.
    std::atomic<int> asked{0};
    std::atomic<bool> changed{false};
    std::vector<std::string> before;
    std::mutex mutex;
    SetCertificateHandler(m_client.session(),
                          [&](const CertificateInfo& info, std::function<void(CertificateDecision)> answer) {
                              ++asked;
                              changed = info.changed;
                              std::lock_guard lock(mutex);
                              before = info.trustedBefore;
                              // Answers from within the handler, unlike the test above, so both
                              // ways of giving a decision are covered.
                              answer(CertificateDecision::Refuse);
                          });
    // The pre-trusted one connects without a question.
    m_client.connect(address("ftpes://", "PYFTPDLIB_PORT"), nullptr, nullptr);
    EXPECT_EQ(asked, 0);
    // The other server on the host, with another certificate, is new to us, not changed.
    INTERNET_ASYNC_RESULT done{};
    // Only the first port has a trusted fingerprint so far, so the question must come with changed
    // unset.
    m_client.connect(address("ftpes://", "PYFTPDLIB_OTHERCERT_PORT"), nullptr, nullptr, &done);
    EXPECT_EQ(done.dwError, ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(changed);
    // Once a fingerprint is trusted for that port, a certificate unlike it has changed.
    ASSERT_TRUE(AddTrustedCertificate(m_client.session(), "127.0.0.1", port("PYFTPDLIB_OTHERCERT_PORT"), trusted.c_str()));
    // The fingerprint just stored for this port is that of the first server's certificate, so it
    // can't match the one presented here. The login is still refused, and the question now reports
    // a change.
    m_client.connect(address("ftpes://", "PYFTPDLIB_OTHERCERT_PORT"), nullptr, nullptr, &done);
    EXPECT_EQ(done.dwError, ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(changed);
    std::lock_guard lock(mutex);
    // The handler is told which fingerprint was trusted for this port before, so that a person can
    // compare the two.
    EXPECT_EQ(before, std::vector<std::string>{trusted});
}

TEST_F(SecurityTest, HostNameMismatchHasItsOwnCode)
{
    if (!testservers::value("VSFTPD6_PORT"))
        GTEST_SKIP() << "no IPv6 loopback on this host: the harness started no ::1 instance";
    // The certificate names 127.0.0.1 and localhost, not ::1.
    m_client.setCaFile(testservers::caFile());
    // The CA is set, so the issuer is accepted and the name is the only thing left to object to.
    // That is why the error differs from ERROR_INTERNET_INVALID_CA.
    INTERNET_ASYNC_RESULT done{};
    m_client.connect(address("ftpes://", "VSFTPD6_PORT", "[::1]"), nullptr, nullptr, &done);
    EXPECT_EQ(done.dwError, ERROR_INTERNET_SEC_CERT_CN_INVALID);
    // By name it verifies.
    HINTERNET h = m_client.connect(address("ftpes://", "VSFTPD_PORT", "localhost"), nullptr, nullptr);
    CONNECTION_SECURITY sec;
    ASSERT_TRUE(GetConnectionSecurity(h, &sec));
    EXPECT_EQ(sec.trust, CertificateTrust::Verified);
}

TEST_F(SecurityTest, Ipv6LiteralListsAndDownloads)
{
    if (!testservers::value("VSFTPD6_PORT"))
        GTEST_SKIP() << "no IPv6 loopback on this host: the harness started no ::1 instance";
    const auto& v = testservers::byName("vsftpd");
    HINTERNET h = m_client.connect(address("ftp://", "VSFTPD6_PORT", "[::1]"), nullptr, nullptr);
    EXPECT_EQ(m_client.find(h, "pub//*.*").size(), 3u);
    // This fixture has no local directory of its own, so the file goes straight into the temporary
    // one, with the process id in its name, and is removed by hand at the end.
    const auto out = fs::temp_directory_path() / ("tarnwick-v6-" + std::to_string(::getpid()) + ".bin");
    const auto done = m_client.get(h, "pub/blob.bin", out.string());
    ASSERT_EQ(done.result.dwError, 0u) << done.response;
    EXPECT_EQ(readFile(out), readFile(fs::path(v.anonRoot) / "pub/blob.bin"));
    fs::remove(out);
}

}  // namespace
}  // namespace wininettest
