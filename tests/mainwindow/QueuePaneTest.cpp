// The queue at work against the fake server: a download stopped halfway shows what had
// arrived in the pane, and its retry goes on from its part and counts on from there; the
// window's queue commands on a server whose names are in its own code page.
#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/InternetApi.h"
#include "engine/queue/QueueStore.h"
#include "engine/queue/TransferQueue.h"
#include "ftpclient/PartialFile.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/QueuePane.h"
#include "tests/mainwindow/EngineWindow.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/queue/QueueTestSupport.h"

using namespace queuetest;
using engine::queue::ItemState;
using engine::queue::QueueItem;
using mainwindow::QueuePane;

namespace {

// Runs the transfer queue against fake servers and checks that the pane's rows, the files on both
// sides and the commands sent tell the same story. This fixture joins a bare queue to a pane: the
// listener hands each change to the pane, the tests drive the queue to its end and read the rows
// after a refresh. The tests on the second fixture build a whole window with its queue commands,
// whose queue file and local files live in the scratch folder. Settings, saved queues and server
// faults are put in place before the step that has to meet them.
class QueuePaneAtWork : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_TRUE(m_queue.open());
        m_pane = std::make_unique<QueuePane>(m_queue);
        // Byte counts are recorded only while an item moves after m_retried is set, so the first
        // run's counts from zero do not mix with those of the retry.
        m_queue.setListener([this](const QueueItem& item, bool removed) {
            m_pane->itemChanged(item, removed);
            if (m_retried && item.state == ItemState::Moving) m_movingBytes.push_back(item.bytesDone);
        });
        m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    }
    // Members are destroyed in reverse order, so m_pane and m_movingBytes go before m_queue; a
    // change reported in between would reach them through the captured this.
    ~QueuePaneAtWork() override { m_queue.setListener({}); }   // before the pane goes

    // The first row's progress percentage and state text, as shown now.
    std::pair<int, std::string> shownRow() {
        m_pane->refresh();
        const QTreeWidgetItem* row = m_pane->rows().topLevelItem(0);
        // -2 cannot be a percentage, so a missing row matches no expected value.
        if (!row) return {-2, {}};
        return {row->data(QueuePane::Progress, QueuePane::PercentRole).toInt(),
                row->text(QueuePane::State).toStdString()};
    }

    fakeftp::FakeFtpServer m_server;
    engine::queue::TransferQueue m_queue{engine::defaultInternetApi()};
    std::unique_ptr<QueuePane> m_pane;
    // Set before the retry starts, so that its first moving change is recorded too.
    bool m_retried = false;
    std::vector<std::uint64_t> m_movingBytes;   // bytesDone of each change while moving after the retry
};

// The download is stopped by hand at a known point and then retried; the REST sent, the bytes
// written and the counts reported must all agree on where it went on.
TEST_F(QueuePaneAtWork, AStoppedDownloadShowsWhatHadArrivedAndItsRetryCountsOnFromThere) {
    constexpr std::uint64_t kSize = 3 << 20, kCut = 1 << 20;
    m_server.addSizedFile("/big.bin", kSize);
    // A stall leaves the item moving with no more data coming, so the test can stop it itself; a
    // closed connection would end the try instead.
    m_server.cutDataAfter(kCut, fakeftp::DataCut::Stall);
    const auto id = m_queue.addDownload("big.bin", (m_dir / "big.bin").string(), kSize);
    // At most 600 waits of 50 ms, about 30 seconds; the item is looked up afresh each time round.
    for (int i = 0; i < 600 && m_queue.find(id)->bytesDone < kCut; ++i)
        m_queue.waitAndDispatch(std::chrono::milliseconds(50));
    ASSERT_GE(m_queue.find(id)->bytesDone, kCut) << "the first MiB has arrived";

    m_queue.stop(id);
    const std::uint64_t kept = m_queue.find(id)->bytesDone;
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Stopped);
    EXPECT_GE(kept, kCut);
    // Integer division rounds down: with exactly 1 MiB of 3 MiB kept, 1048576 * 100 / 3145728
    // gives 33.
    EXPECT_EQ(shownRow(), std::make_pair(static_cast<int>(kept * 100 / kSize), std::string("stopped")));

    m_server.clearFaults();
    m_retried = true;
    m_queue.retryFailed();
    EXPECT_EQ(shownRow().first, static_cast<int>(kept * 100 / kSize)) << "waiting, it still shows its part";
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Done) << m_queue.find(id)->reason;
    const auto log = m_server.commands();
    // The two counts together say that REST was sent once in the whole run, and with the offset
    // 1048576.
    EXPECT_EQ(std::count(log.begin(), log.end(), "REST " + std::to_string(kCut)), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("REST", 0) == 0; }), 1);
    std::string expected;
    // Each expected byte depends on its offset, so a part joined at the wrong place shows up as
    // different content. The comparison sits inside EXPECT_TRUE, which keeps 3 MiB of data out of
    // a failure message.
    for (std::uint64_t i = 0; i < kSize; ++i) expected += fakeftp::FakeFtpServer::patternByte(i);
    EXPECT_TRUE(readFile(m_dir / "big.bin") == expected);
    ASSERT_FALSE(m_movingBytes.empty());
    // The smallest count is what matters: a retry that started over would report some value below
    // 1 MiB.
    EXPECT_GE(*std::min_element(m_movingBytes.begin(), m_movingBytes.end()), kCut) << "counts on from its part";
    EXPECT_EQ(shownRow(), std::make_pair(100, std::string("done")));
}

// A resumed download that comes out longer than the server's size says so in its row.
TEST_F(QueuePaneAtWork, AResumedDownloadOfTheWrongSizeShowsTheSizeText) {
    constexpr std::uint64_t kSize = 3 << 20, kCut = 1 << 20;
    m_server.addSizedFile("/big.bin", kSize);
    // Here the connection closes after 1 MiB, so the queue tries again by itself and no stop or
    // retryFailed is needed.
    m_server.cutDataAfter(kCut, fakeftp::DataCut::Close);
    // The ten extra bytes make the resumed transfer run past the 3 MiB given as the item's size.
    m_server.padDataWith(10, fakeftp::FakeFtpServer::kAlways);
    // With no delay the second try follows at once and the test does not wait between them.
    m_queue.setRetryDelay(std::chrono::milliseconds(0));
    const auto id = m_queue.addDownload("big.bin", (m_dir / "big.bin").string(), kSize);
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Failed);
    const auto log = m_server.commands();
    EXPECT_EQ(std::count(log.begin(), log.end(), "REST " + std::to_string(kCut)), 1) << "the second try resumed";
    const std::string text = "The server sent more bytes than the file holds; the local file was left as it was. (12906)";
    EXPECT_EQ(shownRow().second, "failed: " + text);
    // The row puts "failed: " before the reason; the tooltip holds the reason alone.
    EXPECT_EQ(m_pane->rows().topLevelItem(0)->toolTip(QueuePane::State).toStdString(), text);
}

// The pane's own commands, from its buttons, its context menu and Del: the order of rows
// follows the queue's, a single item goes away, and failed and stopped ones clear.
TEST_F(QueuePaneAtWork, RowsMoveUpAndDownAndGoAwayFromButtonsMenuAndDel) {
    for (const char* name : {"a", "b", "c", "d"}) m_server.addFile(std::string("/") + name, name);
    // With every RETR stalled no item finishes, so the rows change only through the commands tried
    // here.
    m_server.stallOn("RETR", fakeftp::FakeFtpServer::kAlways);
    m_queue.setMaxParallel(1);
    for (const char* name : {"a", "b", "c", "d"}) m_queue.addDownload(name, (m_dir / name).string(), 1);
    m_pane->show();
    m_pane->activateWindow();
    // Keyboard focus takes effect only in an active window, and the Del key further down relies on
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pane.get()));
    m_pane->refresh();
    QTreeWidget& rows = m_pane->rows();
    // One-letter names let a whole order be written as one string, starting from "abcd". This
    // reads it from the pane's rows and queued reads it from the queue, so the two can be held
    // against each other.
    const auto shown = [&] {
        m_pane->refresh();
        std::string out;
        for (int i = 0; i < rows.topLevelItemCount(); ++i) out += rows.topLevelItem(i)->text(QueuePane::Remote).toStdString();
        return out;
    };
    const auto queued = [&] {
        std::string out;
        for (const QueueItem& item : m_queue.items()) out += item.remotePath;
        return out;
    };
    // Indexes count the rows as they stand now, so each call has to allow for the moves before it.
    const auto select = [&](std::initializer_list<int> indexes) {
        rows.clearSelection();
        for (int i : indexes) rows.topLevelItem(i)->setSelected(true);
    };
    EXPECT_FALSE(m_pane->cmdRemove().isEnabled());   // nothing selected

    // Rows 2 and 3 are c and d; they move up together past b, and "abcd" becomes "acdb".
    select({2, 3});
    QTest::mouseClick(&m_pane->cmdMoveUp(), Qt::LeftButton);
    EXPECT_EQ(shown(), "acdb");
    EXPECT_EQ(queued(), "acdb");
    // Row 0 is a, which changes places with c: "acdb" becomes "cadb".
    select({0});
    QTest::mouseClick(&m_pane->cmdMoveDown(), Qt::LeftButton);
    EXPECT_EQ(shown(), "cadb");
    EXPECT_TRUE(rows.topLevelItem(1)->isSelected());   // the selection moves with it

    // The context menu offers the same, by the pane's own names.
    QStringList menu;
    for (QAction* action : rows.actions())
        if (!action->isSeparator()) menu << action->text();
    EXPECT_EQ(menu, (QStringList{"&Stop", "&Remove", "Move &Up", "Move &Down", "Re&try Failed", "Clear D&one",
                                 "Clear &Failed"}));
    // Row 2 is now d, so Del turns "cadb" into "cab".
    select({2});
    rows.setFocus();
    QTest::keyClick(&rows, Qt::Key_Delete);
    EXPECT_EQ(shown(), "cab");
    // Row 0 is c. Stopping keeps it in the queue as stopped, which gives Clear Failed something to
    // clear and leaves "ab".
    select({0});
    for (QAction* action : rows.actions())
        if (action->text() == "&Stop") action->trigger();
    EXPECT_EQ(m_queue.items().front().state, ItemState::Stopped);
    m_pane->refresh();
    ASSERT_TRUE(m_pane->cmdClearFailed().isEnabled());
    QTest::mouseClick(&m_pane->cmdClearFailed(), Qt::LeftButton);
    EXPECT_EQ(shown(), "ab");
}

// A folder of the server's tree that cannot be made here (past the path limit) shows
// failed in the pane with its reason, and the queue ends instead of moving for ever.
TEST_F(QueuePaneAtWork, AFolderThatCannotBeMadeShowsFailedAndTheQueueEnds) {
    std::string path = "/deep";
    // Each name has 250 characters, within the usual limit of 255 for one name, but 18 of them
    // with their slashes add 4518 characters, past Linux's limit of 4096 for a whole path.
    for (int i = 0; i < 18; ++i) path += "/" + std::string(250, static_cast<char>('a' + i));
    m_server.addFile(path + "/leaf.txt", "leaf");
    m_queue.addRemoteFolder("deep", (m_dir / "deep").string());
    ASSERT_TRUE(runToEnd(m_queue));
    m_pane->refresh();
    int failedRows = 0;
    for (int i = 0; i < m_pane->rows().topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_pane->rows().topLevelItem(i);
        EXPECT_NE(row->text(QueuePane::State).toStdString(), "moving");
        if (row->text(QueuePane::State).startsWith(QStringLiteral("failed: Cannot make the folder"))) ++failedRows;
    }
    // One row carries the failure, and the queue's total agrees: the levels that could not be
    // reached below it add no failures of their own.
    EXPECT_EQ(failedRows, 1);
    EXPECT_EQ(m_queue.totals().failed, 1u);
}

// Files and folders the list shows decoded from the server's code page are queued by the
// bytes the server listed: downloaded, and uploaded into, as the person sees them.
class QueueInTheWindow : public ScratchFolder {};

TEST_F(QueueInTheWindow, TakesItsParallelTransfersFromThePreferencesWhenTheyAreANumberItCanUse) {
    // 10 is taken and 11 is not, which marks the upper edge; 0, 11 and text that is no number all
    // fall back to 2.
    const std::pair<const char*, int> cases[] = {{"4", 4}, {"10", 10}, {"0", 2}, {"11", 2}, {"many", 2}};
    for (const auto& [setting, expected] : cases) {
        guitest::EngineWindow window("127.0.0.1:21");
        // The setting has to be there before the queue commands are built and started; no server
        // is contacted in this test.
        window.services.settings["Settings"] = {{"ParallelTransfers", setting}};
        mainwindow::QueueCommands queue(window.engine, *window.form, (m_dir / "state" / "queue").string());
        queue.start();
        EXPECT_EQ(queue.queue().maxParallel(), expected) << setting;
    }
}

// The same names are checked in two forms: decoded in the list, the tree, the pane and on the
// local disk, and as raw bytes on the server.
TEST_F(QueueInTheWindow, NamesOfAServerInItsCodePageAreQueuedByTheBytesItListed) {
    fakeftp::FakeFtpServer server;
    // The features leave out UTF8, so the server gives no sign that its names are in that
    // encoding.
    server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n211 End",
                         fakeftp::FakeFtpServer::kAlways);
    // The byte E9 is é in the Western code page; followed by a dot, as here, it is not valid
    // UTF-8.
    server.addFile("/caf\xE9.txt", "alone");
    server.addFile("/r\xE9sum\xE9/d\xE9j\xE0.txt", "inside");
    writeFile(m_dir / "up" / "new.txt", "up");
    guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
    mainwindow::QueueCommands queue(window.engine, *window.form, (m_dir / "state" / "queue").string());
    queue.chooseFolder = [&](const std::string&) { return std::optional<std::string>((m_dir / "down").string()); };
    queue.start();
    fs::create_directories(m_dir / "down");
    auto& engine = window.engine;
    auto& form = *window.form;
    const auto idle = [&] { return QTest::qWaitFor([&] { return engine.isIdle(); }, 30000); };
    const auto queueDone = [&] { return QTest::qWaitFor([&] { return queue.queue().finished(); }, 30000); };

    form.menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(idle());
    // The list counts the file alone; the folder is found in the tree, under its decoded name with
    // a slash at the end.
    ASSERT_EQ(form.lvListView().Count(), 1) << form.panelText(1);
    ASSERT_EQ(form.lvListView().Item(1).Text(), "caf\u00e9.txt");
    queue.downloadSelected({&form.lvListView().Item(1)});
    ASSERT_TRUE(queueDone());
    runtime::Node* folder = form.tvTreeView().Item("r\u00e9sum\u00e9/");
    ASSERT_NE(folder, nullptr);
    engine.ShowDirectory(folder);
    ASSERT_TRUE(idle());
    queue.downloadDirectory();
    ASSERT_TRUE(queueDone());
    // The target node has a decoded name, yet the upload must reach the folder by its listed
    // bytes; fileContent below looks it up with E9 in the path.
    queue.dropped({(m_dir / "up" / "new.txt").string()}, folder);
    ASSERT_TRUE(queueDone());

    for (const QueueItem& item : queue.queue().items())
        EXPECT_EQ(item.state, ItemState::Done) << shownRemotePath(item) << ": " << item.reason;
    EXPECT_EQ(readFile(m_dir / "down" / "caf\u00e9.txt"), "alone");
    EXPECT_EQ(readFile(m_dir / "down" / "r\u00e9sum\u00e9" / "d\u00e9j\u00e0.txt"), "inside");
    EXPECT_EQ(server.fileContent("/r\xE9sum\xE9/new.txt"), std::optional<std::string>("up"));
    // The pane names them as the list does.
    queue.pane()->refresh();
    const QTreeWidgetItem* first = queue.pane()->rows().topLevelItem(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QueuePane::Remote).toStdString(), "caf\u00e9.txt");
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(window.services.boxes.empty()) << window.services.boxes.front().prompt;
}

// An upload folder the server refuses to make fails in the pane with the server's reason,
// and the tree shows no node for it.
TEST_F(QueueInTheWindow, AFolderTheServerRefusesShowsAsFailedAndNotInTheTree) {
    fakeftp::FakeFtpServer server;
    server.overrideReply("MKD", "550 Not enough privileges", fakeftp::FakeFtpServer::kAlways);
    // The file lies two folders deep, so refusing the outer folder also leaves no place for the
    // inner one.
    writeFile(m_dir / "up" / "inner" / "a.txt", "a");
    guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
    mainwindow::QueueCommands queue(window.engine, *window.form, (m_dir / "state" / "queue").string());
    queue.start();
    window.form->menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle(); }, 30000));
    queue.dropped({(m_dir / "up").string()}, window.form->tvTreeView().Item("root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.queue().finished(); }, 30000));
    queue.pane()->refresh();
    // The first row is the dropped folder itself, whose MKD got the 550 reply.
    const QTreeWidgetItem* row = queue.pane()->rows().topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QueuePane::State).toStdString(), "failed: 550 Not enough privileges");
    EXPECT_EQ(window.form->tvTreeView().Item("up/"), nullptr);
    EXPECT_EQ(window.form->tvTreeView().Item("up/inner/"), nullptr);
}

// Closing the window while a transfer runs asks: "Finish later" keeps it for the next
// start, "Stop and quit" ends it and keeps nothing.
TEST_F(QueueInTheWindow, ClosingWhileTransfersRunAsksWhetherToFinishLater) {
    // Each answer gets its own server, window and queue; only the scratch folder is shared between
    // the two passes.
    for (const QString& answer : {QStringLiteral("Finish later"), QStringLiteral("Stop and quit")}) {
        SCOPED_TRACE(answer.toStdString());
        fakeftp::FakeFtpServer server;
        server.addFile("/a.bin", "content");
        // The stalled RETR keeps the transfer moving for as long as the test needs, so there is
        // still one running when the window closes.
        server.stallOn("RETR", fakeftp::FakeFtpServer::kAlways);
        const std::string queueFile = (m_dir / "state" / "queue").string();
        guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
        mainwindow::QueueCommands queue(window.engine, *window.form, queueFile);
        queue.chooseFolder = [&](const std::string&) { return std::optional<std::string>(m_dir.string()); };
        queue.start();
        window.form->menuItem("mnuConnect")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle(); }, 30000));
        ASSERT_EQ(window.form->lvListView().Count(), 1);
        queue.downloadSelected({&window.form->lvListView().Item(1)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.queue().totals().moving == 1; }, 30000));

        QStringList buttons;
        // The answer is set up before close(), since the question comes up during that call. All
        // button texts are gathered before any button is clicked.
        guitest::answerNextBox([&](QMessageBox& box) {
            for (QAbstractButton* b : box.buttons()) buttons << b->text();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == answer) b->click();
        });
        window.form->close();
        // Sorted so that the comparison does not depend on the order in which the box lays out its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Finish later", "Stop and quit"}));
        const auto saved = engine::queue::loadQueueFile(queueFile);
        if (answer == QStringLiteral("Finish later")) {
            ASSERT_TRUE(saved);
            ASSERT_EQ(saved->items.size(), 1u);
            EXPECT_EQ(saved->items[0].remotePath, "a.bin");
            // The item was moving when the window closed but is saved as waiting, so the next
            // start can run it again.
            EXPECT_EQ(saved->items[0].state, ItemState::Waiting);
        } else {
            EXPECT_FALSE(saved);
            EXPECT_FALSE(fs::exists(queueFile));
        }
        // Clears the file kept by "Finish later", so the second pass starts with no saved queue to
        // offer; removing a file that is not there is no error.
        fs::remove(queueFile);
    }
}

// A restored queue that waits for its login says so, and shows what an earlier run kept.
TEST_F(QueueInTheWindow, RestoredItemsShowTheBytesKeptAndWhatTheyWaitFor) {
    const std::string address = "127.0.0.1:21";
    const std::string target = (m_dir / "big.bin").string();
    // The part file stands in for an earlier run: 3000 of the 9000 bytes are there, which the row
    // shows as 33 percent.
    writeFile(ftpclient::PartialDownload::partPathFor(target), std::string(3000, 'p'));   // kept by a run before
    QueueItem big;
    big.id = 1;
    big.remotePath = "big.bin";
    big.localPath = target;
    big.size = 9000;
    const std::string queueFile = (m_dir / "state" / "queue").string();
    // The saved login has an address and a user name but no password, so the item waits until the
    // window connects as that user.
    ASSERT_TRUE(engine::queue::saveQueueFile(queueFile, {address, "me", {big}}));
    guitest::EngineWindow window(address);
    mainwindow::QueueCommands queue(window.engine, *window.form, queueFile);
    queue.start();   // "Queue them again?" answered Yes
    QueuePane& pane = *queue.pane();
    pane.refresh();
    const QTreeWidgetItem* row = pane.rows().topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->data(QueuePane::Progress, QueuePane::PercentRole).toInt(), 33);
    EXPECT_EQ(row->text(QueuePane::State).toStdString(), "waiting: starts when you connect to " + address + " as me");
}

// A queue restored at start, before its server is browsed, reads that server's names in
// the code page kept for it: the file in the folder lands under its decoded name.
TEST_F(QueueInTheWindow, AQueueRestoredAtStartReadsItsServersNamesInTheCodePageKeptForIt) {
    fakeftp::FakeFtpServer server;
    server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n211 End",
                         fakeftp::FakeFtpServer::kAlways);
    server.addFile("/docs/\xef\xf0\xe8\xe2\xe5\xf2.txt", "inside");   // windows-1251
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    guitest::EngineWindow window(address);
    // The code page is kept under the server's address with its port, the same text as in the
    // saved queue, and is set before the queue starts.
    window.services.settings[engine::ServerNameEncodingsSection] = {{address, "windows-1251"}};
    // A folder is queued rather than a file, so the name inside it is learned from the server's
    // listing and has to be decoded then.
    QueueItem folder;
    folder.id = 1;
    folder.kind = engine::queue::ItemKind::Folder;
    folder.remotePath = "docs";
    folder.localPath = (m_dir / "down" / "docs").string();
    fs::create_directories(m_dir / "down");
    fs::create_directories(m_dir / "state");
    const std::string queueFile = (m_dir / "state" / "queue").string();
    // Without a user name the login is anonymous, so the queue can run here although the window
    // never connects.
    ASSERT_TRUE(engine::queue::saveQueueFile(queueFile, {address, std::nullopt, {folder}}));   // anonymous

    mainwindow::QueueCommands queue(window.engine, *window.form, queueFile);
    queue.start();   // "Queue them again?" answered Yes
    // At this point the queue holds the restored folder alone; the file below it joins once the
    // folder has been listed.
    ASSERT_EQ(queue.queue().items().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.queue().finished(); }, 30000));
    for (const QueueItem& item : queue.queue().items())
        EXPECT_EQ(item.state, ItemState::Done) << shownRemotePath(item) << ": " << item.reason;
    // Decoded by windows-1251 the byte EF becomes U+043F and F0 becomes U+0440, and so on through
    // the six letters of the name.
    EXPECT_EQ(readFile(m_dir / "down" / "docs" / "\u043f\u0440\u0438\u0432\u0435\u0442.txt"), "inside");
}

}  // namespace
