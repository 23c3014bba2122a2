// Startup and shutdown of the main window with the settings store: defaults on an empty
// store, a stored value that is not a number, and closing while normal, minimized and
// maximized.
#include <QAction>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/TreeControl.h"
#include "ui/Settings.h"
#include "ui/Twips.h"
#include "tests/mainwindow/GuiTestSupport.h"

using guitest::storedSetting;
using guitest::storeSetting;
using kit::Twips;
using mainwindow::frmMain;

namespace {

// Each test fills the settings store, calls start() and checks the window against what was stored;
// some then close it and start again to see what was written. The services and commands outlive
// the form, which holds pointers to both, because members are destroyed in reverse order. Their
// records run on across several starts in one test.
struct Startup : ::testing::Test {
    guitest::ScriptedServices services;
    guitest::RecordingCommands commands;
    std::unique_ptr<frmMain> form;

    // Without this, a placement stored by one test would decide where the next test's window
    // opens.
    void SetUp() override { guitest::clearSettings(); }

    // Settings must be stored before this call, since Form_Load applies them. A second call builds
    // the new window and then destroys the old one, so a reference from an earlier call must not
    // be used afterwards.
    frmMain& start() {
        form = std::make_unique<frmMain>(&commands, &services);
        form->Form_Load();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    // A missing button also gives false, so a false result alone does not prove that the button is
    // there and raised.
    bool toolbarFlat() {
        auto* button = qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton("Connect")));
        return button && button->autoRaise();
    }
};

TEST_F(Startup, EmptyStoreOpensAtTheDefaultPlacementWithTheFinalLook) {
    frmMain& w = start();
    // Expected values pass through the same twips conversion as the window's, so the check does
    // not depend on the screen's resolution.
    EXPECT_EQ(w.frameGeometry(), Twips::rect(1000, 1000, 6500, 6500));
    EXPECT_EQ(w.windowTitle(), "Tarnwick_Client");
    EXPECT_TRUE(toolbarFlat());
    EXPECT_TRUE(w.treeControl().hotTracking());
    EXPECT_TRUE(w.treeControl().singleExpand());
    EXPECT_TRUE(w.listControl().flatHeader());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"InitInternet"});
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(Startup, StoredTopThatIsNoNumberReportsAndSkipsTheLaterSteps) {
    storeSetting("MainLeft", "2010");
    storeSetting("MainTop", "abc");
    storeSetting("MainWidth", "9000");
    frmMain& w = start();

    // ASSERT, because the next lines index boxes[0].
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].prompt, "Error was occuring in frmMain\r\nProcedure: Form_Load\r\n13 : Type mismatch");
    EXPECT_EQ(services.boxes[0].icon, runtime::MsgIcon::Warning);
    EXPECT_FALSE(services.boxes[0].title.has_value());
    // The left edge was applied before the failing read; the size stays the designed one.
    EXPECT_EQ(w.frameGeometry().x(), Twips::toPixelsX(2010));
    // The stored width of 9000 was valid but comes after the failing top, so it is not applied.
    EXPECT_EQ(w.size(), Twips::size(8145, 4410));
    EXPECT_FALSE(toolbarFlat());
    EXPECT_FALSE(w.treeControl().hotTracking());
    EXPECT_FALSE(w.listControl().flatHeader());
    EXPECT_TRUE(commands.calls.empty()) << "no Internet session";
}

TEST_F(Startup, CloseStoresPlacementAndViewModeAndTheNextStartShowsThemInReportView) {
    // At 96 dpi a pixel is 15 twips, so these are whole pixels (100, 80, 500, 400) and come back
    // from the store without rounding.
    storeSetting("MainLeft", "1500");
    storeSetting("MainTop", "1200");
    storeSetting("MainWidth", "7500");
    storeSetting("MainHeight", "6000");
    frmMain& w = start();
    EXPECT_EQ(w.frameGeometry(), Twips::rect(1500, 1200, 7500, 6000));
    w.tbToolBar_ButtonClick("Large");
    w.mnuFileClose_Click();

    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(commands.calls.back(), "CloseInternetHandles");
    EXPECT_EQ(storedSetting("MainLeft"), "1500");
    EXPECT_EQ(storedSetting("MainTop"), "1200");
    EXPECT_EQ(storedSetting("MainWidth"), "7500");
    EXPECT_EQ(storedSetting("MainHeight"), "6000");
    EXPECT_EQ(storedSetting("ViewMode"), "0");

    // From here w is gone. ViewMode holds "0" from the Large view, yet the window opens in Report.
    frmMain& again = start();
    EXPECT_EQ(again.frameGeometry(), Twips::rect(1500, 1200, 7500, 6000));
    EXPECT_EQ(again.lvListView().GetView(), runtime::ListView::Report);
    EXPECT_TRUE(again.toolbarButton("Report")->isChecked());
}

TEST_F(Startup, ClosingMinimizedKeepsThePlacementButWritesTheViewMode) {
    storeSetting("MainLeft", "1500");
    storeSetting("MainWidth", "7500");
    frmMain& w = start();
    w.tbToolBar_ButtonClick("List");
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    // Written after the start, so that a close storing the window's own left edge would show as
    // 1500 in place of 111.
    storeSetting("MainLeft", "111");   // what an earlier run stored
    w.close();
    EXPECT_EQ(storedSetting("MainLeft"), "111");
    EXPECT_EQ(storedSetting("MainWidth"), "7500");
    // Neither the start nor the minimized close fills in a key that was absent.
    EXPECT_FALSE(storedSetting("MainTop").has_value());
    EXPECT_EQ(storedSetting("ViewMode"), "2");
}

TEST_F(Startup, ClosingMaximizedStoresTheMaximizedGeometryAndTheNextStartIsNormal) {
    frmMain& w = start();
    w.showMaximized();
    // The state can change before the window system has resized the frame, so the wait also asks
    // for a width beyond the default 6500.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized() && w.frameGeometry().width() > Twips::toPixelsX(6500); }));
    // Copied now, because the second start() destroys w.
    const QRect maximized = w.frameGeometry();
    w.close();
    EXPECT_EQ(storedSetting("MainWidth"), kit::singleText(float(Twips::fromPixelsX(maximized.width()))));

    frmMain& again = start();
    EXPECT_FALSE(again.isMaximized());
    // The large size is restored as that of a normal window, since the maximized state itself does
    // not come back.
    EXPECT_EQ(again.frameGeometry().size(), maximized.size());
}

// A placement stored for a larger screen (or another scale factor) is fitted into the
// screen's free area: no larger than it and moved inside, so the title and menu bar show.
TEST_F(Startup, AStoredPlacementLargerThanTheScreenIsFittedIntoIt) {
    struct Case {
        const char* left;
        const char* top;
        const char* width;
        const char* height;
    };
    // At 15 twips to a pixel, 200000 is about 13333 pixels, -30000 is -2000 and 90000 is 6000.
    const Case cases[] = {
        {"1000", "1000", "200000", "200000"},   // larger than the screen
        {"-30000", "-9000", "6500", "6500"},    // off its top left
        {"90000", "90000", "6500", "6500"},     // beyond its bottom right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + "," + c.top + " " + c.width + "x" + c.height);
        storeSetting("MainLeft", c.left);
        storeSetting("MainTop", c.top);
        storeSetting("MainWidth", c.width);
        storeSetting("MainHeight", c.height);
        frmMain& w = start();
        const QRect area = w.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(w.frameGeometry())) << "frame " << w.frameGeometry().x() << ","
                                                       << w.frameGeometry().y() << " "
                                                       << w.frameGeometry().width() << "x"
                                                       << w.frameGeometry().height();
        // Compared as std::string, since two const char pointers would compare addresses. The
        // oversized case is left out because its frame has to shrink.
        if (std::string(c.width) == "6500") {
            EXPECT_EQ(w.frameGeometry().size(), Twips::rect(0, 0, 6500, 6500).size()) << "a size that fits is kept";
        }
        // Otherwise the next start() would build its window while this one was still showing.
        form.reset();
    }
}

}  // namespace
