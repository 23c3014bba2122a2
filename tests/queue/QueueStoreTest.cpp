// The queue file: what is kept (everything not done, moving as waiting, no password),
// names with the separators in them, lines that do not read, and a queue saved at the
// end of one run that completes in the next.
#include <gtest/gtest.h>

#include "engine/InternetApi.h"
#include "engine/queue/QueueStore.h"
#include "engine/queue/TransferQueue.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/queue/QueueTestSupport.h"

using namespace queuetest;
using namespace engine::queue;

namespace {

// Takes queues through their saved form and back: first as text in memory, then from handwritten
// lines with one fault each, and last through a file between two live queues that talk to a fake
// server. The helper fills in the fields most cases need, and a test sets the rarer ones
// afterwards by position. What is dropped on saving shifts the positions of what comes back, so
// checks on a restored queue count only the kept items.
QueueItem item(std::uint64_t id, ItemState state, std::string local, std::string remote,
               Direction direction = Direction::Download) {
    QueueItem i;
    i.id = id;
    i.state = state;
    i.localPath = std::move(local);
    i.remotePath = std::move(remote);
    i.direction = direction;
    return i;
}

TEST(QueueStore, KeepsWhatIsNotDoneNorFailedForGoodWithAwkwardNamesAndNoPassword) {
    SavedQueue q;
    q.server = "ftpes://host:2121";
    q.user = "me";
    // Ids 1 and 5 are dropped, so ids 2, 3 and 4 come back at positions 0, 1 and 2.
    q.items = {item(1, ItemState::Done, "/l/done", "done"),
               item(2, ItemState::Moving, "/l/tab\there", "dir/new\nline\\x"),
               item(3, ItemState::Failed, "/l/f", "f", Direction::Upload),
               item(4, ItemState::Stopped, "/l/s", "s"),
               item(5, ItemState::Failed, "/l/gone", "gone")};
    q.items[4].failedForGood = true;   // not offered again
    q.items[2].reason = "421 Too many users";
    // A size beyond 32 bits shows that the number is not narrowed on the way out or in.
    q.items[2].size = 1ull << 40;
    // The value is the id of an item that is itself kept, and it must come back unchanged.
    q.items[3].after = 2;
    q.items[3].kind = ItemKind::Folder;
    // A lone E9 byte is not valid UTF-8, so the remote path has to return byte for byte, with the
    // readable form kept apart from it.
    q.items[3].remotePath = "r\xE9sum\xE9";   // listed in a code page, shown decoded
    q.items[3].remoteShown = "r\u00e9sum\u00e9";
    const std::string text = formatQueue(q);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    const auto back = parseQueue(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->server, q.server);
    EXPECT_EQ(back->user, q.user);
    ASSERT_EQ(back->items.size(), 3u);
    // The item was saved as Moving; no transfer is under way after a reload, so it has to start
    // again as Waiting.
    EXPECT_EQ(back->items[0].state, ItemState::Waiting);
    EXPECT_EQ(back->items[0].localPath, "/l/tab\there");
    EXPECT_EQ(back->items[0].remotePath, "dir/new\nline\\x");
    EXPECT_EQ(back->items[1].direction, Direction::Upload);
    EXPECT_EQ(back->items[1].reason, "421 Too many users");
    EXPECT_EQ(back->items[1].size, 1ull << 40);
    EXPECT_EQ(back->items[2].after, 2u);
    EXPECT_EQ(back->items[2].kind, ItemKind::Folder);
    EXPECT_EQ(back->items[2].remotePath, "r\xE9sum\xE9");
    EXPECT_EQ(back->items[2].remoteShown, "r\u00e9sum\u00e9");
    EXPECT_EQ(back->items[0].remoteShown, "");
}

TEST(QueueStore, ReadsWhatItCanAndRefusesWhatIsNotAQueue) {
    EXPECT_FALSE(parseQueue(""));
    EXPECT_FALSE(parseQueue("something else\nserver\th\t\n"));
    EXPECT_FALSE(parseQueue("tarnwick-queue 1\n"));   // no server line
    // The first item line is sound, and the marked ones each spoil a single field, so a rejection
    // can be traced to that field. A line that does not read costs only itself, not the queue.
    const auto q = parseQueue("tarnwick-queue 1\nserver\th\t\n"
                              "item\t1\t0\td\tf\t0\t5\t0\t/l/a\ta\t\n"
                              "item\tx\t0\td\tf\t0\t5\t0\t/l/b\tb\t\n"       // bad id
                              "item\t3\t0\tq\tf\t0\t5\t0\t/l/c\tc\t\n"       // bad direction
                              "item\t4\t0\td\tf\t9\t5\t0\t/l/d\td\t\n"       // bad state
                              "item\t5\t0\td\tf\t0\t5\t0\t/l/e\te\\q\t\n"    // bad escape
                              "item\t6\t0\td\tf\t0\t5\t0\t\tf\t\n"           // no local path
                              "garbage\n");
    ASSERT_TRUE(q);
    // The user field on the server line is empty, which reads as no user rather than an empty
    // name.
    EXPECT_FALSE(q->user);
    ASSERT_EQ(q->items.size(), 1u);
    EXPECT_EQ(q->items[0].remotePath, "a");
}

class QueueAcrossRuns : public ScratchFolder {};

TEST_F(QueueAcrossRuns, ASavedQueueCompletesInTheNextRun) {
    fakeftp::FakeFtpServer server;
    server.addFile("/a.txt", "A");
    server.addFile("/b.txt", "B");
    // The stall holds for each RETR, so neither download can finish before the first queue is
    // closed.
    server.stallOn("RETR", fakeftp::FakeFtpServer::kAlways);
    const std::string file = (m_dir / "state" / "queue").string();
    const ServerLogin login{"127.0.0.1:" + std::to_string(server.port()), "user", "secret"};
    {
        // The inner scope destroys the first queue before the second opens, as the end of a
        // program would.
        TransferQueue first(engine::defaultInternetApi());
        ASSERT_TRUE(first.open());
        first.setLogin(login);
        first.addDownload("a.txt", (m_dir / "a.txt").string(), 1);
        first.addDownload("b.txt", (m_dir / "b.txt").string(), 1);
        ASSERT_TRUE(server.waitForCommands(1, std::chrono::seconds(5)));
        first.waitAndDispatch(std::chrono::milliseconds(50));
        first.close();   // the program stops with both under way
        // The items are read after close(), so what is saved is the state the queue was left in.
        ASSERT_TRUE(saveQueueFile(file, {login.server, login.user, first.items()}));
    }
    EXPECT_EQ(readFile(file).find("secret"), std::string::npos);
    // Without this the second run would stall on RETR just as the first did.
    server.clearFaults();
    const auto saved = loadQueueFile(file);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->items.size(), 2u);
    TransferQueue second(engine::defaultInternetApi());
    ASSERT_TRUE(second.open());
    // Server and user come from the file; the password has to be supplied anew because it is not
    // saved.
    second.setLogin({saved->server, saved->user, "secret"});
    second.addRestored(saved->items);
    ASSERT_TRUE(runToEnd(second));
    EXPECT_EQ(readFile(m_dir / "a.txt"), "A");
    EXPECT_EQ(readFile(m_dir / "b.txt"), "B");
    // With both items done there is nothing to write, and saving removes the earlier file instead
    // of leaving stale work for another run.
    ASSERT_TRUE(saveQueueFile(file, {login.server, login.user, second.items()}));
    EXPECT_FALSE(fs::exists(file));   // nothing left to keep
}

}  // namespace
