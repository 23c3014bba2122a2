// Connecting from the Site Manager against the fake server: the site's password from the
// keyring goes out through the same Connect command as the dialog's, and its transfer mode
// is the one its data connections take; a site that asks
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

#include "dialogs/SiteManager.h"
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
