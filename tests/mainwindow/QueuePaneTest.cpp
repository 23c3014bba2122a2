// The queue pane over a queue at work against the fake server: a download stopped halfway
// shows what had arrived, and its retry goes on from its part and counts on from there.
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/InternetApi.h"
#include "engine/queue/TransferQueue.h"
#include "mainwindow/QueuePane.h"
#include "tests/fakeftp/FakeFtpServer.h"
#include "tests/queue/QueueTestSupport.h"

using namespace queuetest;
using engine::queue::ItemState;
using engine::queue::QueueItem;
using mainwindow::QueuePane;

namespace {

class QueuePaneAtWork : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_TRUE(m_queue.open());
        m_pane = std::make_unique<QueuePane>(m_queue);
        m_queue.setListener([this](const QueueItem& item, bool removed) {
            m_pane->itemChanged(item, removed);
            if (m_retried && item.state == ItemState::Moving) m_movingBytes.push_back(item.bytesDone);
        });
        m_queue.setLogin({"127.0.0.1:" + std::to_string(m_server.port()), "user", "secret"});
    }
    ~QueuePaneAtWork() override { m_queue.setListener({}); }   // before the pane goes

    // The first row's progress percentage and state text, as shown now.
    std::pair<int, std::string> shownRow() {
        m_pane->refresh();
        const QTreeWidgetItem* row = m_pane->rows().topLevelItem(0);
        if (!row) return {-2, {}};
        return {row->data(QueuePane::Progress, QueuePane::PercentRole).toInt(),
                row->text(QueuePane::State).toStdString()};
    }

    fakeftp::FakeFtpServer m_server;
    engine::queue::TransferQueue m_queue{engine::defaultInternetApi()};
    std::unique_ptr<QueuePane> m_pane;
    bool m_retried = false;
    std::vector<std::uint64_t> m_movingBytes;   // bytesDone of each change while moving after the retry
};

TEST_F(QueuePaneAtWork, AStoppedDownloadShowsWhatHadArrivedAndItsRetryCountsOnFromThere) {
    constexpr std::uint64_t kSize = 3 << 20, kCut = 1 << 20;
    m_server.addSizedFile("/big.bin", kSize);
    m_server.cutDataAfter(kCut, fakeftp::DataCut::Stall);
    const auto id = m_queue.addDownload("big.bin", (m_dir / "big.bin").string(), kSize);
    for (int i = 0; i < 600 && m_queue.find(id)->bytesDone < kCut; ++i)
        m_queue.waitAndDispatch(std::chrono::milliseconds(50));
    ASSERT_GE(m_queue.find(id)->bytesDone, kCut) << "the first MiB has arrived";

    m_queue.stop(id);
    const std::uint64_t kept = m_queue.find(id)->bytesDone;
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Stopped);
    EXPECT_GE(kept, kCut);
    EXPECT_EQ(shownRow(), std::make_pair(static_cast<int>(kept * 100 / kSize), std::string("stopped")));

    m_server.clearFaults();
    m_retried = true;
    m_queue.retryFailed();
    EXPECT_EQ(shownRow().first, static_cast<int>(kept * 100 / kSize)) << "waiting, it still shows its part";
    ASSERT_TRUE(runToEnd(m_queue));
    EXPECT_EQ(m_queue.find(id)->state, ItemState::Done) << m_queue.find(id)->reason;
    const auto log = m_server.commands();
    EXPECT_EQ(std::count(log.begin(), log.end(), "REST " + std::to_string(kCut)), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("REST", 0) == 0; }), 1);
    std::string expected;
    for (std::uint64_t i = 0; i < kSize; ++i) expected += fakeftp::FakeFtpServer::patternByte(i);
    EXPECT_TRUE(readFile(m_dir / "big.bin") == expected);
    ASSERT_FALSE(m_movingBytes.empty());
    EXPECT_GE(*std::min_element(m_movingBytes.begin(), m_movingBytes.end()), kCut) << "counts on from its part";
    EXPECT_EQ(shownRow(), std::make_pair(100, std::string("done")));
}

}  // namespace
