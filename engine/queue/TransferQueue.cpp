// The transfer queue's items: the queue's session, the store of items and the commands on
// them (add, stop, retry, remove, move), and the totals the pane shows. Running them is
// QueueScheduling.cpp; listing folders into items is FolderExpansion.cpp.
#include "engine/queue/TransferQueue.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/NotificationCapture.h"
#include "engine/queue/DelayTimer.h"
#include "engine/queue/LocalTree.h"
#include "engine/queue/QueuePaths.h"
#include "ftpclient/PartialFile.h"

namespace engine::queue {

using wininet::DWORD;
using wininet::HINTERNET;
namespace fs = std::filesystem;

namespace {

// The non-empty parts of a "/" separated path.
std::vector<std::string> pathParts(const std::string& path) {
    // Repeated, leading and trailing slashes give no parts: "//pub//new/" yields "pub" and "new".
    std::vector<std::string> parts;
    for (std::size_t begin = 0; begin < path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (end > begin) parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

}  // namespace


// Puts the number before the last extension: "report.txt" becomes "report (1).txt", and "a.tar.gz"
// becomes "a.tar (1).gz". After 9999 taken names it returns path itself, so a result equal to path
// means that no free name was found.
std::string freeNameBeside(const std::string& path, bool (*exists)(const std::string&)) {
    const fs::path p(path);
    const std::string stem = p.stem().string(), ext = p.extension().string();
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = (p.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext)).string();
        if (!exists(candidate)) return candidate;
    }
    return path;
}

const char* stateName(ItemState state) {
    switch (state) {
    case ItemState::Waiting: return "waiting";
    case ItemState::Moving: return "moving";
    case ItemState::Done: return "done";
    case ItemState::Failed: return "failed";
    case ItemState::Stopped: return "stopped";
    }
    return "";
}

// The timer is built from m_notes and shares it, so m_notes must be declared before m_timer in the
// class.
TransferQueue::TransferQueue(InternetApi& api)
    : m_api(api), m_notes(std::make_shared<NotificationQueue>()),
      m_timer(std::make_unique<DelayTimer>(m_notes, kRetryDue)) {}

// An exception leaving a destructor would end the program, so whatever close throws is dropped
// here.
TransferQueue::~TransferQueue() {
    try {
        close();
    } catch (...) {
    }
}

// Does nothing if the session exists, so configure runs once for each session created, after the
// callback is set.
bool TransferQueue::open(const std::function<void(HINTERNET)>& configure) {
    if (m_session != HINTERNET::Null) return true;
    m_session = m_api.InternetOpenA("Tarnwick Client queue", wininet::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    wininet::INTERNET_FLAG_ASYNC);
    if (m_session == HINTERNET::Null) return false;
    // The callback runs on a thread that is not the queue's own, so it captures no this. It holds
    // a share of the notification queue, which therefore lives as long as the callback does, and
    // only pushes a captured copy for later handling. The api is a plain pointer and has to
    // outlive the session.
    std::shared_ptr<NotificationQueue> notes = m_notes;
    InternetApi* api = &m_api;
    m_api.InternetSetStatusCallback(m_session, [notes, api](HINTERNET handle, wininet::DWORD_PTR context,
                                                            DWORD status, const void* info, DWORD length) {
        try {
            notes->push(captureNotification(*api, handle, context, status, info, length));
        } catch (...) {
            // Nothing may travel back into the boundary's worker.
        }
    });
    if (configure) configure(m_session);
    return true;
}

// Ends the transfers but keeps the items, so the queue can be opened again and go on. Calling it
// twice is fine: the second time the session is Null and both session calls are skipped.
void TransferQueue::close() {
    m_timer = std::make_unique<DelayTimer>(m_notes, kRetryDue);   // drops pending delays
    m_retryPending.clear();
    if (m_session != HINTERNET::Null) m_api.InternetSetStatusCallback(m_session, nullptr);
    // The handles are copied out first so that the loop calling closeSlot does not iterate over
    // m_slots itself.
    std::vector<HINTERNET> handles;
    for (auto& [h, slot] : m_slots) handles.push_back(h);
    for (HINTERNET h : handles) closeSlot(h);
    m_reads.clear();   // closing the connections ended their listings
    // With the connections gone nothing is moving any more, so these items go back to waiting and
    // their byte counts start over.
    for (auto& item : m_items) {
        if (item.state == ItemState::Moving) {
            item.state = ItemState::Waiting;
            item.bytesDone = 0;
            changed(item);
        }
    }
    if (m_session != HINTERNET::Null) m_api.InternetCloseHandle(m_session);
    m_session = HINTERNET::Null;
}

// A new login also lifts a halt, since what stood in the way may have been the old one.
void TransferQueue::setLogin(ServerLogin login) {
    m_login = std::move(login);
    m_halted = false;
    pump();
}

void TransferQueue::setMaxParallel(int n) {
    // Zero or a negative number becomes 1, so the queue cannot be set to a limit at which nothing
    // would run.
    m_maxParallel = std::max(1, n);
    pump();
}

// ---- items ---------------------------------------------------------------------------

std::uint64_t TransferQueue::append(QueueItem item) {
    // Gives the item its id here, whatever it held before, and records its position. It does not
    // pump, so callers can add many items and start them together. The push may move the whole
    // vector, so pointers and references to items taken before this call are no longer valid.
    item.id = m_nextId++;
    m_indexOf[item.id] = m_items.size();
    m_items.push_back(std::move(item));
    m_firstWaiting = std::min(m_firstWaiting, m_items.size() - 1);
    changed(m_items.back());
    return m_items.back().id;
}

// The false tells the listener that the item was added or changed; eraseItems passes true for one
// that is gone.
void TransferQueue::changed(const QueueItem& item) {
    if (m_listener) m_listener(item, false);
}

// The pointer is good only until m_items next grows, shrinks or is reordered.
QueueItem* TransferQueue::findItem(std::uint64_t id) {
    const auto it = m_indexOf.find(id);
    return it == m_indexOf.end() ? nullptr : &m_items[it->second];
}

template <typename Pred>
void TransferQueue::eraseItems(Pred pred) {
    // Removes the matching items and brings everything that depends on their positions up to date.
    // The listener is told last, from copies, when m_items and m_indexOf agree again, so a lookup
    // made from within it no longer finds the removed item.
    std::vector<QueueItem> removed;
    std::erase_if(m_items, [&](const QueueItem& item) {
        if (!pred(item)) return false;
        // Keeps m_foldersListed in step, as a finished download folder with its listing flag set
        // leaves the queue here.
        if (item.kind == ItemKind::Folder && item.direction == Direction::Download && item.listing &&
            item.state == ItemState::Done)
            --m_foldersListed;
        removed.push_back(item);
        return true;
    });
    // Every item behind a removed one has shifted, so the index is rebuilt. Zero is a start for
    // m_firstWaiting that cannot lie past a waiting item.
    m_indexOf.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) m_indexOf[m_items[i].id] = i;
    m_firstWaiting = 0;
    for (const auto& item : removed) std::erase(m_retryPending, item.id);
    if (m_listener) {
        for (const auto& item : removed) m_listener(item, true);
    }
}

const QueueItem* TransferQueue::find(std::uint64_t id) const {
    return const_cast<TransferQueue*>(this)->findItem(id);
}

void TransferQueue::setWaiting(QueueItem& item) {
    // The position comes from pointer arithmetic, so item must be an element of m_items and not a
    // copy. Lowering m_firstWaiting matters when the item lies before it: with m_firstWaiting at 8
    // and the item at 3, it becomes 3.
    item.state = ItemState::Waiting;
    m_firstWaiting = std::min(m_firstWaiting, static_cast<std::size_t>(&item - m_items.data()));
}

std::uint64_t TransferQueue::addDownload(const std::string& remotePath, const std::string& localPath,
                                         std::uint64_t size, ExistsPolicy policy, std::int64_t remoteTime,
                                         bool sizeExact, const std::string& remoteShown) {
    QueueItem item;
    item.exists = policy;
    item.remoteTime = remoteTime;
    item.direction = Direction::Download;
    item.remotePath = remotePath;
    item.remoteShown = shownUnlessSame(remoteShown, remotePath);
    item.localPath = localPath;
    item.size = size;
    item.sizeExact = sizeExact;
    const std::uint64_t id = append(std::move(item));
    pump();
    return id;
}

std::uint64_t TransferQueue::addUpload(const std::string& localPath, const std::string& remotePath, bool resume,
                                       const std::string& remoteShown) {
    QueueItem item;
    item.resume = resume;
    item.direction = Direction::Upload;
    item.localPath = localPath;
    item.remotePath = remotePath;
    item.remoteShown = shownUnlessSame(remoteShown, remotePath);
    std::error_code ec;
    const auto size = fs::file_size(localPath, ec);
    // When the size cannot be read, file_size returns the largest possible value, so 0 is stored
    // instead. The item is queued all the same.
    item.size = ec ? 0 : size;
    const std::uint64_t id = append(std::move(item));
    pump();
    return id;
}

std::uint64_t TransferQueue::addRemoteFolder(const std::string& remotePath, const std::string& localPath,
                                             ExistsPolicy policy, const std::string& remoteShown) {
    QueueItem item;
    item.exists = policy;
    item.direction = Direction::Download;
    item.kind = ItemKind::Folder;
    item.remotePath = remotePath;
    item.remoteShown = shownUnlessSame(remoteShown, remotePath);
    item.localPath = localPath;
    const std::uint64_t id = append(std::move(item));
    pump();
    return id;
}

std::uint64_t TransferQueue::addLocalFolder(const std::string& localPath, const std::string& remotePath,
                                            const std::string& remoteShown) {
    const std::string& shownBase = remoteShown.empty() ? remotePath : remoteShown;
    std::error_code ec;
    // Returns 0, which is no item's id to the callers, when localPath is not a folder that can be
    // read as one.
    if (!fs::is_directory(localPath, ec)) return 0;
    // The folder items first, each after its parent, then every file after its folder.
    // The remote folder and each of its parents that may be missing, outermost first.
    std::uint64_t rootId = 0;
    std::string made, madeShown;
    const std::vector<std::string> parts = pathParts(remotePath), shownParts = pathParts(shownBase);
    // Each folder waits for the one before it. For "/pub/new" the item for pub has after 0, the
    // item for new has pub's id, and rootId ends as the id of new, which everything at the top of
    // the tree then waits for.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        made = joinRemote(made, parts[i]);
        // The shown path names the same folders, part for part.
        madeShown = joinRemote(madeShown, shownParts.size() == parts.size() ? shownParts[i] : parts[i]);
        QueueItem folder;
        folder.direction = Direction::Upload;
        folder.kind = ItemKind::Folder;
        folder.localPath = localPath;
        folder.remotePath = made;
        folder.remoteShown = shownUnlessSame(madeShown, made);
        folder.after = rootId;
        rootId = append(std::move(folder));
    }
    if (!rootId) {   // the login directory: nothing to make
        QueueItem folder;
        folder.direction = Direction::Upload;
        folder.kind = ItemKind::Folder;
        folder.localPath = localPath;
        rootId = append(std::move(folder));
    }
    LocalTreeLimits limits;
    limits.followLinks = m_followLinks;
    limits.maxDepth = kMaxDepth;
    // The folders appended above already count against the limit. The comparison keeps the
    // unsigned subtraction from wrapping: with a limit of 1000 and 1003 items the result is 0, not
    // a huge number.
    limits.maxEntries = m_maxItems > m_items.size() ? m_maxItems - m_items.size() : 0;
    const LocalTree tree = readLocalTree(localPath, limits);
    const auto upload = [&](const std::string& path, const std::string& relative, ItemKind kind) {
        QueueItem item;
        item.direction = Direction::Upload;
        item.kind = kind;
        item.localPath = path;
        item.remotePath = joinRemote(remotePath, relative);
        item.remoteShown = shownUnlessSame(joinRemote(shownBase, relative), item.remotePath);
        return item;
    };
    std::map<std::string, std::uint64_t> folders;   // by relative path
    // For "a/b/c.txt" this looks up "a/b". An entry without a slash, or one whose folder is not in
    // the map, waits for the root folder.
    const auto parentOf = [&](const std::string& relative) {
        const auto slash = relative.rfind('/');
        const auto it = slash == std::string::npos ? folders.end() : folders.find(relative.substr(0, slash));
        return it == folders.end() ? rootId : it->second;
    };
    // A subfolder finds its parent only if the parent was appended earlier in this loop, so the
    // order of tree.entries matters here.
    for (const LocalEntry& e : tree.entries) {
        if (!e.folder) continue;
        QueueItem folder = upload(e.path, e.relative, ItemKind::Folder);
        folder.after = parentOf(e.relative);
        folder.depth = e.depth;
        folders.emplace(e.relative, append(std::move(folder)));
    }
    // A second pass, so that every folder is in the map before any file looks for its own.
    for (const LocalEntry& e : tree.entries) {
        if (e.folder) continue;
        QueueItem file = upload(e.path, e.relative, ItemKind::File);
        file.size = e.size;
        file.after = parentOf(e.relative);
        append(std::move(file));
    }
    // What is left out shows in the queue: a link as done without moving, the rest failed.
    for (const LocalOmission& o : tree.omitted) {
        // These items enter the queue already finished or failed for good, so formatQueue leaves
        // them out of the saved file.
        QueueItem item = upload(o.path, fs::path(o.path).lexically_relative(localPath).generic_string(), ItemKind::File);
        item.reason = "Not sent: " + o.reason;
        item.state = o.failure ? ItemState::Failed : ItemState::Done;
        item.failedForGood = o.failure;
        item.skipped = !o.failure;
        append(std::move(item));
    }
    if (tree.tooLarge) {
        QueueItem item = upload(localPath, "", ItemKind::Folder);
        item.state = ItemState::Failed;
        item.failedForGood = true;
        item.reason = "Stopped: the tree passes the queue's limit of " + std::to_string(m_maxItems) +
                      " items; the rest was not read";
        append(std::move(item));
    }
    // One pump at the end, once the whole tree is in the queue with its waiting order set.
    pump();
    return rootId;
}

// Expects folders before the items that wait for them. The saved ids may clash with ids in use, so
// append gives new ones and after is translated: if saved items 7 and 9, with 9 waiting for 7,
// become 1 and 2, then item 2 waits for 1.
void TransferQueue::addRestored(std::vector<QueueItem> items) {
    std::map<std::uint64_t, std::uint64_t> renumbered;
    for (auto& item : items) {
        const std::uint64_t old = item.id;
        const auto after = renumbered.find(item.after);
        // A folder that was done was not saved, so what waited for it finds no entry and now waits
        // for nothing.
        item.after = after == renumbered.end() ? 0 : after->second;
        if (item.state == ItemState::Moving) item.state = ItemState::Waiting;
        item.resume = true;
        item.attempts = 0;
        // What an earlier run kept of a download shows until its next try says where it
        // goes on from.
        std::error_code ec;
        const auto kept = fs::file_size(ftpclient::PartialDownload::partPathFor(item.localPath), ec);
        // On an error kept holds file_size's failure value, so it is used only when ec is clear,
        // and only for file downloads, the ones with a part file.
        item.bytesDone = item.direction == Direction::Download && item.kind == ItemKind::File && !ec ? kept : 0;
        renumbered[old] = append(std::move(item));
    }
    pump();
}

void TransferQueue::stop(std::uint64_t id) {
    QueueItem* item = findItem(id);
    // Items that are done, failed or already stopped stay as they are, which lets remove call this
    // for each item it drops.
    if (!item || (item->state != ItemState::Waiting && item->state != ItemState::Moving)) return;
    // The old state is noted before it is overwritten, because only a moving item can have a slot
    // to close. Stopped is set before the slot closes, so whatever runs during the close already
    // sees it.
    const bool moving = item->state == ItemState::Moving;
    item->state = ItemState::Stopped;
    std::erase(m_retryPending, id);
    changed(*item);
    if (moving) {
        if (Slot* slot = slotOf(id)) closeSlot(slot->connection);
    }
    pump();
}

void TransferQueue::stopAll() {
    m_pumping = true;   // nothing starts while everything stops
    for (auto& item : m_items) {
        if (item.state == ItemState::Waiting || item.state == ItemState::Moving) stop(item.id);
    }
    m_pumping = false;
    pump();
}

void TransferQueue::retryFailed() {
    // Takes up stopped items as well as failed ones, including those that failed for good.
    // Clearing failedForGood also means that formatQueue saves them again if they fail in a way
    // that may pass.
    m_halted = false;
    for (auto& item : m_items) {
        if (item.state == ItemState::Failed || item.state == ItemState::Stopped) {
            // What a stopped item showed stays until its next try says where it goes on from.
            setWaiting(item);
            item.resume = true;
            item.attempts = 0;
            item.reason.clear();
            item.failedForGood = false;
            changed(item);
        }
    }
    pump();
}

void TransferQueue::clearDone() {
    eraseItems([](const QueueItem& item) { return item.state == ItemState::Done; });
}

void TransferQueue::clearFailed() {
    eraseItems([](const QueueItem& item) {
        return item.state == ItemState::Failed || item.state == ItemState::Stopped;
    });
}

void TransferQueue::remove(std::uint64_t id) {
    const QueueItem* item = find(id);
    if (!item) return;
    // With folder 5, folder 6 waiting for 5 and file 7 waiting for 6, the pass adds 6 and then 7.
    // A folder that is done goes alone, since its contents no longer wait for it.
    std::set<std::uint64_t> gone{id};
    if (item->kind == ItemKind::Folder && item->state != ItemState::Done) {
        // Items come after the folder they wait for, so one pass reaches every level.
        for (std::size_t i = m_indexOf.at(id) + 1; i < m_items.size(); ++i)
            if (gone.count(m_items[i].after)) gone.insert(m_items[i].id);
    }
    m_pumping = true;   // nothing starts on a slot that a stop frees until the items are gone
    for (std::uint64_t g : gone) stop(g);
    m_pumping = false;
    eraseItems([&](const QueueItem& i) { return gone.count(i.id) != 0; });
    pump();
}

// Swaps the item with its neighbour, up for -1 and down for 1; any other step, an unknown id or a
// move past either end gives false and changes nothing.
bool TransferQueue::move(std::uint64_t id, int step) {
    const auto it = m_indexOf.find(id);
    if (it == m_indexOf.end() || (step != -1 && step != 1)) return false;
    const std::size_t at = it->second;
    if ((step < 0 && at == 0) || (step > 0 && at + 1 >= m_items.size())) return false;
    // The -1 becomes the largest size_t and the sum wraps round as intended: from position 3 it
    // gives 2.
    const std::size_t to = at + static_cast<std::size_t>(step < 0 ? -1 : 1);
    const QueueItem& first = m_items[std::min(at, to)];
    const QueueItem& second = m_items[std::max(at, to)];
    // Checking this one pair is enough, because the swap changes the order of no other two items.
    if (second.after == first.id) return false;   // a folder stays before what waits for it
    std::swap(m_items[at], m_items[to]);
    m_indexOf[m_items[at].id] = at;
    m_indexOf[m_items[to].id] = to;
    // The swap may have put a waiting item at the earlier of the two positions, so m_firstWaiting
    // must not lie beyond it.
    m_firstWaiting = std::min(m_firstWaiting, std::min(at, to));
    return true;
}

QueueTotals TransferQueue::totals() const {
    QueueTotals t;
    for (const auto& item : m_items) {
        switch (item.state) {
        case ItemState::Waiting: ++t.waiting; break;
        case ItemState::Moving: ++t.moving; break;
        case ItemState::Done: ++t.done; break;
        case ItemState::Failed: ++t.failed; break;
        case ItemState::Stopped: ++t.stopped; break;
        }
        if (item.kind == ItemKind::File) {
            t.bytesTotal += item.size;
            // Capped for each file, so one that has moved more than its recorded size cannot push
            // the total past 100 percent: 120 bytes done of 100 count as 100. A file whose size is
            // recorded as 0 adds nothing to either sum.
            t.bytesDone += std::min(item.bytesDone, item.size);
        }
    }
    return t;
}

bool TransferQueue::finished() const {
    // Open slots and listings still being read come first, as work is under way even when no item
    // says so. After that a halted queue counts as finished although items may still be waiting,
    // since nothing moves on until setLogin or retryFailed lifts the halt.
    if (!m_slots.empty() || !m_reads.empty()) return false;
    if (m_halted) return true;
    return std::none_of(m_items.begin(), m_items.end(), [](const QueueItem& item) {
        return item.state == ItemState::Waiting || item.state == ItemState::Moving;
    });
}

}  // namespace engine::queue
