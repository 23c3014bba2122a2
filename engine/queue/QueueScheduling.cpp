// The transfer queue's scheduling: slots and their logins, starting items on them, the
// notifications of the hand-over, and what becomes of an item that ended (done, retried
// after a delay, failed).
#include "engine/queue/TransferQueue.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/LocalFiles.h"
#include "engine/queue/DelayTimer.h"
#include "engine/queue/FailureKind.h"
#include "engine/queue/LocalTree.h"
#include "ftpclient/PartialFile.h"

namespace engine::queue {

using wininet::DWORD;
using wininet::HINTERNET;
namespace fs = std::filesystem;

namespace {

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
