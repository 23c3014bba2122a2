// The reason the boundary gives for a failure no server reply explains reaches the
// person in the window's error box: a malformed server address names what is wrong.
#include <QTest>

#include <gtest/gtest.h>

#include "tests/mainwindow/EngineWindow.h"

namespace {

TEST(FailureReason, AMalformedAddressShowsTheParsersReason) {
    guitest::EngineWindow window("[::1");
    window.form->menuItem("mnuConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle() && !window.services.boxes.empty(); }, 10000));
    const guitest::Box& box = window.services.boxes.back();
    EXPECT_EQ(box.title, std::optional<std::string>("Tarnwick Client Error"));
    EXPECT_EQ(box.prompt,
              "The server address is not valid. Write it as host, host:port or [IPv6 address]:port, optionally "
              "after ftp://, ftpes:// or ftps://.\r\nThe server address has a '[' without a matching ']'.\r\n");
}

}  // namespace
