// The "Received" counter counts a listing's data as it counts a download's: against the
// fake server, a directory of a few thousand entries adds at least its listing's bytes.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/frmConnect.h"
#include "engine/Engine.h"
#include "mainwindow/EngineCommands.h"
#include "mainwindow/frmMain.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/GuiTestSupport.h"

using mainwindow::frmMain;

namespace {

TEST(ListingTraffic, TheReceivedPanelCountsTheListingsData) {
    guitest::clearSettings();
    fakeftp::FakeFtpServer server;
    constexpr int kEntries = 3000;
    std::size_t nameBytes = 0;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "a-file-with-a-name-long-enough-to-count-" + std::to_string(i) + ".dat";
        server.addFile(name, "x");
        nameBytes += name.size() + 2;   // every listing line holds the name and a line end at least
    }
    guitest::ScriptedServices services;
    engine::Engine engine{engine::defaultInternetApi()};
    auto form = std::make_unique<frmMain>(nullptr, &services);
    auto commands = std::make_unique<mainwindow::EngineCommands>(engine, form.get());
    form->setCommands(commands.get());
    engine.setMainForm(form.get());
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    form->setModalRunner([&](QDialog& dialog) {
        auto* connect = qobject_cast<dialogs::frmConnect*>(&dialog);
        ASSERT_NE(connect, nullptr);
        connect->show();
        connect->txtURL().setText(QString::fromStdString(address));
        QTest::mouseClick(&connect->cmdOK(), Qt::LeftButton);
    });
    form->Form_Load();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    auto* connectButton =
        qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton("Connect")));
    ASSERT_NE(connectButton, nullptr);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 30000));
    ASSERT_EQ(form->lvListView().Count(), kEntries) << form->panelText(1);
    // The listing's counts come before its completion, which made the engine idle.
    const double received = std::stod(form->panelText(3));
    EXPECT_GE(received, static_cast<double>(nameBytes)) << form->panelText(3);
    EXPECT_EQ(form->panelText(1), "Ready");

    form->close();
    commands.reset();
    form.reset();
}

}  // namespace
