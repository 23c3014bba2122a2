// The command-line driver on sftp:// against OpenSSH's sshd: every command of the driver
// on one table, the password from the environment, and the host-key refusals it exits
// with (there is nobody to ask).
#include "tests/sftp/SftpServer.h"
#include "tests/tools/DriverRun.h"

#include "sftpclient/HostKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using sftptest::ClientFolder;
using sftptest::Login;
using sftptest::server;

std::string url(const std::string& path, bool withUser = true)
{
    return "sftp://" + (withUser ? server().user + "@" : std::string()) + server().host + ":" +
           std::to_string(server().port) + "/" + path;
}

std::string fingerprint(const std::string& key)
{
    return sftpclient::fingerprintOfBlob(key.substr(key.find(' ') + 1));
}

class SftpDriver : public testing::Test, protected drivertest::DriverTest {
protected:
    void SetUp() override
    {
        scratch = std::string("upload/driver-") + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(server().home + "/" + scratch);
        fs::create_directories(server().home + "/" + scratch);
        fs::permissions(server().home + "/" + scratch, fs::perms::all);
    }
    drivertest::Outcome sftp(const ClientFolder& client, std::vector<std::string> args,
                             const std::vector<std::string>& env = {}, const std::string* input = nullptr)
    {
        args.insert(args.begin(), {"--ssh-config", client.config()});
        return run(args, env, input);
    }
    std::string scratch;
};

TEST_F(SftpDriver, EveryCommandWorksOnOpenSsh)
{
    ClientFolder client(Login::KeyOnly, sftptest::knownHostsLine());
    const fs::path work = m_dir / "work";

    auto ls = sftp(client, {"ls", url("pub/")});
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("-\t11\t"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("\thello.txt\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("d\t"), std::string::npos);
    EXPECT_NE(ls.out.find("\tlink-to-sub\n"), std::string::npos);

    auto get = sftp(client, {"get", url("pub/one-mib.bin"), (work / "one.bin").string()});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(drivertest::readFile(work / "one.bin"), drivertest::readFile(server().home + "/pub/one-mib.bin"));

    auto put = sftp(client, {"put", (work / "one.bin").string(), url(scratch + "/one.bin")});
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(drivertest::readFile(server().home + "/" + scratch + "/one.bin"),
              drivertest::readFile(work / "one.bin"));

    auto tree = sftp(client, {"get", "-r", "-P", "4", url("pub/"), (work / "tree").string()});
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(drivertest::readFile(work / "tree" / "sub" / "inner.txt"), "inner\n");
    EXPECT_EQ(drivertest::readFile(work / "tree" / "dir with space" / "file name.txt"), "spaced\n");
    EXPECT_EQ(drivertest::readFile(work / "tree" / "link-to-sub" / "inner.txt"), "inner\n");

    auto up = sftp(client, {"put", "-r", "-P", "4", (work / "tree").string(), url(scratch + "/tree/")});
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(drivertest::readFile(server().home + "/" + scratch + "/tree/sub/inner.txt"), "inner\n");
    EXPECT_EQ(drivertest::readFile(server().home + "/" + scratch + "/tree/one-mib.bin"),
              drivertest::readFile(work / "one.bin"));

    const std::string script = "ls " + url("pub/sub/") + "\nget " + url("pub/hello.txt") + " " +
                               (work / "hello.txt").string() + "\nput " + (work / "hello.txt").string() + " " +
                               url(scratch + "/hello.txt") + "\n";
    auto script_run = sftp(client, {"run", "-"}, {}, &script);
    ASSERT_EQ(script_run.status, 0) << script_run.err;
    EXPECT_NE(script_run.out.find("\tinner.txt\n"), std::string::npos);
    EXPECT_EQ(drivertest::readFile(server().home + "/" + scratch + "/hello.txt"), "hello sftp\n");
}

TEST_F(SftpDriver, PasswordFromTheEnvironmentAndFailuresExitOneKeepingTheOldFile)
{
    ClientFolder client(Login::PasswordOnly, sftptest::knownHostsLine());
    const fs::path target = m_dir / "work" / "kept.txt";
    std::ofstream(target) << "old";

    auto ok = sftp(client, {"get", url("pub/hello.txt"), target.string()}, {"TARNWICK_FTP_PASSWORD=" + server().password});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(drivertest::readFile(target), "hello sftp\n");

    std::ofstream(target) << "old";
    auto wrong = sftp(client, {"get", url("pub/hello.txt"), target.string()}, {"TARNWICK_FTP_PASSWORD=wrong"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("Permission denied"), std::string::npos) << wrong.err;
    auto missing = sftp(client, {"get", url("pub/missing.txt"), target.string()},
                        {"TARNWICK_FTP_PASSWORD=" + server().password});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
    EXPECT_EQ(drivertest::readFile(target), "old");
    EXPECT_EQ(workEntries(), 1u);   // no temporary file left beside it
}

TEST_F(SftpDriver, HostKeysUnknownRefusedOrAcceptedNewChangedAlwaysRefused)
{
    {
        ClientFolder client(Login::KeyOnly, "");
        auto refused = sftp(client, {"ls", url("pub/")});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(fingerprint(server().hostKey)), std::string::npos) << refused.err;
        EXPECT_EQ(client.knownHosts(), "");

        auto accepted = sftp(client, {"--accept-new-host-key", "ls", url("pub/")});
        EXPECT_EQ(accepted.status, 0) << accepted.err;
        EXPECT_NE(client.knownHosts().find(server().hostKey), std::string::npos);
        EXPECT_EQ(sftp(client, {"ls", url("pub/")}).status, 0);
    }
    ClientFolder changed(Login::KeyOnly, sftptest::knownHostsLine(false));
    auto r = sftp(changed, {"--accept-new-host-key", "ls", url("pub/")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fingerprint(server().hostKey)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(fingerprint(server().otherHostKey)), std::string::npos) << r.err;
    EXPECT_EQ(changed.knownHosts(), sftptest::knownHostsLine(false));
}

}  // namespace
