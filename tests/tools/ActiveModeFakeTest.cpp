// Active-mode data connections through the driver, against the fake server: EPRT or PORT
// in the flight before a transfer, a connection from an address other than the server's
// refused, and passive mode that fails giving way to active.
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using drivertest::readFile;
using fakeftp::FakeFtpServer;

// Starts a FakeFtpServer inside the test process, runs the driver against it as a child process,
// and then judges both ends: exit status, error text and local files on one side, the commands and
// uploads the server recorded on the other. The command counts depend on a script running in one
// login, because what the driver learns from a refusal is expected to hold for the rest of that
// login. Tests that loop over cases use a new server per case and empty the work folder in
// between.
class ActiveModeFake : public testing::Test, protected drivertest::DriverTest {
protected:
    static std::string url(const FakeFtpServer& server, const std::string& path)
    {
        return "ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
    }
    // Keeps the commands that have prefix at position 0, in the order the server recorded them. A
    // match further along the line does not count, and no match gives an empty list.
    static std::vector<std::string> commandsStarting(const FakeFtpServer& server, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& c : server.commands())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST_F(ActiveModeFake, TransfersInActiveModeNameTheControlConnectionsAddress)
{
    // EPRT where the server offers it; PORT where it refuses EPRT, for the rest of the login.
    for (const bool eprtRefused : {false, true}) {
        SCOPED_TRACE(eprtRefused ? "EPRT refused" : "EPRT");
        FakeFtpServer server;
        // The refusal stands for every EPRT, so a driver that kept trying it would be refused each
        // time. That makes the count of EPRT commands below show whether the first refusal was
        // remembered.
        if (eprtRefused)
            server.overrideReply("EPRT", "500 EPRT not understood.", FakeFtpServer::kAlways);
        const std::string content(300 * 1024, 'x');
        server.addFile("/pub/file.bin", content);
        const fs::path up = m_dir / "work" / "up.bin";
        std::ofstream(up, std::ios::binary) << "uploaded in active mode";
        // Three lines, three data connections: one for the listing, one for the download and one
        // for the upload. The port counts below rest on this.
        const std::string script = "ls " + url(server, "pub/") + "\n" + "get " + url(server, "pub/file.bin") + " " +
                                   (m_dir / "work" / "file.bin").string() + "\n" + "put " + up.string() + " " +
                                   url(server, "pub/up.bin") + "\n";
        const auto r = run({"--active", "run", "-"}, {}, &script);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\tfile.bin\n"), std::string::npos) << r.out;
        EXPECT_EQ(readFile(m_dir / "work" / "file.bin"), content);
        EXPECT_EQ(server.fileContent("/pub/up.bin"), "uploaded in active mode");

        EXPECT_TRUE(commandsStarting(server, "EPSV").empty());
        EXPECT_TRUE(commandsStarting(server, "PASV").empty());
        // The prefix stops after the address, since the port that follows is not known beforehand.
        // PORT writes the address with commas, while EPRT puts it between bars after a 1 for IPv4.
        const auto ports = commandsStarting(server, eprtRefused ? "PORT 127,0,0,1," : "EPRT |1|127.0.0.1|");
        EXPECT_EQ(ports.size(), 3u);
        // With EPRT refused, the listing tries it once and falls back to PORT, and the two
        // transfers go straight to PORT: one EPRT, three PORTs. Otherwise each of the three sends
        // its own EPRT.
        EXPECT_EQ(commandsStarting(server, "EPRT").size(), eprtRefused ? 1u : 3u);
        // The data port goes in one flight with the commands before it, as EPSV does.
        const auto log = server.commandLog();
        const auto retr = std::find_if(log.begin(), log.end(), [](const auto& c) { return c.line.rfind("RETR", 0) == 0; });
        ASSERT_NE(retr, log.end());
        // The check below reads the entry before RETR, so there must be one; stepping back from
        // the start of the log would be undefined.
        ASSERT_GE(retr - log.begin(), 2);
        EXPECT_TRUE((retr - 1)->line.rfind(eprtRefused ? "PORT" : "EPRT", 0) == 0) << (retr - 1)->line;
        if (!eprtRefused) {
            EXPECT_TRUE((retr - 1)->ahead) << "EPRT sent with SIZE";
            EXPECT_FALSE(retr->ahead) << "RETR waits for EPRT's answer";
        }
        // Without emptying the folder, the second round could pass on the file.bin that the first
        // one downloaded.
        fs::remove_all(m_dir / "work");
        fs::create_directories(m_dir / "work");
    }
}

TEST_F(ActiveModeFake, AConnectionFromAnotherAddressIsRefusedAndTheTransferFails)
{
    FakeFtpServer server(fakeftp::Options{.activeSource = "127.0.0.2"});
    server.addFile("/secret.bin", "the file");
    const fs::path up = m_dir / "work" / "up.bin";
    std::ofstream(up, std::ios::binary) << "not for strangers";
    const fs::path down = m_dir / "work" / "secret.bin";
    auto r = run({"--active", "get", url(server, "secret.bin"), down.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("came from 127.0.0.2, not from the server (127.0.0.1)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(down));
    r = run({"--active", "put", up.string(), url(server, "up.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("came from 127.0.0.2"), std::string::npos) << r.err;
    // An upload that was never recorded and one recorded without data both pass; only bytes that
    // arrived fail.
    for (const auto& u : server.uploads())
        EXPECT_EQ(u.data, "") << "no byte of the upload went to the stranger";
}

TEST_F(ActiveModeFake, PassiveThenActiveTurnsToActiveWhenPassiveFails)
{
    struct Case {
        const char* name;
        bool refusePassive;   // else the passive port cannot be reached
    };
    for (const Case c : {Case{"passive refused", true}, Case{"passive port unreachable", false}}) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server(fakeftp::Options{.passive = !c.refusePassive});
        // Here the passive command itself succeeds and the connection to the named port fails, so
        // the fallback is tested at a later step than in the refused case.
        if (!c.refusePassive)
            server.setPassiveReply("127.0.0.1", 1);   // nothing listens on port 1
        server.addFile("/a.txt", "first");
        server.addFile("/b.txt", "second");
        const std::string script = "get " + url(server, "a.txt") + " " + (m_dir / "work" / "a.txt").string() + "\n" +
                                   "get " + url(server, "b.txt") + " " + (m_dir / "work" / "b.txt").string() + "\n";
        const auto r = run({"--passive-then-active", "run", "-"}, {}, &script);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(m_dir / "work" / "a.txt"), "first");
        EXPECT_EQ(readFile(m_dir / "work" / "b.txt"), "second");
        // Passive is tried once; the login stays in active mode after it failed.
        EXPECT_EQ(commandsStarting(server, "EPSV").size(), 1u);
        // The first get sends EPSV, fails and goes on with EPRT; the second sends EPRT at once.
        // That gives one EPSV and two EPRTs for two files.
        EXPECT_EQ(commandsStarting(server, "EPRT").size(), 2u);
        fs::remove_all(m_dir / "work");
        fs::create_directories(m_dir / "work");
    }
    // Without the fallback the refusal is the transfer's failure.
    FakeFtpServer server(fakeftp::Options{.passive = false});
    server.addFile("/a.txt", "first");
    const auto r = run({"get", url(server, "a.txt"), (m_dir / "work" / "a.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(commandsStarting(server, "EPRT").empty());
}

}  // namespace
