// The whole client against a real server, driven through the window's own controls: the
// Connect dialog, toolbar buttons, menu items, clicks in tree and list; the person's
// answers come from a script. Notifications reach the window through the real queued
// hand-over.
#include <cstdio>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "dialogs/frmConnect.h"
#include "engine/Engine.h"
#include "mainwindow/Composition.h"
#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/SecurityBadge.h"
#include "ui/TreeControl.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using mainwindow::frmMain;

namespace {

using testsupport::readFile;
using testsupport::uniqueName;

struct Login {
    std::string address;
    std::optional<std::string> user, password;   // none: anonymous
};

class WindowOnServer : public ::testing::Test {
protected:
    const testservers::Server& server = testservers::byName("vsftpd");
    const std::string plain = "ftp://" + server.host + ":" + std::to_string(server.port);
    guitest::ScriptedServices services;
    engine::Engine engine{engine::defaultInternetApi()};
    std::unique_ptr<frmMain> form;
    std::unique_ptr<mainwindow::Composition> parts;
    Login login;
    fs::path local = fs::temp_directory_path() / uniqueName("tarnwick-window-e2e");

    void SetUp() override {
        guitest::clearSettings();
        fs::create_directories(local);
        form = std::make_unique<frmMain>(nullptr, &services);
        parts = std::make_unique<mainwindow::Composition>(engine, *form);
        // The Connect dialog is filled in and confirmed as a person would.
        form->setModalRunner([this](QDialog& dialog) {
            guitest::confirmConnect(dialog, login.address, login.user, login.password.value_or(""));
        });
        form->Form_Load();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form->close();
        parts.reset();
        form.reset();
        fs::remove_all(local);
    }

    // Lets the event loop run the operation to its end; bounded.
    ::testing::AssertionResult idle() {
        if (QTest::qWaitFor([&] { return engine.isIdle(); }, 60000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still busy; status " << form->panelText(1);
    }
    void button(const char* key) {
        auto* b = qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton(key)));
        ASSERT_NE(b, nullptr) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void connectAsUser() {
        login = Login{plain, testservers::ftpUser(), testservers::ftpPassword()};
        button("Connect");
        ASSERT_TRUE(idle());
        ASSERT_NE(form->tvTreeView().Item("root"), nullptr) << form->panelText(1);
    }
    void clickNode(const std::string& key) {
        // On a machine loaded by a parallel build a first click has been seen to go unnoticed
        // (nothing listed, no box): it is clicked again, at most twice, and said so.
        for (int attempt = 1;; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(guitest::clickTreeNode(*form, key));
            ASSERT_TRUE(idle());
            if (form->tvTreeView().SelectedItem() == form->tvTreeView().Item(key)) return;
            std::string boxes;
            for (const auto& box : services.boxes) boxes += " [" + box.prompt + "]";
            const QRect rect =
                form->treeControl().visualItemRect(form->treeControl().itemFor(form->tvTreeView().Item(key)));
            const std::string where = key + " at " + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
                                      std::to_string(rect.width()) + "x" + std::to_string(rect.height()) +
                                      "; boxes:" + boxes;
            ASSERT_LT(attempt, 3) << "the node clicked is not the one selected: " << where;
            std::fprintf(stderr, "click %d on %s went unnoticed; clicking again\n", attempt, where.c_str());
            QTest::qWait(200);
        }
    }
    void clickItem(const std::string& text) {
        runtime::ListView& list = form->lvListView();
        form->listControl().model().flush();
        for (int i = 1; i <= list.Count(); ++i) {
            if (list.Item(i).Text() != text) continue;
            QTreeView& report = form->listControl().reportView();
            const QModelIndex index = form->listControl().sortModel().indexOfRow(i - 1);
            report.scrollTo(index);
            QTest::mouseClick(report.viewport(), Qt::LeftButton, {}, report.visualRect(index).center());
            return;
        }
        FAIL() << text << " is not in the list";
    }
    bool listed(const std::string& text) {
        for (int i = 1; i <= form->lvListView().Count(); ++i)
            if (form->lvListView().Item(i).Text() == text) return true;
        return false;
    }
    bool anyWarning() const {
        for (const auto& box : services.boxes)
            if (box.icon == runtime::MsgIcon::Warning) return true;
        return false;
    }
};

// One session in which each step builds on the last: the directory created becomes the one shown,
// the upload lands in it, and the rename, delete and removal act on what is selected by then.
// Moving a step changes what the later ones work on.
TEST_F(WindowOnServer, ConnectBrowseDownloadUploadRenameDeleteCreateAndRemove) {
    const fs::path home = server.userHome;
    connectAsUser();
    EXPECT_EQ(form->panelText(1), "Ready");
    EXPECT_TRUE(listed("existing.txt"));
    EXPECT_EQ(form->lblTitle(0).text().toStdString(), plain);
    EXPECT_EQ(form->securityBadge().text(), "Not encrypted");

    // Download: the item clicked, the save dialog, the toolbar button.
    clickItem("existing.txt");
    // Queued before the click, since an empty queue counts as a cancelled dialog and nothing would
    // be downloaded.
    services.saveAnswers.push_back((local / "existing.txt").string());
    button("Download");
    ASSERT_TRUE(idle());
    EXPECT_EQ(form->panelText(1), "Download complete");
    EXPECT_EQ(readFile(local / "existing.txt"), readFile(home / "existing.txt"));
    EXPECT_EQ(services.saveCalls.back().first, "existing.txt");

    // Create a directory from the menu, its plain name typed over the prefilled text: its
    // node shows at once, and a click on it browses it.
    const std::string dir = uniqueName("dir");
    services.inputAnswers.push_back(dir);
    form->menuItem("mnuCreateDir")->trigger();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(fs::is_directory(home / dir));
    EXPECT_EQ(services.boxes.back().prompt, "New directory \"" + dir + "\" was created!");
    clickNode(dir + "/");
    EXPECT_EQ(form->lblTitle(1).text().toStdString(), plain + "/" + dir);
    EXPECT_EQ(form->lvListView().Count(), 0);

    // Upload into it: the save-style dialog does not ask to replace the file picked; the
    // file is listed at once.
    const std::string name = uniqueName("up") + ".bin";
    // The temporary stream is destroyed at the end of the statement, which closes the file, so all
    // 150,000 bytes are there before the upload reads it.
    std::ofstream(local / name, std::ios::binary) << std::string(150'000, 'u');
    services.saveAnswers.push_back((local / name).string());
    button("Upload");
    ASSERT_TRUE(idle());
    EXPECT_EQ(form->panelText(1), "Upload complete");
    EXPECT_FALSE(services.saveCalls.back().second);
    EXPECT_EQ(readFile(home / dir / name), std::string(150'000, 'u'));
    ASSERT_TRUE(listed(name));
    // 150,000 / 1024 is 146.48, shown without its fraction. The leading spaces are part of the
    // cell's text.
    EXPECT_EQ(form->lvListView().Item(1).SubItem(1), "  146 KB");

    // Rename and delete it; the list and the view follow.
    clickItem(name);
    services.inputAnswers.push_back("renamed.bin");
    button("Rename");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(fs::exists(home / dir / "renamed.bin"));
    EXPECT_TRUE(listed("renamed.bin"));
    EXPECT_FALSE(listed(name));
    // No item is clicked again, so this also relies on the renamed entry staying selected.
    button("Delete");   // the question is answered Yes
    ASSERT_TRUE(idle());
    EXPECT_FALSE(fs::exists(home / dir / "renamed.bin"));
    EXPECT_EQ(form->lvListView().Count(), 0);
    // The list and the Qt model behind the view are counted separately, so both must have dropped
    // the row.
    EXPECT_EQ(form->listControl().model().rowCount(), 0);

    // Remove the directory shown: the root is selected and shown again.
    form->menuItem("mnuRemoveDir")->trigger();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(fs::exists(home / dir));
    EXPECT_EQ(form->tvTreeView().Item(dir + "/"), nullptr);
    EXPECT_EQ(form->tvTreeView().SelectedItem(), form->tvTreeView().Item("root"));
    // The engine keeps a current node apart from the tree's selection; the two must agree, or the
    // next operation would act on another directory than the one shown.
    EXPECT_EQ(engine.currentNode(), form->tvTreeView().Item("root"));
    EXPECT_EQ(form->lblTitle(1).text().toStdString(), plain);
    EXPECT_TRUE(listed("existing.txt"));

    // Up One Level from nowhere below the root does nothing; the session ends cleanly.
    button("UpDir");
    // Checked without waiting, so an operation started by the click would still show as busy.
    EXPECT_TRUE(engine.isIdle());
    // The text is streamed only on failure, when at least one box was recorded, so back() has an
    // element to return.
    EXPECT_FALSE(anyWarning()) << services.boxes.back().prompt;
}

TEST_F(WindowOnServer, LocalFilesThatCannotServeAreRefusedBeforeConnecting) {
    connectAsUser();
    const std::string missing = (local / "missing.bin").string();
    services.saveAnswers.push_back(missing);
    button("Upload");
    const std::string nowhere = (local / "nowhere" / "existing.txt").string();
    clickItem("existing.txt");
    services.saveAnswers.push_back(nowhere);
    button("Download");
    ASSERT_TRUE(idle());
    // ASSERT, because the next lines index both boxes. They stand in the order of the clicks,
    // upload before download.
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0].prompt, "Cannot read the local file \"" + missing + "\": it does not exist.");
    EXPECT_EQ(services.boxes[1].prompt, "Cannot write the local file \"" + nowhere + "\": the folder \"" +
                                            (local / "nowhere").string() + "\" does not exist.");
    EXPECT_EQ(form->panelText(1), "Ready");   // no connection was made
    EXPECT_FALSE(form->progressVisible());
    EXPECT_FALSE(fs::exists(local / "nowhere"));
}

TEST_F(WindowOnServer, TitleAndStatusTellTheTruthAfterEachConnect) {
    const std::string dir = uniqueName("titled");
    // Made before connecting, so that the root listing already holds the node to be clicked.
    fs::create_directory(fs::path(server.userHome) / dir);
    connectAsUser();
    clickNode(dir + "/");
    EXPECT_EQ(form->lblTitle(1).text().toStdString(), plain + "/" + dir);
    // Connected again: the list shows the top directory, and its title says so.
    connectAsUser();
    fs::remove(fs::path(server.userHome) / dir);
    EXPECT_EQ(form->lblTitle(1).text().toStdString(), plain);
    // A connect that fails leaves neither "Connecting ..." nor the old path standing.
    const std::string refused = "ftp://127.0.0.1:1";
    login = Login{refused, testservers::ftpUser(), testservers::ftpPassword()};
    button("Connect");
    ASSERT_TRUE(idle());
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back().title, "Tarnwick Client Error");
    EXPECT_EQ(form->panelText(1), "Connection failed");
    EXPECT_EQ(form->lblTitle(0).text().toStdString(), refused);
    EXPECT_EQ(form->lblTitle(1).text().toStdString(), refused);
}

TEST_F(WindowOnServer, AFileBeyond4GiBShowsItsWholeSizeInTheList) {
    const std::string name = uniqueName("sparse") + ".img";
    const fs::path big = fs::path(server.userHome) / name;
    std::ofstream(big, std::ios::binary).close();
    // 5 GiB is 5,242,880 KB and 512 KB more make the 5,243,392 expected below. A size cut to 32
    // bits would lose 4 GiB and show 1,049,088 KB. The ll suffix matters, as 5 << 30 does not fit
    // an int.
    fs::resize_file(big, (5ll << 30) + 512 * 1024);   // sparse: no disk space taken
    connectAsUser();
    fs::remove(big);
    // Stays empty when the file is not listed, so the comparison fails then too.
    std::string size;
    for (int i = 1; i <= form->lvListView().Count(); ++i)
        if (form->lvListView().Item(i).Text() == name) size = form->lvListView().Item(i).SubItem(1);
    EXPECT_EQ(size, "5 243 392 KB");
}

TEST_F(WindowOnServer, ACertificateTrustedOnceShowsAsTrustedByYou) {
    // Without this entry the scripted answer is Refuse.
    services.certificateAnswers.push_back(runtime::CertificateChoice::TrustOnce);
    login = Login{"ftpes://" + server.host + ":" + std::to_string(server.port), testservers::ftpUser(),
                  testservers::ftpPassword()};
    button("Connect");
    ASSERT_TRUE(idle());
    // Exactly one prompt: the answer held for the whole connect, including the listing checked
    // below.
    ASSERT_EQ(services.certificatePrompts.size(), 1u);
    EXPECT_FALSE(services.certificatePrompts[0].sha256.empty());
    EXPECT_TRUE(listed("existing.txt"));
    ASSERT_TRUE(form->securityBadge().isVisible());
    EXPECT_TRUE(form->securityBadge().encrypted());
    EXPECT_TRUE(form->securityBadge().text().endsWith("trusted by you")) << form->securityBadge().text().toStdString();
    EXPECT_TRUE(form->securityBadge().text().startsWith("TLS"));
}

}  // namespace
