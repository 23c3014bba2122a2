// The transfer queue: files and folders to move between this machine and one server,
// run beside the browsing engine on connections of their own, at most N at once. It
// never touches the sequencer's state, so browsing stays free while files move.
//
// Threads: like the engine, everything runs on the owner's thread (the GUI thread, or
// the driver's main thread). The boundary's notifications are captured on its worker
// and handed over through a NotificationQueue, drained in order. A folder listing is the
// boundary's asynchronous search on the slot's connection: it completes in the same
// hand-over, so the owner never waits on the network.
// A download folder is listed only when its turn comes (no item waits before it and no
// other listing is under way), so a tree grows as it moves, within the queue's limits.
//
// Each connection ("slot") logs in once and takes the next waiting item as soon as it is
// free; it closes when nothing is left for it. A failure that may pass is tried again up
// to maxRetries times after retryDelay; a download never leaves a partial file in place
// of a good one (the boundary writes to a temporary file and commits it at the end).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/InternetApi.h"
#include "engine/NotificationQueue.h"
#include "engine/queue/FolderRead.h"
#include "engine/queue/QueueItem.h"

namespace engine::queue {

class DelayTimer;

struct ServerLogin {
    std::string server;                    // as InternetConnectA takes it ("ftpes://host:port")
    std::optional<std::string> user;       // none: anonymous
    std::optional<std::string> password;
};

struct QueueTotals {
    std::size_t waiting = 0, moving = 0, done = 0, failed = 0, stopped = 0;
    std::uint64_t bytesTotal = 0;   // of the files whose size is known
    std::uint64_t bytesDone = 0;
};

class TransferQueue {
public:
    explicit TransferQueue(InternetApi& api);
    ~TransferQueue();
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Opens the queue's own Internet session; configure (optional) may set its options
    // before the first connection. False when the session cannot be opened.
    bool open(const std::function<void(wininet::HINTERNET)>& configure = {});
    // Closes every connection and the session; items moving become waiting again.
    void close();
    wininet::HINTERNET session() const noexcept { return m_session; }

    void setLogin(ServerLogin login);
    const ServerLogin& login() const noexcept { return m_login; }
    void setMaxParallel(int n);   // at least 1
    int maxParallel() const noexcept { return m_maxParallel; }
    void setMaxRetries(int n) { m_maxRetries = n < 0 ? 0 : n; }
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    // Every item continues what an earlier run left (the driver's --resume): partial
    // downloads grow, complete local copies of a listed size are kept, uploads send what
    // the server lacks.
    void setResumeAll(bool resume) { m_resumeAll = resume; }
    // Uploaded trees send what their symbolic links point to (never a folder that holds
    // the link); by default links are left out, each named.
    void setFollowLinks(bool follow) { m_followLinks = follow; }
    // A download that meets a full disk removes its part instead of keeping it to resume,
    // so that the part does not keep the disk full for the files after it.
    void setRemovePartsWhenFull(bool remove) { m_removePartsWhenFull = remove; }
    // The most items the queue holds, and download folders listed among them, before a
    // tree stops growing: a server can list without end (wide folders, links to folders above).
    void setLimits(std::size_t maxItems, std::size_t maxFolders) {
        m_maxItems = maxItems;
        m_maxFolders = maxFolders;
    }
    static constexpr std::size_t kDefaultMaxItems = 1'000'000;
    static constexpr std::size_t kDefaultMaxFolders = 100'000;

    // Downloads of at least this size keep their part after a failure, to continue it.
    static constexpr std::uint64_t kResumableSize = 1 << 20;

    // Called after every change of an item (its new value) and when an item is removed
    // (state unchanged, removed true). The pane redraws from items().
    using Listener = std::function<void(const QueueItem& item, bool removed)>;
    void setListener(Listener listener) { m_listener = std::move(listener); }

    // Adding starts the queue when a slot is free. Paths: local as given, remote relative
    // to the login directory ("" is the login directory itself) in the bytes the server
    // listed; remoteShown, the remote path as the window shows it when that differs (names
    // decoded from the server's code page). Each returns the new id.
    // policy: what to do when the local file is there (remoteTime, as listed, serves
    // OverwriteIfNewer; sizeExact, a listing's exact size, checks the download when the
    // server cannot tell the size).
    std::uint64_t addDownload(const std::string& remotePath, const std::string& localPath, std::uint64_t size = 0,
                              ExistsPolicy policy = ExistsPolicy::Overwrite, std::int64_t remoteTime = 0,
                              bool sizeExact = false, const std::string& remoteShown = {});
    // resume: continue a shorter file on the server (the person chose to).
    std::uint64_t addUpload(const std::string& localPath, const std::string& remotePath, bool resume = false,
                            const std::string& remoteShown = {});
    // Everything below a remote folder into the local folder (made as needed).
    std::uint64_t addRemoteFolder(const std::string& remotePath, const std::string& localPath,
                                  ExistsPolicy policy = ExistsPolicy::Overwrite, const std::string& remoteShown = {});
    // Everything below a local folder into the remote folder (made as needed). The local
    // tree is read now; 0 (and nothing added) when it cannot be read.
    std::uint64_t addLocalFolder(const std::string& localPath, const std::string& remotePath,
                                 const std::string& remoteShown = {});
    // Items restored from an earlier run (ids and "after" links are renumbered).
    void addRestored(std::vector<QueueItem> items);

    void stop(std::uint64_t id);
    void stopAll();
    // Failed and stopped items wait again, with their attempts counted afresh.
    void retryFailed();
    void clearDone();
    // Takes away the failed and the stopped items (those that do not go on by themselves).
    void clearFailed();
    // Takes the item out of the queue, stopping it first when it moves; a folder not yet
    // done takes the items below it along, which could not go without it.
    void remove(std::uint64_t id);
    // One place earlier (step -1) or later (+1) in the order the queue takes items; never
    // before the folder the item waits for, nor after an item that waits for it. False
    // when it cannot move.
    bool move(std::uint64_t id, int step);

    const std::vector<QueueItem>& items() const noexcept { return m_items; }
    const QueueItem* find(std::uint64_t id) const;
    QueueTotals totals() const;
    // Nothing waiting or moving.
    bool finished() const;
    std::size_t connectionsOpen() const noexcept { return m_slots.size(); }

    // The hand-over, as the engine's.
    void setWakeUp(std::function<void()> wakeUp) { m_notes->setWakeUp(std::move(wakeUp)); }
    std::size_t drainNotifications();
    std::size_t waitAndDispatch(std::chrono::milliseconds timeout);

private:
    // Our own codes in the hand-over, beside the boundary's status codes.
    static constexpr wininet::DWORD kFolderReadDone = 0x51000001;
    static constexpr wininet::DWORD kRetryDue = 0x51000002;
    // Folder levels followed below the chosen one. Links to folders list as folders, so a
    // link that points above itself would otherwise never end.
    static constexpr std::int32_t kMaxDepth = 32;

    struct Slot {
        wininet::HINTERNET connection = wininet::HINTERNET::Null;
        bool connected = false;          // the login has completed
        std::uint64_t item = 0;          // the item it runs or connects for; 0 when free
        std::shared_ptr<FolderRead> read;   // a folder listing under way
        // The item's transfer may go on from what an earlier try left: until the boundary
        // says from where, the item shows what it showed before.
        bool continuable = false;
        std::optional<std::uint64_t> continuedFrom;
        std::uint64_t counted = 0;   // the bytes this try has reported
    };

    std::uint64_t append(QueueItem item);
    void changed(const QueueItem& item);
    QueueItem* findItem(std::uint64_t id);
    // Erases the items that match, tells the listener and renumbers the positions.
    template <typename Pred>
    void eraseItems(Pred pred);
    void setWaiting(QueueItem& item);
    bool eligible(const QueueItem& item) const;
    QueueItem* nextEligible();
    // Gives free slots work and opens new ones while items wait.
    void pump();
    void startOnSlot(Slot& slot, QueueItem& item);
    // Lists the folder item (a download), or with refused the parent of an upload folder.
    void startFolderRead(Slot& slot, QueueItem& item, std::optional<FolderRead::RefusedFolder> refused = {});
    void handle(const Notification& n);
    void slotCompleted(wininet::HINTERNET handle, const Notification& n);
    void dispatch(const Notification& n);
    void folderReadDone(std::uint64_t token);
    // The folder's entries into the queue, after it; false when the folder fails instead.
    bool expandFolder(QueueItem& folder, const FolderRead& read);
    // The folder is one of its own ancestors: a link to a folder above, by its listing.
    bool repeatsAncestor(const QueueItem& folder) const;
    // Stops a tree whose expansion passed the limits: folders still to list stop.
    void stopExpanding(QueueItem& folder, const std::string& reason);
    void failNow(QueueItem& item, std::string reason);
    void itemSucceeded(QueueItem& item);
    // Waits again (after a delay) when the failure may pass and tries are left, else fails.
    void itemFailed(QueueItem& item, wininet::DWORD code, const std::string& reply);
    // The waiting items below an upload folder that failed for good fail with it.
    void failBelow(const QueueItem& folder);
    void closeSlot(wininet::HINTERNET handle);
    Slot* slotOf(std::uint64_t itemId);
    std::string errorText(wininet::DWORD code, const std::string& reply);

    InternetApi& m_api;
    std::shared_ptr<NotificationQueue> m_notes;
    wininet::HINTERNET m_session = wininet::HINTERNET::Null;
    ServerLogin m_login;
    int m_maxParallel = 2;
    int m_maxRetries = 3;
    std::chrono::milliseconds m_retryDelay{2000};
    Listener m_listener;
    std::vector<QueueItem> m_items;
    std::unordered_map<std::uint64_t, std::size_t> m_indexOf;   // id -> position in m_items
    std::uint64_t m_nextId = 1;
    std::map<wininet::HINTERNET, Slot> m_slots;
    std::map<std::uint64_t, std::shared_ptr<FolderRead>> m_reads;   // by token
    std::uint64_t m_nextToken = 1;
    std::vector<std::uint64_t> m_retryPending;   // items waiting out their delay
    std::unique_ptr<DelayTimer> m_timer;
    bool m_pumping = false;
    bool m_resumeAll = false;
    bool m_followLinks = false;
    bool m_removePartsWhenFull = false;
    std::size_t m_maxItems = kDefaultMaxItems;
    std::size_t m_maxFolders = kDefaultMaxFolders;
    std::size_t m_foldersListed = 0;   // download folder items in m_items that were listed
    bool m_halted = false;          // the server refused the login: nothing starts
    std::size_t m_firstWaiting = 0;  // no item before this index is waiting
};

}  // namespace engine::queue
