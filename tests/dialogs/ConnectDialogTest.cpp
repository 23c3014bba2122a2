// The Connect dialog: opening values and focus order, the anonymous check box, OK with
// its one check, absent versus empty user name and password, and the ways to cancel.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QToolButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "dialogs/RecentServers.h"
#include "dialogs/frmConnect.h"
#include "ui/PasswordStore.h"
#include "tests/dialogs/MemoryKeyring.h"
#include "tests/mainwindow/GuiTestSupport.h"

using dialogs::frmConnect;
using guitest::MemoryKeyring;

namespace {

// Drives a real frmConnect window with clicks and keys and checks its boxes, its results and what
// it leaves in the settings file and the keyring. The ConnectDialog fixture holds the scripted
// services, the opening defaults and an optional password store; a test changes these first and
// then calls open(), which builds the dialog from them. Settings are cleared before each test,
// because the recent servers are kept there. ConnectOk reuses the fixture for a table of OK cases,
// while confirmNamed and settingsFileText serve the tests of recent servers and stored passwords.
struct ConnectDialog : ::testing::Test {
    guitest::ScriptedServices services;
    // The first two values are what an anonymous login shows in the server and password boxes.
    dialogs::ConnectDefaults defaults{QStringLiteral("ftp.example.org"), QStringLiteral("guest@x.test"), std::nullopt,
                                      std::nullopt, false};
    std::unique_ptr<frmConnect> dialog;
    // Not owned. It stays null unless a test sets it before open(), and null means a dialog
    // without a password store.
    kit::PasswordStore* passwords = nullptr;

    void SetUp() override { guitest::clearSettings(); }
    frmConnect& open() {
        // The assignment destroys the dialog of an earlier open(), so a reference from that call
        // must not be used afterwards.
        dialog = std::make_unique<frmConnect>(services, defaults, nullptr, passwords);
        dialog->show();
        dialog->activateWindow();
        // Without an active window QApplication::focusWidget() is null and the focus checks would
        // fail. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }
};

TEST_F(ConnectDialog, OpensAnonymousWithTheMaskedGuestAddressAndTheFocusInTheServerBox) {
    frmConnect& d = open();
    EXPECT_EQ(d.windowTitle(), "Connect to...");
    EXPECT_EQ(d.txtURL().text(), "ftp.example.org");
    EXPECT_EQ(d.txtUserName().text(), "anonymous");
    EXPECT_EQ(d.txtPassword().text(), "guest@x.test");
    EXPECT_EQ(d.txtPassword().echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.chkAnonym().isChecked());
    EXPECT_EQ(d.Frame3().title(), "Your E-Mail Address");
    EXPECT_EQ(d.Action(), 0);
    // The three results are optionals, so this one check proves that all of them are absent before
    // OK.
    EXPECT_FALSE(d.URL() || d.UserName() || d.Password());

    // Tab walks the boxes, the buttons, then the check box.
    const QWidget* order[] = {&d.txtURL(), &d.txtUserName(), &d.txtPassword(), &d.cmdOK(), &d.cmdCancel(), &d.chkAnonym()};
    // The focus is compared before Tab is pressed, so the first round also proves where the dialog
    // opens.
    for (const QWidget* expected : order) {
        EXPECT_EQ(QApplication::focusWidget(), expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST_F(ConnectDialog, OpensInThePasswordBoxWhenAUserNameIsGiven) {
    // Each case pairs a user name with the accessor of the box that must have the focus.
    // "anonymous" given outright counts like no name at all.
    const std::pair<std::optional<QString>, QLineEdit& (frmConnect::*)()> cases[] = {
        {std::nullopt, &frmConnect::txtURL},
        {QStringLiteral("anonymous"), &frmConnect::txtURL},
        {QStringLiteral("alice"), &frmConnect::txtPassword},
    };
    for (const auto& [user, box] : cases) {
        defaults.userName = user;
        frmConnect& d = open();
        EXPECT_EQ(QApplication::focusWidget(), &(d.*box)()) << user.value_or("none").toStdString();
    }
}

// The label before the server box reads " ftp://": an address of that scheme is not shown
// with it a second time; another scheme stays, since it changes the connection.
TEST_F(ConnectDialog, TheServerBoxLeavesOutTheSchemeTheLabelShows) {
    // The scheme is matched in any case, but the host keeps its capitals here; lower case comes
    // only with OK.
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://127.0.0.1:2121", "127.0.0.1:2121"},
        {"FTP://Host.example", "Host.example"},
        {"ftps://host.example:990", "ftps://host.example:990"},
        {"ftpes://host.example", "ftpes://host.example"},
        {"host.example", "host.example"},
    };
    for (const auto& [server, shown] : cases) {
        defaults.server = QString::fromLatin1(server);
        EXPECT_EQ(open().txtURL().text(), shown) << server;
    }
}

TEST_F(ConnectDialog, TheAnonymousBoxFillsTheBoxesAndShowsThePlaceholderInPlainAfterwards) {
    frmConnect& d = open();
    QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
    // Unticking empties both boxes and keeps the password hidden, ready for a real one.
    EXPECT_FALSE(d.chkAnonym().isChecked());
    EXPECT_EQ(d.txtUserName().text(), "");
    EXPECT_EQ(d.txtPassword().text(), "");
    EXPECT_EQ(d.txtPassword().echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.Frame3().title(), "Password");

    // A typed name shows that ticking the box again replaces what is there instead of filling only
    // empty boxes.
    d.txtUserName().setText("typed");
    QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
    EXPECT_EQ(d.txtUserName().text(), "anonymous") << "typed text is overwritten";
    EXPECT_EQ(d.txtPassword().text(), "guest@x.test");
    // The guest address is no secret, so after this second tick it is readable, unlike at opening.
    EXPECT_EQ(d.txtPassword().echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d.Frame3().title(), "Your E-Mail Address");
}

// One row of the OK table: what is done to the dialog and what its three results must then be.
struct OkCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* url;
    bool clearAnonymous;
    const char* user;       // typed after the check box; nullptr: left as it is
    // As with user, nullptr leaves the box alone, while "" empties it.
    const char* password;
    // The expected results; std::nullopt asks for an absent value, which differs from an empty
    // string.
    std::optional<std::string> URL, UserName, Password;
};

// Takes the dialog fixture and the parameter interface together, so the TEST_P body can call
// open() and GetParam().
class ConnectOk : public ConnectDialog, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ConnectOk, OkHandsOnTheServerInLowerCaseAndEmptyBoxesAsAbsent) {
    const OkCase& c = GetParam();
    frmConnect& d = open();
    d.txtURL().setText(c.url);
    // The click comes before the typing, because unticking the box empties the user name and
    // password.
    if (c.clearAnonymous) QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
    if (c.user) d.txtUserName().setText(c.user);
    if (c.password) d.txtPassword().setText(c.password);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Action(), 0);
    EXPECT_EQ(d.URL(), c.URL);
    EXPECT_EQ(d.UserName(), c.UserName);
    EXPECT_EQ(d.Password(), c.Password);
    // OK with a usable address must raise no message box.
    EXPECT_TRUE(services.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectOk,
    ::testing::Values(
        OkCase{"Capitals", "FTP.Example.ORG", false, nullptr, nullptr, "ftp.example.org", "anonymous", "guest@x.test"},
        OkCase{"OnlySpaces", "   ", false, nullptr, nullptr, "   ", "anonymous", "guest@x.test"},
        OkCase{"BothBoxesEmpty", "host", true, nullptr, nullptr, "host", std::nullopt, std::nullopt},
        OkCase{"NamedLogin", "Host:2121", true, "Bob", "Secret", "host:2121", "Bob", "Secret"},
        OkCase{"NoPassword", "host", true, "bob", "", "host", "bob", std::nullopt},
        OkCase{"UserInTheAddress", "sftp://Bob@Host:2222/", false, nullptr, nullptr, "sftp://host:2222/", "Bob",
               std::nullopt},
        OkCase{"UserInTheAddressAndAPassword", "sftp://bob@host", true, "", "pw", "sftp://host", "bob", "pw"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectDialog, EmptyServerShowsInvalidUrlAndLeavesEverythingAsItWas) {
    frmConnect& d = open();
    // Values that the dialog would not set by itself; finding them again below proves that the
    // refused OK wrote nothing.
    d.setAction(5);
    d.setURL("before");
    d.txtURL().clear();
    QTest::keyClick(&d.txtURL(), Qt::Key_Return);   // Enter is OK
    // ASSERT, because the lines below index the first box.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].prompt, "Enter a URL or click on Cancel button.");
    EXPECT_EQ(services.boxes[0].title, "Invalid URL");
    EXPECT_EQ(services.boxes[0].icon, runtime::MsgIcon::Information);
    EXPECT_EQ(services.boxes[0].buttons, runtime::MsgButtons::Ok);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Action(), 5);
    EXPECT_EQ(d.URL(), "before");
    EXPECT_FALSE(d.UserName() || d.Password());
}

TEST_F(ConnectDialog, EnterConfirms) {
    frmConnect& d = open();
    // Key_Enter is the keypad's key; the test of the empty server presses Key_Return, the main
    // one.
    QTest::keyClick(&d.txtURL(), Qt::Key_Enter);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.URL(), "ftp.example.org");
}

TEST_F(ConnectDialog, CancelEscAndTheWindowFrameAllCancel) {
    // The button, the Escape key and closing the window must all end in the same state.
    const std::function<void(frmConnect&)> ways[] = {
        [](frmConnect& d) { QTest::mouseClick(&d.cmdCancel(), Qt::LeftButton); },
        [](frmConnect& d) { QTest::keyClick(&d.txtURL(), Qt::Key_Escape); },
        [](frmConnect& d) { d.close(); },
    };
    for (const auto& cancel : ways) {
        // Each way closes its dialog, so the next one needs a new one.
        frmConnect& d = open();
        cancel(d);
        EXPECT_FALSE(d.isVisible());
        // 1 stands for cancelled; after OK the value is 0.
        EXPECT_EQ(d.Action(), 1);
        EXPECT_FALSE(d.URL() || d.UserName() || d.Password());
    }
}

TEST_F(ConnectDialog, AUserNameFromTheCommandLineOpensANamedLogin) {
    defaults.server = QStringLiteral("ftps://host:990");
    defaults.userName = QStringLiteral("alice");
    frmConnect& d = open();
    EXPECT_EQ(d.txtURL().text(), "ftps://host:990");
    EXPECT_FALSE(d.chkAnonym().isChecked());
    EXPECT_EQ(d.txtUserName().text(), "alice");
    // The guest address belongs to the anonymous login only, so a named one opens with an empty
    // password box.
    EXPECT_EQ(d.txtPassword().text(), "");
    EXPECT_EQ(d.Frame3().title(), "Password");
}

// ---- recent servers and the keyring ----


void confirmNamed(frmConnect& d, const char* server, const char* user, const char* password, bool keep) {
    d.txtURL().setText(server);
    // A click toggles, so it is made only when the box is ticked, and before the typing, since
    // unticking empties both boxes.
    if (d.chkAnonym().isChecked()) QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
    d.txtUserName().setText(user);
    d.txtPassword().setText(password);
    // Left alone when it is right already, so a test without a keyring never touches the disabled
    // box.
    if (d.chkRemember().isChecked() != keep) d.chkRemember().setChecked(keep);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
}

QString settingsFileText() {
    // Used only to find the file. Organisation and application must be those the dialogs store
    // under, or the text of another file is read.
    QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwick_Client"),
                    QStringLiteral("Tarnwick_Client"));
    probe.sync();
    QFile file(probe.fileName());
    // A file that cannot be opened gives an empty text, which contains nothing. A test that looks
    // for an absent password should therefore also find something that must be there.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(ConnectDialog, WithoutAKeyringTheBoxIsDisabledAndSaysWhyAndNoPasswordIsStored) {
    kit::SecretServiceStore secretService;   // no session bus in the tests: no keyring runs
    // No store at all and a store without a running keyring must look the same to the user.
    for (kit::PasswordStore* store : {static_cast<kit::PasswordStore*>(nullptr), static_cast<kit::PasswordStore*>(&secretService)}) {
        passwords = store;
        frmConnect& d = open();
        EXPECT_FALSE(d.chkRemember().isEnabled());
        EXPECT_FALSE(d.chkRemember().isChecked());
        EXPECT_TRUE(d.chkRemember().toolTip().contains("keyring")) << d.chkRemember().toolTip().toStdString();
        confirmNamed(d, "Files.Example:2121", "ann", "s3cret-pw", false);
    }
    const auto recent = dialogs::RecentServers::load();
    // The loop confirmed the same login twice, and the second time must replace the first entry.
    ASSERT_EQ(recent.size(), 1u) << "the same server and user once";
    EXPECT_EQ(recent[0].server, "files.example:2121");
    EXPECT_EQ(recent[0].user, "ann");
    EXPECT_FALSE(recent[0].passwordKept);
    const QString file = settingsFileText();
    EXPECT_TRUE(file.contains("files.example")) << "the store was written";
    EXPECT_FALSE(file.contains("s3cret-pw")) << "never the password";
}

TEST_F(ConnectDialog, RecentServersComeMostRecentFirstAtMostTwentyAndChoosingOneFillsTheBoxes) {
    // Two more than the list holds, so the oldest must drop out.
    for (int i = 1; i <= 22; ++i)
        dialogs::RecentServers::remember({QStringLiteral("host%1").arg(i), QStringLiteral("user%1").arg(i), false});
    dialogs::RecentServers::remember({QStringLiteral("ftps://h:990"), QStringLiteral("anonymous"), false});
    // host5 moves up instead of appearing twice. The list is then host5, the ftps server, host22
    // down to host6 (17 entries) and host4: 20 in all, with host1 to host3 gone.
    dialogs::RecentServers::remember({QStringLiteral("host5"), QStringLiteral("user5"), false});   // used again
    const auto recent = dialogs::RecentServers::load();
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent[0].key(), "user5@host5");
    EXPECT_EQ(recent[1].key(), "anonymous@ftps://h:990");
    EXPECT_EQ(recent[2].key(), "user22@host22");
    EXPECT_EQ(recent[19].key(), "user4@host4") << "the oldest went";

    frmConnect& d = open();
    EXPECT_TRUE(d.cmdRecent().isEnabled());
    // The twenty servers, a separator, and the Site Manager.
    ASSERT_EQ(d.recentMenu().actions().size(), 22);
    // Servers take the places 0 to 19 and the separator 20, so the Site Manager is at 21.
    EXPECT_EQ(d.recentMenu().actions()[21]->text(), "Site Manager...");
    EXPECT_EQ(d.recentMenu().actions()[0]->text(), "user5@host5");
    d.recentMenu().actions()[0]->trigger();
    EXPECT_EQ(d.txtURL().text(), "host5");
    EXPECT_FALSE(d.chkAnonym().isChecked());
    EXPECT_EQ(d.txtUserName().text(), "user5");
    // The entry was remembered without a password, so the box is emptied and does not keep the
    // guest address.
    EXPECT_EQ(d.txtPassword().text(), "");
    // An anonymous entry ticks the box again and brings the guest address back.
    d.recentMenu().actions()[1]->trigger();
    EXPECT_EQ(d.txtURL().text(), "ftps://h:990");
    EXPECT_TRUE(d.chkAnonym().isChecked());
    EXPECT_EQ(d.txtUserName().text(), "anonymous");
    EXPECT_EQ(d.txtPassword().text(), "guest@x.test");
}

TEST_F(ConnectDialog, TheRecentServersOpenUnderTheServerBoxInsideTheDialog) {
    // The whole "user@server" text, too wide for the dialog, so the menu must shorten it.
    const QString longKey = QStringLiteral("someone.with.a.long.name@ftp.a-rather-long-host-name.example.org:2121");
    dialogs::RecentServers::remember({QStringLiteral("ftp.a-rather-long-host-name.example.org:2121"),
                                      QStringLiteral("someone.with.a.long.name"), false});
    dialogs::RecentServers::remember({QStringLiteral("h"), QStringLiteral("ann"), false});
    frmConnect& d = open();
    QTest::mouseClick(&d.cmdRecent(), Qt::LeftButton);
    QMenu& menu = d.recentMenu();
    // The menu is waited for, since its geometry means nothing until it is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 5000));
    const QRect inside = d.geometry();
    EXPECT_GE(menu.geometry().left(), inside.left());
    EXPECT_LE(menu.geometry().right(), inside.right());
    // The server box's lower edge, turned into screen coordinates as the menu's geometry is.
    EXPECT_EQ(menu.geometry().top(), d.txtURL().mapToGlobal(QPoint(0, d.txtURL().height())).y());
    EXPECT_EQ(menu.actions()[0]->text(), "ann@h") << "a short address stays whole";
    EXPECT_NE(menu.actions()[1]->text(), longKey);
    // The tooltip keeps what the shortened text leaves out.
    EXPECT_EQ(menu.actions()[1]->toolTip(), longKey);
    menu.actions()[1]->trigger();
    EXPECT_EQ(d.txtURL().text(), "ftp.a-rather-long-host-name.example.org:2121") << "the whole address is used";
    // trigger() runs the action without closing the popup, so the menu is closed here.
    menu.close();
}

TEST_F(ConnectDialog, ATickedBoxKeepsThePasswordInTheKeyringOnlyAndChoosingTheServerFillsItLater) {
    MemoryKeyring keyring;
    // The store must be set before open(), which passes it to the dialog.
    passwords = &keyring;
    {
        frmConnect& d = open();
        EXPECT_FALSE(d.chkRemember().isEnabled()) << "an anonymous login keeps nothing";
        QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
        EXPECT_TRUE(d.chkRemember().isEnabled());
        confirmNamed(d, "srv", "ann", "s3cret-pw", true);
    }
    // The key is "user@server", the same text as the recent server's key().
    EXPECT_EQ(keyring.kept[QStringLiteral("ann@srv")], "s3cret-pw");
    EXPECT_TRUE(dialogs::RecentServers::load().at(0).passwordKept);
    EXPECT_FALSE(settingsFileText().contains("s3cret-pw"));

    frmConnect& d = open();
    d.recentMenu().actions()[0]->trigger();
    EXPECT_TRUE(d.chkRemember().isChecked());
    // MemoryKeyring answers through a timer, so the box is still empty here and fills once the
    // wait below runs the event loop.
    EXPECT_EQ(d.txtPassword().text(), "") << "the keyring answers later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.txtPassword().text() == "s3cret-pw"; }, 5000));

    // Unticked: the keyring forgets it.
    d.chkRemember().setChecked(false);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    // The last call must be the removal; a write after it would bring the password back.
    EXPECT_EQ(keyring.calls.back(), "remove ann@srv");
    EXPECT_TRUE(keyring.kept.empty());
    EXPECT_FALSE(dialogs::RecentServers::load().at(0).passwordKept);
}

TEST_F(ConnectDialog, TheRecentMenusSiteManagerEntryClosesAsCancelledAndAsksForTheSiteManager) {
    frmConnect& d = open();
    EXPECT_TRUE(d.cmdRecent().isEnabled()) << "the Site Manager is there without recent servers";
    // With no recent servers two entries remain, and the Site Manager is still the last.
    ASSERT_EQ(d.recentMenu().actions().size(), 2);
    d.recentMenu().actions()[1]->trigger();
    // Action() is 1 as for a plain Cancel, so only this flag tells the caller to open the Site
    // Manager.
    EXPECT_TRUE(d.siteManagerAsked());
    EXPECT_EQ(d.Action(), 1);
    EXPECT_FALSE(d.isVisible());
}

}  // namespace
