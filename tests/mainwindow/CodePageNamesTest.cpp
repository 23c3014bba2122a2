// Names a server lists in its own code page, shown decoded, are used by later commands on
// logins that never listed them (no login kept here): each command names the server's
// bytes, so the files the person sees are the files the server moves and removes, and a
// new name goes in the server's code page.
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/wininet/Boundary.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"

namespace fs = std::filesystem;

namespace {

TEST(CodePageNames, CommandsOnANewLoginNameTheBytesTheServerListed) {
    fakeftp::FakeFtpServer server;
    server.overrideReply("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n211 End", fakeftp::FakeFtpServer::kAlways);
    server.addFile("/caf\xE9.txt", "alone");
    server.addFile("/r\xE9sum\xE9/d\xE9j\xE0.txt", "inside");
    const fs::path local = fs::temp_directory_path() / ("tarnwick-codepage-" + std::to_string(::getpid()));
    fs::remove_all(local);
    fs::create_directories(local);

    guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
    mainwindow::frmMain& form = *window.form;
    engine::Engine& engine = window.engine;
    const auto idle = [&] { return QTest::qWaitFor([&] { return engine.isIdle(); }, 30000); };

    form.menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(idle());
    // From here on no login is kept: each command logs in anew.
    wininet::SessionOptions noneKept;
    noneKept.keepIdleMs = 0;
    ASSERT_TRUE(wininet::SetSessionOptions(engine.globals().hInternet, noneKept));
    ASSERT_EQ(form.lvListView().Count(), 1) << form.panelText(1);
    EXPECT_EQ(form.lvListView().Item(1).Text(), "caf\u00e9.txt");

    engine.ItemClick(&form.lvListView().Item(1));
    window.services.saveAnswers.push_back((local / "got.txt").string());
    form.menuItem("mnuDownLoad")->trigger();
    ASSERT_TRUE(idle());
    std::ifstream in(local / "got.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alone");

    runtime::Node* folder = form.tvTreeView().Item("r\u00e9sum\u00e9/");
    ASSERT_NE(folder, nullptr);
    engine.ShowDirectory(folder);
    ASSERT_TRUE(idle());
    ASSERT_EQ(form.lvListView().Count(), 1) << form.panelText(1);
    EXPECT_EQ(form.lvListView().Item(1).Text(), "d\u00e9j\u00e0.txt");
    window.clickItem(1);
    form.menuItem("mnuDeleteFile")->trigger();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(server.exists("/r\xE9sum\xE9/d\xE9j\xE0.txt"));
    ASSERT_EQ(window.services.boxes.size(), 2u) << window.services.boxes.back().prompt;   // question, report
    EXPECT_EQ(window.services.boxes.back().prompt, "File r\u00e9sum\u00e9/d\u00e9j\u00e0.txt was deleted successfuly!");

    // A new name goes in the server's code page, as the login that listed would send it.
    window.services.inputAnswers.push_back("Ordner \u00e4");
    form.menuItem("mnuCreateDir")->trigger();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(server.exists("/r\xE9sum\xE9/Ordner \xE4"));
    ASSERT_EQ(window.services.boxes.size(), 3u);
    EXPECT_EQ(window.services.boxes.back().prompt, "New directory \"r\u00e9sum\u00e9/Ordner \u00e4\" was created!");
    const auto log = server.commands();
    EXPECT_EQ(std::count(log.begin(), log.end(), "USER anonymous"), 5) << "a login for each command";
    fs::remove_all(local);
}

}  // namespace
