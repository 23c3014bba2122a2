// The transfer queue's scheduling: slots, items, folder reads, retries.
#include "engine/queue/TransferQueue.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/LocalFiles.h"
#include "engine/NotificationCapture.h"
#include "engine/queue/DelayTimer.h"
#include "engine/queue/FailureKind.h"
#include "engine/queue/FolderRead.h"
#include "engine/queue/LocalTree.h"
#include "ftpclient/PartialFile.h"
#include "model/ListingText.h"

namespace engine::queue {

using wininet::DWORD;
using wininet::HINTERNET;
namespace fs = std::filesystem;

namespace {

// Our own codes in the hand-over, beside the boundary's status codes.
constexpr DWORD kFolderReadDone = 0x51000001;
constexpr DWORD kRetryDue = 0x51000002;

// Folder levels followed below the chosen one. Links to folders list as folders, so a
// link that points above itself would otherwise never end.
constexpr std::int32_t kMaxDepth = 32;

std::string joinRemote(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A name from a server listing becomes a local path part only when it cannot leave the
// folder it is written to.
bool safeLocalName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !model::hasLineBreakOrNul(name);
}

// The non-empty parts of a "/" separated path.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t begin = 0; begin < path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (end > begin) parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// What an item keeps as its shown remote path: nothing when it is the path itself.
std::string shownUnlessSame(const std::string& shown, const std::string& remote) {
    return shown == remote ? std::string() : shown;
}

// Whether the server's file is newer than the local one. A listing gives whole seconds at
// best (often minutes or days), so the local time is cut to whole seconds and only a
// later listed time counts; without a listed time "newer" cannot be shown, and the local
// file stays.
bool remoteIsNewer(const QueueItem& item) {
    if (!item.remoteTime) return false;
    std::error_code ec;
    const auto local = fs::last_write_time(item.localPath, ec);
    if (ec) return false;
    const auto localSecs = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(local));
    return item.remoteTime > localSecs.time_since_epoch().count();
}

// A full disk names the folder without room, and what became of the file's part: a part
// kept takes room the next files need.
std::string diskFullText(const std::string& localPath) {
    std::error_code ec;
    const auto kept = fs::file_size(ftpclient::PartialDownload::partPathFor(localPath), ec);
    return "No room left in " + fs::path(localPath).parent_path().string() + ": the disk is full. The partial file was " +
           (!ec ? "kept for resuming; its " + std::to_string(kept) + " bytes hold room until it is removed." : "removed.");
}

}  // namespace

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

TransferQueue::TransferQueue(InternetApi& api)
    : m_api(api), m_notes(std::make_shared<NotificationQueue>()),
      m_timer(std::make_unique<DelayTimer>(m_notes, kRetryDue)) {}

TransferQueue::~TransferQueue() {
    try {
        close();
    } catch (...) {
    }
}

bool TransferQueue::open(const std::function<void(HINTERNET)>& configure) {
    if (m_session != HINTERNET::Null) return true;
    m_session = m_api.InternetOpenA("Tarnwick Client queue", wininet::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    wininet::INTERNET_FLAG_ASYNC);
    if (m_session == HINTERNET::Null) return false;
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

void TransferQueue::close() {
    m_timer = std::make_unique<DelayTimer>(m_notes, kRetryDue);   // drops pending delays
    m_retryPending.clear();
    if (m_session != HINTERNET::Null) m_api.InternetSetStatusCallback(m_session, nullptr);
    std::vector<HINTERNET> handles;
    for (auto& [h, slot] : m_slots) handles.push_back(h);
    for (HINTERNET h : handles) closeSlot(h);
    m_reads.clear();   // closing the connections ended their listings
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

void TransferQueue::setLogin(ServerLogin login) {
    m_login = std::move(login);
    m_halted = false;
    pump();
}

void TransferQueue::setMaxParallel(int n) {
    m_maxParallel = std::max(1, n);
    pump();
}

// ---- items ---------------------------------------------------------------------------

std::uint64_t TransferQueue::append(QueueItem item) {
    item.id = m_nextId++;
    m_indexOf[item.id] = m_items.size();
    m_items.push_back(std::move(item));
    m_firstWaiting = std::min(m_firstWaiting, m_items.size() - 1);
    changed(m_items.back());
    return m_items.back().id;
}

void TransferQueue::changed(const QueueItem& item) {
    if (m_listener) m_listener(item, false);
}

QueueItem* TransferQueue::findItem(std::uint64_t id) {
    const auto it = m_indexOf.find(id);
    return it == m_indexOf.end() ? nullptr : &m_items[it->second];
}

template <typename Pred>
void TransferQueue::eraseItems(Pred pred) {
    std::vector<QueueItem> removed;
    std::erase_if(m_items, [&](const QueueItem& item) {
        if (!pred(item)) return false;
        if (item.kind == ItemKind::Folder && item.direction == Direction::Download && item.listing &&
            item.state == ItemState::Done)
            --m_foldersListed;
        removed.push_back(item);
        return true;
    });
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
    if (!fs::is_directory(localPath, ec)) return 0;
    // The folder items first, each after its parent, then every file after its folder.
    // The remote folder and each of its parents that may be missing, outermost first.
    std::uint64_t rootId = 0;
    std::string made, madeShown;
    const std::vector<std::string> parts = pathParts(remotePath), shownParts = pathParts(shownBase);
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
    const auto parentOf = [&](const std::string& relative) {
        const auto slash = relative.rfind('/');
        const auto it = slash == std::string::npos ? folders.end() : folders.find(relative.substr(0, slash));
        return it == folders.end() ? rootId : it->second;
    };
    for (const LocalEntry& e : tree.entries) {
        if (!e.folder) continue;
        QueueItem folder = upload(e.path, e.relative, ItemKind::Folder);
        folder.after = parentOf(e.relative);
        folder.depth = e.depth;
        folders.emplace(e.relative, append(std::move(folder)));
    }
    for (const LocalEntry& e : tree.entries) {
        if (e.folder) continue;
        QueueItem file = upload(e.path, e.relative, ItemKind::File);
        file.size = e.size;
        file.after = parentOf(e.relative);
        append(std::move(file));
    }
    // What is left out shows in the queue: a link as done without moving, the rest failed.
    for (const LocalOmission& o : tree.omitted) {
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
    pump();
    return rootId;
}

void TransferQueue::addRestored(std::vector<QueueItem> items) {
    std::map<std::uint64_t, std::uint64_t> renumbered;
    for (auto& item : items) {
        const std::uint64_t old = item.id;
        const auto after = renumbered.find(item.after);
        item.after = after == renumbered.end() ? 0 : after->second;
        if (item.state == ItemState::Moving) item.state = ItemState::Waiting;
        item.resume = true;
        item.attempts = 0;
        // What an earlier run kept of a download shows until its next try says where it
        // goes on from.
        std::error_code ec;
        const auto kept = fs::file_size(ftpclient::PartialDownload::partPathFor(item.localPath), ec);
        item.bytesDone = item.direction == Direction::Download && item.kind == ItemKind::File && !ec ? kept : 0;
        renumbered[old] = append(std::move(item));
    }
    pump();
}

void TransferQueue::stop(std::uint64_t id) {
    QueueItem* item = findItem(id);
    if (!item || (item->state != ItemState::Waiting && item->state != ItemState::Moving)) return;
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

bool TransferQueue::move(std::uint64_t id, int step) {
    const auto it = m_indexOf.find(id);
    if (it == m_indexOf.end() || (step != -1 && step != 1)) return false;
    const std::size_t at = it->second;
    if ((step < 0 && at == 0) || (step > 0 && at + 1 >= m_items.size())) return false;
    const std::size_t to = at + static_cast<std::size_t>(step < 0 ? -1 : 1);
    const QueueItem& first = m_items[std::min(at, to)];
    const QueueItem& second = m_items[std::max(at, to)];
    if (second.after == first.id) return false;   // a folder stays before what waits for it
    std::swap(m_items[at], m_items[to]);
    m_indexOf[m_items[at].id] = at;
    m_indexOf[m_items[to].id] = to;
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
            t.bytesDone += std::min(item.bytesDone, item.size);
        }
    }
    return t;
}

bool TransferQueue::finished() const {
    if (!m_slots.empty() || !m_reads.empty()) return false;
    if (m_halted) return true;
    return std::none_of(m_items.begin(), m_items.end(), [](const QueueItem& item) {
        return item.state == ItemState::Waiting || item.state == ItemState::Moving;
    });
}

// ---- scheduling ----------------------------------------------------------------------

bool TransferQueue::eligible(const QueueItem& item) const {
    if (item.state != ItemState::Waiting) return false;
    if (std::find(m_retryPending.begin(), m_retryPending.end(), item.id) != m_retryPending.end()) return false;
    if (item.after) {
        const QueueItem* first = find(item.after);
        if (first && (first->state == ItemState::Waiting || first->state == ItemState::Moving)) return false;
    }
    return true;
}

QueueItem* TransferQueue::nextEligible() {
    // Everything before m_firstWaiting is known not to be waiting.
    bool seenWaiting = false;
    for (std::size_t i = m_firstWaiting; i < m_items.size(); ++i) {
        QueueItem& item = m_items[i];
        if (item.state != ItemState::Waiting) {
            if (!seenWaiting) m_firstWaiting = i + 1;
            continue;
        }
        // A download folder lists when its turn comes: nothing waits before it and no
        // other listing is under way, so a tree grows only as fast as it moves.
        const bool listing = item.kind == ItemKind::Folder && item.direction == Direction::Download;
        const bool itsTurn = !listing || (!seenWaiting && m_reads.empty());
        seenWaiting = true;
        if (itsTurn && eligible(item)) return &item;
    }
    return nullptr;
}

TransferQueue::Slot* TransferQueue::slotOf(std::uint64_t itemId) {
    for (auto& [h, slot] : m_slots) {
        if (slot.item == itemId) return &slot;
    }
    return nullptr;
}

void TransferQueue::pump() {
    if (m_pumping || m_session == HINTERNET::Null || m_login.server.empty() || m_halted) return;
    m_pumping = true;
    // Free slots that are logged in take the next items; a start refused at once frees
    // its slot again, so go round until nothing more starts.
    for (bool started = true; started;) {
        started = false;
        std::vector<HINTERNET> idle;
        for (auto& [h, slot] : m_slots) {
            if (slot.connected && slot.item == 0) idle.push_back(h);
        }
        for (HINTERNET h : idle) {
            QueueItem* next = nextEligible();
            if (!next) break;
            startOnSlot(m_slots.at(h), *next);
            started = true;
        }
    }
    // New slots while items wait and the limit allows.
    while (static_cast<int>(m_slots.size()) < m_maxParallel) {
        QueueItem* next = nextEligible();
        if (!next) break;
        next->state = ItemState::Moving;
        const std::uint64_t id = next->id;
        const HINTERNET connection = m_api.InternetConnectA(
            m_session, m_login.server.c_str(), wininet::INTERNET_DEFAULT_FTP_PORT,
            m_login.user ? m_login.user->c_str() : nullptr, m_login.password ? m_login.password->c_str() : nullptr,
            wininet::INTERNET_SERVICE_FTP, wininet::INTERNET_FLAG_PASSIVE, 1);
        if (connection == HINTERNET::Null) {
            itemFailed(*next, m_api.GetLastError(), {});
            continue;
        }
        Slot slot;
        slot.connection = connection;
        slot.item = id;
        m_slots.emplace(connection, std::move(slot));
        changed(*next);
    }
    // A free slot with nothing left to wait for closes.
    const bool anyWaiting = std::any_of(m_items.begin() + static_cast<std::ptrdiff_t>(m_firstWaiting), m_items.end(),
                                        [](const QueueItem& item) { return item.state == ItemState::Waiting; });
    if (!anyWaiting) {
        std::vector<HINTERNET> unused;
        for (auto& [h, slot] : m_slots) {
            if (slot.connected && slot.item == 0) unused.push_back(h);
        }
        for (HINTERNET h : unused) closeSlot(h);
    }
    m_pumping = false;
}

void TransferQueue::startOnSlot(Slot& slot, QueueItem& item) {
    item.state = ItemState::Moving;
    slot.item = item.id;
    slot.counted = 0;
    slot.continuedFrom.reset();
    slot.continuable = false;
    changed(item);
    wininet::BOOL started = 0;
    if (item.kind == ItemKind::Folder && item.direction == Direction::Download) {
        // The local folder is made once the server has listed it, so a folder the server
        // refuses leaves nothing behind.
        startFolderRead(slot, item);
        return;
    }
    if (item.kind == ItemKind::Folder) {
        if (item.remotePath.empty()) {   // the login directory is there already
            slot.item = 0;
            itemSucceeded(item);
            return;
        }
        started = m_api.FtpCreateDirectoryA(slot.connection, item.remotePath.c_str());
    } else {
        // A try after an interruption continues; so do restored and re-queued items.
        const bool resume = item.resume || item.attempts > 0 || m_resumeAll;
        const DWORD flags = resume ? wininet::FTP_RESUME_CONTINUE : 0;
        if (item.direction == Direction::Download) {
            // A link in a tree's target is never written through: the file takes its place.
            // What cannot be written fails here, in words that name the file.
            std::optional<std::string> why;
            if (item.depth > 0) why = removeLinkAt(item.localPath);
            if (!why) why = whyUnwritable(item.localPath);
            if (why) {
                slot.item = 0;
                failNow(item, unwritableText(item.localPath, *why));
                return;
            }
            std::error_code ec;
            DWORD adopt = 0;
            if (fs::is_regular_file(item.localPath, ec)) {
                const std::uint64_t have = fs::file_size(item.localPath, ec);
                bool skip = m_resumeAll && item.size && have == item.size;   // there from an earlier run
                switch (item.exists) {
                case ExistsPolicy::Overwrite: break;
                case ExistsPolicy::OverwriteIfNewer: skip = skip || !remoteIsNewer(item); break;
                case ExistsPolicy::Resume:
                    if (!item.size || have < item.size) adopt = wininet::FTP_RESUME_ADOPT_TARGET;
                    else skip = skip || have == item.size;
                    break;
                case ExistsPolicy::Rename:
                    item.localPath = freeNameBeside(item.localPath, [](const std::string& p) {
                        std::error_code e;
                        return fs::exists(fs::symlink_status(p, e));
                    });
                    break;
                case ExistsPolicy::Skip: skip = true; break;
                }
                if (skip) {
                    slot.item = 0;
                    item.skipped = true;
                    itemSucceeded(item);
                    return;
                }
            }
            // Checks the download when the server cannot tell the size itself.
            if (item.sizeExact) m_api.FtpSetListedSize(slot.connection, item.size);
            // The file's time where the server cannot say (no MDTM).
            if (item.remoteTime) m_api.FtpSetListedTime(slot.connection, item.remoteTime);
            slot.continuable = resume || adopt || item.size >= kResumableSize;
            if (slot.continuable)
                started = m_api.FtpGetFileResumableA(slot.connection, item.remotePath.c_str(), item.localPath.c_str(),
                                                     flags | adopt | (adopt ? wininet::FTP_RESUME_CONTINUE : 0), 1);
            else
                started = m_api.FtpGetFileA(slot.connection, item.remotePath.c_str(), item.localPath.c_str(), 0,
                                            wininet::FILE_ATTRIBUTE_NORMAL, wininet::FTP_TRANSFER_TYPE_BINARY, 1);
        } else {
            slot.continuable = resume;
            if (slot.continuable)
                started = m_api.FtpPutFileResumableA(slot.connection, item.localPath.c_str(), item.remotePath.c_str(),
                                                     flags, 1);
            else
                started = m_api.FtpPutFileA(slot.connection, item.localPath.c_str(), item.remotePath.c_str(),
                                            wininet::FTP_TRANSFER_TYPE_BINARY, 1);
        }
    }
    if (!slot.continuable) item.bytesDone = 0;
    if (!started && m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        // Refused before anything was sent: for a local file or a bad name the slot stays;
        // a connection that has ended is replaced by a new one for the retry.
        const DWORD code = m_api.GetLastError();
        const HINTERNET connection = slot.connection;
        slot.item = 0;
        itemFailed(item, code, {});
        if (code == wininet::ERROR_FTP_DROPPED) closeSlot(connection);
    }
}

void TransferQueue::startFolderRead(Slot& slot, QueueItem& item, std::optional<FolderRead::RefusedFolder> refused) {
    auto read = std::make_shared<FolderRead>();
    read->token = m_nextToken++;
    read->item = item.id;
    slot.item = item.id;
    slot.read = read;
    m_reads.emplace(read->token, read);
    std::string pattern = item.remotePath;
    if (refused) {   // the parent's listing
        const std::size_t slash = pattern.rfind('/');
        refused->name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        pattern = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
        read->refused = std::move(refused);
    }
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "*.*";
    // With a context the search completes through the callback (slotCompleted); an
    // answer at once takes its turn in the hand-over all the same.
    wininet::WIN32_FIND_DATAA first{};
    const HINTERNET find = m_api.FtpFindFirstFileA(slot.connection, pattern.c_str(), &first, 0, 1);
    if (find == HINTERNET::Null && m_api.GetLastError() == wininet::ERROR_IO_PENDING) return;
    if (find != HINTERNET::Null)
        read->readEntries(m_api, find, &first);
    else
        read->failed(m_api.GetLastError(), readLastResponse(m_api));
    read->unreadable = m_api.GetUnreadableListLines(slot.connection);
    Notification n;
    n.status = kFolderReadDone;
    n.context = static_cast<wininet::DWORD_PTR>(read->token);
    m_notes->push(std::move(n));
}

// ---- notifications -------------------------------------------------------------------

std::size_t TransferQueue::drainNotifications() {
    return m_notes->drain([this](const Notification& n) { handle(n); });
}

std::size_t TransferQueue::waitAndDispatch(std::chrono::milliseconds timeout) {
    return m_notes->waitAndDispatch(timeout, [this](const Notification& n) { handle(n); });
}

void TransferQueue::handle(const Notification& n) {
    // The item a notification is about; whatever goes wrong while it is handled ends that
    // item with the reason, so nothing stays moving for ever.
    std::uint64_t about = 0;
    HINTERNET slotHandle = HINTERNET::Null;
    if (n.status == kFolderReadDone) {
        if (auto it = m_reads.find(static_cast<std::uint64_t>(n.context)); it != m_reads.end()) about = it->second->item;
    } else if (auto it = m_slots.find(n.handle); it != m_slots.end()) {
        about = it->second.item;
        slotHandle = n.handle;
    }
    try {
        dispatch(n);
    } catch (const std::exception& e) {
        if (slotHandle != HINTERNET::Null) closeSlot(slotHandle);
        QueueItem* item = findItem(about);
        if (item && (item->state == ItemState::Moving || item->state == ItemState::Waiting))
            failNow(*item, std::string("Failed: ") + e.what());
        pump();
    }
}

void TransferQueue::dispatch(const Notification& n) {
    if (n.status == kFolderReadDone) {
        folderReadDone(static_cast<std::uint64_t>(n.context));
        return;
    }
    if (n.status == kRetryDue) {
        std::erase(m_retryPending, static_cast<std::uint64_t>(n.context));
        pump();
        return;
    }
    // The connection's late notifications after the queue closed it find no slot.
    auto it = m_slots.find(n.handle);
    if (it == m_slots.end()) return;
    Slot& slot = it->second;
    switch (n.status) {
    case wininet::INTERNET_STATUS_REQUEST_COMPLETE:
        if (n.data == Notification::Data::Result) slotCompleted(n.handle, n);
        break;
    case wininet::INTERNET_STATUS_REQUEST_SENT:
    case wininet::INTERNET_STATUS_RESPONSE_RECEIVED:
        if (n.data == Notification::Data::Count && slot.connected && slot.item && !slot.read) {
            if (QueueItem* item = findItem(slot.item); item && item->kind == ItemKind::File) {
                // The few bytes of the control replies before the data count too;
                // the end sets the exact figure. A continued transfer counts on from
                // where it went on, once the boundary has decided that.
                slot.counted += n.count;
                wininet::TRANSFER_INFO info;
                if (slot.continuable && !slot.continuedFrom && m_api.FtpGetTransferInfo(n.handle, &info))
                    slot.continuedFrom = info.resumedFrom;
                if (!slot.continuable || slot.continuedFrom) {
                    item->bytesDone = slot.continuedFrom.value_or(0) + slot.counted;
                    if (item->size) item->bytesDone = std::min(item->bytesDone, item->size);
                    changed(*item);
                }
            }
        }
        break;
    default: break;
    }
}

void TransferQueue::slotCompleted(HINTERNET handle, const Notification& n) {
    Slot& slot = m_slots.at(handle);
    QueueItem* item = findItem(slot.item);
    const DWORD error = n.result.dwError;
    const std::string reply = n.reply.value_or(std::string());
    if (!slot.connected) {
        if (error) {
            slot.item = 0;
            closeSlot(handle);
            if (item) {
                // A login the server refuses will be refused for every item: wait for
                // new credentials or a retry instead of trying each one.
                if (!isTransientFailure(error, reply)) m_halted = true;
                itemFailed(*item, error, reply);
                item->failedForGood = false;   // the login failed, not the item
            }
            pump();
            return;
        }
        slot.connected = true;
        if (item && item->state == ItemState::Moving) {
            startOnSlot(slot, *item);
        } else {
            slot.item = 0;
        }
        pump();
        return;
    }
    if (slot.read) {   // the end of a folder listing
        const std::shared_ptr<FolderRead> read = slot.read;
        if (error)
            read->failed(error, reply);
        else
            read->readEntries(m_api, static_cast<HINTERNET>(n.result.dwResult), nullptr);
        read->unreadable = m_api.GetUnreadableListLines(handle);
        folderReadDone(read->token);
        return;
    }
    slot.item = 0;
    if (!item) {
        pump();
        return;
    }
    // A refusal of the server's own, 4xx included (one answers 451 "No such file or
    // directory"), but not its goodbye.
    const bool refusedByServer = error == wininet::ERROR_INTERNET_EXTENDED_ERROR && reply.rfind("421", 0) != 0;
    if (error && item->kind == ItemKind::Folder && item->direction == Direction::Upload &&
        (refusedByServer || !isTransientFailure(error, reply))) {
        // Servers refuse MKD of a folder that is there already too: the parent's listing
        // tells a folder that is there from one that cannot be made.
        startFolderRead(slot, *item, FolderRead::RefusedFolder{{}, error, reply});
        return;
    }
    if (error) {
        const bool transient = isTransientFailure(error, reply);
        itemFailed(*item, error, reply);
        if (transient) closeSlot(handle);
    } else {
        itemSucceeded(*item);
    }
    pump();
}

void TransferQueue::folderReadDone(std::uint64_t token) {
    auto it = m_reads.find(token);
    if (it == m_reads.end()) return;
    std::shared_ptr<FolderRead> read = it->second;
    m_reads.erase(it);
    HINTERNET handle = HINTERNET::Null;
    for (auto& [h, slot] : m_slots) {
        if (slot.read == read) handle = h;
    }
    if (handle != HINTERNET::Null) {
        m_slots.at(handle).read.reset();
        m_slots.at(handle).item = 0;
    }
    QueueItem* folder = findItem(read->item);
    if (!folder || folder->state != ItemState::Moving) {
        pump();   // stopped meanwhile: its entries are not wanted
        return;
    }
    if (read->refused) {
        const auto there = std::find_if(read->entries.begin(), read->entries.end(), [&](const FolderEntry& e) {
            return e.directory && (e.listed.empty() ? e.name : e.listed) == read->refused->name;
        });
        if (there != read->entries.end())
            itemSucceeded(*folder);
        else
            itemFailed(*folder, read->refused->code, read->refused->reply);
        pump();
        return;
    }
    if (read->error) {
        const bool transient = isTransientFailure(read->error, read->reply);
        itemFailed(*folder, read->error, read->reply);
        if (transient && handle != HINTERNET::Null) closeSlot(handle);
        pump();
        return;
    }
    expandFolder(*folder, *read);
    pump();
}

namespace {

// FNV-1a over the entries as listed, in name order: equal listings, equal digests.
std::uint64_t listingDigest(const std::vector<FolderEntry>& entries) {
    std::vector<const FolderEntry*> sorted;
    sorted.reserve(entries.size());
    for (const FolderEntry& e : entries) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const FolderEntry* a, const FolderEntry* b) { return a->name < b->name; });
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](const void* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= static_cast<const unsigned char*>(data)[i];
            h *= 1099511628211ull;
        }
    };
    for (const FolderEntry* e : sorted) {
        mix(e->name.data(), e->name.size() + 1);   // with its NUL, so names cannot run together
        mix(&e->directory, sizeof e->directory);
        mix(&e->size, sizeof e->size);
        mix(&e->mtime, sizeof e->mtime);
    }
    return h | 1;   // 0 stands for "not listed"
}

}  // namespace

bool TransferQueue::repeatsAncestor(const QueueItem& folder) const {
    // Bounded by the depth limit: each step goes one folder up.
    const QueueItem* up = folder.after ? find(folder.after) : nullptr;
    for (int steps = 0; up && steps <= kMaxDepth; ++steps) {
        if (up->listing == folder.listing) return true;
        up = up->after ? find(up->after) : nullptr;
    }
    return false;
}

bool TransferQueue::expandFolder(QueueItem& folder, const FolderRead& read) {
    const std::string remote = folder.remotePath, shown = shownRemotePath(folder), local = folder.localPath;
    folder.listing = listingDigest(read.entries);
    if (repeatsAncestor(folder)) {
        failNow(folder, "Refused: the folder lists as a folder above it does (a link to it), so it would never end");
        return false;
    }
    if (m_foldersListed >= m_maxFolders || m_items.size() + read.entries.size() > m_maxItems) {
        const bool folders = m_foldersListed >= m_maxFolders;
        stopExpanding(folder, "Stopped: the tree passes the queue's limit of " +
                                  std::to_string(folders ? m_maxFolders : m_maxItems) +
                                  (folders ? " folders listed" : " items") + "; the rest was not listed");
        return false;
    }
    // The chosen folder is made as needed; below it, a link in a folder's place is
    // replaced, never entered.
    std::optional<std::string> why;
    if (folder.depth == 0) {
        std::error_code ec, dirEc;
        fs::create_directories(local, ec);
        if (ec && !fs::is_directory(local, dirEc)) why = ec.message();
    } else {
        why = makeTreeFolder(local);
    }
    if (why) {
        failNow(folder, "Cannot make the folder \"" + local + "\": " + *why + ".");
        return false;
    }
    const std::int32_t depth = folder.depth;
    const ExistsPolicy policy = folder.exists;
    const std::uint64_t folderId = folder.id;
    ++m_foldersListed;
    itemSucceeded(folder);   // before the entries are appended, which moves the items
    for (const FolderEntry& e : read.entries) {
        QueueItem item;
        item.direction = Direction::Download;
        item.kind = e.directory ? ItemKind::Folder : ItemKind::File;
        // The server's own bytes for the name, so that any of the queue's connections
        // asks for exactly the file listed; the name as shown for the local file.
        item.remotePath = joinRemote(remote, e.listed.empty() ? e.name : e.listed);
        item.remoteShown = shownUnlessSame(joinRemote(shown, e.name), item.remotePath);
        item.localPath = (fs::path(local) / e.name).string();
        item.size = e.directory ? 0 : e.size;
        item.sizeExact = !e.directory && e.sizeExact;
        item.remoteTime = e.mtime;
        item.exists = policy;
        item.depth = depth + 1;
        item.after = folderId;
        if (!safeLocalName(e.name) || (!e.listed.empty() && !safeLocalName(e.listed))) {
            item.localPath = local;
            item.state = ItemState::Failed;
            item.failedForGood = true;
            item.reason = "Refused: the name would leave the folder";
        } else if (e.directory && item.depth > kMaxDepth) {
            item.state = ItemState::Failed;
            item.failedForGood = true;
            item.reason = "Refused: more than " + std::to_string(kMaxDepth) + " folder levels";
        } else if (e.special) {
            item.state = ItemState::Done;   // left out, as a link is from an upload
            item.skipped = true;
            item.reason = "Not received: " + std::string(model::NotARegularFile);
        }
        append(std::move(item));
    }
    if (read.unreadable) {
        // Lines the listing could not read, or names no local file can hold: the tree is
        // not whole, and the queue says so.
        QueueItem item;
        item.direction = Direction::Download;
        item.remotePath = remote;
        item.remoteShown = shownUnlessSame(shown, remote);
        item.localPath = local;
        item.depth = depth + 1;
        item.after = folderId;
        item.state = ItemState::Failed;
        item.failedForGood = true;
        item.reason = "Not listed: " + std::to_string(read.unreadable) +
                      " listing lines could not be read (a name too long or with a NUL, or a line of no known format)";
        append(std::move(item));
    }
    return true;
}

void TransferQueue::stopExpanding(QueueItem& folder, const std::string& reason) {
    failNow(folder, reason);
    // The tree's chosen folder, up the chain of folders listed.
    const QueueItem* root = &folder;
    for (int steps = 0; root->after && steps <= kMaxDepth; ++steps) {
        const QueueItem* up = find(root->after);
        if (!up || up->direction != Direction::Download) break;
        root = up;
    }
    const fs::path rootLocal = fs::path(root->localPath).lexically_normal();
    for (QueueItem& item : m_items) {
        const auto rel = fs::path(item.localPath).lexically_normal().lexically_relative(rootLocal);
        const bool inTree = !rel.empty() && *rel.begin() != "..";
        if (inTree && item.kind == ItemKind::Folder && item.direction == Direction::Download &&
            item.state == ItemState::Waiting) {
            item.state = ItemState::Stopped;
            std::erase(m_retryPending, item.id);
            changed(item);
        }
    }
}

void TransferQueue::failNow(QueueItem& item, std::string reason) {
    item.state = ItemState::Failed;
    item.failedForGood = true;   // it would fail again the same way
    item.reason = std::move(reason);
    changed(item);
}

void TransferQueue::itemSucceeded(QueueItem& item) {
    item.state = ItemState::Done;
    item.reason.clear();
    if (item.kind == ItemKind::File) {
        if (item.direction == Direction::Download) {
            std::error_code ec;
            const auto size = fs::file_size(item.localPath, ec);
            if (!ec) item.size = size;
        }
        item.bytesDone = item.size;
    }
    changed(item);
}

void TransferQueue::itemFailed(QueueItem& item, DWORD code, const std::string& reply) {
    const bool diskFull = code == wininet::ERROR_DISK_FULL && item.direction == Direction::Download;
    if (diskFull && m_removePartsWhenFull) {
        // Room for the next files rather than a resume of this one.
        ftpclient::PartialDownload part;
        if (!part.open(item.localPath)) part.discard();
    }
    item.reason = diskFull ? diskFullText(item.localPath) : errorText(code, reply);
    item.bytesDone = 0;
    if (isTransientFailure(code, reply) && item.attempts < m_maxRetries) {
        ++item.attempts;
        setWaiting(item);
        m_retryPending.push_back(item.id);
        m_timer->schedule(m_retryDelay, item.id);
    } else {
        item.state = ItemState::Failed;
        item.failedForGood = !isTransientFailure(code, reply);
    }
    changed(item);
    if (item.state == ItemState::Failed && item.kind == ItemKind::Folder && item.direction == Direction::Upload)
        failBelow(item);
}

void TransferQueue::failBelow(const QueueItem& folder) {
    // Nothing below a folder that could not be made has a place to go. Items come after
    // the folder they wait for, so one pass reaches every level.
    std::set<std::uint64_t> failed{folder.id};
    const std::string reason = "Not sent: the folder " + shownRemotePath(folder) + " could not be made";
    const auto from = static_cast<std::ptrdiff_t>(&folder - m_items.data()) + 1;
    for (auto it = m_items.begin() + from; it != m_items.end(); ++it) {
        if (it->state != ItemState::Waiting || !failed.count(it->after)) continue;
        it->state = ItemState::Failed;
        it->reason = reason;
        std::erase(m_retryPending, it->id);
        failed.insert(it->id);
        changed(*it);
    }
}

void TransferQueue::closeSlot(HINTERNET handle) {
    auto it = m_slots.find(handle);
    if (it == m_slots.end()) return;
    // A listing under way ends with its connection; its late completion finds no slot.
    if (it->second.read) m_reads.erase(it->second.read->token);
    m_slots.erase(it);
    m_api.InternetCloseHandle(handle);
}

std::string TransferQueue::errorText(DWORD code, const std::string& reply) {
    // One line in the pane: the lines of a reply or of a reason are joined by spaces.
    std::string text = m_api.errorText(code, reply, wininet::ErrorTextForm::Numbered);
    for (auto pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n")) text.replace(pos, 2, " ");
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace engine::queue
