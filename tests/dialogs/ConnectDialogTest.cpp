// The Connect dialog: opening values and focus order, the anonymous check box, OK with
// its one check, absent versus empty user name and password, and the ways to cancel.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "dialogs/frmConnect.h"
#include "tests/mainwindow/GuiTestSupport.h"

using dialogs::frmConnect;

namespace {

struct ConnectDialog : ::testing::Test {
    guitest::ScriptedServices services;
    dialogs::ConnectDefaults defaults{QStringLiteral("ftp.example.org"), QStringLiteral("guest@x.test"), std::nullopt};
    std::unique_ptr<frmConnect> dialog;

    frmConnect& open() {
        dialog = std::make_unique<frmConnect>(services, defaults);
        dialog->show();
        dialog->activateWindow();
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
    EXPECT_FALSE(d.URL() || d.UserName() || d.Password());

    // Tab walks the boxes, the buttons, then the check box.
    const QWidget* order[] = {&d.txtURL(), &d.txtUserName(), &d.txtPassword(), &d.cmdOK(), &d.cmdCancel(), &d.chkAnonym()};
    for (const QWidget* expected : order) {
        EXPECT_EQ(QApplication::focusWidget(), expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST_F(ConnectDialog, OpensInThePasswordBoxWhenAUserNameIsGiven) {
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
    EXPECT_FALSE(d.chkAnonym().isChecked());
    EXPECT_EQ(d.txtUserName().text(), "");
    EXPECT_EQ(d.txtPassword().text(), "");
    EXPECT_EQ(d.txtPassword().echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.Frame3().title(), "Password");

    d.txtUserName().setText("typed");
    QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
    EXPECT_EQ(d.txtUserName().text(), "anonymous") << "typed text is overwritten";
    EXPECT_EQ(d.txtPassword().text(), "guest@x.test");
    EXPECT_EQ(d.txtPassword().echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d.Frame3().title(), "Your E-Mail Address");
}

struct OkCase {
    const char* name;
    const char* url;
    bool clearAnonymous;
    const char* user;       // typed after the check box; nullptr: left as it is
    const char* password;
    std::optional<std::string> URL, UserName, Password;
};

class ConnectOk : public ConnectDialog, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ConnectOk, OkHandsOnTheServerInLowerCaseAndEmptyBoxesAsAbsent) {
    const OkCase& c = GetParam();
    frmConnect& d = open();
    d.txtURL().setText(c.url);
    if (c.clearAnonymous) QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
    if (c.user) d.txtUserName().setText(c.user);
    if (c.password) d.txtPassword().setText(c.password);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Action(), 0);
    EXPECT_EQ(d.URL(), c.URL);
    EXPECT_EQ(d.UserName(), c.UserName);
    EXPECT_EQ(d.Password(), c.Password);
    EXPECT_TRUE(services.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectOk,
    ::testing::Values(
        OkCase{"Capitals", "FTP.Example.ORG", false, nullptr, nullptr, "ftp.example.org", "anonymous", "guest@x.test"},
        OkCase{"OnlySpaces", "   ", false, nullptr, nullptr, "   ", "anonymous", "guest@x.test"},
        OkCase{"BothBoxesEmpty", "host", true, nullptr, nullptr, "host", std::nullopt, std::nullopt},
        OkCase{"NamedLogin", "Host:2121", true, "Bob", "Secret", "host:2121", "Bob", "Secret"},
        OkCase{"NoPassword", "host", true, "bob", "", "host", "bob", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectDialog, EmptyServerShowsInvalidUrlAndLeavesEverythingAsItWas) {
    frmConnect& d = open();
    d.setAction(5);
    d.setURL("before");
    d.txtURL().clear();
    QTest::keyClick(&d.txtURL(), Qt::Key_Return);   // Enter is OK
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
    QTest::keyClick(&d.txtURL(), Qt::Key_Enter);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.URL(), "ftp.example.org");
}

TEST_F(ConnectDialog, CancelEscAndTheWindowFrameAllCancel) {
    const std::function<void(frmConnect&)> ways[] = {
        [](frmConnect& d) { QTest::mouseClick(&d.cmdCancel(), Qt::LeftButton); },
        [](frmConnect& d) { QTest::keyClick(&d.txtURL(), Qt::Key_Escape); },
        [](frmConnect& d) { d.close(); },
    };
    for (const auto& cancel : ways) {
        frmConnect& d = open();
        cancel(d);
        EXPECT_FALSE(d.isVisible());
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
    EXPECT_EQ(d.txtPassword().text(), "");
    EXPECT_EQ(d.Frame3().title(), "Password");
}

}  // namespace
