// The Site Manager: creating and editing a site writes the sites file and the keyring (never
// the password into the file), folders with rename, drag and delete, the search box,
// connecting with Enter or a double click, and a file it cannot read left as it is.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "dialogs/SiteManager.h"
#include "sites/SiteStore.h"
#include "tests/dialogs/MemoryKeyring.h"
#include "tests/mainwindow/GuiTestSupport.h"

namespace {

using dialogs::SiteManager;

// Works the real Site Manager against a sites file in a temporary directory and a keyring in
// memory. A test puts sites in with store(), calls open(), drives the dialog, and compares three
// things: the tree through shown(), the dialog's unsaved list through siteList(), and the file
// through stored(). Message and input boxes are answered by the scripted services, whose answers
// must be set before the click that asks. The import tests at the end run the same dialog on
// sample files of other programs and check that passwords reach only the keyring.
struct SiteManagerTest : ::testing::Test {
    guitest::ScriptedServices services;
    guitest::MemoryKeyring keyring;
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it. The file itself does not exist until
    // store() or the dialog writes it.
    std::string path = (dir.path() + QStringLiteral("/sites.txt")).toStdString();
    // Declared last and so destroyed first, while the services and the keyring it was given still
    // exist.
    std::unique_ptr<SiteManager> dialog;

    SiteManager& open() {
        // Replaces the dialog of an earlier open(); references and tree items from that one are
        // dead afterwards.
        dialog = std::make_unique<SiteManager>(services, path, &keyring);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }
    // Reads the file anew, so it sees only what was really saved. A failed load fails the test and
    // gives an empty list.
    sites::SiteList stored() {
        std::string error;
        auto list = sites::loadSites(path, &error);
        EXPECT_TRUE(list) << error;
        return list.value_or(sites::SiteList{});
    }
    // Sets only these four fields; the others keep the defaults of sites::Site.
    static sites::Site site(const char* id, const char* name, const char* folder, const char* host) {
        sites::Site s;
        s.id = id;
        s.name = name;
        s.folder = folder;
        s.host = host;
        return s;
    }
    void store(const sites::SiteList& list) {
        std::string error;
        // ASSERT leaves only this function: the calling test runs on after a failed save.
        ASSERT_TRUE(sites::saveSites(path, list, &error)) << error;
    }
    static QStringList shown(SiteManager& d) {
        QStringList names;
        // The iterator is made without flags and so visits hidden items too: an entry the search
        // leaves out must be gone from the tree, not just hidden. A folder comes before what is in
        // it.
        for (QTreeWidgetItemIterator it(&d.tree()); *it; ++it) names << (*it)->text(0);
        return names;
    }
    // A drop of the selected entry onto target (nullptr: below the last entry). Qt delivers
    // no synthetic drop without a real drag, so the tree's drop handling is called as its
    // dropEvent calls it.
    static void dropOn(SiteManager& d, QTreeWidgetItem* target) {
        // Both points are in the viewport's coordinates: the middle of the target's row, or a spot
        // just above the lower edge, where a short tree has no entry.
        d.tree().dropSelectedAt(target ? d.tree().visualItemRect(target).center()
                                       : QPoint(5, d.tree().viewport()->height() - 3));
    }
};

TEST_F(SiteManagerTest, ANewSiteIsWrittenWithMode0600AndItsPasswordGoesToTheKeyringOnly) {
    SiteManager& d = open();
    EXPECT_EQ(d.windowTitle(), "Site Manager");
    QTest::mouseClick(&d.cmdNewSite(), Qt::LeftButton);
    // The third protocol is FTP with explicit TLS, as the "ftpes" address below confirms.
    d.cboProtocol().setCurrentIndex(2);
    QTest::keyClicks(&d.txtHost(), "ftp.example.org");
    d.spnPort().setValue(2121);
    QTest::keyClicks(&d.txtUser(), "alice");
    // The choice that keeps the password in the keyring; it also brings up the password box.
    d.cboPassword().setCurrentIndex(2);
    ASSERT_TRUE(d.txtPassword().isVisible());
    QTest::keyClicks(&d.txtPassword(), "s3cret-pw");
    // Found by its data, so the order of the list does not matter.
    d.cboNameEncoding().setCurrentIndex(d.cboNameEncoding().findData(QStringLiteral("windows-1251")));
    d.cboTransferMode().setCurrentIndex(3);
    d.spnMostTransfers().setValue(2);
    // The tick gives the site its own value in place of the general one.
    d.chkKeepLogin().setChecked(true);
    d.spnKeepLogin().setValue(300);
    EXPECT_EQ(d.spnKeepAlive().text(), "240 s") << "the general default until the site has its own";
    d.chkKeepAlive().setChecked(true);
    d.spnKeepAlive().setValue(0);   // off for this site
    EXPECT_EQ(d.spnKeepAlive().text(), "Off");
    d.spnTimeZone().setValue(-60);
    d.txtRemoteFolder().setText(QStringLiteral("/pub"));
    d.txtLocalFolder().setText(QStringLiteral("/tmp/in"));
    d.txtComment().setPlainText(QStringLiteral("two\nlines"));
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    // The text after << is evaluated only on failure, when there is a first box, so at(0) does not
    // throw on success.
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.at(0).prompt;

    const sites::SiteList list = stored();
    ASSERT_EQ(list.sites.size(), 1u);
    const sites::Site& s = list.sites[0];
    EXPECT_EQ(s.name, "New site");
    // One comparison covers protocol, host and port.
    EXPECT_EQ(sites::serverText(s), "ftpes://ftp.example.org:2121");
    EXPECT_EQ(s.user, "alice");
    EXPECT_EQ(s.password, sites::PasswordKind::Keyring);
    EXPECT_EQ(s.nameEncoding, "windows-1251");
    EXPECT_EQ(s.transferMode, sites::TransferMode::PassiveThenActive);
    EXPECT_EQ(s.mostTransfers, 2);
    EXPECT_EQ(s.keepLoginSeconds, 300);
    EXPECT_EQ(s.keepAliveSeconds, 0);
    EXPECT_EQ(s.timeZoneOffsetMinutes, -60);
    EXPECT_EQ(s.remoteFolder, "/pub");
    EXPECT_EQ(s.localFolder, "/tmp/in");
    EXPECT_EQ(s.comment, "two\nlines");
    // operator[] adds an empty entry for a missing key, so a password that was not written fails
    // the comparison.
    EXPECT_EQ(keyring.kept[dialogs::siteKeyringKey(s)], "s3cret-pw");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret-pw"));
    // Qt reports the owner's rights twice, as Owner and as User, so mode 0600 shows as four flags.
    // The mask keeps the group's and the others' flags, and any of them fails the check.
    EXPECT_EQ(file.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(SiteManagerTest, EditingKeepsTheIdAndCancelForgetsTheChanges) {
    store({{}, {site("00000000000000a1", "Build", "", "old.example.org")}});
    {
        SiteManager& d = open();
        // Selecting the site loads its fields; the edit that follows belongs to it.
        d.tree().setCurrentItem(d.siteItem("00000000000000a1"));
        d.txtHost().setText(QStringLiteral("changed.example.org"));
        QTest::mouseClick(&d.cmdCancel(), Qt::LeftButton);
    }
    // Read from the file, where the cancelled edit must not have arrived.
    EXPECT_EQ(stored().sites.at(0).host, "old.example.org");
    SiteManager& d = open();
    d.tree().setCurrentItem(d.siteItem("00000000000000a1"));
    EXPECT_EQ(d.txtHost().text(), "old.example.org");
    d.txtHost().setText(QStringLiteral("new.example.org"));
    // The second choice is to ask for the password, as the last check shows.
    d.cboPassword().setCurrentIndex(1);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    const sites::Site s = stored().sites.at(0);
    // The id must survive an edit; only a new or copied site gets another.
    EXPECT_EQ(s.id, "00000000000000a1");
    EXPECT_EQ(s.host, "new.example.org");
    EXPECT_EQ(s.password, sites::PasswordKind::Ask);
}

TEST_F(SiteManagerTest, ASiteThatCannotBeKeptIsNamedAndTheDialogStaysOpen) {
    SiteManager& d = open();
    QTest::mouseClick(&d.cmdNewSite(), Qt::LeftButton);   // no host yet
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    // One box only: the refused OK names the site and stops there.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].prompt, "The site \"New site\" cannot be kept: The site has no host.");
    EXPECT_TRUE(d.isVisible());
    // No file existed before, so even an empty one would show that the refused OK had saved.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(SiteManagerTest, FoldersAreMadeRenamedMovedByDragAndDeletedAfterAQuestion) {
    store({{}, {site("00000000000000a1", "Build", "", "b.example.org"), site("00000000000000a2", "Mirror", "", "m.example.org")}});
    SiteManager& d = open();
    // Set before the click, because the question for the name is asked and answered within it.
    services.inputAnswers = {"Work"};
    QTest::mouseClick(&d.cmdNewFolder(), Qt::LeftButton);
    ASSERT_NE(d.folderItem("Work"), nullptr);
    services.inputAnswers = {"Clients"};   // made inside the selected folder
    QTest::mouseClick(&d.cmdNewFolder(), Qt::LeftButton);
    ASSERT_NE(d.folderItem("Work/Clients"), nullptr);

    // A site dragged onto a folder goes into it; onto a site, into that site's folder.
    d.tree().setCurrentItem(d.siteItem("00000000000000a1"));
    dropOn(d, d.folderItem("Work/Clients"));
    d.tree().setCurrentItem(d.siteItem("00000000000000a2"));
    dropOn(d, d.siteItem("00000000000000a1"));
    // The dialog's own list is checked here; the file is written only by OK.
    EXPECT_EQ(d.siteList().sites[0].folder, "Work/Clients");
    EXPECT_EQ(d.siteList().sites[1].folder, "Work/Clients");
    // A folder cannot go into itself; renaming it moves what is inside.
    d.tree().setCurrentItem(d.folderItem("Work"));
    dropOn(d, d.folderItem("Work/Clients"));
    // The drop was refused, so the folder is still found under its old path.
    EXPECT_NE(d.folderItem("Work/Clients"), nullptr);
    services.inputAnswers = {"Jobs"};
    QTest::mouseClick(&d.cmdRename(), Qt::LeftButton);
    // The site's folder is stored as a whole path, so renaming "Work" must also change the paths
    // of the sites deeper down.
    EXPECT_EQ(d.siteList().sites[0].folder, "Jobs/Clients");
    // A folder dragged below the last entry goes to the top level with its sites.
    d.tree().setCurrentItem(d.folderItem("Jobs/Clients"));
    dropOn(d, nullptr);
    // "Jobs/Clients" has become "Clients": the parent's part is cut from the path of each site in
    // it.
    EXPECT_EQ(d.siteList().sites[1].folder, "Clients");

    // Deleting asks first; No keeps everything.
    d.tree().setCurrentItem(d.folderItem("Clients"));
    services.msgAnswers = {runtime::MsgResult::No};
    QTest::mouseClick(&d.cmdDelete(), Qt::LeftButton);
    // The question counts both sites moved there before, so the user knows what goes with the
    // folder.
    EXPECT_EQ(services.boxes.back().prompt, "Delete the folder \"Clients\" and the 2 sites in it?");
    EXPECT_EQ(services.boxes.back().buttons, runtime::MsgButtons::YesNo);
    EXPECT_EQ(d.siteList().sites.size(), 2u);
    services.msgAnswers = {runtime::MsgResult::Yes};
    QTest::mouseClick(&d.cmdDelete(), Qt::LeftButton);
    EXPECT_TRUE(d.siteList().sites.empty());
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    // "Jobs" lost its only subfolder to the drag and holds no site, yet it must still be written.
    EXPECT_EQ(stored().folders, std::vector<std::string>{"Jobs"}) << "an empty folder is kept";
}

TEST_F(SiteManagerTest, DuplicateAndRenameNameTheSitesApartAndTheCopyKeepsThePassword) {
    sites::Site kept = site("00000000000000a1", "Build", "", "b.example.org");
    kept.password = sites::PasswordKind::Keyring;
    store({{}, {kept}});
    // Stored under the original's key only; the copy must get an entry of its own.
    keyring.kept[dialogs::siteKeyringKey(kept)] = QStringLiteral("pw");
    SiteManager& d = open();
    d.tree().setCurrentItem(d.siteItem("00000000000000a1"));
    QTest::mouseClick(&d.cmdDuplicate(), Qt::LeftButton);
    // The copy keeps the name and gets a number, so the two can be told apart in one folder.
    EXPECT_EQ(shown(d), (QStringList{"Build", "Build (2)"}));
    // Taken before the rename. Its keyring key is used again at the end, so that key must not
    // depend on the name.
    const sites::Site copy = d.siteList().sites.at(1);
    EXPECT_NE(copy.id, kept.id);
    services.inputAnswers = {"Build copy"};
    QTest::mouseClick(&d.cmdRename(), Qt::LeftButton);
    EXPECT_EQ(shown(d), (QStringList{"Build", "Build copy"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.calls.size() == 1; }, 5000));   // the copy's read
    // The keyring logs a read at once but answers through a timer, so seeing the call is not
    // enough. The answer must be in before OK, or there is no password to write for the copy.
    QTest::qWait(0);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(keyring.kept[dialogs::siteKeyringKey(copy)], "pw");
}

TEST_F(SiteManagerTest, TheSearchBoxShowsTheMatchingSitesWithTheirFolders) {
    sites::Site commented = site("00000000000000a3", "Gamma", "", "g.example.org");
    commented.comment = "the ACME mirror";
    store({{"Empty"}, {site("00000000000000a1", "Acme build", "Work", "b.example.org"),
                       site("00000000000000a2", "Beta", "Work", "acme.example.net"), commented,
                       site("00000000000000a4", "Delta", "", "d.example.org")}});
    SiteManager& d = open();
    // Two folders and four sites.
    EXPECT_EQ(shown(d).size(), 6);
    const struct {
        const char* search;
        QStringList shown;
    } cases[] = {
        {"acme", {"Work", "Acme build", "Beta", "Gamma"}},   // name, host, comment; any case
        {"delta", {"Delta"}},
        {"empty", {"Empty"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        d.txtSearch().setText(QString::fromLatin1(c.search));
        EXPECT_EQ(shown(d), c.shown) << c.search;
    }
    d.txtSearch().clear();
    // Clearing the search must bring back every entry, the empty folder included.
    EXPECT_EQ(shown(d).size(), 6);
}

TEST_F(SiteManagerTest, EnterOrADoubleClickOnASiteConnectsWithThePasswordTypedHere) {
    store({{}, {site("00000000000000a1", "Build", "", "b.example.org"), site("00000000000000a2", "Mirror", "", "m.example.org")}});
    {
        SiteManager& d = open();
        // The key goes to the tree, where Enter means connect.
        d.tree().setFocus();
        d.tree().setCurrentItem(d.siteItem("00000000000000a2"));
        QTest::keyClick(&d.tree(), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        ASSERT_TRUE(d.chosenSite());
        EXPECT_EQ(d.chosenSite()->host, "m.example.org");
        // Nothing was typed for this site, so there is no password to hand on.
        EXPECT_FALSE(d.typedPassword());
    }
    SiteManager& d = open();
    d.tree().setCurrentItem(d.siteItem("00000000000000a1"));
    d.cboPassword().setCurrentIndex(2);
    d.txtPassword().setText(QStringLiteral("typed"));
    QTreeWidgetItem* item = d.siteItem("00000000000000a1");
    // The mouse events go to the viewport, so the point is in its coordinates.
    const QPoint at = d.tree().visualItemRect(item).center();
    // A double click's first press, then its second (QTest's double click sends the second only).
    QTest::mouseClick(d.tree().viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(d.tree().viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(d.chosenSite());
    EXPECT_EQ(d.chosenSite()->host, "b.example.org");
    // Handed over directly, so that the connection need not wait for the keyring.
    EXPECT_EQ(d.typedPassword(), "typed");
    EXPECT_EQ(stored().sites.at(0).password, sites::PasswordKind::Keyring) << "connect keeps the changes";
}

TEST_F(SiteManagerTest, AFileItCannotReadIsReportedAndNeverWrittenOver) {
    const std::string faulty = "Format=1\n[Site]\nName=a\nHost=h\nProtocol=gopher\n";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // open() reads it.
    std::ofstream(path) << faulty;
    SiteManager& d = open();
    // The message may come after the window is up, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services.boxes.empty(); }, 5000));
    EXPECT_EQ(services.boxes[0].prompt, "The sites cannot be read and will not be changed: " + path +
                                            ", line 5: Protocol has an unknown value \"gopher\"");
    EXPECT_FALSE(d.cmdNewSite().isEnabled());
    // OK is pressed all the same: it must leave the file alone and not save an empty list over it.
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), faulty);
}

}  // namespace

namespace {

QByteArray sampleBytes(const char* name) {
    QFile file(QString::fromLatin1(TARNWICK_SITE_SAMPLES) + QLatin1Char('/') + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Folder and name must both match, since the same name occurs in several import folders. The
// result points into list, which must outlive it, and is null when there is no such site.
const sites::Site* byName(const sites::SiteList& list, const std::string& folder, const std::string& name) {
    for (const sites::Site& s : list.sites)
        if (s.folder == folder && s.name == name) return &s;
    return nullptr;
}

}  // namespace

TEST_F(SiteManagerTest, ImportPutsTheSitesInAFolderOfTheirOwnAndStoredPasswordsInTheKeyringOnlyWhenAgreed) {
    const std::string xml = std::string(TARNWICK_SITE_SAMPLES) + "/sitemanager.xml";
    // Kept to prove at the end that importing only reads its source.
    const QByteArray before = sampleBytes("sitemanager.xml");
    SiteManager& d = open();
    // Used in order: Yes to the passwords and Ok to the report for the first import, then No and
    // Ok for the second.
    services.msgAnswers = {runtime::MsgResult::Yes, runtime::MsgResult::Ok, runtime::MsgResult::No, runtime::MsgResult::Ok};
    d.importFrom(xml);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0].buttons, runtime::MsgButtons::YesNo);
    EXPECT_NE(services.boxes[0].prompt.find("3 sites have a password"), std::string::npos) << services.boxes[0].prompt;
    EXPECT_NE(services.boxes[1].prompt.find("Imported 7 sites"), std::string::npos) << services.boxes[1].prompt;
    EXPECT_NE(services.boxes[1].prompt.find("Host with a line break: not imported"), std::string::npos);
    EXPECT_TRUE(keyring.kept.empty()) << "nothing is written before OK";
    ASSERT_NE(d.folderItem("Imported from FileZilla/Work/Клиенты"), nullptr);
    EXPECT_EQ(d.tree().currentItem(), d.folderItem("Imported from FileZilla"));
    // The selection decides where an import goes. Without this the second one would land inside
    // the first one's folder.
    d.tree().setCurrentItem(nullptr);   // to the top level again
    d.importFrom(xml);                  // and answering No
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);

    const sites::SiteList list = stored();
    // Both imports are kept: 2 * 7 = 14 sites.
    ASSERT_EQ(list.sites.size(), 14u);
    const sites::Site* build = byName(list, "Imported from FileZilla/Work", "Build server");
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->password, sites::PasswordKind::Keyring);
    EXPECT_EQ(keyring.kept[dialogs::siteKeyringKey(*build)], "s3cret w0rd");
    const sites::Site* unreadable = byName(list, "Imported from FileZilla", "Größe Ö");
    ASSERT_NE(unreadable, nullptr);
    // Yes was answered for this import too, yet this site is left to ask, so the answer does not
    // turn every site to the keyring.
    EXPECT_EQ(unreadable->password, sites::PasswordKind::Ask);
    // The second import got a numbered folder, so the sites of the first were not mixed with it.
    const sites::Site* declined = byName(list, "Imported from FileZilla (2)/Work", "Build server");
    ASSERT_NE(declined, nullptr);
    EXPECT_EQ(declined->password, sites::PasswordKind::Ask);
    // Three from the import answered with Yes and none from the one answered with No.
    EXPECT_EQ(keyring.kept.size(), 3u) << "only the agreed import's passwords";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret w0rd"));
    EXPECT_EQ(sampleBytes("sitemanager.xml"), before) << "the source file is never changed";
}

TEST_F(SiteManagerTest, ImportGoesBelowTheSelectedFolderAndAFileThatIsNoListIsTold) {
    store({{"Work"}, {}});
    SiteManager& d = open();
    // With a folder selected the import goes inside it, not to the top level.
    d.tree().setCurrentItem(d.folderItem("Work"));
    d.importFrom(std::string(TARNWICK_SITE_SAMPLES) + "/WinSCP.ini");
    ASSERT_EQ(services.boxes.size(), 1u) << "no password question: none is taken over";
    EXPECT_NE(services.boxes[0].prompt.find("Imported 5 sites"), std::string::npos) << services.boxes[0].prompt;
    // The first "Work" is the selected folder; the second comes from the names of the sessions.
    ASSERT_NE(d.folderItem("Work/Imported from WinSCP/Work/Клиенты"), nullptr);
    const std::string notAList = (dir.path() + QStringLiteral("/notes.ini")).toStdString();
    // An INI text without any session section, for which importWinScpSessions returns no list.
    std::ofstream(notAList) << "[Configuration]\nTheme=Dark\n";
    d.importFrom(notAList);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_NE(services.boxes[1].prompt.find("cannot be imported"), std::string::npos) << services.boxes[1].prompt;
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    const sites::SiteList list = stored();
    // The failed second import must neither add sites nor disturb the five from the first.
    EXPECT_EQ(list.sites.size(), 5u);
    EXPECT_NE(byName(list, "Work/Imported from WinSCP/Work/Клиенты", "日本 site"), nullptr);
}
