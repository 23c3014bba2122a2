// The tree and the list against the fake server, driven with the mouse as a person would:
// a click refused because a listing runs leaves the tree on the directory the list shows.
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"
#include "ui/TreeControl.h"

namespace {

bool asked(const fakeftp::FakeFtpServer& server, const std::string& command) {
    const auto cmds = server.commands();
    return std::count(cmds.begin(), cmds.end(), command);
}

TEST(TreeSelection, AClickRefusedAsBusyLeavesTheTreeOnTheShownDirectory) {
    fakeftp::FakeFtpServer server;
    server.addFile("a/one.txt", "1");
    server.addFile("b/two.txt", "2");
    guitest::EngineWindow window(server.host() + ":" + std::to_string(server.port()));
    mainwindow::frmMain& form = *window.form;
    engine::Engine& engine = window.engine;
    window.services.realBoxes = true;
    form.menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 30000));
    kit::TreeControl& tree = form.treeControl();
    runtime::Node* a = form.tvTreeView().Item("a/");
    runtime::Node* b = form.tvTreeView().Item("b/");
    ASSERT_TRUE(a && b);

    server.stallOn("MLSD");
    auto click = [&](runtime::Node* node) {
        QTreeWidgetItem* item = tree.itemFor(node);
        tree.scrollToItem(item);
        const QPoint at = tree.viewport()->mapToGlobal(tree.visualItemRect(item).center());
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QProcess xdotool;
            QStringList args{"mousemove", QString::number(at.x()), QString::number(at.y())};
            const QString mode = qEnvironmentVariable("MODE");
            if (mode == "jitter") args << "mousedown" << "1" << "mousemove_relative" << "--" << "3" << "1" << "mouseup" << "1";
            else if (mode == "double") args << "click" << "--repeat" << "2" << "--delay" << "80" << "1";
            else args << "click" << "1";
            xdotool.start("xdotool", args);
            ASSERT_TRUE(xdotool.waitForFinished(5000));
            QTest::qWait(300);
            return;
        }
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
    };
    click(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(server, "MLSD") ; }, 10000));
    ASSERT_FALSE(engine.isIdle());
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answered = true;
            answer.stop();
            box->accept();
        }
    });
    answer.start(20);
    click(b);
    EXPECT_TRUE(answered);
    QTest::qWait(100);
    if (qEnvironmentVariableIsSet("SHOT")) form.grab().save(qEnvironmentVariable("SHOT"));
    EXPECT_EQ(tree.currentItem(), tree.itemFor(a));
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{tree.itemFor(a)});
    EXPECT_EQ(form.tvTreeView().SelectedItem(), a);
    EXPECT_EQ(form.lblTitle(1).text().toStdString(), a->FullPath());
}

}  // namespace
