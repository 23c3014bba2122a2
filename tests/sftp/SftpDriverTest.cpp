// The command-line driver on sftp:// against each SFTP server (OpenSSH's sshd, ProFTPD's
// mod_sftp): every command of the driver, the password from the environment, and the
// host-key refusals it exits with (there is nobody to ask).
#include "tests/sftp/SftpServer.h"
#include "tests/tools/DriverRun.h"

#include "ftpclient/PartialFile.h"
#include "sftpclient/HostKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using sftptest::ClientFolder;
using sftptest::Login;

// Runs the command-line driver against a real SFTP server and judges it by exit status, output and
// the files on both sides. The SftpDriver fixture looks up the server named by the test parameter,
// prepares an empty scratch directory in its home, and sends each command through sftp(), which
// adds the configuration of a ClientFolder. The server's home is also a local path, so tests
// prepare and read remote files there directly, without relying on the driver. putOnServer and
// leavePart create the interrupted states that the resume test starts from. Paths given to url
// have no leading slash.
std::string url(const sftptest::Server& s, const std::string& path)
{
    return "sftp://" + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + path;
}

// Bytes that differ at every offset a read could start at.
std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    // i * 131 alone would repeat every 256 bytes, and data read from an offset wrong by 256 would
    // look right. The i / 4093 term shifts the values by one every 4093 bytes and breaks that
    // repetition.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return s;
}

// A file on the server as root writes it: writable by the login, with a known time.
void putOnServer(const fs::path& p, const std::string& data, std::int64_t mtime)
{
    fs::create_directories(p.parent_path());
    // Writing into the directory is opened to everyone, so that the login, which may be another
    // user than the test, can create and replace files in it.
    fs::permissions(p.parent_path(), fs::perms::all);
    std::ofstream(p, std::ios::binary) << data;
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    // Both the access and the modification time, in whole seconds. They are set last because
    // writing the data would stamp the file with the current time.
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// What a download killed after done bytes leaves: the part and the record of its file.
void leavePart(const fs::path& target, const std::string& bytes, const ftpclient::RemoteStamp& of)
{
    fs::create_directories(target.parent_path());
    ftpclient::PartialDownload part;
    ASSERT_FALSE(part.open(target.string()));
    // Records the size and time of the remote file with the part, starting at offset 0; a later
    // resume is judged by this stamp.
    ASSERT_FALSE(part.begin(0, of));
    // The download is never completed: the object just goes out of scope, and the resume test
    // counts on the written bytes still being on disk.
    ASSERT_FALSE(part.write(bytes.data(), bytes.size()));
}

std::string fingerprint(const std::string& key)
{
    // The key is text of the form "type blob", and only what follows the first space is hashed.
    // Without a space, npos + 1 wraps to 0 and the whole text is used.
    return sftpclient::fingerprintOfBlob(key.substr(key.find(' ') + 1));
}

// The parameter names the server: servers() is read when a test runs, not when the
// tests are listed (the description exists only while the fixture runs).
class SftpDriver : public testing::TestWithParam<std::string>, protected drivertest::DriverTest {
protected:
    void SetUp() override
    {
        for (const auto& s : sftptest::servers())
            if (s.name == GetParam())
                srv = &s;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null srv.
        ASSERT_NE(srv, nullptr) << GetParam();
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterized test is named like "EveryCommandWorks/sshd". The part from the slash on
        // is cut off, since it would otherwise add another directory level to scratch.
        name = name.substr(0, name.find('/'));
        scratch = "upload/driver-" + name;
        // Clears what an earlier run left behind; otherwise an old upload could make a failed one
        // look successful.
        fs::remove_all(srv->home + "/" + scratch);
        fs::create_directories(srv->home + "/" + scratch);
        fs::permissions(srv->home + "/" + scratch, fs::perms::all);
    }
    // The leading :: is needed because this member hides the free function of the same name.
    std::string url(const std::string& path) const { return ::url(*srv, path); }
    std::string home() const { return srv->home; }
    std::string knownHostsLine(bool realKey = true) const { return sftptest::knownHostsLine(realKey, *srv); }
    drivertest::Outcome sftp(const ClientFolder& client, std::vector<std::string> args,
                             const std::vector<std::string>& env = {}, const std::string* input = nullptr)
    {
        // The option goes in front of the command, so each run uses the keys and known hosts of
        // the given client folder.
        args.insert(args.begin(), {"--ssh-config", client.config()});
        return run(args, env, input);
    }
    const sftptest::Server* srv = nullptr;
    std::string scratch;
};

TEST_P(SftpDriver, EveryCommandWorks)
{
    ClientFolder client(Login::KeyOnly, knownHostsLine());
    const fs::path work = m_dir / "work";

    auto ls = sftp(client, {"ls", url("pub/")});
    ASSERT_EQ(ls.status, 0) << ls.err;
    // hello.txt holds "hello sftp" and a newline, which makes the 11 bytes expected in the size
    // column.
    EXPECT_NE(ls.out.find("-\t11\t"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("\thello.txt\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("d\t"), std::string::npos);
    EXPECT_NE(ls.out.find("\tlink-to-sub\n"), std::string::npos);

    auto get = sftp(client, {"get", url("pub/one-mib.bin"), (work / "one.bin").string()});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(drivertest::readFile(work / "one.bin"), drivertest::readFile(home() + "/pub/one-mib.bin"));

    auto put = sftp(client, {"put", (work / "one.bin").string(), url(scratch + "/one.bin")});
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(drivertest::readFile(home() + "/" + scratch + "/one.bin"),
              drivertest::readFile(work / "one.bin"));

    auto tree = sftp(client, {"get", "-r", "-P", "4", url("pub/"), (work / "tree").string()});
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(drivertest::readFile(work / "tree" / "sub" / "inner.txt"), "inner\n");
    EXPECT_EQ(drivertest::readFile(work / "tree" / "dir with space" / "file name.txt"), "spaced\n");
    // The linked directory has to arrive with its contents, so that inner.txt can be read under
    // the link's name as well.
    EXPECT_EQ(drivertest::readFile(work / "tree" / "link-to-sub" / "inner.txt"), "inner\n");

    // Sends back the tree that was just downloaded, so this step depends on the one before it.
    auto up = sftp(client, {"put", "-r", "-P", "4", (work / "tree").string(), url(scratch + "/tree/")});
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(drivertest::readFile(home() + "/" + scratch + "/tree/sub/inner.txt"), "inner\n");
    EXPECT_EQ(drivertest::readFile(home() + "/" + scratch + "/tree/one-mib.bin"),
              drivertest::readFile(work / "one.bin"));

    // The put line uploads the file that the get line fetches, so the script works only if its
    // lines run in order, each finishing before the next.
    const std::string script = "ls " + url("pub/sub/") + "\nget " + url("pub/hello.txt") + " " +
                               (work / "hello.txt").string() + "\nput " + (work / "hello.txt").string() + " " +
                               url(scratch + "/hello.txt") + "\n";
    auto script_run = sftp(client, {"run", "-"}, {}, &script);
    ASSERT_EQ(script_run.status, 0) << script_run.err;
    EXPECT_NE(script_run.out.find("\tinner.txt\n"), std::string::npos);
    EXPECT_EQ(drivertest::readFile(home() + "/" + scratch + "/hello.txt"), "hello sftp\n");
}

TEST_P(SftpDriver, PasswordFromTheEnvironmentAndFailuresExitOneKeepingTheOldFile)
{
    ClientFolder client(Login::PasswordOnly, knownHostsLine());
    const fs::path target = m_dir / "work" / "kept.txt";
    std::ofstream(target) << "old";

    auto ok = sftp(client, {"get", url("pub/hello.txt"), target.string()}, {"TARNWICK_FTP_PASSWORD=" + srv->password});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(drivertest::readFile(target), "hello sftp\n");

    // The successful run replaced the file, so the old content is put back before the two failures
    // that must preserve it.
    std::ofstream(target) << "old";
    auto wrong = sftp(client, {"get", url("pub/hello.txt"), target.string()}, {"TARNWICK_FTP_PASSWORD=wrong"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("Permission denied"), std::string::npos) << wrong.err;
    // The right password gets this run past the login, so it fails at the file itself, a later
    // point than the run before.
    auto missing = sftp(client, {"get", url("pub/missing.txt"), target.string()},
                        {"TARNWICK_FTP_PASSWORD=" + srv->password});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
    EXPECT_EQ(drivertest::readFile(target), "old");
    EXPECT_EQ(workEntries(), 1u);   // no temporary file left beside it
}

TEST_P(SftpDriver, HostKeysUnknownRefusedOrAcceptedNewChangedAlwaysRefused)
{
    {
        ClientFolder client(Login::KeyOnly, "");
        auto refused = sftp(client, {"ls", url("pub/")});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(fingerprint(srv->hostKey)), std::string::npos) << refused.err;
        // A refusal must not record the key, or the next run would accept the server without being
        // asked to.
        EXPECT_EQ(client.knownHosts(), "");

        auto accepted = sftp(client, {"--accept-new-host-key", "ls", url("pub/")});
        EXPECT_EQ(accepted.status, 0) << accepted.err;
        EXPECT_NE(client.knownHosts().find(srv->hostKey), std::string::npos);
        // Without the option this succeeds only because the run before stored the key.
        EXPECT_EQ(sftp(client, {"ls", url("pub/")}).status, 0);
    }
    ClientFolder changed(Login::KeyOnly, knownHostsLine(false));
    // The option covers hosts that are not known yet. Here another key is on record for the
    // server, so the run has to fail in spite of it.
    auto r = sftp(changed, {"--accept-new-host-key", "ls", url("pub/")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fingerprint(srv->hostKey)), std::string::npos) << r.err;
    // The message has to show both fingerprints, the one the server presents and the one on
    // record, so a user can compare them.
    EXPECT_NE(r.err.find(fingerprint(srv->otherHostKey)), std::string::npos) << r.err;
    // The recorded line must survive unchanged; replacing it would let the next run connect.
    EXPECT_EQ(changed.knownHosts(), knownHostsLine(false));
}

TEST_P(SftpDriver, ResumeContinuesAtTheOffsetOnlyOntoThePartOfTheSameFile)
{
    ClientFolder client(Login::KeyOnly, knownHostsLine());
    // 4 MiB in total, of which 1536 KiB are done, so the resumed transfers must start at byte
    // 1572864.
    constexpr std::size_t kSize = 4u << 20, kDone = 1536u << 10;
    constexpr std::int64_t kTime = 1700000000;
    const std::string data = pattern(kSize);
    const std::string from = "from " + std::to_string(kDone);
    putOnServer(home() + "/" + scratch + "/down/big.bin", data, kTime);

    // The part of this file: only the rest is read, and the whole file is the server's.
    const fs::path down = m_dir / "down";
    // The stamp has the same size and time as the file on the server, which is what allows the
    // part to be continued.
    leavePart(down / "big.bin", data.substr(0, kDone), {kSize, kTime});
    auto r = sftp(client, {"-v", "get", "-r", "--resume", url(scratch + "/down/"), down.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // With -v the driver logs its requests to the error output, which shows that the transfer
    // started at the offset; the finished file alone could not tell that from a full download.
    EXPECT_NE(r.err.find("> READ " + from), std::string::npos) << r.err;
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(drivertest::readFile(down / "big.bin") == data);
    EXPECT_EQ(drivertest::treeOf(down).size(), 1u) << "the part is gone";

    // A part of an older version of the file (another time, other bytes) starts over.
    fs::remove_all(down);
    // The size still matches and only the time is 60 seconds older, so the time alone has to rule
    // the part out. Its 'x' bytes would show up in the result if they were kept.
    leavePart(down / "big.bin", std::string(kDone, 'x'), {kSize, kTime - 60});
    r = sftp(client, {"-v", "get", "-r", "--resume", url(scratch + "/down/"), down.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // A read from the beginning is logged without "from", so the text must be absent for any
    // offset.
    EXPECT_EQ(r.err.find("> READ from"), std::string::npos) << r.err;
    EXPECT_TRUE(drivertest::readFile(down / "big.bin") == data);
    EXPECT_EQ(drivertest::treeOf(down).size(), 1u);

    // An upload killed after kDone bytes left the server's shorter copy: the rest is written.
    const fs::path up = m_dir / "up";
    fs::create_directories(up);
    std::ofstream(up / "big.bin", std::ios::binary) << data;
    // An upload has no separate part record here: the length of the shorter file on the server
    // gives the offset to continue at.
    putOnServer(home() + "/" + scratch + "/up/big.bin", data.substr(0, kDone), kTime);
    r = sftp(client, {"-v", "put", "-r", "--resume", up.string(), url(scratch + "/up/")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("> WRITE " + from), std::string::npos) << r.err;
    // The first 1.5 MiB were already there and the rest was appended, so equality shows that the
    // two pieces meet without a gap or an overlap.
    EXPECT_TRUE(drivertest::readFile(home() + "/" + scratch + "/up/big.bin") == data);
}

// Each value has to equal a name in servers(), or SetUp fails. The lambda uses it as the test name
// suffix, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, SftpDriver, testing::Values("sshd", "mod_sftp"),
                         [](const auto& info) { return info.param; });

}  // namespace
