// Layout of the main window: the first layout, the splitter drag with its clamping and the
// rule that a control asked to take a negative size keeps its place, and hiding the
// toolbar and the status bar from the View menu.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "mainwindow/frmMain.h"
#include "ui/Control.h"
#include "ui/ListControl.h"
#include "ui/SplitterHandle.h"
#include "ui/StatusBar.h"
#include "ui/TreeControl.h"
#include "ui/Twips.h"
#include "tests/mainwindow/GuiTestSupport.h"

using kit::Twips;
using mainwindow::frmMain;

namespace {

int px(double twips) { return Twips::toPixelsX(twips); }

struct Layout : guitest::ShownWindow {
    QWidget& tree() { return form->treeControl(); }
    QWidget& list() { return form->listControl(); }
    QWidget& handle() { return form->imgSplitter(); }
    int paneTop() { return Twips::toPixelsY(300) + Twips::toPixelsY(480); }
    int paneHeight() { return form->client().height() - paneTop() - Twips::toPixelsY(270); }
    // Where SizeControls puts the list for a tree of treeWidth twips.
    QRect listFor(double treeWidth, int top, int height) {
        return QRect(px(treeWidth + 40), top, px(form->outerWidthTwips() - (treeWidth + 140)), height);
    }
};

TEST_F(Layout, FirstLayoutGivesTheTreeTheHandlesDesignPlace) {
    EXPECT_EQ(tree().geometry(), QRect(0, paneTop(), px(1965), paneHeight()));
    EXPECT_EQ(handle().geometry(), QRect(px(1965), paneTop(), px(150), paneHeight()));
    EXPECT_EQ(list().geometry(), listFor(1965, paneTop(), paneHeight()));
    EXPECT_EQ(form->lblTitle(0).width(), tree().width());
    EXPECT_EQ(form->lblTitle(1).x(), px(kit::leftOf(list()) + 20));
    EXPECT_EQ(form->lblTitle(1).width(), px(kit::widthOf(list()) - 40));
    EXPECT_EQ(form->lblTitle(0).text(), " TreeView:");
    EXPECT_EQ(form->lblTitle(1).text(), " ListView:");
}

struct DragCase {
    const char* name;
    std::optional<double> moveBy;   // pointer move relative to the handle's left, twips; none: no move
    // The bar's left and the tree's width afterwards; a negative value means the window's Width.
    double barLeft;
};

class SplitterDrag : public Layout, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SplitterDrag, BarFollowsThePointerAndTheTreeTakesItsPlaceOnRelease) {
    const DragCase& c = GetParam();
    const QRect listBefore = list().geometry();
    const QRect treeBefore = tree().geometry();
    const double expected = c.barLeft < 0 ? form->outerWidthTwips() : c.barLeft;

    QTest::mousePress(&handle(), Qt::LeftButton, {}, QPoint(3, 10));
    EXPECT_TRUE(form->dragging());
    ASSERT_TRUE(form->picSplitter().isVisible());
    EXPECT_EQ(form->picSplitter().geometry(),
              QRect(px(1965), paneTop(), px(75), Twips::toPixelsY(kit::heightOf(handle()) - 20)));
    QPoint releaseAt(3, 10);
    if (c.moveBy) {
        releaseAt = QPoint(px(*c.moveBy), 10);
        QTest::mouseMove(&handle(), releaseAt);
        EXPECT_EQ(form->picSplitter().x(), px(expected));
        EXPECT_EQ(tree().geometry(), treeBefore) << "the panes wait for the release";
    }
    QTest::mouseRelease(&handle(), Qt::LeftButton, {}, releaseAt);

    EXPECT_FALSE(form->dragging());
    EXPECT_FALSE(form->picSplitter().isVisible());
    EXPECT_EQ(tree().width(), px(expected));
    if (form->outerWidthTwips() - (kit::widthOf(tree()) + 140) < 0)
        EXPECT_EQ(list().geometry(), listBefore) << "a negative width is refused";
    else
        EXPECT_EQ(list().geometry(), listFor(kit::widthOf(tree()), paneTop(), paneHeight()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitterDrag,
                         ::testing::Values(DragCase{"PastTheLeftEdge", -9000, 0},
                                           DragCase{"PastTheRightEdge", 90000, -1},
                                           DragCase{"Inside", 1035, 3000},
                                           DragCase{"WithoutMove", std::nullopt, 1965}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Layout, WindowTooLowForThePanesLeavesThemWhereTheyWere) {
    const QRect treeBefore = tree().geometry(), handleBefore = handle().geometry(), listBefore = list().geometry();
    form->resize(form->width(), 70);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->client().height() < paneTop() + Twips::toPixelsY(270); }));
    EXPECT_EQ(tree().geometry(), treeBefore);
    EXPECT_EQ(handle().geometry(), handleBefore);
    EXPECT_EQ(list().geometry(), listBefore);
}

TEST_F(Layout, HidingToolbarAndStatusBarFromTheViewMenuRelaysThePanes) {
    const int top = tree().y(), height = tree().height();
    form->menuItem("mnuViewToolbar")->trigger();
    EXPECT_FALSE(form->menuItem("mnuViewToolbar")->isChecked());
    EXPECT_FALSE(form->tbToolBar().isVisible());
    EXPECT_EQ(form->picTitles().y(), 0);
    EXPECT_EQ(tree().y(), top - Twips::toPixelsY(480));
    EXPECT_EQ(list().y(), tree().y());

    form->menuItem("mnuViewStatusBar")->trigger();
    EXPECT_FALSE(form->sbStatusBar().isVisible());
    EXPECT_EQ(tree().height(), height + Twips::toPixelsY(480) + Twips::toPixelsY(270));

    // Showing the status bar again brings no progress bar while no transfer runs.
    form->menuItem("mnuViewStatusBar")->trigger();
    form->menuItem("mnuViewToolbar")->trigger();
    EXPECT_TRUE(form->sbStatusBar().isVisible());
    EXPECT_FALSE(form->ProgressBar1().isVisible());
    EXPECT_EQ(tree().geometry().top(), top);
    EXPECT_EQ(tree().height(), height);
}

TEST_F(Layout, TheProgressBarShowsOnlyDuringATransferAndOnlyWithTheStatusBar) {
    struct Step {
        const char* what;
        bool transfer;    // setProgressVisible
        bool toggle;      // View > Status Bar
        bool barShown;
    };
    const Step steps[] = {
        {"transfer starts", true, false, true},   {"status bar off", true, true, false},
        {"status bar on", true, true, true},      {"transfer ends", false, false, false},
        {"status bar off", false, true, false},   {"transfer starts unseen", true, false, false},
        {"status bar on", true, true, true},
    };
    for (const Step& s : steps) {
        if (s.toggle)
            form->menuItem("mnuViewStatusBar")->trigger();
        else
            form->setProgressVisible(s.transfer);
        EXPECT_EQ(form->ProgressBar1().isVisible(), s.barShown) << s.what;
        EXPECT_EQ(form->progressVisible(), s.transfer) << s.what;
    }
}

}  // namespace

namespace {

// The gap between the panes is narrower than a pointer can hit; the grab zone above the
// panes is wider, centred on it, and drags as the handle does from any of its pixels.
TEST_F(Layout, GrabZoneCoversTheGapWidenedToSixPixelsAndDragsTheSplitter) {
    QWidget& zone = form->imgSplitter().grabZone();
    const int gapLeft = tree().geometry().right() + 1, gapWidth = list().x() - gapLeft;
    ASSERT_LT(gapWidth, kit::SplitterHandle::MinimumGrabPixels) << "the design's gap is narrow";
    EXPECT_TRUE(zone.isVisible());
    EXPECT_GE(zone.width(), kit::SplitterHandle::MinimumGrabPixels);
    EXPECT_LE(zone.x(), gapLeft);
    EXPECT_GE(zone.geometry().right(), list().x() - 1);
    EXPECT_LE(std::abs((zone.x() + zone.geometry().right()) - (gapLeft + list().x() - 1)), 1) << "centred";
    EXPECT_EQ(zone.y(), tree().y());
    EXPECT_EQ(zone.height(), handle().height());
    EXPECT_EQ(QApplication::widgetAt(zone.mapToGlobal(QPoint(0, 10))), &zone) << "above the tree's edge";

    // Grabbed at its leftmost pixel, over the tree's edge, and moved 1035 twips.
    const int offset = zone.x() - handle().x();
    QTest::mousePress(&zone, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_TRUE(form->dragging());
    QTest::mouseMove(&zone, QPoint(px(1035) - offset, 10));
    QTest::mouseRelease(&zone, Qt::LeftButton, {}, QPoint(px(1035) - offset, 10));
    EXPECT_FALSE(form->dragging());
    EXPECT_EQ(tree().width(), px(3000));
    EXPECT_LE(zone.x(), tree().geometry().right() + 1) << "the zone follows the gap";
}

// The report's columns: Name takes the width the others leave (never less than its design
// width), and each caption keeps clear of the sort indicator, whichever column is sorted.
TEST_F(Layout, NameTakesTheSpareWidthAndNoCaptionSitsUnderTheSortIndicator) {
    kit::ListControl& control = form->listControl();
    QTreeView& report = control.reportView();
    QHeaderView* header = report.header();
    auto spareFilled = [&] {
        return header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) == report.viewport()->width();
    };
    EXPECT_EQ(header->sectionSize(1), px(1440));
    EXPECT_GE(header->sectionSize(0), px(1440));
    for (int extra : {300, 600}) {
        form->resize(form->width() + extra, form->height());
        QApplication::processEvents();
        EXPECT_TRUE(spareFilled()) << extra;
    }
    form->resize(200, form->height());   // narrower than the columns: Name keeps its least width
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), px(1440));

    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        control.sortBy(column, Qt::DescendingOrder);
        ASSERT_TRUE(header->isSortIndicatorShown());
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "the caption and the indicator fit";
    }
}

}  // namespace
