// The status bar: its seven panels, the progress bar over panel 7, the port's panel and
// progress calls, and the single-precision number texts of the settings store.
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "mainwindow/frmMain.h"
#include "ui/Control.h"
#include "ui/Settings.h"
#include "ui/StatusBar.h"
#include "ui/Twips.h"
#include "runtime/RuntimeError.h"
#include "tests/mainwindow/GuiTestSupport.h"

using kit::Twips;
using mainwindow::frmMain;

namespace {

// Checks the numbers behind the status bar: panel positions and widths in twips, the progress
// bar's rectangle in pixels, and the texts that numbers take in the store. Refused calls run
// through errorNumber, which turns a RuntimeError into its number and gives 0 when nothing is
// thrown, so a call that wrongly succeeds fails the comparison; exceptions of other types pass
// through. The expected rectangle is computed afresh from the current panels, so it also holds
// after a resize has moved them.
int errorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const runtime::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

struct StatusBar : guitest::ShownWindow {
    QRect expectedBar() {
        kit::StatusBar& bar = form->sbStatusBar();
        // The top edge moves down by ten twips and the height shrinks by the same amount, so the
        // progress bar and the status bar share their bottom edge.
        return QRect(Twips::toPixelsX(bar.panelLeft(7)), bar.y() + Twips::toPixelsY(10),
                     Twips::toPixelsX(bar.panelWidth(7)), bar.height() - Twips::toPixelsY(10));
    }
};

TEST_F(StatusBar, SevenPanelsStartWithTheirTextsSideBySideAtLeastAsWideAsTheirMinimum) {
    struct Panel {
        const char* text;
        double minWidth;
    };
    const Panel panels[] = {{"Status", 1440}, {"Received:", 850}, {"", 1440}, {"Sent:", 500},
                            {"", 1440},       {"", 1440},         {"", 3000}};
    kit::StatusBar& bar = form->sbStatusBar();
    ASSERT_EQ(bar.panelCount(), 7);
    double left = 0;
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(form->panelText(n), panels[n - 1].text);
        // The minimum is taken to pixels and back before comparing, because a width laid out in
        // pixels can differ from the twip figure by the rounding.
        EXPECT_GE(bar.panelWidth(n), Twips::fromPixelsX(Twips::toPixelsX(panels[n - 1].minWidth)));
        EXPECT_DOUBLE_EQ(bar.panelLeft(n), left);
        left += bar.panelWidth(n);
    }
    // At the default width the last panels lie beyond the right edge.
    EXPECT_GT(bar.panelLeft(7), Twips::fromPixelsX(form->client().width()));
    EXPECT_EQ(bar.height(), Twips::toPixelsY(270));
    EXPECT_EQ(bar.y() + bar.height(), form->client().height());
}

TEST_F(StatusBar, PanelsAreNumberedFromOne) {
    form->setPanelText(1, "Resolving name");
    form->setPanelText(3, "1536");
    EXPECT_EQ(form->panelText(1), "Resolving name");
    EXPECT_EQ(form->panelText(3), "1536");
    EXPECT_EQ(errorNumber([&] { form->setPanelText(0, "x"); }), 9);
    EXPECT_EQ(errorNumber([&] { form->panelText(8); }), 9);
}

TEST_F(StatusBar, ProgressBarCoversPanelSevenButATenTwipStripWhereverThePanelLies) {
    EXPECT_FALSE(form->progressVisible());
    form->setProgressVisible(true);
    EXPECT_TRUE(form->ProgressBar1().isVisible());
    EXPECT_EQ(form->ProgressBar1().geometry(), expectedBar());

    // Wide enough for every panel: panel 1 takes the rest, panel 7 moves right.
    form->resize(Twips::size(14000, 6500));
    // The seven minimum widths add up to 10110 twips, so a client area of 12000 leaves spare room
    // to hand out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->client().width() >= Twips::toPixelsX(12000); }));
    EXPECT_EQ(form->ProgressBar1().geometry(), expectedBar());
    EXPECT_LE(form->ProgressBar1().geometry().right(), form->client().width());
}

TEST_F(StatusBar, ProgressValueOutsideItsRangeIsRefused) {
    form->setProgressMin(0);
    form->setProgressMax(100);
    form->setProgressValue(40);
    EXPECT_EQ(form->progressValue(), 40);
    EXPECT_EQ(form->ProgressBar1().value(), 40);
    EXPECT_EQ(errorNumber([&] { form->setProgressValue(101); }), 380);
    // NaN compares false with both bounds, so a check written only as "below minimum or above
    // maximum" would let it through.
    EXPECT_EQ(errorNumber([&] { form->setProgressValue(std::nanf("")); }), 380);
    EXPECT_EQ(form->progressValue(), 40);
}

TEST(SingleText, StoreTextsOfSinglePrecisionNumbers) {
    struct Case {
        float value;
        const char* text;
    };
    // Seven significant digits are kept: 9999999 still fits as plain digits, while 12345678 needs
    // eight and becomes 1.234568E+07.
    for (const Case& c : {Case{0, "0"}, Case{1536, "1536"}, Case{6500, "6500"}, Case{1234.5f, "1234.5"},
                          Case{9999999, "9999999"}, Case{1e7f, "1E+07"}, Case{12345678, "1.234568E+07"},
                          Case{-15, "-15"}})
        EXPECT_EQ(kit::singleText(c.value), c.text) << c.value;

    EXPECT_EQ(kit::toSingle(" 1000 "), 1000.0f);
    EXPECT_EQ(kit::toSingle("1E+07"), 1e7f);
    EXPECT_EQ(kit::toSingle("-7.5"), -7.5f);
    for (const char* bad : {"", "abc", "12px", "0x10", "nan", "inf", "1,5"})
        EXPECT_EQ(errorNumber([&] { kit::toSingle(bad); }), 13) << bad;
    // This text is a well-formed number, but it exceeds the largest float, about 3.4E+38, so the
    // error is 6 and not the 13 of unreadable text.
    EXPECT_EQ(errorNumber([&] { kit::toSingle("1e40"); }), 6);
}

}  // namespace
