// The command-line driver as a script uses it, against real servers: its output format,
// transfers, the password from the environment, FTPS with a CA file, and failures that
// exit 1 with the reason on stderr and leave no file behind.
#include "tests/servers/TestServers.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using drivertest::readFile;

// Runs the command-line driver against real FTP servers looked up by name and checks the exit
// status, the output format and the transferred bytes. The servers' folders are readable on the
// local disk through anonRoot and userHome, so a download is compared with the server's own file
// and an upload is looked up where the server stored it. Uploads go to names holding the process
// id and are removed afterwards, because the servers outlive a single test. Downloads land below
// m_dir, the driver base class's folder. The password travels in the environment of the run and
// not in the URL, except where a wrong one is the point.
class TarnwickFtp : public testing::Test, protected drivertest::DriverTest {
protected:
    std::string url(const testservers::Server& s, const std::string& path, const std::string& userInfo = {},
                    const char* scheme = "ftp") const
    {
        return std::string(scheme) + "://" + userInfo + s.host + ":" + std::to_string(s.port) + "/" + path;
    }
};

TEST_F(TarnwickFtp, ListsOneTabSeparatedLinePerEntry)
{
    // pyftpdlib answers MLSD (exact times), vsftpd LIST only (a date for old files).
    const auto mlsd = run({"ls", url(testservers::byName("pyftpdlib"), "")});
    ASSERT_EQ(mlsd.status, 0) << mlsd.err;
    // The full line is checked once, type, size, time and name; the checks after it look at single
    // fields.
    EXPECT_NE(mlsd.out.find("-\t48\t2023-06-15T12:34:56Z\treadme.txt\n"), std::string::npos) << mlsd.out;
    EXPECT_NE(mlsd.out.find("\t2019-01-02T03:04:05Z\tfile with space.txt\n"), std::string::npos);
    EXPECT_NE(mlsd.out.find("d\t"), std::string::npos);
    EXPECT_NE(mlsd.out.find("\tpub\n"), std::string::npos);
    EXPECT_NE(mlsd.out.find("\tcaf\xC3\xA9-\xC3\xBC.txt\n"), std::string::npos);

    const auto list = run({"ls", url(testservers::byName("vsftpd"), "pub/")});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("-\t3145728\t2023-06-15T00:00:00Z\tblob.bin\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\tdocs\n"), std::string::npos);

    // The URL has no "/" at its end, and the folder's contents are listed all the same. Each entry
    // ends in one newline, so counting newlines counts entries.
    const auto many = run({"ls", url(testservers::byName("vsftpd"), "many")});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 10000);
}

TEST_F(TarnwickFtp, GetsAndPutsFiles)
{
    const auto& s = testservers::byName("proftpd");
    const fs::path local = m_dir / "work" / "blob.bin";
    auto r = run({"get", url(s, "pub/blob.bin"), local.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared with the file in the server's own folder, so the test needs no copy of the expected
    // bytes.
    EXPECT_EQ(readFile(local), readFile(fs::path(s.anonRoot) / "pub/blob.bin"));
    // The %20 in the URL has to reach the server as a space, or it would not find the file.
    r = run({"get", url(s, "file%20with%20space.txt"), (m_dir / "work" / "s.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(m_dir / "work" / "s.txt"), "a name with spaces\n");

    // The password from the environment; a URL ending in "/" takes the local name.
    const std::string user = testservers::ftpUser();
    const std::string remoteName = "cli-" + std::to_string(::getpid()) + ".bin";
    // The upload URL names a folder, so the remote name comes from the local file; it is renamed
    // first to a name that two test processes running at once do not share.
    fs::rename(local, m_dir / "work" / remoteName);
    r = run({"put", (m_dir / "work" / remoteName).string(), url(s, "", user + "@")},
            {"TARNWICK_FTP_PASSWORD=" + testservers::ftpPassword()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(fs::path(s.userHome) / remoteName), readFile(m_dir / "work" / remoteName));
    fs::remove(fs::path(s.userHome) / remoteName);
    // The run must not print the password it was given, not even in its messages on stderr.
    EXPECT_EQ(r.err.find(testservers::ftpPassword()), std::string::npos);
}

TEST_F(TarnwickFtp, FailuresExitOneWithTheReasonAndLeaveNoFile)
{
    const auto& s = testservers::byName("vsftpd");
    const fs::path keep = m_dir / "work" / "keep.txt";
    std::ofstream(keep) << "mine";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string stderrHas;
    };
    const std::string user = testservers::ftpUser();
    const std::string tooLong = (m_dir / "work" / std::string(300, 'n')).string();
    const Case cases[] = {
        {{"get", url(s, "no-such-file"), keep.string()}, {}, "550"},
        {{"get", url(s, "no-such-file"), (m_dir / "work" / "new.bin").string()}, {}, "550"},
        {{"ls", url(s, "", user + "@")}, {"TARNWICK_FTP_PASSWORD=wrong"}, "530"},
        {{"ls", url(s, "", user + ":wrong@")}, {}, "530"},
        {{"get", url(s, "readme.txt"), (m_dir / "no" / "such" / "dir").string()}, {}, "folder"},
        {{"put", (m_dir / "missing.bin").string(), url(s, "")}, {}, "missing.bin\": it does not exist"},
        // The local side in words, naming the path.
        {{"get", url(s, "readme.txt"), (m_dir / "work").string()}, {}, "work\": it is a folder."},
        {{"get", url(s, "readme.txt"), tooLong}, {}, "\"" + tooLong + "\": the name is longer than the local file system takes."},
        {{"ls", "http://host/"}, {}, "bad URL"},
        {{"ls", url(s, "", {}, "ftpes")}, {}, "not trusted"},
        {{"--ca-file", (m_dir / "none.pem").string(), "ls", url(s, "")}, {}, "CA file"},
        {{"ls", url(s, "a%0D%0AQUIT")}, {}, "line break"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args, c.env);
        EXPECT_EQ(r.status, 1) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(keep), "mine");
        EXPECT_EQ(workEntries(), 1u);
    }
    EXPECT_EQ(run({"frobnicate"}).status, 2);
}

TEST_F(TarnwickFtp, VerifiesCertificatesWithTheCaFile)
{
    const auto& s = testservers::byName("vsftpd");
    const auto port = testservers::value("VSFTPD_TLSREQ_PORT");
    // The port is an optional value that has to be there before it is dereferenced in the URL
    // below.
    ASSERT_TRUE(port);
    const std::string u = "ftpes://127.0.0.1:" + *port + "/pub/docs/guide.txt";
    const fs::path local = m_dir / "work" / "guide.txt";
    // The same kind of server is refused as "not trusted" in the failure test above; naming the CA
    // file is what lets this run through.
    auto r = run({"--ca-file", testservers::caFile(), "get", u, local.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(local), readFile(fs::path(s.anonRoot) / "pub/docs/guide.txt"));
}

}  // namespace

using drivertest::treeOf;

TEST_F(TarnwickFtp, TreeFailuresExitOneAndNameWhatFailed)
{
    const auto& s = testservers::byName("vsftpd");
    auto r = run({"get", "-r", url(s, "no-such-dir/"), (m_dir / "work" / "x").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-such-dir"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m_dir / "work" / "x")) << "a folder the server refused leaves no local folder";
    r = run({"put", "-r", (m_dir / "missing").string(), url(s, "")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
    // Anonymous users may not write: every file fails with the server's reason.
    std::ofstream(m_dir / "work" / "a.txt") << "a";
    // Any 5xx reply will do, so the check stops after the first digit: the message has the file's
    // name, a colon and the server's reply.
    r = run({"put", "-r", (m_dir / "work").string(), url(s, "")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.txt: 5"), std::string::npos) << r.err;
    // A count of 0 for -P is a usage error, exit 2, and not a failed transfer.
    EXPECT_EQ(run({"get", "-P", "0", "-r", url(s, ""), "x"}).status, 2);
}

TEST_F(TarnwickFtp, ResumeMovesOnlyWhatAnEarlierRunLeftUndone)
{
    const auto& s = testservers::byName("pure-ftpd");
    const std::string user = testservers::ftpUser();
    const std::vector<std::string> env = {"TARNWICK_FTP_PASSWORD=" + testservers::ftpPassword()};
    const fs::path down = m_dir / "down";
    ASSERT_EQ(run({"get", "-r", url(s, "pub/"), down.string()}).status, 0);
    fs::remove(down / "docs" / "guide.txt");   // the one file the first run did not finish
    // With -v the commands sent appear on stderr, which is how the test sees which files were
    // fetched and which were left alone.
    auto r = run({"-v", "get", "-r", "--resume", url(s, "pub/"), down.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("> RETR pub/docs/guide.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("> RETR pub/blob.bin"), std::string::npos) << r.err;
    EXPECT_EQ(treeOf(down), treeOf(fs::path(s.anonRoot) / "pub"));

    const std::string remote = "resume-" + std::to_string(::getpid());
    ASSERT_EQ(run({"put", "-r", down.string(), url(s, remote + "/", user + "@")}, env).status, 0);
    // Everything is there from the put just before, so a resumed put must not store a single file
    // again.
    r = run({"-v", "put", "-r", "--resume", down.string(), url(s, remote + "/", user + "@")}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("> STOR"), std::string::npos) << r.err;
    EXPECT_EQ(treeOf(fs::path(s.userHome) / remote), treeOf(down));
    fs::remove_all(fs::path(s.userHome) / remote);
    EXPECT_EQ(run({"get", "--resume", url(s, "readme.txt"), "x"}).status, 2);   // only with -r
}
