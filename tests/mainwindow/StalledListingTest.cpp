// The window goes on while a listing is on its way: against the fake server stalled in
// the middle of a listing, the window repaints after a resize, its menus open, and a
// second command meets the busy box, all while the engine waits for the entries.
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"

using mainwindow::frmMain;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(StalledListing, TheWindowRepaintsOpensMenusAndRefusesASecondCommandMeanwhile) {
    fakeftp::FakeFtpServer server;
    server.addFile("a.txt", "a");
    server.stallOn("MLSD");
    guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
    auto& services = window.services;
    auto& engine = window.engine;
    auto& form = window.form;

    auto* connectButton =
        qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton("Connect")));
    ASSERT_NE(connectButton, nullptr);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    const auto listingAsked = [&] {
        const auto cmds = server.commands();
        return std::find(cmds.begin(), cmds.end(), "MLSD") != cmds.end();
    };
    ASSERT_TRUE(QTest::qWaitFor(listingAsked, 10000));
    EXPECT_FALSE(engine.isIdle());

    PaintCounter counter;
    form->installEventFilter(&counter);
    form->resize(form->width() + 40, form->height() + 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000)) << "no repaint after a resize";
    form->removeEventFilter(&counter);

    ASSERT_FALSE(form->menuBar()->actions().isEmpty());
    QMenu* menu = form->menuBar()->actions().front()->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(form->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    menu->close();

    const std::size_t boxesBefore = services.boxes.size();
    QTest::mouseClick(connectButton, Qt::LeftButton);
    ASSERT_EQ(services.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(services.boxes.back().prompt, "Connection is busy. Please wait.");
    EXPECT_FALSE(engine.isIdle());

    form->close();   // closes the connection, which ends the stall
    EXPECT_TRUE(server.waitForNoConnections(std::chrono::seconds(10)));
}

}  // namespace
