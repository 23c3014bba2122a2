// One remote folder listing for the transfer queue, read on a thread of its own because
// the boundary's directory search completes before it returns. When it ends, it pushes
// one notification (status, context = its token) into the queue's hand-over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/InternetApi.h"
#include "engine/NotificationQueue.h"

namespace engine::queue {

struct FolderEntry {
    std::string name;         // as shown
    std::string listed;       // the bytes the server listed, when name is decoded from them; else empty
    bool directory = false;
    std::uint64_t size = 0;
    bool sizeExact = false;   // the listing's bSizeExact
    std::int64_t mtime = 0;   // seconds since 1970 UTC; 0 when unknown
};

struct FolderRead {
    std::uint64_t token = 0;
    std::uint64_t item = 0;                 // the folder item it reads for
    std::vector<FolderEntry> entries;
    wininet::DWORD error = 0;               // 0, or the search's failure (no entries is 0)
    std::string reply;                      // the server's reply to a failure
    wininet::DWORD unreadable = 0;          // listing lines left out (GetUnreadableListLines)
    // A listing of the parent of an upload folder whose MKD was refused: the folder is
    // made when the parent lists it, else it fails with the refusal.
    struct RefusedFolder {
        std::string name;                   // as the server takes it
        wininet::DWORD code = 0;
        std::string reply;
    };
    std::optional<RefusedFolder> refused;
    std::thread thread;

    // Starts the listing of pattern on connection; written fields are read only after
    // the notification has arrived (the thread's last act), then join().
    void start(InternetApi& api, wininet::HINTERNET connection, std::string pattern,
               std::shared_ptr<NotificationQueue> notes, wininet::DWORD status);
    void join() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace engine::queue
