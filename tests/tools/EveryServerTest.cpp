// The real-server table: every server of the test run through the command-line driver with
// its default settings: listings, files of 0 B, 1 B and 50 MiB both ways, `run`, a 299-file
// tree both ways four transfers at a time, FTPS where the server offers it, and `--resume`
// on what a killed run leaves.
// Every server runs every check; where a server itself cannot do a thing, its row in
// kServers says so and the check leaves that part out for it, and only that part.
#include "ftpclient/PartialFile.h"
#include "tests/servers/TestServers.h"
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

namespace fs = std::filesystem;
using drivertest::readFile;
using drivertest::treeOf;

// What a server itself cannot do.
enum Limit : unsigned {
    kNoLimit = 0,
    // Names beyond ASCII: twisted's FTP server takes command arguments as ASCII only.
    kAsciiNamesOnly = 1u << 0,
    // Folders of thousands of entries: listing a folder of 10,000 overflows npm ftpd's
    // stack and ends the whole server.
    kNoLongListings = 1u << 1,
    // Continuing a transfer: twisted's FTP server implements neither REST nor APPE, npm
    // ftpd no REST, so a resumed run starts its files over.
    kNoRest = 1u << 2,
};

struct Row {
    const char* name;
    unsigned limits;
};

const Row kServers[] = {
    {"vsftpd", kNoLimit},
    {"pyftpdlib", kNoLimit},
    {"pure-ftpd", kNoLimit},
    {"proftpd", kNoLimit},
    {"twisted", kAsciiNamesOnly | kNoRest},
    {"aioftp", kNoLimit},
    {"ftp-srv", kNoLimit},
    {"npm-ftpd", kNoLongListings | kNoRest},
    {"inetutils", kNoLimit},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string pattern(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9) + (i >> 17)) & 0xff);
    return s;
}

void writeFile(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

class EveryServer : public testing::TestWithParam<Row>, protected drivertest::DriverTest {
protected:
    void SetUp() override
    {
        m_s = testservers::byName(GetParam().name);
        m_tag = std::to_string(::getpid());
        m_env = {"TARNWICK_FTP_PASSWORD=" + testservers::ftpPassword()};
    }
    void TearDown() override
    {
        for (const auto& p : m_remoteLeft)
            fs::remove_all(fs::path(m_s.userHome) / p);
    }
    bool can(Limit l) const { return (GetParam().limits & l) == 0; }

    std::string anon(const std::string& path) const
    {
        return "ftp://" + m_s.host + ":" + std::to_string(m_s.port) + "/" + path;
    }
    // A path in the user's home, removed after the test.
    std::string user(const std::string& path)
    {
        m_remoteLeft.push_back(path.substr(0, path.find('/')));
        return "ftp://" + testservers::ftpUser() + "@" + m_s.host + ":" + std::to_string(m_s.port) + "/" + path;
    }
    fs::path home(const std::string& path) const { return fs::path(m_s.userHome) / path; }
    // A file in the user's home as if the server had written it: the user's, at a whole second.
    void putOnServer(const std::string& path, const std::string& data)
    {
        writeFile(home(path), data);
        struct stat h {};
        ASSERT_EQ(::stat(m_s.userHome.c_str(), &h), 0);
        ASSERT_EQ(::chown(home(path).parent_path().c_str(), h.st_uid, h.st_gid), 0);
        ASSERT_EQ(::chown(home(path).c_str(), h.st_uid, h.st_gid), 0);
        const utimbuf times{1700000000, 1700000000};
        ASSERT_EQ(::utime(home(path).c_str(), &times), 0);
    }

    testservers::Server m_s;
    std::string m_tag;
    std::vector<std::string> m_env;
    std::vector<std::string> m_remoteLeft;
};

TEST_P(EveryServer, ListsTheFixtureTree)
{
    auto r = run({"ls", anon("")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"-\t48\t", "\treadme.txt\n", "-\t0\t", "\tempty.bin\n", "-\t1\t", "\tone.bin\n",
                             "\tfile with space.txt\n", "\tpub\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    EXPECT_NE(r.out.find("d\t"), std::string::npos) << r.out;
    if (can(kAsciiNamesOnly)) {
        EXPECT_NE(r.out.find("\tcaf\xC3\xA9-\xC3\xBC.txt\n"), std::string::npos) << r.out;
    }

    r = run({"ls", anon("pub/")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-\t3145728\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tblob.bin\n"), std::string::npos) << r.out;

    if (can(kNoLongListings)) {
        r = run({"ls", anon("many")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10000);
        EXPECT_NE(r.out.find("\tf09999.txt\n"), std::string::npos);
    }
}

TEST_P(EveryServer, MovesFilesOfNoneOneAnd50MiBBytesBothWays)
{
    const fs::path work = m_dir / "work";
    for (const char* name : {"empty.bin", "one.bin"}) {
        const auto r = run({"get", anon(name), (work / name).string()});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(readFile(work / name), readFile(fs::path(m_s.anonRoot) / name)) << name;
    }
    const std::string big = pattern(50u << 20, 50);
    writeFile(work / "big.bin", big);
    for (const char* name : {"empty.bin", "one.bin", "big.bin"}) {
        const std::string remote = "sizes-" + m_tag + "-" + name;
        const auto r = run({"put", (work / name).string(), user(remote)}, m_env);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(readFile(home(remote)), readFile(work / name)) << name;
    }
    const auto r = run({"get", user("sizes-" + m_tag + "-big.bin"), (work / "back.bin").string()}, m_env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(work / "back.bin") == big);
}

TEST_P(EveryServer, RunsAScriptOfListingsDownloadsAndUploadsInOneLogin)
{
    const fs::path work = m_dir / "work";
    const std::string name = "run-" + m_tag + ".txt";
    const std::string script = "# a listing, a download, an upload and its download\n"
                               "ls " + anon("pub/") + "\n"
                               "get " + anon("readme.txt") + " \"" + (work / "read me.txt").string() + "\"\n"
                               "put \"" + (work / "read me.txt").string() + "\" " + user(name) + "\n"
                               "get " + user(name) + " " + (work / "back.txt").string() + "\n";
    const auto r = run({"run", "-"}, m_env, &script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tblob.bin\n"), std::string::npos) << r.out;
    const std::string readme = readFile(fs::path(m_s.anonRoot) / "readme.txt");
    EXPECT_EQ(readFile(work / "read me.txt"), readme);
    EXPECT_EQ(readFile(home(name)), readme);
    EXPECT_EQ(readFile(work / "back.txt"), readme);
}

TEST_P(EveryServer, MovesA299FileTreeBothWaysFourAtATime)
{
    // Ten folders of 13 files with a subfolder of 16, nine files at the top and an empty
    // folder: names with blanks, one beyond ASCII where the server takes such names, sizes
    // from 0 to 4 kB. It goes into a folder two levels below the home that is not there yet.
    const fs::path up = m_dir / "up";
    int n = 0;
    auto file = [&](const fs::path& p) { writeFile(up / p, pattern(static_cast<std::size_t>(n * 37 % 4099), n)), ++n; };
    for (int i = 0; i < 9; ++i)
        file("top " + std::to_string(i) + ".txt");
    for (int d = 0; d < 10; ++d) {
        const std::string dir = "d" + std::to_string(d);
        for (int i = 0; i < 13; ++i)
            file(fs::path(dir) / ("f" + std::to_string(i) + ".bin"));
        for (int i = 0; i < 16; ++i)
            file(fs::path(dir) / "sub folder" / ("g" + std::to_string(i) + ".dat"));
    }
    if (can(kAsciiNamesOnly))
        fs::rename(up / "d3" / "f0.bin", up / "d3" / "caf\xC3\xA9.bin");
    fs::create_directories(up / "d9" / "empty");
    const auto expected = treeOf(up);
    ASSERT_EQ(expected.size(), 299u);

    const std::string remote = "tree-" + m_tag + "/copy";
    auto r = run({"put", "-r", "-P", "4", up.string(), user(remote + "/")}, m_env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(treeOf(home(remote)), expected);
    EXPECT_TRUE(fs::is_directory(home(remote) / "d9" / "empty"));

    // Down again with a folder beyond ASCII beside the others, put there on the server's
    // side: a server that cannot serve it costs that folder only, named in the failure,
    // and every other file arrives.
    const std::string beyond = "d4/\xC3\xBC" "ber/inner.txt";
    putOnServer(remote + "/" + beyond, "inner\n");
    const fs::path down = m_dir / "down";
    r = run({"get", "-r", "-P", "4", user(remote + "/"), down.string()}, m_env);
    auto got = treeOf(down);
    if (can(kAsciiNamesOnly)) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got[beyond], "inner\n");
        got.erase(beyond);
    } else {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("\xC3\xBC" "ber"), std::string::npos) << r.err;
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(fs::is_directory(down / "d9" / "empty"));
}

TEST_P(EveryServer, ListsAndMovesFilesOverTlsWhereTheServerOffersIt)
{
    // servers.env says which servers offer AUTH TLS; on the others ftpes fails with a reason.
    const fs::path work = m_dir / "work";
    const std::string tlsUrl = "ftpes://" + m_s.host + ":" + std::to_string(m_s.port) + "/pub/";
    auto r = run({"--ca-file", testservers::caFile(), "ls", tlsUrl});
    if (!m_s.tls) {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("does not offer secure connections"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tblob.bin\n"), std::string::npos) << r.out;
    r = run({"--ca-file", testservers::caFile(), "get", tlsUrl + "blob.bin", (work / "blob.bin").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(work / "blob.bin") == readFile(fs::path(m_s.anonRoot) / "pub/blob.bin"));
    const std::string name = "tls-" + m_tag + ".bin";
    std::string up = user(name);
    up.replace(0, 3, "ftpes");
    r = run({"--ca-file", testservers::caFile(), "put", (work / "blob.bin").string(), up}, m_env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(home(name)) == readFile(work / "blob.bin"));
}

TEST_P(EveryServer, ResumeContinuesWhatAKilledRunLeftBothWays)
{
    constexpr std::size_t kSize = 8u << 20, kDone = 3u << 20;
    const std::string data = pattern(kSize, 8);
    const std::string rest = "REST " + std::to_string(kDone);

    // A download killed after 3 MiB leaves its part and the record of the file it is of.
    const std::string remote = "resume-" + m_tag;
    putOnServer(remote + "/big.bin", data);
    const fs::path down = m_dir / "down";
    fs::create_directories(down);
    {
        ftpclient::PartialDownload part;
        ASSERT_FALSE(part.open((down / "big.bin").string()));
        ASSERT_FALSE(part.begin(0, ftpclient::RemoteStamp{kSize, 1700000000}));
        ASSERT_FALSE(part.write(data.data(), kDone));
    }
    auto r = run({"-v", "get", "-r", "--resume", user(remote + "/"), down.string()}, m_env);
    ASSERT_EQ(r.status, 0) << r.err;
    if (can(kNoRest)) {
        EXPECT_NE(r.err.find("> " + rest), std::string::npos) << r.err;
    }
    EXPECT_TRUE(readFile(down / "big.bin") == data);
    EXPECT_EQ(treeOf(down).size(), 1u) << "the part is gone";

    // An upload killed after 3 MiB leaves the server's shorter copy.
    const fs::path up = m_dir / "up";
    writeFile(up / "big.bin", data);
    const std::string upRemote = "resume-up-" + m_tag;
    putOnServer(upRemote + "/big.bin", data.substr(0, kDone));
    r = run({"-v", "put", "-r", "--resume", up.string(), user(upRemote + "/")}, m_env);
    ASSERT_EQ(r.status, 0) << r.err;
    if (can(kNoRest)) {
        EXPECT_TRUE(r.err.find("> " + rest) != std::string::npos || r.err.find("> APPE ") != std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(readFile(home(upRemote + "/big.bin")) == data);
}

INSTANTIATE_TEST_SUITE_P(Servers, EveryServer, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
