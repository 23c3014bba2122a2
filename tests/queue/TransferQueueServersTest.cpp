// The transfer queue against the real servers: continuing a download from its part with
// REST and comparing the result, starting afresh when the server's file changed since,
// and an upload that sends only what the server's shorter copy lacks.
#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "engine/InternetApi.h"
#include "engine/queue/TransferQueue.h"
#include "ftpclient/PartialFile.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/servers/TestServers.h"

using namespace queuetest;
using namespace engine::queue;

namespace {

// The whole file is 3 MiB (3145728 bytes) and the part 1 MiB (1048576), so a continued transfer
// starts at 1048576 and has 2 MiB left to move.
constexpr std::size_t kSize = 3 << 20, kPart = 1 << 20;

// The bytes depend on nothing but index and seed, so a test can rebuild them. The i >> 9 term adds
// one after each 512 bytes, which stretches the period from 256 to 131072 bytes. Another seed
// shifts the whole content: seeds 1 and 2 differ by 7 (mod 256) at every index.
std::string someBytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return s;
}

class ServerQueue : public ScratchFolder {
protected:
    // Opens the queue with the test CA and a trace set on its session, then sets the login and
    // works out the name of the remote file. The derived fixtures call it last in SetUp(), so a
    // failed ASSERT here keeps the test body from running.
    void start(const std::string& server) {
        m_s = testservers::byName(server);
        ASSERT_TRUE(m_queue.open([this](wininet::HINTERNET session) {
            wininet::SessionOptions options;
            options.caFile = testservers::caFile();
            wininet::SetSessionOptions(session, options);
            // The trace may outlive the test (a kept login says QUIT later): it owns its lines.
            wininet::SetProtocolTrace(session, [sent = m_sent](bool out, const std::string& line) {
                std::lock_guard lock(sent->mutex);
                // Keeping just the outgoing lines means sentStarting() finds commands and not
                // replies that happen to begin alike.
                if (out) sent->lines.push_back(line);
            });
        }));
        m_queue.setLogin({m_s.host + ":" + std::to_string(m_s.port), testservers::ftpUser(), testservers::ftpPassword()});
        // The process id keeps parallel runs apart. Tests within one process share the name, which
        // is why TearDown() removes the file.
        m_name = "resume-" + std::to_string(::getpid()) + ".bin";
        // The same file as m_name, but reached through the local disk: tests prepare and inspect
        // the server's copy without going through FTP.
        m_remote = fs::path(m_s.userHome) / m_name;
    }
    // Removing a file that does not exist is no error for fs::remove, so tests that put nothing on
    // the server can share this.
    void TearDown() override {
        fs::remove(m_remote);
        ScratchFolder::TearDown();
    }
    // A file in the user's home, owned by the user as if the server had written it.
    void putOnServer(const std::string& data, std::int64_t mtime) {
        writeFile(m_remote, data);
        struct stat home {};
        ASSERT_EQ(::stat(m_s.userHome.c_str(), &home), 0);
        // Giving the file to another user needs root rights; without them the ASSERT ends the
        // helper here.
        ASSERT_EQ(::chown(m_remote.c_str(), home.st_uid, home.st_gid), 0);
        const utimbuf times{mtime, mtime};
        // The time is set last, since writing the data would have replaced it with the current
        // time.
        ASSERT_EQ(::utime(m_remote.c_str(), &times), 0);
    }
    // What an interrupted download leaves: the first bytes and the server's stamp then.
    void leavePart(const fs::path& target, const std::string& data, std::int64_t mtime) {
        // These calls return something false on success, hence ASSERT_FALSE. The stamp carries the
        // full data.size(), not kPart, because it describes the server's file and not the part.
        // The object then goes out of scope unfinished, and the tests rely on the part staying on
        // disk.
        ftpclient::PartialDownload part;
        ASSERT_FALSE(part.open(target.string()));
        ASSERT_FALSE(part.begin(0, ftpclient::RemoteStamp{data.size(), mtime}));
        ASSERT_FALSE(part.write(data.data(), kPart));
    }
    std::vector<std::string> sentStarting(const std::string& verb) {
        // The trace adds lines under the same mutex, so the matches are copied out while it is
        // held.
        std::lock_guard lock(m_sent->mutex);
        std::vector<std::string> out;
        for (const auto& l : m_sent->lines) {
            if (l.rfind(verb, 0) == 0) out.push_back(l);
        }
        return out;
    }
    // Hands the item over as one restored from an earlier run, with resume set so that what is
    // already there may be continued. The queue holds this one item, so back() is it.
    std::uint64_t runOne(QueueItem item) {
        item.resume = true;
        m_queue.addRestored({item});
        EXPECT_TRUE(runToEnd(m_queue));
        const QueueItem& done = m_queue.items().back();
        EXPECT_STREQ(stateName(done.state), "done") << done.reason;
        return done.id;
    }

    testservers::Server m_s;
    TransferQueue m_queue{engine::defaultInternetApi()};
    struct Sent {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // Declared after m_queue and so destroyed before it; the trace's own copy of the pointer keeps
    // the lines alive while the queue shuts down.
    std::shared_ptr<Sent> m_sent = std::make_shared<Sent>();
    std::string m_name;
    fs::path m_remote;
};

class QueueOnServer : public ServerQueue, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        start(GetParam());
    }
};

QueueItem download(const std::string& remote, const fs::path& local) {
    QueueItem item;
    item.direction = Direction::Download;
    item.remotePath = remote;
    item.localPath = local.string();
    item.size = kSize;
    return item;
}

TEST_P(QueueOnServer, ADownloadContinuesFromItsPartWithRest) {
    const std::string data = someBytes(kSize, 1);
    putOnServer(data, 1700000000);
    const fs::path target = m_dir / "got.bin";
    leavePart(target, data, 1700000000);
    runOne(download(m_name, target));
    // Comparing the whole list proves there was one REST, "REST 1048576", and no second try.
    EXPECT_EQ(sentStarting("REST"), std::vector<std::string>{"REST " + std::to_string(kPart)});
    EXPECT_TRUE(readFile(target) == data);
    EXPECT_FALSE(fs::exists(ftpclient::PartialDownload::partPathFor(target.string())));
}

TEST_P(QueueOnServer, APartIsNotContinuedOnceTheServersFileChanged) {
    const std::string before = someBytes(kSize, 1), after = someBytes(kSize, 2);
    const fs::path target = m_dir / "got.bin";
    leavePart(target, before, 1700000000);
    // The size matches the part's stamp, so the time, 100 seconds later, is the one sign that the
    // content is different.
    putOnServer(after, 1700000100);   // same size, rewritten later
    runOne(download(m_name, target));
    EXPECT_TRUE(sentStarting("REST").empty());
    EXPECT_TRUE(readFile(target) == after);
}

TEST_P(QueueOnServer, AnUploadSendsOnlyWhatTheServersShorterCopyLacks) {
    const std::string data = someBytes(kSize, 3);
    putOnServer(data.substr(0, kPart), 1700000000);
    writeFile(m_dir / "up.bin", data);
    QueueItem item;
    item.direction = Direction::Upload;
    item.localPath = (m_dir / "up.bin").string();
    item.remotePath = m_name;
    item.size = kSize;
    runOne(item);
    const auto rest = sentStarting("REST"), appe = sentStarting("APPE");
    // Servers differ in how an upload can be continued, so either a single REST at 1048576 or a
    // single APPE will do. The byte comparison below shows that the pieces were joined in the
    // right place.
    EXPECT_TRUE(rest == std::vector<std::string>{"REST " + std::to_string(kPart)} || appe.size() == 1)
        << "REST " << rest.size() << ", APPE " << appe.size();
    EXPECT_TRUE(readFile(m_remote) == data);
}

INSTANTIATE_TEST_SUITE_P(Servers, QueueOnServer, testing::Values("vsftpd", "pyftpdlib", "pure-ftpd", "proftpd"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names, so "pure-ftpd" becomes "pureftpd".
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });


struct ExistsCase {
    const char* name;
    ExistsPolicy policy;
    // Empty has a special meaning: the test then puts the first 10 bytes of the server's file
    // there, as a shorter copy to continue.
    std::string local;           // what is there before
    std::int64_t localTime;      // its time; the server's file is of 2023-06-15
    bool serverBytes;            // the target ends with the server's bytes
    bool renamed;                // the server's file went to "guide (1).txt" instead
    bool rest;                   // continued with REST
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.name; }

class ExistsChoices : public ServerQueue, public testing::WithParamInterface<ExistsCase> {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        start("proftpd");
    }
};

TEST_P(ExistsChoices, TheChoiceForAFileThatIsThereIsCarriedOut) {
    const ExistsCase& c = GetParam();
    const std::string server = readFile(fs::path(m_s.anonRoot) / "pub/docs/guide.txt");
    const fs::path target = m_dir / "guide.txt";
    writeFile(target, c.local.empty() ? server.substr(0, 10) : c.local);
    // The file clock may count from another epoch than the system clock, so the Unix seconds are
    // converted before they are set.
    const fs::file_time_type when = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(c.localTime)));
    fs::last_write_time(target, when);
    const std::string before = readFile(target);
    // Replaces the login from start() with one that has no user or password, since the file lies
    // below the server's anonymous root.
    m_queue.setLogin({m_s.host + ":" + std::to_string(m_s.port), std::nullopt, std::nullopt});
    // Through a folder, as a listing gives the server's time.
    m_queue.addRemoteFolder("pub/docs", m_dir.string(), c.policy);
    ASSERT_TRUE(runToEnd(m_queue));
    const auto item = std::find_if(m_queue.items().begin(), m_queue.items().end(),
                                   [](const QueueItem& i) { return i.remotePath == "pub/docs/guide.txt"; });
    ASSERT_NE(item, m_queue.items().end());
    // Skipping counts as done too: an item whose existing file was kept has not failed.
    EXPECT_STREQ(stateName(item->state), "done") << item->reason;
    EXPECT_TRUE(readFile(target) == (c.serverBytes ? server : before));
    EXPECT_EQ(fs::exists(m_dir / "guide (1).txt"), c.renamed);
    if (c.renamed) {
        EXPECT_TRUE(readFile(m_dir / "guide (1).txt") == server);
    }
    EXPECT_EQ(sentStarting("REST").size(), c.rest ? 1u : 0u);
}

// Midnight UTC on 1 January 2020 and 2030, on either side of the server's 2023 file. The case that
// needs an old local file takes ten times 365 days off k2020, which gives 3 January 2010.
constexpr std::int64_t k2020 = 1577836800, k2030 = 1893456000;

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistsChoices,
    testing::Values(ExistsCase{"Overwrite", ExistsPolicy::Overwrite, "mine", k2030, true, false, false},
                    ExistsCase{"OverwriteIfNewerWhenTheServersIs", ExistsPolicy::OverwriteIfNewer, "mine", k2020 - 10 * 31536000, true, false, false},
                    ExistsCase{"OverwriteIfNewerWhenOursIs", ExistsPolicy::OverwriteIfNewer, "mine", k2030, false, false, false},
                    ExistsCase{"ResumeAShorterFile", ExistsPolicy::Resume, "", k2020, true, false, true},
                    ExistsCase{"Rename", ExistsPolicy::Rename, "mine", k2020, false, true, false},
                    ExistsCase{"Skip", ExistsPolicy::Skip, "mine", k2020, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
