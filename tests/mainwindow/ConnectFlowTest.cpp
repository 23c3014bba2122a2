// Connecting as a person does it, against the fake server: after the first listing the
// focus is in the tree on the server's node; a login the server refuses (530) brings the
// Connect dialog back with what was typed and the password selected; an address given at
// start opens the dialog filled in with the focus on OK.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/frmConnect.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"
#include "ui/TreeControl.h"

namespace {

// What one Connect dialog showed when it opened.
struct Opened {
    QString url, user, password;
    bool anonymous = false;
    std::string focus;   // "url", "user", "password", "ok" or "other"
    bool passwordSelected = false;
};

// Runs each Connect dialog as a person: records how it opened, then lets fill() type.
struct DialogPerson {
    std::vector<Opened> opened;
    std::function<void(dialogs::frmConnect&, int)> fill;   // the n-th dialog, from 0

    void operator()(QDialog& dialog) {
        auto* d = qobject_cast<dialogs::frmConnect*>(&dialog);
        ASSERT_NE(d, nullptr);
        d->show();
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        const QWidget* focus = QApplication::focusWidget();
        Opened o{d->txtURL().text(), d->txtUserName().text(), d->txtPassword().text(), d->chkAnonym().isChecked(),
                 focus == &d->txtURL()        ? "url"
                 : focus == &d->txtUserName() ? "user"
                 : focus == &d->txtPassword() ? "password"
                 : focus == &d->cmdOK()       ? "ok"
                                              : "other",
                 d->txtPassword().selectedText() == d->txtPassword().text() && !d->txtPassword().text().isEmpty()};
        opened.push_back(o);
        const int n = static_cast<int>(opened.size()) - 1;
        if (fill) fill(*d, n);
        if (d->isVisible()) QTest::mouseClick(&d->cmdOK(), Qt::LeftButton);
    }
};

std::string address(const fakeftp::FakeFtpServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

TEST(ConnectFlow, AfterTheFirstListingTheFocusIsInTheTreeOnTheServersNode) {
    fakeftp::FakeFtpServer server;
    server.addFile("pub/a.txt", "a");
    guitest::EngineWindow window(address(server));
    mainwindow::frmMain& form = *window.form;
    window.clickButton("Connect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && form.tvTreeView().Count() > 0; }, 30000));
    // The window's focus (the dialog that closed took the activation along on this platform).
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.focusWidget() == &form.treeControl(); }, 5000))
        << (form.focusWidget() ? form.focusWidget()->metaObject()->className() : "no focus");
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), &form.treeControl());
    runtime::Node* root = form.tvTreeView().Item("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(form.treeControl().currentItem(), form.treeControl().itemFor(root));
    // The keys work from there: Down goes to pub, and lists it once it rests.
    QTest::keyClick(&form.treeControl(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && form.lvListView().Count() == 1; }, 30000));
    EXPECT_EQ(form.lblTitle(1).text().toStdString(), root->Text() + "/pub");
}

TEST(ConnectFlow, ALoginTheServerRefusesOffersTheDialogAgainWithWhatWasTypedAndThePasswordSelected) {
    fakeftp::FakeFtpServer server;
    server.addFile("a.txt", "a");
    guitest::EngineWindow window(address(server));
    mainwindow::frmMain& form = *window.form;
    DialogPerson person;
    person.fill = [&](dialogs::frmConnect& d, int n) {
        if (n == 0) {
            d.txtURL().setText(QString::fromStdString(address(server)));
            QTest::mouseClick(&d.chkAnonym(), Qt::LeftButton);
            d.txtUserName().setText(QStringLiteral("user"));
            d.txtPassword().setText(QStringLiteral("wrong"));
        } else {
            QTest::keyClicks(&d.txtPassword(), QStringLiteral("secret"));   // types over the selection
        }
    };
    form.setModalRunner(std::ref(person));
    window.clickButton("Connect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return person.opened.size() == 2 && window.engine.isIdle() &&
                                             form.lvListView().Count() == 1; }, 30000))
        << person.opened.size() << " dialogs; status " << form.panelText(1);
    ASSERT_GE(window.services.boxes.size(), 1u);
    EXPECT_EQ(window.services.boxes[0].prompt.substr(0, 3), "530");
    const Opened& again = person.opened[1];
    EXPECT_EQ(again.url.toStdString(), address(server));
    EXPECT_EQ(again.user, "user");
    EXPECT_FALSE(again.anonymous);
    EXPECT_EQ(again.password, "wrong");
    EXPECT_EQ(again.focus, "password");
    EXPECT_TRUE(again.passwordSelected);
    EXPECT_EQ(form.lvListView().Item(1).Text(), "a.txt") << "the second login went through";
}

TEST(ConnectFlow, AnAddressGivenAtStartOpensTheDialogFilledInWithTheFocusOnOK) {
    fakeftp::FakeFtpServer server;
    server.addFile("a.txt", "a");
    guitest::EngineWindow window(address(server));
    mainwindow::frmMain& form = *window.form;
    dialogs::ConnectDefaults defaults = form.connectDefaults();
    defaults.server = QString::fromStdString(address(server));
    form.setConnectDefaults(defaults);
    DialogPerson person;
    form.setModalRunner(std::ref(person));
    form.connectAtStart();
    EXPECT_TRUE(person.opened.empty()) << "once the window is up, not before";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && form.lvListView().Count() == 1; }, 30000));
    ASSERT_EQ(person.opened.size(), 1u);
    EXPECT_EQ(person.opened[0].url.toStdString(), address(server));
    EXPECT_EQ(person.opened[0].focus, "ok");

    // A later Connect opens as usual, in the server box.
    window.clickButton("Connect");
    ASSERT_EQ(person.opened.size(), 2u);
    EXPECT_EQ(person.opened[1].focus, "url");
}

}  // namespace
