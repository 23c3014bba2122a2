// The Options dialog: four tabs and their pages, Ctrl+Tab and Ctrl+Shift+Tab from any
// control, and the messages of OK and Apply.
#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "dialogs/frmOptions.h"
#include "ui/Twips.h"
#include "tests/mainwindow/GuiTestSupport.h"

using dialogs::frmOptions;
using kit::Twips;

namespace {

// Drives a real, shown options dialog with key and mouse events, then reads the outcome from its
// tabs, pages and buttons and from the message boxes recorded by the scripted services. A fresh
// dialog is built for each test. The services are declared before it, so they are destroyed after
// it. Key tests send to the focused widget, which is why the setup waits for an active window
// before a test body runs.
struct Options : ::testing::Test {
    guitest::ScriptedServices services;
    std::unique_ptr<frmOptions> dialog;

    void SetUp() override {
        dialog = std::make_unique<frmOptions>(services);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Exactly the selected tab's page is in place and enabled.
    void expectPageOf(int tab) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // The selected page is expected at 210 twips and the other three at -20000, far off to
            // the left. Position alone is not enough: a page out of sight but enabled could still
            // take the focus by Tab.
            EXPECT_EQ(dialog->picOptions(i).x(), Twips::toPixelsX(i == tab ? 210 : -20000));
            EXPECT_EQ(dialog->picOptions(i).isEnabled(), i == tab);
        }
    }
};

TEST_F(Options, OpensOnTheFirstOfFourTabs) {
    EXPECT_EQ(dialog->windowTitle(), "Options");
    ASSERT_EQ(dialog->tbsOptions().count(), 4);
    // Captions count from 1 and indexes from 0, so index 3 reads "Group 4".
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog->tbsOptions().tabText(i), QStringLiteral("Group %1").arg(i + 1));
    EXPECT_EQ(dialog->tbsOptions().currentIndex(), 0);
    expectPageOf(0);
}

// A case whose key must not switch tabs has the same value in from and to. The name becomes part
// of the test's name, so it must be unique and hold just letters, digits or underscores.
struct KeyCase {
    const char* name;
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int to;
};

class OptionsKeys : public Options, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OptionsKeys, CtrlTabStepsThroughTheTabsWrappingAtTheEnds) {
    const KeyCase& c = GetParam();
    dialog->tbsOptions().setCurrentIndex(c.from);
    // The focus goes to a button outside the tab bar, so a tab bar handling its own keys would not
    // be enough to pass.
    dialog->cmdApply().setFocus();
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    EXPECT_EQ(dialog->tbsOptions().currentIndex(), c.to);
    expectPageOf(c.to);
}

// Stepping back is tried both as Tab with Shift and as Backtab, since Qt can deliver either for
// the same keys. The last two cases lack Ctrl and must stay on tab 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsKeys,
    ::testing::Values(KeyCase{"NextWrapsToTheFirst", 3, Qt::Key_Tab, Qt::ControlModifier, 0},
                      KeyCase{"Next", 1, Qt::Key_Tab, Qt::ControlModifier, 2},
                      KeyCase{"PreviousWrapsToTheLast", 0, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 3},
                      KeyCase{"PreviousAsBacktab", 2, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
                      KeyCase{"AltIsIgnored", 1, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, 2},
                      KeyCase{"TabAlone", 1, Qt::Key_Tab, Qt::NoModifier, 1},
                      KeyCase{"ShiftTab", 1, Qt::Key_Backtab, Qt::ShiftModifier, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Options, ApplyShowsItsMessageEachTimeAndOkShowsItsOwnAndCloses) {
    QTest::mouseClick(&dialog->cmdApply(), Qt::LeftButton);
    QTest::mouseClick(&dialog->cmdApply(), Qt::LeftButton);
    ASSERT_EQ(services.boxes.size(), 2u);
    for (const auto& box : services.boxes) {
        EXPECT_EQ(box.prompt, "Apply Code goes here to set options w/o closing dialog!");
        EXPECT_EQ(box.icon, runtime::MsgIcon::None);
        EXPECT_FALSE(box.title.has_value()) << "the application's title";
    }
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(&dialog->cmdOK(), Qt::LeftButton);
    // The boxes add up over the test: two from Apply, then OK's at index 2.
    ASSERT_EQ(services.boxes.size(), 3u);
    EXPECT_EQ(services.boxes[2].prompt, "Code goes here to set options and close dialog!");
    EXPECT_EQ(services.boxes[2].icon, runtime::MsgIcon::None);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Options, EnterPressesOnlyTheFocusedButtonSinceOkIsNotTheDefault) {
    EXPECT_FALSE(dialog->cmdOK().isDefault());
    dialog->tbsOptions().setFocus();
    QTest::keyClick(&dialog->tbsOptions(), Qt::Key_Return);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_TRUE(dialog->isVisible());

    dialog->cmdApply().setFocus();
    QTest::keyClick(&dialog->cmdApply(), Qt::Key_Return);
    // A push button in a Qt dialog can become the default while it has the focus. Going back to
    // the tab bar and pressing Enter checks that Apply does not stay so: the count must remain 1.
    dialog->tbsOptions().setFocus();
    QTest::keyClick(&dialog->tbsOptions(), Qt::Key_Enter);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].prompt, "Apply Code goes here to set options w/o closing dialog!");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Options, EscCloses) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(services.boxes.empty());
}

}  // namespace
