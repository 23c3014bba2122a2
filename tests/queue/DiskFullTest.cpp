// A download that meets a full disk says which folder has no room and whether the part
// that arrived was kept for resuming or removed, in words of its own rather than a code.
#include <gtest/gtest.h>

#include "engine/queue/TransferQueue.h"
#include "ftpclient/PartialFile.h"
#include "tests/engine/EngineFakes.h"
#include "tests/queue/QueueTestSupport.h"

using namespace queuetest;
using namespace engine::queue;

namespace {

// The engine's scripted boundary, with the queue's continuable download started as a plain one.
struct ScriptedApi : enginetest::FakeInternet {
    wininet::BOOL FtpGetFileResumableA(wininet::HINTERNET h, const char* remote, const char* local, wininet::DWORD,
                                       wininet::DWORD_PTR context) override {
        return FtpGetFileA(h, remote, local, 0, 0, 0, context);
    }
    void complete(wininet::HINTERNET h, wininet::DWORD error) {
        const wininet::INTERNET_ASYNC_RESULT result{error ? 0u : 1u, error};
        callback(h, 1, wininet::INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
    }
};

class DiskFull : public ScratchFolder {};

TEST_F(DiskFull, TheReasonNamesTheFolderAndWhatBecameOfThePart) {
    // No part; a part kept; a part removed to leave room for the files after it.
    for (const auto& [partKept, removeWhenFull] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(std::to_string(partKept) + std::to_string(removeWhenFull));
        ScriptedApi api;
        TransferQueue queue(api);
        ASSERT_TRUE(queue.open());
        queue.setMaxRetries(0);
        queue.setRemovePartsWhenFull(removeWhenFull);
        queue.setLogin({"srv", std::nullopt, std::nullopt});
        const std::string target = (m_dir / "big.iso").string();
        // A part the boundary kept, as it does for a download that may continue.
        if (partKept) writeFile(ftpclient::PartialDownload::partPathFor(target), "part");
        const auto id = queue.addDownload("big.iso", target, partKept ? TransferQueue::kResumableSize : 10);
        api.complete(api.lastConnection, 0);
        queue.drainNotifications();
        ASSERT_EQ(api.callsStartingWith("Get").size(), 1u);
        api.complete(api.lastConnection, wininet::ERROR_DISK_FULL);
        queue.drainNotifications();
        const QueueItem* item = queue.find(id);
        EXPECT_EQ(item->state, ItemState::Failed);
        EXPECT_EQ(item->reason, "No room left in " + m_dir.string() + ": the disk is full. The partial file was " +
                                    (partKept && !removeWhenFull
                                         ? "kept for resuming; its 4 bytes hold room until it is removed."
                                         : "removed."));
        EXPECT_EQ(fs::exists(ftpclient::PartialDownload::partPathFor(target)), partKept && !removeWhenFull);
        queue.close();
    }
}

}  // namespace
