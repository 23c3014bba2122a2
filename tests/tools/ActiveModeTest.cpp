// Active-mode data connections through the driver against real servers: vsftpd with
// passive mode switched off (plain and under TLS, where it requires the data connection
// to resume the control connection's session), vsftpd on ::1 (EPRT with an IPv6 address),
// and proftpd and pure-ftpd.
#include "tests/servers/TestServers.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using drivertest::readFile;

// Has real servers open the data connection back to the driver, in a table of server, address,
// scheme and mode. Each row lists and downloads anonymously, then uploads as the test user, and
// compares the results with the server's own folders on disk. The servers and their folders
// outlive the test, so each row removes what it uploaded.
class ActiveMode : public testing::Test, protected drivertest::DriverTest {};

TEST_F(ActiveMode, ListsGetsAndPutsWhereTheServerConnects)
{
    struct Case {
        const char* name;        // of the server whose trees are served
        std::string host;        // as written in the URL
        std::string port;
        const char* scheme;
        const char* mode;
    };
    const auto& vsftpd = testservers::byName("vsftpd");
    const auto activeOnly = testservers::value("VSFTPD_ACTIVE_PORT");
    // The port is dereferenced in the table below, so the test has to stop here when it is not
    // configured.
    ASSERT_TRUE(activeOnly);
    std::vector<Case> cases = {
        {"vsftpd", "127.0.0.1", *activeOnly, "ftp", "--active"},
        {"vsftpd", "127.0.0.1", *activeOnly, "ftpes", "--active"},
        {"vsftpd", "127.0.0.1", *activeOnly, "ftp", "--passive-then-active"},
        {"proftpd", "127.0.0.1", std::to_string(testservers::byName("proftpd").port), "ftp", "--active"},
        {"pure-ftpd", "127.0.0.1", std::to_string(testservers::byName("pure-ftpd").port), "ftpes", "--active"},
    };
    // The IPv6 row joins the table only when its port is configured; otherwise the test runs
    // without it.
    if (const auto v6 = testservers::value("VSFTPD6_PORT"))
        cases.push_back({"vsftpd", "[::1]", *v6, "ftp", "--active"});
    const std::string user = testservers::ftpUser();
    const std::vector<std::string> env = {"TARNWICK_FTP_PASSWORD=" + testservers::ftpPassword()};
    for (const auto& c : cases) {
        const std::string where = std::string(c.scheme) + "://" + c.host + ":" + c.port + " " + c.mode;
        SCOPED_TRACE(where);
        const auto& server = testservers::byName(c.name);
        const std::string base = std::string(c.scheme) + "://" + user + "@" + c.host + ":" + c.port + "/";
        const std::string anon = std::string(c.scheme) + "://" + c.host + ":" + c.port + "/";
        const fs::path down = m_dir / "work" / "blob.bin";
        // The process id keeps test processes that share the user's home folder from overwriting
        // each other's upload.
        const std::string remote = "active-" + std::to_string(::getpid()) + ".bin";
        const fs::path up = m_dir / "work" / remote;
        std::ofstream(up, std::ios::binary) << "sent while the server connected to us: " << where;
        const std::string script = "ls " + anon + "pub/\n" + "get " + anon + "pub/blob.bin " + down.string() + "\n";
        auto r = run({"-v", "--ca-file", testservers::caFile(), c.mode, "run", "-"}, {}, &script);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\tblob.bin\n"), std::string::npos) << r.out;
        EXPECT_EQ(readFile(down), readFile(fs::path(server.anonRoot) / "pub/blob.bin"));
        // The -v output shows the commands sent. The number after EPRT is the address family, 1
        // for IPv4 and 2 for IPv6. For the --passive-then-active row this line also proves that
        // the driver did turn to active mode.
        EXPECT_NE(r.err.find(c.host == "[::1]" ? "> EPRT |2|::1|" : "> EPRT |1|127.0.0.1|"), std::string::npos)
            << r.err;
        // The URL ends in a slash, so the file is expected in the home folder under its local
        // name, which is why remote names both ends.
        r = run({"--ca-file", testservers::caFile(), c.mode, "put", up.string(), base}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(fs::path(server.userHome) / remote), readFile(up));
        // The rows reuse the same names, so a file left here could let the next row pass without a
        // transfer.
        fs::remove(fs::path(server.userHome) / remote);
        fs::remove(down);
        fs::remove(up);
    }
    // Passive mode alone cannot reach the active-only server.
    const auto r = run({"ls", "ftp://127.0.0.1:" + *activeOnly + "/"});
    EXPECT_EQ(r.status, 1);
    (void)vsftpd;
}

}  // namespace
