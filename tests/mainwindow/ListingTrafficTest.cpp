// The "Received" counter counts a listing's data as it counts a download's: against the
// fake server, a directory of a few thousand entries adds at least its listing's bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/mainwindow/EngineWindow.h"

namespace {

TEST(ListingTraffic, TheReceivedPanelCountsTheListingsData) {
    fakeftp::FakeFtpServer server;
    constexpr int kEntries = 3000;
    std::size_t nameBytes = 0;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "a-file-with-a-name-long-enough-to-count-" + std::to_string(i) + ".dat";
        server.addFile(name, "x");
        nameBytes += name.size() + 2;   // every listing line holds the name and a line end at least
    }
    guitest::EngineWindow window("127.0.0.1:" + std::to_string(server.port()));
    window.clickButton("Connect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine.isIdle(); }, 30000));
    ASSERT_EQ(window.form->lvListView().Count(), kEntries) << window.form->panelText(1);
    // The listing's counts come before its completion, which made the engine idle.
    const double received = std::stod(window.form->panelText(3));
    EXPECT_GE(received, static_cast<double>(nameBytes)) << window.form->panelText(3);
    EXPECT_EQ(window.form->panelText(1), "Ready");
}

}  // namespace
