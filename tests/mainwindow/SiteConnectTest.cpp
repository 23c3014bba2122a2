// Connecting from the Site Manager against the fake server: the site's password from the
// keyring goes out through the same Connect command as the dialog's, and its transfer mode
// is the one its data connections take; its local folder, parallel transfers and time-zone
// offset hold for its server; its remote folder is where the first listing opens; a site that asks
// opens the Connect dialog filled in, with the focus in the password box; the Connect
// dialog's "Site Manager..." entry opens the manager.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <utime.h>

#include <fstream>

#include "dialogs/SiteManager.h"
#include "mainwindow/LocalPane.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/SyncCommands.h"
#include "ui/ListControl.h"
#include "dialogs/frmConnect.h"
#include "sites/SiteStore.h"
#include "tests/dialogs/MemoryKeyring.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"
#include "ui/Settings.h"

namespace {

struct SitesFile {
    std::string path = (kit::settingsFolder(QStringLiteral("Tarnwick_Client")) + QStringLiteral("/sites.txt")).toStdString();
    explicit SitesFile(const sites::Site& site) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string error;
        EXPECT_TRUE(sites::saveSites(path, {{}, {site}}, &error)) << error;
    }
    ~SitesFile() { std::filesystem::remove(path); }
};

sites::Site fakeServerSite(const fakeftp::FakeFtpServer& server, sites::PasswordKind password) {
    sites::Site site;
    site.id = "00000000000000f1";
    site.name = "Fake";
    site.host = "127.0.0.1";
    site.port = server.port();
    site.user = "user";
    site.password = password;
    site.nameEncoding = "KOI8-R";
    return site;
}

// Runs each modal dialog as a person: Enter on the site in the manager; in the Connect
// dialog, the password typed where the focus is.
struct Person {
    int managers = 0;
    std::vector<std::string> connectFocus;
    void operator()(QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        if (auto* manager = qobject_cast<dialogs::SiteManager*>(&dialog)) {
            ++managers;
            manager->tree().setFocus();
            manager->tree().setCurrentItem(manager->siteItem("00000000000000f1"));
            QTest::keyClick(&manager->tree(), Qt::Key_Return);
        } else if (auto* connect = qobject_cast<dialogs::frmConnect*>(&dialog)) {
            connectFocus.push_back(QApplication::focusWidget() == &connect->txtPassword() ? "password" : "other");
            if (connectFocus.size() == 1 && managers == 0) {
                connect->recentMenu().actions().back()->trigger();   // "Site Manager..."
                return;
            }
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
            QTest::mouseClick(&connect->cmdOK(), Qt::LeftButton);
        }
    }
};

TEST(SiteConnect, ASiteConnectsWithItsKeyringPasswordWithoutTheConnectDialog) {
    fakeftp::FakeFtpServer server;
    server.addFile("a.txt", "a");
    guitest::EngineWindow window("unused");
    mainwindow::frmMain& form = *window.form;
    guitest::MemoryKeyring keyring;
    form.setPasswordStore(&keyring);
    sites::Site site = fakeServerSite(server, sites::PasswordKind::Keyring);
    site.transferMode = sites::TransferMode::Active;
    site.keepLoginSeconds = 1800;
    site.keepAliveSeconds = 0;
    keyring.kept[dialogs::siteKeyringKey(site)] = QStringLiteral("secret");
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    window.services.settings["ServerTransferModes"][address] = "passive";   // from before: replaced
    SitesFile file(site);
    Person person;
    form.setModalRunner(std::ref(person));
    form.findChild<QAction*>(QStringLiteral("mnuSiteManager"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && form.lvListView().Count() == 1; }, 30000))
        << form.panelText(1);
    EXPECT_EQ(person.managers, 1);
    EXPECT_TRUE(person.connectFocus.empty()) << "no Connect dialog";
    EXPECT_EQ(form.lvListView().Item(1).Text(), "a.txt");
    EXPECT_TRUE(window.services.boxes.empty());
    EXPECT_EQ(form.lblTitle(0).text().toStdString(), address);
    // The site's transfer mode: the listing came over a connection the server made.
    const auto commands = server.commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("EPRT ", 0) == 0; }));
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("EPSV", 0) == 0; }));
    // The site's own values for its server, where the engine and the transfers read them.
    auto& settings = window.services.settings;
    EXPECT_EQ(settings["ServerKeepLoginSeconds"][address], "1800");
    EXPECT_EQ(settings["ServerKeepAliveSeconds"][address], "0");
    EXPECT_EQ(settings["ServerTransferModes"][address], "active");
    EXPECT_EQ(settings["ServerNameEncodings"][address], "KOI8-R");
}

// The comparison's mark of a file of the server's list; "" unmarked, nullopt not listed.
std::optional<std::string> markOf(kit::ListControl& list, const std::string& name) {
    list.model().flush();
    for (int row = 0; row < list.sortModel().rowCount(); ++row) {
        const QModelIndex index = list.sortModel().index(row, 0);
        if (list.sortModel().itemAt(index)->Text() != name) continue;
        if (!index.data(Qt::BackgroundRole).isValid()) return std::string();
        const QString tip = index.data(Qt::ToolTipRole).toString();
        return tip.mid(tip.indexOf(": ") + 2).section('<', 0, 0).toStdString();
    }
    return std::nullopt;
}

// The site's local folder starts the pane unless the person keeps one for the server; its
// time-zone offset makes the server's listed times UTC for the marks; its parallel
// transfers hold for the queue while it serves that server.
TEST(SiteConnect, ASitesLocalFolderTimeZoneAndParallelTransfersHoldForItsServer) {
    constexpr std::int64_t T = 1'700'000'000 - 1'700'000'000 % 60;
    QTemporaryDir dir;
    const QString siteFolder = dir.path() + "/site", keptFolder = dir.path() + "/kept";
    for (const QString& f : {siteFolder, keptFolder}) {
        QDir().mkpath(f);
        for (const char* name : {"same.txt", "older.txt"}) {
            const std::string path = (f + "/" + name).toStdString();
            std::ofstream(path) << "12345";
            struct utimbuf times{static_cast<time_t>(T), static_cast<time_t>(T)};
            ::utime(path.c_str(), &times);
        }
    }
    struct Case {
        const char* name;
        bool folderKept;
        QString expectedFolder;
    } const cases[] = {{"nothing kept: the site's", false, siteFolder}, {"one kept: the person's", true, keptFolder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeftp::FakeFtpServer server;
        // Listed in UTC+1: the same moment as the local file, and one an hour older.
        server.addFile("same.txt", "12345", T + 3600);
        server.addFile("older.txt", "12345", T);
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        guitest::EngineWindow window("unused");
        mainwindow::frmMain& form = *window.form;
        window.services.settings["Settings"]["ParallelTransfers"] = "3";
        sites::Site site = fakeServerSite(server, sites::PasswordKind::Keyring);
        site.localFolder = siteFolder.toStdString();
        site.timeZoneOffsetMinutes = 60;
        site.mostTransfers = 7;
        guitest::MemoryKeyring keyring;
        keyring.kept[dialogs::siteKeyringKey(site)] = QStringLiteral("secret");
        form.setPasswordStore(&keyring);
        const QString key = QString::fromLatin1(QByteArray::fromStdString("user@" + address).toHex());
        kit::SaveSetting(QStringLiteral("Tarnwick_Client"), QStringLiteral("LocalFolders"), key,
                         c.folderKept ? keptFolder : QString());
        SitesFile file(site);
        Person person;
        form.setModalRunner(std::ref(person));
        if (!form.localPaneShown()) form.menuItem("mnuViewLocal")->trigger();
        if (!form.menuItem("mnuViewCompare")->isChecked()) form.menuItem("mnuViewCompare")->trigger();
        form.findChild<QAction*>(QStringLiteral("mnuSiteManager"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && form.lvListView().Count() == 2; }, 30000))
            << form.panelText(1);
        EXPECT_EQ(form.localPane().folder().toStdString(), c.expectedFolder.toStdString());
        kit::ListControl& local = form.localPane().listControl();
        ASSERT_TRUE(QTest::qWaitFor([&] { return markOf(local, "older.txt") == "newer here"; }, 10000))
            << markOf(local, "older.txt").value_or("not listed");
        EXPECT_EQ(markOf(form.listControl(), "older.txt"), "newer there");
        EXPECT_EQ(markOf(form.listControl(), "same.txt"), "");

        mainwindow::QueueCommands queue(window.engine, form, (dir.path() + "/queue").toStdString());
        queue.start();
        EXPECT_EQ(queue.queue().maxParallel(), 3) << "before the queue serves the site's server";
        ASSERT_TRUE(queue.takeLogin());
        EXPECT_EQ(queue.queue().maxParallel(), 7);
        // Synchronize compares the same way: only the file older there is sent.
        queue.synchronize(c.expectedFolder.toStdString());
        mainwindow::SynchronizeDialog* dialog = queue.sync() ? queue.sync()->dialog() : nullptr;
        ASSERT_NE(dialog, nullptr);
        dialog->cboDirection().setCurrentIndex(static_cast<int>(mainwindow::SyncChoices::Direction::Upload));
        dialog->cmdPreview().click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cmdPreview().isEnabled(); }, 30000));
        std::vector<std::string> rows;
        for (int i = 0; i < dialog->lstPreview().topLevelItemCount(); ++i)
            rows.push_back((dialog->lstPreview().topLevelItem(i)->text(0) + " " + dialog->lstPreview().topLevelItem(i)->text(1))
                               .toStdString());
        EXPECT_EQ(rows, std::vector<std::string>{"Upload, replacing older.txt"}) << dialog->lblSummary().text().toStdString();
        dialog->close();
        window.services.settings["ServerParallelTransfers"][address] = "";   // another site's server, say
        ASSERT_TRUE(queue.takeLogin());
        EXPECT_EQ(queue.queue().maxParallel(), 3);
        kit::SaveSetting(QStringLiteral("Tarnwick_Client"), QStringLiteral("LocalFolders"), key, QString());
        if (form.menuItem("mnuViewLocal")->isChecked()) form.menuItem("mnuViewLocal")->trigger();
    }
}

// The site's remote folder is where the first listing opens, a folder at a time below the
// login folder; one the server refuses shows its reason and leaves the login folder shown.
TEST(SiteConnect, ASitesRemoteFolderIsWhereItsFirstListingOpens) {
    struct Case {
        const char* folder;
        std::vector<std::string> listed;   // the files the list shows at the end
        const char* selectedKey;           // the tree node selected
        bool refused;
    } const cases[] = {
        {"docs/inner", {"deep.txt"}, "docs/inner/", false},
        {"/docs/./x/../inner/", {"deep.txt"}, "docs/inner/", false},
        {".hidden", {"secret.txt"}, ".hidden/", false},   // a folder the listing does not show
        {"docs/missing", {"a.txt"}, "root", true},
        {"..", {"a.txt"}, "root", false},          // above the login folder: not shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        fakeftp::FakeFtpServer server;
        server.addFile("a.txt", "a");
        server.addFile("docs/inner/deep.txt", "deep");
        server.addFile(".hidden/secret.txt", "s");
        guitest::EngineWindow window("unused");
        mainwindow::frmMain& form = *window.form;
        guitest::MemoryKeyring keyring;
        form.setPasswordStore(&keyring);
        sites::Site site = fakeServerSite(server, sites::PasswordKind::Keyring);
        site.remoteFolder = c.folder;
        keyring.kept[dialogs::siteKeyringKey(site)] = QStringLiteral("secret");
        SitesFile file(site);
        Person person;
        form.setModalRunner(std::ref(person));
        form.findChild<QAction*>(QStringLiteral("mnuSiteManager"))->trigger();
        auto names = [&] {
            std::vector<std::string> out;
            for (int i = 1; i <= form.lvListView().Count(); ++i) out.push_back(form.lvListView().Item(i).Text());
            std::sort(out.begin(), out.end());
            return out;
        };
        runtime::TreeView& tree = form.tvTreeView();
        auto ended = [&] {
            return window.engine.isIdle() && names() == c.listed && tree.SelectedItem() &&
                   tree.SelectedItem()->Key() == c.selectedKey && window.services.boxes.size() == (c.refused ? 1u : 0u);
        };
        ASSERT_TRUE(QTest::qWaitFor(ended, 30000))
            << form.panelText(1) << "; " << ::testing::PrintToString(names()) << " in "
            << (tree.SelectedItem() ? tree.SelectedItem()->Key() : "nothing selected");
        QTest::qWait(50);   // nothing follows
        ASSERT_TRUE(ended());
        EXPECT_EQ(form.lblTitle(1).text().toStdString(), tree.SelectedItem()->FullPath());
        if (c.refused) {
            EXPECT_NE(window.services.boxes[0].prompt.find("550"), std::string::npos) << window.services.boxes[0].prompt;
            EXPECT_EQ(tree.Item("docs/missing/"), nullptr) << "no node for a folder that is not there";
        }
    }
}

TEST(SiteConnect, ASiteThatAsksOpensTheConnectDialogFilledInAndItsSiteManagerEntryLeadsThere) {
    fakeftp::FakeFtpServer server;
    server.addFile("a.txt", "a");
    guitest::EngineWindow window("unused");
    mainwindow::frmMain& form = *window.form;
    SitesFile file(fakeServerSite(server, sites::PasswordKind::Ask));
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    window.services.settings["ServerKeepAliveSeconds"][address] = "0";   // from an earlier site
    Person person;
    form.setModalRunner(std::ref(person));
    window.clickButton("Connect");   // the Connect dialog, then its "Site Manager..."
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && form.lvListView().Count() == 1; }, 30000))
        << form.panelText(1);
    EXPECT_EQ(person.managers, 1);
    ASSERT_EQ(person.connectFocus.size(), 2u);
    EXPECT_EQ(person.connectFocus[1], "password");
    EXPECT_EQ(form.lvListView().Item(1).Text(), "a.txt");
    // A site without values of its own: the general settings hold again, nothing new is written.
    EXPECT_EQ(window.services.settings["ServerKeepAliveSeconds"][address], "");
    EXPECT_FALSE(window.services.settings.count("ServerTransferModes"));
}

}  // namespace
