// The transfer queue's folder items: a folder is listed on a slot's connection with the
// boundary's asynchronous search, and its entries become items after it, within the
// queue's limits of items, folders and depth.
#include "engine/queue/TransferQueue.h"

#include <filesystem>
#include <set>

#include "engine/NotificationCapture.h"
#include "engine/queue/FailureKind.h"
#include "engine/queue/LocalTree.h"
#include "engine/queue/QueuePaths.h"
#include "model/ListingText.h"

namespace engine::queue {

using wininet::DWORD;
using wininet::HINTERNET;
namespace fs = std::filesystem;

namespace {

// A name from a server listing becomes a local path part only when it cannot leave the
// folder it is written to.
bool safeLocalName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !model::hasLineBreakOrNul(name);
}

}  // namespace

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

}  // namespace engine::queue
