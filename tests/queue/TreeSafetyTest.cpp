// Whole trees through the queue against the fake server as a hostile server and a careless
// local tree would have them: links in the target, links in a tree to upload, entries
// that cannot be held, folders that cannot be made, trees without end and folders that
// are their own ancestors. Every run ends, nothing is written outside the target, and
// nothing is left out in silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/InternetApi.h"
#include "engine/queue/TransferQueue.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/queue/QueueTestSupport.h"

using namespace queuetest;
using namespace engine::queue;

namespace {

class TreeSafety : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_TRUE(m_queue.open());
        m_queue.setRetryDelay(std::chrono::milliseconds(0));
        m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    }
    std::vector<const QueueItem*> withState(ItemState state) const {
        std::vector<const QueueItem*> out;
        for (const QueueItem& item : m_queue.items())
            if (item.state == state) out.push_back(&item);
        return out;
    }
    const QueueItem* failedWith(const std::string& reasonPart) const {
        for (const QueueItem* item : withState(ItemState::Failed))
            if (item->reason.find(reasonPart) != std::string::npos) return item;
        return nullptr;
    }
    std::size_t countOf(const std::string& verb) const {
        const auto log = m_server.commands();
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(verb, 0) == 0; }));
    }

    fakeftp::FakeFtpServer m_server;
    TransferQueue m_queue{engine::defaultInternetApi()};
};

// Makes a chain of folders named `name` below root, `levels` deep, with mkdirat, which
// goes on where the whole path would pass the system's path limit.
void makeDeepFolders(const fs::path& root, const std::string& name, int levels) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
}

TEST_F(TreeSafety, ALinkInTheTargetIsReplacedNeverWrittenThrough) {
    m_server.addFile("/t/one.txt", "server one");
    m_server.addFile("/t/sub/two.txt", "server two");
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "--resume" : "plain");
        const fs::path tgt = m_dir / (resume ? "tgt-resume" : "tgt"), out = m_dir / (resume ? "out-resume" : "out");
        writeFile(out / "victim", "victim");
        fs::create_directories(out / "dir");
        fs::create_directories(tgt);
        fs::create_symlink("../" + out.filename().string() + "/victim", tgt / "one.txt");
        fs::create_symlink("../" + out.filename().string() + "/dir", tgt / "sub");
        m_queue.setResumeAll(resume);
        m_queue.addRemoteFolder("t", tgt.string());
        ASSERT_TRUE(runToEnd(m_queue));
        EXPECT_EQ(m_queue.totals().failed, 0u);
        EXPECT_EQ(readFile(out / "victim"), "victim");
        EXPECT_TRUE(fs::is_empty(out / "dir"));
        EXPECT_FALSE(fs::is_symlink(tgt / "one.txt"));
        EXPECT_FALSE(fs::is_symlink(tgt / "sub"));
        EXPECT_EQ(treeOf(tgt), (std::map<std::string, std::string>{{"one.txt", "server one"}, {"sub/two.txt", "server two"}}));
    }
}

TEST_F(TreeSafety, AnUploadLeavesLinksOutAndNamesThemOrFollowsThemOnlyOutward) {
    writeFile(m_dir / "outside/secret.txt", "secret");
    writeFile(m_dir / "outside/dir/inner.txt", "inner");
    writeFile(m_dir / "tree/real.txt", "real");
    fs::create_symlink("../outside/secret.txt", m_dir / "tree/link-file");
    fs::create_symlink("../outside/dir", m_dir / "tree/link-dir");
    fs::create_symlink("..", m_dir / "tree/up");          // holds the tree
    fs::create_directories(m_dir / "tree/sub");
    fs::create_symlink("..", m_dir / "tree/sub/back");    // holds the link itself

    m_queue.addLocalFolder((m_dir / "tree").string(), "plain");
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_server.fileContent("/plain/real.txt"), "real");
    EXPECT_FALSE(m_server.exists("/plain/link-file"));
    EXPECT_FALSE(m_server.exists("/plain/link-dir"));
    EXPECT_TRUE(withState(ItemState::Failed).empty());
    std::vector<std::string> skipped;
    for (const QueueItem& item : m_queue.items())
        if (item.skipped) skipped.push_back(fs::path(item.localPath).filename().string() + ": " + item.reason);
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"back: Not sent: it is a symbolic link",
                                                 "link-dir: Not sent: it is a symbolic link",
                                                 "link-file: Not sent: it is a symbolic link",
                                                 "up: Not sent: it is a symbolic link"}));

    m_queue.clearDone();
    m_queue.setFollowLinks(true);
    m_queue.addLocalFolder((m_dir / "tree").string(), "followed");
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_server.fileContent("/followed/link-file"), "secret");
    EXPECT_EQ(m_server.fileContent("/followed/link-dir/inner.txt"), "inner");
    EXPECT_FALSE(m_server.exists("/followed/up"));
    EXPECT_FALSE(m_server.exists("/followed/sub/back"));
    const auto failed = withState(ItemState::Failed);
    ASSERT_EQ(failed.size(), 2u);
    for (const QueueItem* item : failed)
        EXPECT_EQ(item->reason, "Not sent: the symbolic link leads to a folder that holds it") << item->localPath;
}

TEST_F(TreeSafety, EntriesThatCannotBeHeldFailTheTreeAloud) {
    // Downloads: a 300-byte name and a name with a NUL, beside one that is fine.
    fakeftp::FakeFtpServer server(fakeftp::Options{.mlsd = false});
    const std::string line = "-rw-r--r--   1 0 0 2 Jun 15  2023 ";
    server.setRawListing("/d", line + "ok.txt\r\n" + line + std::string(300, 'n') + "\r\n" + line +
                                   std::string("a\0b", 3) + "\r\n");
    server.addFile("/d/ok.txt", "ok");
    m_queue.setLogin({"127.0.0.1:" + std::to_string(server.port()), "user", "secret"});
    m_queue.addRemoteFolder("d", (m_dir / "got").string());
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(treeOf(m_dir / "got"), (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
    ASSERT_EQ(withState(ItemState::Failed).size(), 1u);
    EXPECT_NE(failedWith("Not listed: 2 listing lines could not be read"), nullptr);

    // Uploads: a folder below the path limit cannot be read.
    m_queue.clearDone();
    const std::string longName(250, 'x');
    writeFile(m_dir / "up/a.txt", "a");
    makeDeepFolders(m_dir / "up", longName, 18);
    m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    m_queue.addLocalFolder((m_dir / "up").string(), "up");
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_server.fileContent("/up/a.txt"), "a");
    const QueueItem* unread = failedWith("Not sent: ");
    ASSERT_NE(unread, nullptr);
    EXPECT_NE(unread->reason.find("file name too long"), std::string::npos) << unread->reason;
}

// Folders that cannot be made locally (past the path limit) fail with the reason, and the
// run ends.
TEST_F(TreeSafety, AFolderThatCannotBeMadeFailsAndTheRunEnds) {
    std::string path = "/deep";
    for (int i = 0; i < 18; ++i) path += "/" + std::string(250, 'a' + i);
    m_server.addFile(path + "/leaf.txt", "leaf");
    m_server.addFile("/deep/top.txt", "top");
    m_queue.addRemoteFolder("deep", (m_dir / "deep").string());
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(readFile(m_dir / "deep/top.txt"), "top");
    const QueueItem* failed = failedWith("\": file name too long.");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason.rfind("Cannot make the folder \"" + m_dir.string() + "/deep/", 0), 0u) << failed->reason;
    EXPECT_EQ(withState(ItemState::Moving).size(), 0u);
}

TEST_F(TreeSafety, ATreeWithoutEndStopsAtTheLimitsWithAClearError) {
    m_server.addWideTree("/wide", 200);
    m_queue.setLimits(5000, 1000000);
    m_queue.addRemoteFolder("wide", (m_dir / "wide").string());
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_LE(m_queue.items().size(), 5000u);
    const QueueItem* stop = failedWith("Stopped: the tree passes the queue's limit of 5000 items");
    ASSERT_NE(stop, nullptr);
    EXPECT_LE(countOf("MLSD"), 26u) << "a folder is listed when its turn comes";
    EXPECT_GT(withState(ItemState::Stopped).size(), 0u);
    EXPECT_EQ(withState(ItemState::Waiting).size(), 0u);

    m_queue.clearDone();
    m_queue.setLimits(1000000, 30);
    m_queue.addRemoteFolder("wide", (m_dir / "wide2").string());
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_NE(failedWith("Stopped: the tree passes the queue's limit of 30 folders listed"), nullptr);
}

// Links the server lets one enter, to the folder above, to "/" and to the folder itself:
// each is refused where its listing repeats one of its ancestors.
TEST_F(TreeSafety, AFolderThatIsItsOwnAncestorIsRefusedByItsListing) {
    m_server.addFile("/top/a.txt", "a");
    m_server.addFile("/top/sub/b.txt", "b");
    m_server.addLink("/top/up", "..");
    m_server.addLink("/top/root", "/");
    m_server.addLink("/top/self", ".");
    m_server.addLink("/top/sub/back", "..");
    m_queue.addRemoteFolder("top", (m_dir / "top").string());
    ASSERT_TRUE(runToEnd(m_queue));
    std::vector<std::string> refused;
    for (const QueueItem* item : withState(ItemState::Failed)) {
        EXPECT_NE(item->reason.find("lists as a folder above it does"), std::string::npos) << item->reason;
        refused.push_back(item->remotePath);
    }
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{"top/root/top", "top/self", "top/sub/back", "top/up/top"}));
    EXPECT_EQ(readFile(m_dir / "top/a.txt"), "a");
    EXPECT_EQ(readFile(m_dir / "top/sub/b.txt"), "b");
    EXPECT_LE(countOf("MLSD"), 8u);
}

// Names up to the local limit arrive; a file that cannot be written fails in words
// that name it.
TEST_F(TreeSafety, LongNamesArriveAndALocalClashIsNamed) {
    const std::string longName = std::string(251, 'L') + ".txt";
    m_server.addFile("/n/" + longName, "long");
    m_server.addSizedFile("/n/big" + std::string(240, 'B'), 2 << 20);   // continuable: a part beside it
    m_server.addFile("/n/clash.txt", "clash");
    fs::create_directories(m_dir / "n/clash.txt");
    m_queue.addRemoteFolder("n", (m_dir / "n").string());
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(readFile(m_dir / "n" / longName), "long");
    EXPECT_EQ(fs::file_size(m_dir / "n" / ("big" + std::string(240, 'B'))), 2u << 20);
    const auto failed = withState(ItemState::Failed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->reason, "Cannot write the local file \"" + (m_dir / "n/clash.txt").string() + "\": it is a folder.");
}

// A connection whose replies fall out of step (a burst of 226s after a listing) ends; its
// item goes on on a new connection, and so do the rest.
TEST_F(TreeSafety, AConnectionOutOfStepIsReplacedAndItsItemsRetried) {
    for (int i = 0; i < 6; ++i) m_server.addFile("/six/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    m_server.repeatTransferReply(8, 2);
    m_queue.setMaxParallel(1);
    m_queue.addRemoteFolder("six", (m_dir / "six").string());
    ASSERT_TRUE(runToEnd(m_queue));
    for (const QueueItem& item : m_queue.items())
        EXPECT_EQ(item.state, ItemState::Done) << item.remotePath << ": " << item.reason << " attempts " << item.attempts;
    EXPECT_EQ(treeOf(m_dir / "six").size(), 6u);
    EXPECT_GE(m_server.connectionCount(), 2);
}

}  // namespace
