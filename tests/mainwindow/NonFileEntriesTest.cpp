// Devices and pipes a server lists are shown as what they are, without a size, and no
// download of the window fetches one: the single download and the queued selection are
// refused aloud, a folder's download leaves them out with a line each.
#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/queue/TransferQueue.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/QueuePane.h"
#include "model/ListingText.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"
#include "tests/queue/QueueTestSupport.h"
#include "ui/ListControl.h"

using engine::queue::ItemState;
using engine::queue::QueueItem;
namespace fs = std::filesystem;

namespace {

// Follows a character device, a pipe and one regular file from a fake server's raw listing through
// the window's list and its three ways to download. The single download goes through the engine;
// the queued selection and the folder download go through the queue commands into the scratch
// folder, which also holds the queue file. The steps build on one another: message boxes and the
// server's command log pile up over the whole run, so each check counts on what earlier steps left
// behind.
class SpecialEntries : public queuetest::ScratchFolder {};

TEST_F(SpecialEntries, ShowNoSizeAndAreNeverFetched) {
    // Without MLSD the listing is Unix-style text, where the first letter of a line tells the
    // kind: c for a device, p for a pipe, - for a file.
    fakeftp::FakeFtpServer server(fakeftp::Options{.mlsd = false});
    server.setRawListing("/", "drwxr-xr-x   2 0 0 4096 Jun 15  2023 dev\r\n");
    // A device line carries its major and minor numbers, here 1 and 3, where a file has its size,
    // and the pipe reports 0; neither may turn up in the size column.
    server.setRawListing("/dev", "crw-rw-rw-   1 0 0 1,   3 Jun 15  2023 null\r\n"
                                 "prw-r--r--   1 0 0 0 Jun 15  2023 fifo\r\n"
                                 "-rw-r--r--   1 0 0 7 Jun 15  2023 a.txt\r\n");
    // The raw listing and the stored file agree: "content" is 7 bytes, the size listed for a.txt.
    server.addFile("/dev/a.txt", "content");
    guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
    mainwindow::QueueCommands queue(window.engine, *window.form, (m_dir / "state" / "queue").string());
    queue.chooseFolder = [&](const std::string&) { return std::optional<std::string>(m_dir.string()); };
    queue.start();
    auto& engine = window.engine;
    auto& form = *window.form;
    const auto idle = [&] { return QTest::qWaitFor([&] { return engine.isIdle(); }, 30000); };

    form.menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(idle());
    runtime::Node* dev = form.tvTreeView().Item("dev/");
    ASSERT_NE(dev, nullptr) << form.panelText(1);
    engine.ShowDirectory(dev);
    ASSERT_TRUE(idle());
    runtime::ListView& list = form.lvListView();
    ASSERT_EQ(list.Count(), 3) << form.panelText(1);
    kit::ListModel& model = form.listControl().model();
    model.flush();
    // Model rows count from 0 and list items from 1, so row 0 is compared with Item(1).
    for (int row = 0; row < 3; ++row) {
        const runtime::ListItem& item = list.Item(row + 1);
        SCOPED_TRACE(item.Text());
        const bool special = item.Text() != "a.txt";
        EXPECT_EQ(model.data(model.index(row, 1), Qt::DisplayRole).toString(),
                  special ? QString() : QStringLiteral("7 bytes"));
        EXPECT_EQ(item.Icon() == model::SpecialIconIndex, special);
        EXPECT_FALSE(model.data(model.index(row, 0), Qt::DecorationRole).isNull());
    }
    // The row is found by name, so the test does not depend on the list's order; with three items,
    // 3 is what remains when neither 1 nor 2 matches.
    const int null = list.Item(1).Text() == "null" ? 1 : (list.Item(2).Text() == "null" ? 2 : 3);

    // The single download asks for no local file and sends no RETR.
    engine.ItemClick(&list.Item(null));
    form.menuItem("mnuDownLoad")->trigger();
    ASSERT_TRUE(idle());
    ASSERT_EQ(window.services.boxes.size(), 1u);
    EXPECT_NE(window.services.boxes[0].prompt.find("\"null\" is not a regular file"), std::string::npos)
        << window.services.boxes[0].prompt;
    EXPECT_TRUE(window.services.saveCalls.empty());

    // A queued selection takes the file and leaves the device out, saying so.
    std::vector<runtime::ListItem*> all;
    for (int i = 1; i <= list.Count(); ++i) all.push_back(&list.Item(i));
    queue.downloadSelected(all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.queue().finished(); }, 30000));
    ASSERT_EQ(window.services.boxes.size(), 2u);
    // Two of the three selected entries are special: the message names one and counts the other,
    // hence "1 more".
    EXPECT_NE(window.services.boxes[1].prompt.find("and 1 more are not regular files"), std::string::npos)
        << window.services.boxes[1].prompt;
    ASSERT_EQ(queue.queue().items().size(), 1u);
    EXPECT_EQ(queuetest::readFile(m_dir / "a.txt"), "content");

    // The folder's download: the file arrives, each special entry is a line of its own.
    fs::remove(m_dir / "a.txt");
    queue.downloadDirectory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.queue().finished(); }, 30000));
    EXPECT_EQ(queuetest::readFile(m_dir / "dev" / "a.txt"), "content");
    int leftOut = 0;
    for (const QueueItem& item : queue.queue().items()) {
        // An entry left out is not a failure: it is marked skipped and carries its reason, while
        // its state stays something other than Failed.
        EXPECT_NE(item.state, ItemState::Failed) << item.remotePath << ": " << item.reason;
        if (item.remotePath == "dev/null" || item.remotePath == "dev/fifo") {
            ++leftOut;
            EXPECT_TRUE(item.skipped);
            EXPECT_EQ(item.reason, "Not received: not a regular file (a device, pipe or socket)");
            EXPECT_FALSE(fs::exists(item.localPath));
        }
    }
    EXPECT_EQ(leftOut, 2);
    // The log covers all three downloads, so any RETR in it must name a.txt; commands that do not
    // begin with RETR pass.
    for (const std::string& command : server.commands())
        EXPECT_TRUE(command.find("RETR") != 0 || command.find("a.txt") != std::string::npos) << command;
}

}  // namespace
