// The SFTP session against OpenSSH's sshd: logins (key, password, passphrase), the host
// key cases, listing, transfers both ways and the path commands.
#include "tests/sftp/SftpServer.h"

#include "sftpclient/HostKeys.h"
#include "sftpclient/Session.h"

#include "ftpclient/Error.h"
#include "ftpclient/LocalFile.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ftpclient::Errc;
using sftptest::ClientFolder;
using sftptest::Login;
using sftptest::server;

// Runs one coroutine on a context of the test's own, bounded in time.
template <class Body>
std::error_code run(asio::io_context& io, Body body)
{
    // Starts as a timeout, so a body still unfinished when run_for gives up is reported as an
    // error and not as success.
    std::error_code out = Errc::timeout;
    bool done = false;
    // co_spawn only queues the coroutine here; it runs inside run_for below. The lambda refers to
    // out, done and body on this stack frame, which stays alive while run_for blocks.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            out = co_await body();
            done = true;
            // Without the stop, run_for would wait out its 60 s, because those pending reads count
            // as outstanding work.
            io.stop();   // the session's reads stay pending for the next call
        },
        asio::detached);
    // The stop of an earlier call leaves the context stopped, and a stopped context returns from
    // run_for at once without running anything. The restart therefore has to come before run_for.
    io.restart();
    io.run_for(std::chrono::seconds(60));
    // Records a failure without throwing, so the caller still gets Errc::timeout and goes on to
    // its own checks.
    if (!done)
        ADD_FAILURE() << "the request did not end within 60 s";
    return out;
}

// Stands in for the person at the trust question: gives one preset decision and keeps what was
// asked, so that a test can check both the number of questions and their content.
class Decider final : public ftpclient::TrustDelegate {
public:
    explicit Decider(ftpclient::TrustDecision d) : m_decision(d) {}
    void decide(const ftpclient::CertificateInfo& info, std::function<void(ftpclient::TrustDecision)> answer) override
    {
        asked = info;
        ++questions;
        // Answers before decide() returns, so the login never waits on outside input.
        answer(m_decision);
    }
    // Holds the latest question only; questions tells whether there was more than one.
    ftpclient::CertificateInfo asked;
    int questions = 0;

private:
    ftpclient::TrustDecision m_decision;
};

// Addresses the test server by its literal address. The keyboard-interactive case passes a
// different port through Login_.
ftpclient::ServerAddress address(std::uint16_t port = server().port)
{
    ftpclient::ServerAddress a;
    a.sftp = true;
    a.host = server().host;
    a.port = port;
    // Marks the port as the caller's choice. The alias test leaves this unset, so that the Port
    // line of ssh_config decides there.
    a.portGiven = true;
    a.ipLiteral = true;
    return a;
}

// One login with its own context. Members are destroyed in reverse order, so the session goes
// before the io_context whose executor it was given; keep io declared first.
struct Login_ {
    asio::io_context io;
    std::unique_ptr<sftpclient::Session> session;
    std::uint16_t port = server().port;
    // Returns the login's error code, empty on success. It creates the session even if the login
    // then fails, so failed() may be called after connect() but not before, when session is still
    // null.
    std::error_code connect(const ClientFolder& client, std::optional<std::string> password = std::nullopt,
                            sftpclient::UnknownHostKeys unknown = sftpclient::UnknownHostKeys::Refuse,
                            ftpclient::TrustDelegate* trust = nullptr)
    {
        sftpclient::SshOptions ssh;
        ssh.config_file = client.config();
        ssh.unknown_host_keys = unknown;
        ftpclient::Options o;
        o.login_timeout = std::chrono::seconds(30);
        session = std::make_unique<sftpclient::Session>(io.get_executor(), o, ssh, trust);
        // The variable's presence is enough, whatever its value: the session's lines then go to
        // stderr, ">" for sent and "<" for received.
        if (std::getenv("SFTP_TEST_TRACE"))
            session->setTrace([](bool sent, const std::string& line) {
                std::fprintf(stderr, "%s %s\n", sent ? ">" : "<", line.c_str());
            });
        // The password field also carries the passphrase of an encrypted key. Left at nullopt, no
        // secret is handed over at all, which differs from handing over an empty one.
        ftpclient::Credentials c;
        c.user = server().user;
        c.password = std::move(password);
        return run(io, [&]() { return session->connect(address(port), c); });
    }
    std::string failed() const { return session->failedReply().text(); }
};

std::string fingerprint(const std::string& key)
{
    // Drops the key type before the first blank: "ssh-ed25519 AAAA..." becomes "AAAA...". Without
    // a blank, find gives npos, npos + 1 wraps to 0 and the whole text is used.
    return sftpclient::fingerprintOfBlob(key.substr(key.find(' ') + 1));
}

TEST(SftpLogin, KeyAgentPasswordPassphraseAndKeyboardInteractiveLoginsSucceed)
{
    struct Case {
        const char* name;
        Login login;
        std::optional<std::string> secret;
        std::uint16_t port;
        std::string knownHosts;
    };
    // The last row writes its known_hosts line by hand, because that server listens on kbdPort and
    // known_hosts names a server together with its port. The host key is the same one.
    const Case cases[] = {
        {"key", Login::KeyOnly, std::nullopt, server().port, sftptest::knownHostsLine()},
        {"key, hashed known_hosts", Login::KeyOnly, std::nullopt, server().port, sftptest::hashedKnownHostsLine()},
        {"agent", Login::Agent, std::nullopt, server().port, sftptest::knownHostsLine()},
        {"password", Login::PasswordOnly, server().password, server().port, sftptest::knownHostsLine()},
        {"passphrase", Login::PassphraseKey, server().passphrase, server().port, sftptest::knownHostsLine()},
        {"keyboard-interactive", Login::KeyboardInteractive, server().password, server().kbdPort,
         "[" + server().host + "]:" + std::to_string(server().kbdPort) + " " + server().hostKey + "\n"},
    };
    // Each row gets a fresh folder, context and session, so a key or secret accepted in one row
    // cannot help the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFolder client(c.login, c.knownHosts);
        Login_ l;
        l.port = c.port;
        // An error_code converts to true when it holds an error, so EXPECT_FALSE means success
        // here and in the tests below.
        EXPECT_FALSE(l.connect(client, c.secret)) << l.failed();
        EXPECT_TRUE(l.session->connected());
        // The server runs on this machine, so the home folder it reports can be compared with the
        // local path.
        EXPECT_EQ(l.session->homeDirectory(), server().home);
    }
}

TEST(SftpLogin, AHostAliasOfSshConfigGivesHostNamePortAndUser)
{
    ClientFolder client(Login::KeyOnly, sftptest::knownHostsLine());
    // The known_hosts line above names the real address and not the alias: ssh looks the key up
    // under the name that HostName gives.
    client.addToConfig("Host tarnwick-alias\n  HostName " + server().host + "\n  Port " +
                       std::to_string(server().port) + "\n  User " + server().user + "\n");
    asio::io_context io;
    sftpclient::SshOptions ssh;
    ssh.config_file = client.config();
    sftpclient::Session session(io.get_executor(), ftpclient::Options{}, ssh);
    // Built by hand, since address() would mark the port as given and so override the Port line
    // being tested.
    ftpclient::ServerAddress alias;
    alias.sftp = true;
    alias.host = "tarnwick-alias";
    alias.port = 22;   // the default, not given: the alias's Port counts
    // The credentials are empty, so the user name has to come from ssh's configuration.
    EXPECT_FALSE(run(io, [&]() { return session.connect(alias, {}); })) << session.failedReply().text();
    EXPECT_EQ(session.homeDirectory(), server().home);
}

TEST(SftpLogin, WrongPasswordAndMissingPassphraseAreRefusedWithSshsReason)
{
    // The same wrong text serves as a password in the first round and as a key's passphrase in the
    // second; both have to end in the same kind of refusal.
    for (Login login : {Login::PasswordOnly, Login::PassphraseKey}) {
        ClientFolder client(login, sftptest::knownHostsLine());
        Login_ l;
        EXPECT_EQ(l.connect(client, std::string("wrong")), Errc::server_reply);
        // Failures over SFTP are reported with FTP reply codes; 530 is FTP's "not logged in".
        EXPECT_EQ(l.session->failedReply().code, 530);
        EXPECT_NE(l.failed().find("Permission denied"), std::string::npos) << l.failed();
        EXPECT_FALSE(l.session->connected());
    }
}

TEST(SftpHostKey, UnknownKeyRefusedByDefaultNamesItsFingerprint)
{
    // An empty known_hosts makes the server unknown, and connect() defaults to
    // UnknownHostKeys::Refuse.
    ClientFolder client(Login::KeyOnly, "");
    Login_ l;
    EXPECT_EQ(l.connect(client), Errc::server_reply);
    EXPECT_NE(l.failed().find(fingerprint(server().hostKey)), std::string::npos) << l.failed();
    EXPECT_NE(l.failed().find("ED25519"), std::string::npos) << l.failed();
    // A refusal must leave the file untouched, or the next login would accept the key in silence.
    EXPECT_EQ(client.knownHosts(), "");
}

TEST(SftpHostKey, UnknownKeyAskedOnceAlwaysOrRefused)
{
    struct Case {
        ftpclient::TrustDecision decision;
        bool connects;
        bool recorded;
    };
    // TrustOnce and TrustAlways both connect and differ only in the file: after TrustOnce the key
    // is still absent from known_hosts.
    const Case cases[] = {
        {ftpclient::TrustDecision::TrustOnce, true, false},
        {ftpclient::TrustDecision::TrustAlways, true, true},
        {ftpclient::TrustDecision::Refuse, false, false},
    };
    for (const auto& c : cases) {
        ClientFolder client(Login::KeyOnly, "");
        Decider decider(c.decision);
        Login_ l;
        const auto ec = l.connect(client, std::nullopt, sftpclient::UnknownHostKeys::Ask, &decider);
        EXPECT_EQ(!ec, c.connects) << l.failed();
        EXPECT_EQ(decider.questions, 1);
        EXPECT_EQ(decider.asked.sha256, fingerprint(server().hostKey));
        EXPECT_EQ(decider.asked.subject, "ED25519 host key");
        const std::string recorded = client.knownHosts();
        EXPECT_EQ(recorded.find(server().hostKey) != std::string::npos, c.recorded) << recorded;
        if (c.recorded) {
            // The next login knows the key: no question.
            Decider again(ftpclient::TrustDecision::Refuse);
            Login_ next;
            // The second delegate would answer Refuse, so a needless question would fail the login
            // as well as raise the count.
            EXPECT_FALSE(next.connect(client, std::nullopt, sftpclient::UnknownHostKeys::Ask, &again)) << next.failed();
            EXPECT_EQ(again.questions, 0);
        }
    }
}

TEST(SftpHostKey, AcceptNewRecordsTheKey)
{
    ClientFolder client(Login::KeyOnly, "");
    Login_ l;
    // No delegate is passed: under AcceptNew an unknown key is recorded without anyone being
    // asked.
    EXPECT_FALSE(l.connect(client, std::nullopt, sftpclient::UnknownHostKeys::AcceptNew)) << l.failed();
    EXPECT_NE(client.knownHosts().find(server().hostKey), std::string::npos);
}

TEST(SftpHostKey, ChangedKeyIsRefusedNamingBothFingerprints)
{
    // known_hosts lists the server with the other key. The password given below is the right one,
    // so the refusal can only come from the host key.
    ClientFolder client(Login::PasswordOnly, sftptest::knownHostsLine(false));
    Decider decider(ftpclient::TrustDecision::TrustAlways);
    Login_ l;
    // Uses the most lenient settings, AcceptNew and a delegate that would trust for good. Neither
    // may override a changed key, so the delegate must not even be asked.
    EXPECT_EQ(l.connect(client, server().password, sftpclient::UnknownHostKeys::AcceptNew, &decider),
              Errc::server_reply);
    EXPECT_EQ(decider.questions, 0);
    EXPECT_NE(l.failed().find("has changed"), std::string::npos) << l.failed();
    EXPECT_NE(l.failed().find(fingerprint(server().hostKey)), std::string::npos) << l.failed();
    EXPECT_NE(l.failed().find(fingerprint(server().otherHostKey)), std::string::npos) << l.failed();
}

// Gives each test its own login, an empty folder on the server (scratch) and one on this side
// (local). googletest builds a new fixture object per test, so no session is shared.
class SftpSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(l.connect(client)) << l.failed();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Relative to the login's home folder. The local side reaches the same place as
        // server().home + "/" + scratch.
        scratch = std::string("upload/") + info->name();
        // Clears what an earlier run left, since TearDown removes only the local folder and making
        // a directory that already exists would fail.
        std::filesystem::remove_all(server().home + "/" + scratch);
        ASSERT_FALSE(call([&]() { return l.session->makeDirectory(scratch); })) << l.failed();
        // The process id keeps two runs at the same time out of each other's folder.
        local = std::filesystem::temp_directory_path() / ("tarnwick-sftp-local-" + std::string(info->name()) + "-" +
                                                          std::to_string(::getpid()));
        std::filesystem::create_directories(local);
    }
    void TearDown() override { std::filesystem::remove_all(local); }
    template <class Body>
    std::error_code call(Body body)
    {
        // Has to use the context the session was created on; on another one the session's own work
        // would never run.
        return run(l.io, body);
    }
    // Declared before l, so the session ends before the folder with its ssh_config is removed.
    ClientFolder client{Login::KeyOnly, sftptest::knownHostsLine()};
    Login_ l;
    std::string scratch;
    std::filesystem::path local;
};

TEST_F(SftpSession, ListsSizesAndLinksAsWhatTheyPointTo)
{
    std::vector<ftpclient::FileEntry> entries;
    // "*.*" has to match names without a dot too: sub and "dir with space" are expected below.
    ASSERT_FALSE(call([&]() { return l.session->list("pub", "*.*", entries); })) << l.failed();
    // A missing name fails the test and yields an empty entry, so the checks that follow never
    // dereference end().
    auto find = [&](const std::string& n) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == n; });
        EXPECT_NE(it, entries.end()) << n;
        return it == entries.end() ? ftpclient::FileEntry{} : *it;
    };
    // "hello sftp\n" is 5 + 1 + 4 + 1 = 11 bytes. The link to it has to show the same size, not
    // the length of its target's name.
    EXPECT_EQ(find("hello.txt").size, 11u);
    EXPECT_TRUE(find("hello.txt").sizeExact);
    EXPECT_TRUE(find("hello.txt").mtime.has_value());
    EXPECT_FALSE(find("hello.txt").directory);
    EXPECT_TRUE(find("sub").directory);
    EXPECT_TRUE(find("link-to-sub").directory);
    EXPECT_FALSE(find("link-to-hello").directory);
    EXPECT_EQ(find("link-to-hello").size, 11u);
    EXPECT_TRUE(find("dir with space").directory);
    // The literal is split because "e" is a hex digit: written in one piece, the escape would read
    // on as \x9fe.
    EXPECT_EQ(find("gr\xc3\xbc\xc3\x9f" "e.txt").size, 5u);
    // The four plain names, the folder with spaces and the two links make seven, so "." and ".."
    // must not be listed.
    EXPECT_EQ(entries.size(), 7u);

    std::vector<ftpclient::FileEntry> inner;
    ASSERT_FALSE(call([&]() { return l.session->list("pub/link-to-sub/", "*.*", inner); }));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].name, "inner.txt");

    EXPECT_EQ(call([&]() { return l.session->list("no-such-dir", "*.*", inner); }), Errc::server_reply);
    EXPECT_EQ(l.session->failedReply().code, 550);
    EXPECT_NE(l.failed().find("No such file"), std::string::npos) << l.failed();
}

// A pipe, and a link to one, are special entries without a size; a file beside them is not.
TEST_F(SftpSession, PipesAndLinksToThemListAsSpecial)
{
    const std::string dir = server().home + "/" + scratch;
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    // The relative target is resolved from the link's own folder, so it points at the pipe beside
    // it.
    std::filesystem::create_symlink("fifo", dir + "/link-to-fifo");
    // The temporary stream closes at the end of this statement, so the five bytes are on disk
    // before the listing.
    std::ofstream(dir + "/plain.txt", std::ios::binary) << "plain";
    std::vector<ftpclient::FileEntry> entries;
    ASSERT_FALSE(call([&]() { return l.session->list(scratch, "*.*", entries); })) << l.failed();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.special, e.name != "plain.txt") << e.name;
        EXPECT_EQ(e.size, e.special ? 0u : 5u) << e.name;
        EXPECT_FALSE(e.directory) << e.name;
    }
}

TEST_F(SftpSession, DownloadsWholeAndFromAnOffsetThroughTheTemporaryFile)
{
    const std::string target = (local / "one.bin").string();
    {
        // The block ends the DownloadFile's life before the target is read back.
        ftpclient::DownloadFile file;
        ASSERT_FALSE(file.open(target, false));
        ASSERT_FALSE(call([&]() { return l.session->retrieve("pub/one-mib.bin", file); })) << l.failed();
        ASSERT_FALSE(file.commit());
    }
    EXPECT_EQ(sftptest::readFile(target), sftptest::readFile(server().home + "/pub/one-mib.bin"));

    // Collects the bytes in memory; it appends because a transfer may deliver them in several
    // pieces.
    struct Tail final : ftpclient::DataSink {
        std::string bytes;
        std::error_code write(const char* d, std::size_t n) override
        {
            bytes.append(d, n);
            return {};
        }
    } tail;
    // Offset 6 skips "hello " and leaves the five bytes "sftp\n".
    ASSERT_FALSE(call([&]() { return l.session->retrieve("pub/hello.txt", tail, 6); }));
    EXPECT_EQ(tail.bytes, "sftp\n");
}

TEST_F(SftpSession, UploadsAndTheCommandsOnPaths)
{
    const std::string source = (local / "up.bin").string();
    // 307207 bytes, not a whole number of KiB, so the transfer ends in a short piece.
    std::string bytes(300 * 1024 + 7, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, line breaks and
    // zero bytes included, so a text conversion on the way would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::ofstream(source, std::ios::binary) << bytes;
    ftpclient::UploadFile up;
    ASSERT_FALSE(up.open(source));
    ASSERT_FALSE(call([&]() { return l.session->store(scratch + "/up.bin", up); })) << l.failed();
    EXPECT_EQ(sftptest::readFile(server().home + "/" + scratch + "/up.bin"), bytes);

    std::uint64_t size = 0;
    ASSERT_FALSE(call([&]() { return l.session->size(scratch + "/up.bin", size); }));
    EXPECT_EQ(size, bytes.size());

    // The commands build on each other: moved.bin comes from this rename and is deleted below, and
    // the folder d is removed while still empty.
    ASSERT_FALSE(call([&]() { return l.session->rename(scratch + "/up.bin", scratch + "/moved.bin"); }));
    EXPECT_TRUE(std::filesystem::exists(server().home + "/" + scratch + "/moved.bin"));
    ASSERT_FALSE(call([&]() { return l.session->makeDirectory(scratch + "/d"); }));
    EXPECT_TRUE(std::filesystem::is_directory(server().home + "/" + scratch + "/d"));
    ASSERT_FALSE(call([&]() { return l.session->removeDirectory(scratch + "/d"); }));
    ASSERT_FALSE(call([&]() { return l.session->deleteFile(scratch + "/moved.bin"); }));
    EXPECT_FALSE(std::filesystem::exists(server().home + "/" + scratch + "/moved.bin"));

    // Refusals carry the server's reason.
    EXPECT_EQ(call([&]() { return l.session->deleteFile(scratch + "/moved.bin"); }), Errc::server_reply);
    EXPECT_NE(l.failed().find("No such file"), std::string::npos) << l.failed();
    // pub is not empty, so the server has to refuse and its tree stays whole for the other tests.
    EXPECT_EQ(call([&]() { return l.session->removeDirectory("pub"); }), Errc::server_reply);
    ftpclient::UploadFile again;
    ASSERT_FALSE(again.open(source));
    // inner.txt is a file, so nothing can be created beneath it.
    EXPECT_EQ(call([&]() { return l.session->store("pub/sub/inner.txt/x", again); }), Errc::server_reply);
    // A refused command must not end the login.
    EXPECT_TRUE(l.session->connected());
}

}  // namespace

