// Stop from the window during a slow download from the fake server: the engine ends idle
// at once, the status bar says so, the old local file stays as it was with no partial
// file beside it, the server sees the connection go, and the next command works at once.
// Stop during Connect's first listing keeps the server's node to list it again from.
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"
#include "tests/support/TestFiles.h"
#include "ui/TreeControl.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

bool asked(const fakeftp::FakeFtpServer& server, const std::string& command) {
    const auto cmds = server.commands();
    return std::find(cmds.begin(), cmds.end(), command) != cmds.end();
}

TEST(Stop, ASlowDownloadEndsIdleKeepsTheOldFileAndTheNextCommandWorks) {
    fakeftp::FakeFtpServer server;
    server.addSizedFile("big.bin", 8u << 20);
    const fs::path local = fs::temp_directory_path() / ("tarnwick-stop-" + std::to_string(::getpid()));
    fs::create_directories(local);
    std::ofstream(local / "big.bin", std::ios::binary) << "the old file";

    guitest::EngineWindow window(server.host() + ":" + std::to_string(server.port()));
    mainwindow::frmMain& form = *window.form;
    engine::Engine& engine = window.engine;
    guitest::ScriptedServices& services = window.services;
    auto idle = [&] { return QTest::qWaitFor([&] { return engine.isIdle(); }, 30000); };

    form.menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(idle());
    ASSERT_EQ(form.lvListView().Count(), 1) << form.panelText(1);
    engine.ItemClick(&form.lvListView().Item(1));

    // The data stops after 64 KiB and the server says nothing more.
    server.cutDataAfter(64 * 1024, fakeftp::DataCut::Stall);
    services.saveAnswers.push_back((local / "big.bin").string());
    form.menuItem("mnuDownLoad")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.globals().nState == engine::OperationState::stGetting; }, 30000));
    ASSERT_TRUE(server.waitForCommands(1, std::chrono::seconds(5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.globals().sngReceived > 64 * 1024; }, 30000))
        << "the first bytes have arrived";
    EXPECT_TRUE(form.menuItem("mnuStop")->isEnabled());

    // Esc is the window's own key: the Connect dialog that opened before has gone.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(engine.isIdle()) << "at once, not when the server gives up";
    EXPECT_EQ(form.panelText(1), "Stopped");
    EXPECT_FALSE(form.menuItem("mnuStop")->isEnabled());
    EXPECT_FALSE(form.progressVisible());

    // Below the engine the request ends promptly: the connection goes, the temporary file
    // with it; the old file is as it was.
    EXPECT_TRUE(server.waitForNoConnections(std::chrono::seconds(5)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::distance(fs::directory_iterator(local), {}) == 1; }, 5000));
    EXPECT_EQ(readFile(local / "big.bin"), "the old file");

    // The next command works at once, and nothing was reported as an error.
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_FALSE(engine.isIdle());
    ASSERT_TRUE(idle());
    EXPECT_EQ(form.panelText(1), "Ready");
    EXPECT_EQ(form.lvListView().Count(), 1);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front().prompt;

    fs::remove_all(local);
}

// Stop while Connect's first listing is stalled: the server's node stays, unlisted and
// selected, beside the title that names the server; a click on it or Refresh lists it.
TEST(Stop, DuringConnectsFirstListingTheServersNodeStaysAndListsAgain) {
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "Refresh" : "a click on the node");
        fakeftp::FakeFtpServer server;
        server.addFile("a.txt", "a");
        server.addDirectory("pub");
        server.stallOn("MLSD");
        const std::string address = server.host() + ":" + std::to_string(server.port());
        guitest::EngineWindow window(address);
        mainwindow::frmMain& form = *window.form;
        engine::Engine& engine = window.engine;

        form.menuItem("mnuConnect")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked(server, "MLSD"); }, 10000));
        ASSERT_FALSE(engine.isIdle());
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_Escape);
        ASSERT_TRUE(engine.isIdle());
        EXPECT_EQ(form.panelText(1), "Stopped");
        ASSERT_EQ(form.tvTreeView().Count(), 1);
        runtime::Node* root = form.tvTreeView().Item("root");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Text(), address);
        EXPECT_EQ(form.tvTreeView().SelectedItem(), root);
        EXPECT_EQ(engine.currentNode(), root);
        EXPECT_EQ(form.lvListView().Count(), 0);
        EXPECT_TRUE(server.waitForNoConnections(std::chrono::seconds(5)));

        if (refresh) {
            QTest::keyClick(&form, Qt::Key_F5);
        } else {
            kit::TreeControl& tree = form.treeControl();
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(tree.itemFor(root)).center());
        }
        EXPECT_FALSE(engine.isIdle()) << "it lists again";
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 30000));
        EXPECT_EQ(form.panelText(1), "Ready");
        ASSERT_EQ(form.lvListView().Count(), 1);
        EXPECT_EQ(form.lvListView().Item(1).Text(), "a.txt");
        EXPECT_NE(form.tvTreeView().Item("pub/"), nullptr);
        EXPECT_EQ(form.tvTreeView().Count(), 2);
        EXPECT_TRUE(window.services.boxes.empty()) << window.services.boxes.front().prompt;
    }
}

}  // namespace
