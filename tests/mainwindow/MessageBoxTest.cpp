// Message boxes and titles as people see them: our own pictures in every box (a machine
// without an icon theme would show Qt's fallback drawings), and titles exactly as given.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "mainwindow/ApplicationSetup.h"
#include "resources/Art.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/QtServices.h"

namespace {

QImage pictureOf(art::MessagePicture picture, const QMessageBox& box) {
    const int size = box.iconPixmap().width() / box.iconPixmap().devicePixelRatio();
    return art::messageIcon(picture).pixmap(QSize(size, size), box.devicePixelRatioF()).toImage();
}

// A short text in a box whose title is longer: the box is wide enough for the title bar
// to show the whole title beside its buttons.
TEST(MessageBox, AShortTextLeavesRoomForTheWholeTitle) {
    kit::QtServices services;
    for (const char* title : {"Tarnwick Client Error", "Busy"}) {
        SCOPED_TRACE(title);
        int width = 0, titleWidth = 0;
        guitest::answerNextBox([&](QMessageBox& box) {
            width = box.width();
            titleWidth = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle());
            box.button(QMessageBox::Ok)->click();
        });
        services.MsgBox("Done.", runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string(title));
        EXPECT_GE(width, titleWidth + 100);
    }
}

TEST(MessageBox, EachIconShowsOurPictureAndTheTitleAsGiven) {
    struct Case {
        runtime::MsgIcon icon;
        std::optional<art::MessagePicture> picture;
    };
    const Case cases[] = {
        {runtime::MsgIcon::Information, art::MessagePicture::Information},
        {runtime::MsgIcon::Question, art::MessagePicture::Question},
        {runtime::MsgIcon::Warning, art::MessagePicture::Warning},
        {runtime::MsgIcon::None, std::nullopt},
    };
    kit::QtServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        bool seen = false;
        guitest::answerNextBox([&](QMessageBox& box) {
            seen = true;
            EXPECT_EQ(box.windowTitle(), "Delete File");
            if (c.picture) {
                ASSERT_FALSE(box.iconPixmap().isNull());
                EXPECT_GE(box.iconPixmap().width(), 32);
                EXPECT_EQ(box.iconPixmap().toImage(), pictureOf(*c.picture, box));
            } else {
                EXPECT_TRUE(box.iconPixmap().isNull());
            }
            box.button(QMessageBox::Ok)->click();
        });
        services.MsgBox("text", runtime::MsgButtons::Ok, c.icon, std::string("Delete File"));
        EXPECT_TRUE(seen);
    }
}

// The three pictures differ from one another (no one stands in for all).
TEST(MessageBox, ThePicturesAreThreeDifferentDrawings) {
    auto image = [](art::MessagePicture p) { return art::messageIcon(p).pixmap(QSize(32, 32)).toImage(); };
    EXPECT_NE(image(art::MessagePicture::Information), image(art::MessagePicture::Question));
    EXPECT_NE(image(art::MessagePicture::Information), image(art::MessagePicture::Warning));
    EXPECT_NE(image(art::MessagePicture::Question), image(art::MessagePicture::Warning));
}

// Qt appends an application display name, once one is set, to every window title.
TEST(MessageBox, TheApplicationSetsNoDisplayNameThatWouldBeAppendedToTitles) {
    const QString name = QCoreApplication::applicationName();
    mainwindow::setUpApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), "tarnwick-client");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName())
        << "without one set, the display name is the application name";
    QCoreApplication::setApplicationName(name);
}

}  // namespace
