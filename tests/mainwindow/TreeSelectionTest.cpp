// The tree against the fake server, clicked as a person clicks: during a listing that
// does not end, a click on another directory meets the busy box (a real modal box with a
// loop of its own), and the tree stays on the directory the list and its title show.
// Offscreen the clicks are Qt's; on an X server (the ctest "real_input" runs this under
// Xvfb) they are real pointer events from xdotool.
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
    return std::find(cmds.begin(), cmds.end(), command) != cmds.end();
}

// Clicks the node's row: on X with the pointer, elsewhere with Qt's synthetic events.
void clickNode(kit::TreeControl& tree, runtime::Node* node) {
    QTreeWidgetItem* item = tree.itemFor(node);
    ASSERT_NE(item, nullptr);
    tree.scrollToItem(item);
    const QPoint local = tree.visualItemRect(item).center();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, local);
        return;
    }
    const QPoint at = tree.viewport()->mapToGlobal(local);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(xdotool.waitForFinished(5000));
    ASSERT_EQ(xdotool.exitCode(), 0);
    QTest::qWait(300);   // the X server's events arrive, the box opens and is answered
}

TEST(TreeSelection, AClickRefusedAsBusyLeavesTheTreeOnTheShownDirectory) {
    fakeftp::FakeFtpServer server;
    server.addFile("a/one.txt", "1");
    server.addFile("b/two.txt", "2");
    server.addFile("c/d/three.txt", "3");
    guitest::EngineWindow window(server.host() + ":" + std::to_string(server.port()));
    mainwindow::frmMain& form = *window.form;
    engine::Engine& engine = window.engine;
    window.services.realBoxes = true;
    form.activateWindow();
    form.menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 30000));
    kit::TreeControl& tree = form.treeControl();
    runtime::Node* a = form.tvTreeView().Item("a/");
    runtime::Node* b = form.tvTreeView().Item("b/");
    ASSERT_TRUE(a && b);

    // The listing of a never ends.
    server.stallOn("MLSD");
    clickNode(tree, a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(server, "MLSD"); }, 10000));
    ASSERT_FALSE(engine.isIdle());

    int answered = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++answered;
            box->accept();
        }
    });
    answer.start(20);
    clickNode(tree, b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered > 0; }, 5000)) << "no busy box";
    QTest::qWait(100);   // whatever the view does after the click has happened
    answer.stop();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(window.services.boxes.back().prompt, "Connection is busy. Please wait.");
    EXPECT_EQ(tree.currentItem(), tree.itemFor(a));
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{tree.itemFor(a)});
    EXPECT_EQ(form.tvTreeView().SelectedItem(), a);
    EXPECT_EQ(engine.currentNode(), a);
    EXPECT_EQ(form.lblTitle(1).text().toStdString(), a->FullPath());
    EXPECT_FALSE(b->Expanded());
}

}  // namespace
