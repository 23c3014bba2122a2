// The transfer queue through the real boundary against the scriptable fake server:
// the limit on connections, one login per connection, retries of failures that may pass
// and none of those that will not, a refused login, stopping, and names from a listing
// that must not leave the chosen folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/InternetApi.h"
#include "engine/queue/TransferQueue.h"
#include "ftpclient/PartialFile.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/queue/QueueTestSupport.h"

using namespace queuetest;
using namespace engine::queue;

namespace {

// Gives each test its own server and an open queue with a valid login. Tests that need a wrong
// login or another limit change it before adding items.
class TransferQueueFake : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_TRUE(m_queue.open());
        // Retries follow at once, so tests that provoke failures do not sit out the normal delay.
        m_queue.setRetryDelay(std::chrono::milliseconds(0));
        m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    }
    // Counts whole lines, so "RETR a.bin" does not match a longer name that starts the same way.
    std::size_t countOf(const std::string& line) const {
        const auto log = m_server.commands();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
    }

    fakeftp::FakeFtpServer m_server;
    // Declared after the server and so destroyed first: the queue can still end its connections
    // while the server is there.
    engine::queue::TransferQueue m_queue{engine::defaultInternetApi()};
};

TEST_F(TransferQueueFake, AFolderMovesOnAtMostNConnectionsEachLoggedInOnce) {
    // Twelve files here and one in a subfolder make the 13 expected below, well over the three
    // connections allowed, so connections have to be reused.
    for (int i = 0; i < 12; ++i) m_server.addFile("/tree/f" + std::to_string(i) + ".txt", "content " + std::to_string(i));
    m_server.addFile("/tree/sub/deep.txt", "deep");
    m_queue.setMaxParallel(3);
    m_queue.addRemoteFolder("tree", (m_dir / "out").string());
    ASSERT_TRUE(runToEnd(m_queue));

    const auto got = treeOf(m_dir / "out");
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got.at("f7.txt"), "content 7");
    EXPECT_EQ(got.at("sub/deep.txt"), "deep");
    EXPECT_LE(m_server.connectionCount(), 3);
    // As many passwords as connections: a connection that takes further files does not log in
    // again.
    EXPECT_EQ(countOf("PASS secret"), static_cast<std::size_t>(m_server.connectionCount()));
    // The folders are items as well, so this also checks that listing them came to an end.
    EXPECT_EQ(m_queue.totals().done, m_queue.items().size());
    m_queue.close();   // the boundary keeps the last login until its session closes
    EXPECT_TRUE(m_server.waitForNoConnections(std::chrono::seconds(10)));
}

struct RetryCase {
    const char* name;
    std::string reply;   // the RETR reply, for `uses` tries
    int uses;
    ItemState end;
    // The first try is counted too: a file that succeeds after two refusals takes 3.
    std::size_t retrs;   // RETR commands sent in all
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class TransferQueueRetry : public TransferQueueFake, public testing::WithParamInterface<RetryCase> {};

TEST_P(TransferQueueRetry, TriesAgainOnlyWhatMayPass) {
    const RetryCase& c = GetParam();
    m_server.addFile("/a.bin", "the file");
    writeFile(m_dir / "a.bin", "good old content");
    m_server.overrideReply("RETR", c.reply, c.uses);
    const auto id = m_queue.addDownload("a.bin", (m_dir / "a.bin").string(), 8);
    ASSERT_TRUE(runToEnd(m_queue));
    const QueueItem* item = m_queue.find(id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->state, c.end);
    EXPECT_EQ(countOf("RETR a.bin"), c.retrs);
    // A failure leaves the old file as it was, and no temporary file beside it.
    EXPECT_EQ(readFile(m_dir / "a.bin"), c.end == ItemState::Done ? "the file" : "good old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    if (c.end == ItemState::Failed) {
        EXPECT_EQ(item->reason, c.reply);
        EXPECT_EQ(item->failedForGood, c.reply[0] == '5');   // a 4xx may pass another time
    }
}

// 421 and 451 are transient replies and are tried again. Two 421s followed by success make 3
// RETRs; a 451 that stays makes 4, the first try plus the three retries allowed by default. 550 is
// permanent and ends the item after 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferQueueRetry,
    testing::Values(RetryCase{"ServiceNotAvailableTwice", "421 Too many users, try later", 2, ItemState::Done, 3},
                    RetryCase{"TransientEveryTime", "451 Local error in processing", fakeftp::FakeFtpServer::kAlways,
                              ItemState::Failed, 4},
                    RetryCase{"NoSuchFile", "550 No such file", 1, ItemState::Failed, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferQueueFake, AConnectionCutMidFileIsTriedAgainOnANewConnection) {
    m_server.addSizedFile("/big.bin", 200000);
    // The cut hits the first transfer, after 5000 of 200000 bytes; the next one runs through.
    m_server.cutDataAfter(5000, fakeftp::DataCut::Reset);
    const auto id = m_queue.addDownload("big.bin", (m_dir / "big.bin").string(), 200000);
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Done);
    EXPECT_EQ(fs::file_size(m_dir / "big.bin"), 200000u);
    // The cut try is counted and the successful one is not, so two transfers leave attempts at 1.
    EXPECT_EQ(m_queue.find(id)->attempts, 1);
}

// A file that comes out with a size other than the server's is tried again, and in the
// end tells its size text, not a connection that ended.
TEST_F(TransferQueueFake, AFileOfTheWrongSizeIsTriedAgainAndToldBySize) {
    const struct {
        const char* name;
        bool upload;
        const char* sizeReply;   // for every SIZE, when set
        std::size_t padding;     // bytes each RETR sends beyond the file
        std::string reason;
    } cases[] = {
        {"download short of SIZE", false, "213 1500", 0,
         "The transfer ended before the whole file arrived; the local file was left as it was. (12905)"},
        {"download beyond SIZE", false, nullptr, 10,
         "The server sent more bytes than the file holds; the local file was left as it was. (12906)"},
        {"upload the server holds with another size", true, "213 400", 0,
         "The file on the server does not have the local file's size after the upload: the file on the server is "
         "wrong. (12911)"},
    };
    const std::string content(1000, 'x');
    m_server.addFile("/f.bin", content);
    writeFile(m_dir / "up.bin", content);
    m_queue.setMaxRetries(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearFaults();
        if (c.sizeReply) m_server.overrideReply("SIZE", c.sizeReply, fakeftp::FakeFtpServer::kAlways);
        if (c.padding) m_server.padDataWith(c.padding, fakeftp::FakeFtpServer::kAlways);
        const auto id = c.upload ? m_queue.addUpload((m_dir / "up.bin").string(), "up.bin", true)
                                 : m_queue.addDownload("f.bin", (m_dir / "f.bin").string(), 1000);
        ASSERT_TRUE(runToEnd(m_queue));
        const QueueItem* item = m_queue.find(id);
        EXPECT_EQ(item->state, ItemState::Failed);
        EXPECT_EQ(item->attempts, 1);
        EXPECT_EQ(item->reason, c.reason);
        EXPECT_FALSE(fs::exists(m_dir / "f.bin"));
    }
}

TEST_F(TransferQueueFake, ARefusedLoginStopsTheQueueInsteadOfTryingEveryItem) {
    m_queue.setMaxParallel(1);
    m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "wrong"});
    for (int i = 0; i < 5; ++i) {
        m_server.addFile("/f" + std::to_string(i), "x");
        m_queue.addDownload("f" + std::to_string(i), (m_dir / ("f" + std::to_string(i))).string());
    }
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_server.connectionCount(), 1);
    const QueueTotals t = m_queue.totals();
    EXPECT_EQ(t.failed, 1u);
    EXPECT_EQ(t.waiting, 4u);
    EXPECT_EQ(m_queue.items().front().reason.substr(0, 3), "530");
    EXPECT_FALSE(m_queue.items().front().failedForGood);   // kept for the next start
    // New credentials let the rest go.
    m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    m_queue.retryFailed();
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.totals().done, 5u);
}

TEST_F(TransferQueueFake, StoppingAMovingItemEndsItsTransferAndLeavesNoFile) {
    m_server.addFile("/slow.bin", "data");
    m_server.addFile("/next.bin", "next");
    // The stall catches the first RETR, which is slow.bin's as one item moves at a time. The RETR
    // for next.bin is answered normally.
    m_server.stallOn("RETR");
    m_queue.setMaxParallel(1);
    const auto slow = m_queue.addDownload("slow.bin", (m_dir / "slow.bin").string());
    const auto next = m_queue.addDownload("next.bin", (m_dir / "next.bin").string());
    ASSERT_TRUE(m_server.waitForCommands(1, std::chrono::seconds(5)));
    // The queue advances while its notifications are handled, so the test has to keep dispatching,
    // for up to 200 * 25 ms = 5 s. Stopping before the RETR has arrived would test a waiting item
    // instead of a moving one.
    for (int i = 0; i < 200 && countOf("RETR slow.bin") == 0; ++i) m_queue.waitAndDispatch(std::chrono::milliseconds(25));
    ASSERT_EQ(countOf("RETR slow.bin"), 1u);
    m_queue.stop(slow);
    // Checked before any further dispatching: stop() sets the state at once and does not wait for
    // the transfer to wind down.
    EXPECT_EQ(m_queue.find(slow)->state, ItemState::Stopped);
    ASSERT_TRUE(runToEnd(m_queue));
    // The single connection slot must be free again after the stop, or next.bin could not have
    // moved.
    EXPECT_EQ(m_queue.find(next)->state, ItemState::Done);
    EXPECT_FALSE(fs::exists(m_dir / "slow.bin"));
    EXPECT_EQ(readFile(m_dir / "next.bin"), "next");
}

TEST_F(TransferQueueFake, ListedNamesThatWouldLeaveTheFolderAreRefused) {
    // The first listed name would resolve to m_dir/escaped.txt, one level above the chosen "out"
    // folder.
    m_server.setRawListing("/evil",
                           "-rw-r--r--    1 ftp      ftp             3 Jun 15  2023 ../escaped.txt\r\n"
                           "-rw-r--r--    1 ftp      ftp             2 Jun 15  2023 ok.txt\r\n");
    m_server.addFile("/evil/ok.txt", "ok");
    // The file really exists on the server, so its absence locally comes from the refused name and
    // not from a failed download.
    m_server.addFile("/escaped.txt", "bad");
    m_queue.addRemoteFolder("evil", (m_dir / "out").string());
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_FALSE(fs::exists(m_dir / "escaped.txt"));
    // The whole tree is compared, which also shows that one refused name does not hold up the good
    // one beside it.
    EXPECT_EQ(treeOf(m_dir / "out"), (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
}

// "Overwrite if newer" replaces a local file only when the listed time is later than the
// local one cut to whole seconds; without a listed time the local file stays.
TEST_F(TransferQueueFake, OverwriteIfNewerReplacesOnlyWhatTheServerListsAsLater) {
    constexpr std::int64_t k2020 = 1577836800;
    struct Case {
        std::int64_t listed;          // the server's time as listed; 0 none
        std::chrono::milliseconds local;   // the local file's time after 2020-01-01
        bool replaced;
    };
    const Case cases[] = {{0, std::chrono::milliseconds(0), false},
                          {k2020, std::chrono::milliseconds(700), false},   // the same second
                          {k2020 + 1, std::chrono::milliseconds(700), true},
                          {k2020, std::chrono::milliseconds(315360000000), false}};   // ours of 2030
    m_server.addFile("/a.txt", "server");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        const fs::path target = m_dir / "a.txt";
        writeFile(target, "mine");
        fs::last_write_time(target, std::chrono::file_clock::from_sys(
                                        std::chrono::sys_seconds(std::chrono::seconds(k2020)) + c.local));
        const auto id = m_queue.addDownload("a.txt", target.string(), 6, ExistsPolicy::OverwriteIfNewer, c.listed);
        ASSERT_TRUE(runToEnd(m_queue));
        EXPECT_EQ(m_queue.find(id)->state, ItemState::Done);
        EXPECT_EQ(readFile(target), c.replaced ? "server" : "mine");
    }
}

// The person's order: items move up and down but never before the folder they wait for,
// go away (a moving one stopped first, a folder with what is below it), and the failed
// and stopped ones clear at once.
TEST_F(TransferQueueFake, ItemsMoveAndGoAwayAsThePersonSays) {
    for (const char* name : {"a", "b", "c", "d"}) m_server.addFile(std::string("/") + name, name);
    m_server.stallOn("RETR");
    m_queue.setMaxParallel(1);
    std::map<std::string, std::uint64_t> id;
    for (const char* name : {"a", "b", "c", "d"}) id[name] = m_queue.addDownload(name, (m_dir / name).string(), 1);
    writeFile(m_dir / "src" / "x.txt", "x");
    const auto folder = m_queue.addLocalFolder((m_dir / "src").string(), "dest");
    const auto order = [&] {
        std::string out;
        for (const QueueItem& item : m_queue.items()) out += (out.empty() ? "" : " ") + item.remotePath;
        return out;
    };
    ASSERT_EQ(order(), "a b c d dest dest/x.txt");
    for (int i = 0; i < 200 && countOf("RETR a") == 0; ++i) m_queue.waitAndDispatch(std::chrono::milliseconds(25));
    ASSERT_EQ(m_queue.find(id["a"])->state, ItemState::Moving);

    EXPECT_TRUE(m_queue.move(id["d"], -1));
    EXPECT_TRUE(m_queue.move(id["d"], -1));
    EXPECT_FALSE(m_queue.move(id["a"], -1));   // the first stays first
    EXPECT_EQ(order(), "a d b c dest dest/x.txt");
    const std::uint64_t file = m_queue.items().back().id;
    EXPECT_FALSE(m_queue.move(file, -1));     // not before its folder
    EXPECT_FALSE(m_queue.move(folder, 1));    // nor its folder after it
    EXPECT_EQ(m_queue.find(id["b"])->remotePath, "b");

    m_queue.remove(folder);   // with the file that waits for it
    EXPECT_EQ(order(), "a d b c");
    m_queue.stop(id["c"]);
    m_queue.clearFailed();
    EXPECT_EQ(order(), "a d b");
    m_queue.remove(id["a"]);   // moving: stopped, and the next one starts
    EXPECT_EQ(order(), "d b");
    EXPECT_EQ(m_queue.find(id["a"]), nullptr);
    m_server.clearFaults();
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(readFile(m_dir / "d"), "d");
    EXPECT_EQ(readFile(m_dir / "b"), "b");
    EXPECT_FALSE(fs::exists(m_dir / "a"));
    EXPECT_EQ(countOf("MKD dest"), 0u);
}

// Restored items show what an earlier run kept of them.
TEST_F(ScratchFolder, RestoredDownloadsShowThePartAnEarlierRunKept) {
    const std::string target = (m_dir / "big.bin").string();
    writeFile(ftpclient::PartialDownload::partPathFor(target), std::string(3000, 'p'));
    QueueItem kept, none;
    kept.id = 1;
    kept.localPath = target;
    kept.size = 9000;
    none.id = 2;
    none.localPath = (m_dir / "other.bin").string();
    TransferQueue queue(engine::defaultInternetApi());
    ASSERT_TRUE(queue.open());
    queue.addRestored({kept, none});   // no login yet: they wait
    EXPECT_EQ(queue.items()[0].bytesDone, 3000u);
    EXPECT_EQ(queue.items()[1].bytesDone, 0u);
    EXPECT_EQ(queue.items()[0].state, ItemState::Waiting);
}

// A refused MKD fails its folder with the server's reason, and what would go into it
// fails with it, unsent; a folder that is there already, which servers refuse to make as
// well, takes its files.
TEST_F(TransferQueueFake, AFolderTheServerRefusesToMakeFailsWithWhatIsBelowIt) {
    writeFile(m_dir / "there/a.txt", "A");
    m_server.addFile("/there/old.txt", "old");
    m_queue.addLocalFolder((m_dir / "there").string(), "there");
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.totals().done, m_queue.items().size()) << m_queue.items().front().reason;
    EXPECT_EQ(m_server.fileContent("/there/a.txt"), std::optional<std::string>("A"));
    m_queue.clearDone();

    writeFile(m_dir / "src/a.txt", "A");
    writeFile(m_dir / "src/d1/b.txt", "B");
    m_server.overrideReply("MKD", "550 Not enough privileges", fakeftp::FakeFtpServer::kAlways);
    m_queue.setMaxRetries(0);
    m_queue.addLocalFolder((m_dir / "src").string(), "dest");
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.totals().failed, m_queue.items().size());
    for (const QueueItem& item : m_queue.items()) {
        SCOPED_TRACE(item.remotePath);
        EXPECT_EQ(item.reason, item.remotePath == "dest" ? "550 Not enough privileges"
                                                         : "Not sent: the folder dest could not be made");
    }
    EXPECT_EQ(countOf("MKD dest"), 1u);
    EXPECT_EQ(countOf("MKD dest/d1"), 0u);
    const auto log = m_server.commands();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("STOR dest", 0) == 0; }));
}

TEST_F(TransferQueueFake, AnUploadedTreeMakesItsFoldersBeforeItsFiles) {
    writeFile(m_dir / "src/a.txt", "A");
    writeFile(m_dir / "src/d1/b.txt", "B");
    writeFile(m_dir / "src/d1/d2/c.txt", "C");
    // With four connections, files could overtake their folders; the order checked below must come
    // from the queue and not from a single connection.
    m_queue.setMaxParallel(4);
    // Neither "dest" nor "inner" exists on the server, so the missing parents of the target have
    // to be made too, outermost first.
    m_queue.addLocalFolder((m_dir / "src").string(), "dest/inner");
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.totals().done, m_queue.items().size());
    EXPECT_EQ(m_server.fileContent("/dest/inner/d1/d2/c.txt"), "C");
    EXPECT_EQ(m_server.fileContent("/dest/inner/a.txt"), "A");
    const auto log = m_server.commands();
    // Gives the index of the first match, or log.size() when there is none, so a missing command
    // on the left of EXPECT_LT fails the check.
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("MKD dest"), at("MKD dest/inner"));
    EXPECT_LT(at("MKD dest/inner/d1/d2"), at("STOR dest/inner/d1/d2/c.txt"));
}

}  // namespace

namespace {

// The fake server's pattern bytes of a generated file, [from, from + n).
std::string patternBytes(std::uint64_t from, std::uint64_t n) {
    std::string out;
    for (std::uint64_t i = from; i < from + n; ++i) out += fakeftp::FakeFtpServer::patternByte(i);
    return out;
}

// Picks out the REST commands in the order sent; an empty result means that no transfer was
// continued.
std::vector<std::string> restCommands(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out), [](const auto& l) { return l.rfind("REST", 0) == 0; });
    return out;
}

TEST_F(TransferQueueFake, ADownloadCutHalfwayContinuesWithRestFromItsPart) {
    // The cut comes after 1048576 of 3145728 bytes, so the second try has to ask for "REST
    // 1048576" and fetch the remaining 2097152.
    constexpr std::uint64_t kSize = 3 << 20, kCut = 1 << 20;
    m_server.addSizedFile("/big.bin", kSize);
    m_server.cutDataAfter(kCut, fakeftp::DataCut::Close);
    const auto id = m_queue.addDownload("big.bin", (m_dir / "big.bin").string(), kSize);
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Done) << m_queue.find(id)->reason;
    EXPECT_EQ(restCommands(m_server.commands()), std::vector<std::string>{"REST " + std::to_string(kCut)});
    // Compared with EXPECT_TRUE and ==, because EXPECT_EQ would print megabytes of bytes on a
    // mismatch.
    EXPECT_TRUE(readFile(m_dir / "big.bin") == patternBytes(0, kSize));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);   // no part left
}

// REST is tried where FEAT does not list REST STREAM (an empty or refused FEAT, or one
// without it): 350 continues the part; only a refused REST starts the file over.
TEST_F(TransferQueueFake, ADownloadContinuesByTryingRestWhateverFeatSays) {
    constexpr std::uint64_t kSize = 3 << 20, kCut = 1 << 20;
    const struct {
        const char* name;
        const char* feat;   // FEAT's answer, every time
        bool restWorks;
    } cases[] = {
        {"FEAT without REST STREAM", "211-Features:\r\n EPSV\r\n SIZE\r\n MDTM\r\n211 End", true},
        {"FEAT refused", "502 Command not implemented.", true},
        {"FEAT without REST STREAM, REST refused", "211-Features:\r\n SIZE\r\n MDTM\r\n211 End", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeftp::FakeFtpServer server;
        server.addSizedFile("/big.bin", kSize);
        server.overrideReply("FEAT", c.feat, fakeftp::FakeFtpServer::kAlways);
        if (!c.restWorks) server.overrideReply("REST", "502 REST not implemented.", fakeftp::FakeFtpServer::kAlways);
        server.cutDataAfter(kCut, fakeftp::DataCut::Close);
        engine::queue::TransferQueue queue{engine::defaultInternetApi()};
        ASSERT_TRUE(queue.open());
        queue.setRetryDelay(std::chrono::milliseconds(0));
        queue.setLogin({"127.0.0.1:" + std::to_string(server.port()), "user", "secret"});
        const fs::path local = m_dir / (std::string(c.name) + ".bin");
        const auto id = queue.addDownload("big.bin", local.string(), kSize);
        ASSERT_TRUE(runToEnd(queue));
        EXPECT_EQ(queue.find(id)->state, ItemState::Done) << queue.find(id)->reason;
        const auto log = server.commands();
        EXPECT_EQ(restCommands(log), std::vector<std::string>{"REST " + std::to_string(kCut)});
        const auto retrs = std::count_if(log.begin(), log.end(), [](const auto& l) { return l.rfind("RETR", 0) == 0; });
        EXPECT_EQ(retrs, 2);   // the cut one, then the continued one or, REST refused, the one from 0
        EXPECT_TRUE(readFile(local) == patternBytes(0, kSize));
        queue.close();
    }
}

TEST_F(TransferQueueFake, APartOfAFileThatChangedSinceIsNotContinued) {
    constexpr std::uint64_t kSize = 2 << 20;
    m_server.addSizedFile("/big.bin", kSize);
    m_server.cutDataAfter(4096, fakeftp::DataCut::Close);
    // Without retries the item stays failed after the cut, which gives the test time to replace
    // the server's file before the next try.
    m_queue.setMaxRetries(0);
    const auto id = m_queue.addDownload("big.bin", (m_dir / "big.bin").string(), kSize);
    ASSERT_TRUE(runToEnd(m_queue));
    ASSERT_EQ(m_queue.find(id)->state, ItemState::Failed);
    EXPECT_FALSE(fs::exists(m_dir / "big.bin"));   // only the hidden part
    // Same size, another time: other bytes, so the part must not be continued.
    m_server.addFile("/big.bin", std::string(kSize, 'n'), fakeftp::FakeFtpServer::kDefaultTime + 60);
    m_queue.retryFailed();
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Done) << m_queue.find(id)->reason;
    // The log covers both tries, so the second one started from byte 0 although a part of 4096
    // bytes could have been there.
    EXPECT_TRUE(restCommands(m_server.commands()).empty());
    EXPECT_TRUE(readFile(m_dir / "big.bin") == std::string(kSize, 'n'));
}

TEST_F(TransferQueueFake, AnInterruptedUploadSendsOnlyWhatTheServerLacks) {
    std::string data = patternBytes(0, 300000);
    writeFile(m_dir / "up.bin", data);
    // The server has the first 100000 of 300000 bytes, so the upload has to begin with "REST
    // 100000" and send the other 200000.
    m_server.addFile("/up.bin", data.substr(0, 100000));   // what an earlier try left
    QueueItem item;
    item.direction = Direction::Upload;
    item.localPath = (m_dir / "up.bin").string();
    item.remotePath = "up.bin";
    item.size = data.size();
    // Passing the item to addRestored() presents it as left over from an earlier run, where a
    // shorter file on the server is a start to continue from.
    m_queue.addRestored({item});
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.items().front().state, ItemState::Done) << m_queue.items().front().reason;
    EXPECT_EQ(restCommands(m_server.commands()), std::vector<std::string>{"REST 100000"});
    EXPECT_TRUE(m_server.fileContent("/up.bin") == data);
}

// After a continued transfer the server's checksum is compared where it offers one.
struct ChecksumCase {
    const char* name;
    fakeftp::Checksums offered;
    Direction direction;
    // The server misreports the digest while the bytes are right, so a failure can come from the
    // comparison alone.
    bool wrongDigest;
    std::string checksumReply;   // replaces the reply to `verb` when not empty
    std::string verb;            // the checksum command the client must send (once)
    ItemState end;
    std::string reason;          // a part of the failure's text
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

// Built on ScratchFolder and not on TransferQueueFake, because this server needs its options when
// it is constructed. GoogleTest sets the parameter before it creates the fixture, so GetParam()
// already works in the member initialiser. The test opens the queue itself.
class TransferQueueChecksum : public ScratchFolder, public testing::WithParamInterface<ChecksumCase> {
protected:
    static fakeftp::Options optionsFor(const ChecksumCase& c) {
        fakeftp::Options o;
        o.checksums = c.offered;
        return o;
    }
    fakeftp::FakeFtpServer m_server{optionsFor(GetParam())};
    engine::queue::TransferQueue m_queue{engine::defaultInternetApi()};
};

TEST_P(TransferQueueChecksum, AContinuedTransferIsComparedByChecksum) {
    const ChecksumCase& c = GetParam();
    ASSERT_TRUE(m_queue.open());
    m_queue.setRetryDelay(std::chrono::milliseconds(0));
    m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    m_server.answerWrongDigests(c.wrongDigest);
    // Without a replacement text the server answers the checksum command itself.
    if (!c.checksumReply.empty()) m_server.overrideReply(c.verb, c.checksumReply, fakeftp::FakeFtpServer::kAlways);
    // The size is 1572864 bytes and the cut is at 1048576, so 524288 bytes remain for the
    // continued transfer.
    constexpr std::uint64_t kSize = 3 << 19, kCut = 1 << 20;
    const std::string data = patternBytes(0, kSize);
    const fs::path local = m_dir / "big.bin";
    // Both branches lead to one continued transfer from kCut. The download gets there by being cut
    // and retried within this queue, the upload by finding a shorter copy on the server.
    if (c.direction == Direction::Download) {
        m_server.addSizedFile("/big.bin", kSize);
        m_server.cutDataAfter(kCut, fakeftp::DataCut::Close);   // the first try stops there
        writeFile(local, "good old content");
        m_queue.addDownload("big.bin", local.string(), kSize);
    } else {
        writeFile(local, data);
        m_server.addFile("/big.bin", data.substr(0, kCut));   // what an earlier try left
        QueueItem item;
        item.direction = Direction::Upload;
        item.localPath = local.string();
        item.remotePath = "big.bin";
        item.size = kSize;
        m_queue.addRestored({item});
    }
    ASSERT_TRUE(runToEnd(m_queue));
    const QueueItem& item = m_queue.items().front();
    EXPECT_EQ(item.state, c.end) << item.reason;
    // Cases that end well give an empty text, which find() locates at position 0, so this check
    // bears on the failing ones.
    EXPECT_NE(item.reason.find(c.reason), std::string::npos) << item.reason;
    EXPECT_EQ(restCommands(m_server.commands()), std::vector<std::string>{"REST " + std::to_string(kCut)});
    // Only the continued transfer is compared, once.
    const auto log = m_server.commands();
    // The download makes two tries, but the cut one has nothing complete to compare, so the
    // command is sent once.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const auto& l) { return l == c.verb + " big.bin"; }), 1);
    // HASH leaves the choice of algorithm to the server unless it is told, so the client has to
    // select SHA-256 with OPTS.
    if (c.offered == fakeftp::Checksums::Hash) {
        EXPECT_NE(std::find(log.begin(), log.end(), "OPTS HASH SHA-256"), log.end());
    }
    if (c.direction == Direction::Download) {
        // A copy that differs never replaces the old file, and its part is gone: the next try starts over.
        EXPECT_TRUE(readFile(local) == (c.end == ItemState::Done ? data : "good old content"));
        // One entry means big.bin alone, whether the new copy took its place or was thrown away.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    }
}

// A wrong digest is final: the item ends failed although the cut used up just one of its retries.
// A refusal (502) or a reply with no digest in it ("213 busy") says nothing about the bytes, so
// those transfers pass on their size.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferQueueChecksum,
    testing::Values(
        ChecksumCase{"DownloadHashMatches", fakeftp::Checksums::Hash, Direction::Download, false, "", "HASH",
                     ItemState::Done, ""},
        ChecksumCase{"DownloadWrongDigest", fakeftp::Checksums::XSha256, Direction::Download, true, "", "XSHA256",
                     ItemState::Failed, "does not match the server's checksum"},
        ChecksumCase{"UploadMd5Matches", fakeftp::Checksums::XMd5, Direction::Upload, false, "", "XMD5",
                     ItemState::Done, ""},
        ChecksumCase{"UploadWrongDigest", fakeftp::Checksums::Hash, Direction::Upload, true, "", "HASH",
                     ItemState::Failed, "the file on the server is wrong"},
        ChecksumCase{"RefusedPassesOnSize", fakeftp::Checksums::XSha256, Direction::Download, false,
                     "502 Command not implemented.", "XSHA256", ItemState::Done, ""},
        ChecksumCase{"UnreadablePassesOnSize", fakeftp::Checksums::XSha256, Direction::Upload, false, "213 busy",
                     "XSHA256", ItemState::Done, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A server whose names are in its code page (windows-1252 here, no UTF8 in FEAT): the
// queue asks for the bytes the server listed, on whichever of its connections takes the
// file, and names the local files as the window shows them.
TEST_F(TransferQueueFake, NamesInTheServersCodePageMoveOnAnyConnection) {
    // The override holds for the whole test because each new connection may ask for FEAT again and
    // must get the same answer without UTF8.
    m_server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n211 End",
                           fakeftp::FakeFtpServer::kAlways);
    m_server.addFile("/caf\xE9.txt", "alone");
    // A hex escape takes in all the hex digits that follow it, so a letter from a to f directly
    // after \xE9 would change the byte. The names here have none in that place.
    for (int i = 0; i < 4; ++i) m_server.addFile("/r\xE9sum\xE9/d\xE9j\xE0 " + std::to_string(i) + ".txt", "in " + std::to_string(i));
    // Two connections share the four files, so a name listed on one may be requested on the other
    // and must be sent as the same bytes.
    m_queue.setMaxParallel(2);
    // As the window passes them: the listed bytes, and the path as it shows it.
    const auto file = m_queue.addDownload("caf\xE9.txt", (m_dir / "caf\u00e9.txt").string(), 5,
                                          ExistsPolicy::Overwrite, 0, false, "caf\u00e9.txt");
    // The folder takes the listed bytes and the shown path separately; the files found in it get
    // both forms as well, as the last two checks confirm.
    const auto folder = m_queue.addRemoteFolder("r\xE9sum\xE9", (m_dir / "r\u00e9sum\u00e9").string(),
                                                ExistsPolicy::Overwrite, "r\u00e9sum\u00e9");
    ASSERT_TRUE(runToEnd(m_queue));
    for (const QueueItem& item : m_queue.items())
        EXPECT_EQ(item.state, ItemState::Done) << shownRemotePath(item) << ": " << item.reason;
    EXPECT_EQ(readFile(m_dir / "caf\u00e9.txt"), "alone");
    std::map<std::string, std::string> want;
    for (int i = 0; i < 4; ++i) want["d\u00e9j\u00e0 " + std::to_string(i) + ".txt"] = "in " + std::to_string(i);
    // The local names must be the decoded ones: a raw \xE9 byte in a file name would not equal the
    // two UTF-8 bytes expected here.
    EXPECT_EQ(treeOf(m_dir / "r\u00e9sum\u00e9"), want);
    EXPECT_EQ(shownRemotePath(*m_queue.find(file)), "caf\u00e9.txt");
    EXPECT_EQ(shownRemotePath(*m_queue.find(folder)), "r\u00e9sum\u00e9");
    EXPECT_EQ(shownRemotePath(m_queue.items().back()), "r\u00e9sum\u00e9/d\u00e9j\u00e0 3.txt");
    // The path used for commands keeps the server's bytes, while shownRemotePath() gives the same
    // item in UTF-8. Mixing them up would ask the server for a name it does not have.
    EXPECT_EQ(m_queue.items().back().remotePath, "r\xE9sum\xE9/d\xE9j\xE0 3.txt");
}

}  // namespace
