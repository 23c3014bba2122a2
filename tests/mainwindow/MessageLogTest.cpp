// The message log: the View menu shows and hides it below the panes and remembers that;
// it shows each traced line with its time, commands and replies told apart and error
// replies highlighted, control characters made visible, long lines cut, and no more
// than its last lines. End to end against the fake server the password never shows.
#include <QAction>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "mainwindow/MessageLog.h"
#include "mainwindow/frmMain.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/ListControl.h"
#include "ui/StatusBar.h"

namespace {

struct Log : guitest::ShownWindow {
    mainwindow::MessageLog& log() { return form->messageLog(); }
    QStringList lines() {
        log().flush();
        QStringList out;
        for (QTextBlock b = log().document()->begin(); b.isValid(); b = b.next()) out << b.text();
        return out;
    }
};

TEST_F(Log, TheViewMenuShowsItBelowThePanesAndTheNextWindowRemembers) {
    EXPECT_FALSE(log().isVisible());
    const int listHeight = form->listControl().height();
    form->menuItem("mnuViewMessageLog")->trigger();
    EXPECT_TRUE(log().isVisible());
    EXPECT_LT(form->listControl().height(), listHeight);
    EXPECT_EQ(log().y(), form->listControl().geometry().bottom() + 1);
    EXPECT_LE(log().geometry().bottom(), form->sbStatusBar().y());
    EXPECT_EQ(guitest::storedSetting("MessageLog"), QString("1"));

    guitest::RecordingCommands commands2;
    mainwindow::frmMain next(&commands2, &services);
    next.Form_Load();
    EXPECT_TRUE(next.menuItem("mnuViewMessageLog")->isChecked());
    EXPECT_FALSE(next.messageLog().isHidden());

    form->menuItem("mnuViewMessageLog")->trigger();
    EXPECT_FALSE(log().isVisible());
    EXPECT_EQ(form->listControl().height(), listHeight);
    EXPECT_EQ(guitest::storedSetting("MessageLog"), QString("0"));
}

TEST_F(Log, LinesAreStampedToldApartHighlightedAndBounded) {
    log().setClock([] { return QTime(9, 5, 7); });
    ASSERT_TRUE(commands.protocolTrace) << "the window hands its sink to the commands";
    // From another thread, as the boundary's worker calls it.
    std::thread worker([trace = commands.protocolTrace] {
        trace(true, "USER ann");
        trace(true, "PASS ****");
        trace(false, "530 Login incorrect.");
        trace(false, "250-first line\x1b[2J");
        trace(false, "226 Transfer complete.");
        trace(false, std::string(5000, 'x'));
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().document()->blockCount() >= 6; }, 5000)) << "queued to the GUI thread";
    const QStringList shown = lines();
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[0], "09:05:07 > USER ann");
    EXPECT_EQ(shown[1], "09:05:07 > PASS ****");
    EXPECT_EQ(shown[2], "09:05:07 < 530 Login incorrect.");
    EXPECT_EQ(shown[3], QString("09:05:07 < 250-first line") + QChar(0xFFFD) + "[2J");
    EXPECT_EQ(shown[5].size(), 11 + mainwindow::MessageLog::MaxLineLength + 1);
    EXPECT_TRUE(shown[5].endsWith(QChar(0x2026)));

    auto weightOf = [&](int block) {
        return log().document()->findBlockByNumber(block).begin().fragment().charFormat().fontWeight();
    };
    EXPECT_EQ(weightOf(2), QFont::Bold) << "an error reply stands out";
    EXPECT_NE(weightOf(4), QFont::Bold);
    EXPECT_TRUE(log().isReadOnly());
    EXPECT_TRUE(log().textInteractionFlags() & Qt::TextSelectableByMouse);

    // The last MaxLines lines are kept.
    for (int i = 0; i < mainwindow::MessageLog::MaxLines + 50; ++i) commands.protocolTrace(false, "200 " + std::to_string(i));
    const QStringList kept = lines();
    EXPECT_EQ(kept.size(), mainwindow::MessageLog::MaxLines);
    EXPECT_EQ(kept.back(), QString("09:05:07 < 200 %1").arg(mainwindow::MessageLog::MaxLines + 49));
}

TEST_F(Log, ASinkOutlivesThePane) {
    auto trace = commands.protocolTrace;
    form.reset();
    trace(false, "221 Goodbye.");   // the pane is gone: nothing happens
    SUCCEED();
}

// Against the fake server: the login shows, its password never does.
TEST(MessageLogOnServer, ShowsTheLoginWithThePasswordMasked) {
    fakeftp::FakeFtpServer server;
    server.addFile("readme.txt", "hello");
    guitest::EngineWindow window(server.host() + ":" + std::to_string(server.port()));
    mainwindow::MessageLog& log = window.form->messageLog();
    window.form->menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.toPlainText().contains("readme") || log.toPlainText().contains("226"); }, 5000));
    log.flush();
    const QString text = log.toPlainText();
    EXPECT_TRUE(text.contains("> USER anonymous")) << text.toStdString();
    EXPECT_TRUE(text.contains("> PASS ****")) << text.toStdString();
    EXPECT_FALSE(text.contains("guest@x.test")) << "the anonymous password is masked too";
    EXPECT_TRUE(text.contains("< 230")) << text.toStdString();
}

}  // namespace
