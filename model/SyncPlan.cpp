/*
 * Compares a local and a remote folder tree, both already read into memory, and works out the
 * ordered actions that bring the target side in line with the source; nothing here changes a file
 * or talks to a server. A tree maps each folder's path, "" for the top, to its entries. Planning
 * walks both trees together, pairs entries by name, classes each pair and turns the class into an
 * action. Comparing by checksum takes two passes: the first names the files whose digests are
 * needed, the second plans with the digests stored in the entries.
 */
#include "model/SyncPlan.h"

#include <algorithm>

#include <fnmatch.h>

namespace model::sync {

namespace {

// Rounds down where C++ division rounds towards zero, so times before 1970 fall into their own day
// or minute: floorDiv(-1, 86400) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The result counts days, minutes or seconds, so two results compare only when made with the same
// p: 90061 gives day 1, minute 1501 or second 90061.
std::int64_t truncated(std::int64_t t, TimePrecision p)
{
    switch (p) {
    case TimePrecision::Day: return floorDiv(t, 86400);
    case TimePrecision::Minute: return floorDiv(t, 60);
    case TimePrecision::Second: break;
    }
    return t;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// A folder without a listing reads as empty. The static vector keeps the returned reference valid
// in that case.
const std::vector<SyncEntry>& listingOf(const Tree& tree, const std::string& folder)
{
    static const std::vector<SyncEntry> none;
    const auto it = tree.find(folder);
    return it == tree.end() ? none : it->second;
}

// Good for one run(), which moves the actions out. It keeps references to the trees and options,
// so these must outlive it.
class Planner {
public:
    // toChecksum: only the files whose digests the plan needs are gathered there.
    Planner(const Tree& local, const Tree& remote, const SyncOptions& options,
            std::vector<std::string>* toChecksum = nullptr)
        : m_local(local), m_remote(remote), m_options(options),
          m_download(options.direction == Direction::Download), m_toChecksum(toChecksum)
    {
    }

    std::vector<SyncAction> run()
    {
        walk("", true, true);
        return std::move(m_actions);
    }

private:
    // Size and time are taken from a source file only; folders, deletions and errors leave both at
    // their defaults.
    void add(ActionKind kind, const std::string& path, Difference d, const SyncEntry* source,
             SyncError error = SyncError::None)
    {
        SyncAction a;
        a.kind = kind;
        a.path = path;
        a.difference = d;
        a.error = error;
        if (source && !source->folder) {
            a.size = source->size;
            a.mtime = source->mtime;
        }
        m_actions.push_back(std::move(a));
    }
    // An entry in error stays on the target, so the folders around it are marked as not removable.
    void fail(const std::string& path, Difference d, SyncError error)
    {
        add(ActionKind::Error, path, d, nullptr, error);
        m_kept = true;
    }

    // One folder present on the sides flagged; the other side's listing is empty. True
    // when something in it stays where it is on the target side however the plan runs
    // (excluded, or an error): such a folder cannot be removed.
    bool walk(const std::string& folder, bool onLocal, bool onRemote)
    {
        static const std::vector<SyncEntry> none;
        const auto& local = onLocal ? listingOf(m_local, folder) : none;
        const auto& remote = onRemote ? listingOf(m_remote, folder) : none;
        // m_kept is saved and restarted for this folder, then merged back at the end so that the
        // folders above learn of it. If a/b/x is excluded, walk("a/b") returns true and leaves
        // m_kept set for a, so neither a/b nor a is removed.
        const bool outerKept = m_kept;
        m_kept = false;
        for (const Compared& c : compareFolder(local, remote, m_options.criterion)) {
            const std::string path = joined(folder, c.name);
            // Exclusion is tested first: an excluded folder is not entered, and an excluded unsafe
            // name gives no error.
            if (excluded(m_options, c.name, path)) {
                m_kept = true;
                continue;
            }
            if (unsafeName(c.name)) {
                fail(path, c.difference, SyncError::UnsafeName);
                continue;
            }
            one(path, c);
        }
        const bool kept = m_kept;
        m_kept = outerKept || kept;
        return kept;
    }

    // Decides what happens to one name. The order of the tests counts: links are settled first,
    // then differing kinds, then names on one side only, so the last part can rely on two entries
    // of the same kind.
    void one(const std::string& path, const Compared& c)
    {
        const SyncEntry* source = m_download ? c.remote : c.local;
        const SyncEntry* target = m_download ? c.local : c.remote;
        if (c.local && c.local->link) {
            if (c.local->linkLeavesTree) {
                fail(path, c.difference, SyncError::LinkLeavesTree);
                return;
            }
            // A link inside the tree is read as what it points to when it is a file to
            // send; it is never written through, nor entered as a folder.
            const bool readOnly = !m_download && !c.local->folder;
            // Deleting an extra link removes the link and not what it points to, so even a link to
            // a folder gets a plain Delete and is not walked.
            const bool removedItself = m_download && !c.remote && m_options.deleteExtra;
            if (!readOnly && !removedItself) {
                fail(path, c.difference, SyncError::LinkNotFollowed);
                return;
            }
            if (removedItself) {
                add(ActionKind::Delete, path, c.difference, nullptr);
                return;
            }
        }
        // Both entries exist here, as compare() reports a missing side first. Neither side is
        // replaced or entered.
        if (c.difference == Difference::KindDiffers) {
            fail(path, c.difference, source->folder ? SyncError::FileBecameFolder : SyncError::FolderBecameFile);
            return;
        }
        if (source && !target) {
            if (source->folder) {
                // The folder is added before its contents, so that it exists when the copies into
                // it run. Only the source side is walked; the target has nothing there.
                add(ActionKind::MakeFolder, path, c.difference, source);
                walk(path, !m_download, m_download);
            } else {
                add(ActionKind::Copy, path, c.difference, source);
            }
            return;
        }
        if (target && !source) {
            if (!m_options.deleteExtra)
                return;
            if (target->folder) {
                // The contents come first, since a folder must be empty before it can be removed;
                // when something inside stays, the folder stays too.
                if (!walk(path, m_download, !m_download))
                    add(ActionKind::DeleteFolder, path, c.difference, nullptr);
            } else {
                add(ActionKind::Delete, path, c.difference, nullptr);
            }
            return;
        }
        if (source->folder) {
            walk(path, true, true);
            return;
        }
        // Files of different size need no digest, as they cannot have the same content. The
        // gathering pass notes the path and stops; in the planning pass a missing digest is an
        // error and not a silent fall back to times.
        if (m_options.criterion == Criterion::Checksum && c.local->size == c.remote->size) {
            if (m_toChecksum) {
                m_toChecksum->push_back(path);
                return;
            }
            if (!c.local->digest || !c.remote->digest) {
                fail(path, c.difference, SyncError::NoChecksum);
                return;
            }
        }
        if (c.difference == Difference::Same)
            return;
        const bool sourceNewer = c.difference == (m_download ? Difference::NewerRemote : Difference::NewerLocal);
        // These two differences arise only when the times agree or one is missing, so newerOnly
        // has no older side to protect and the file is replaced. A download with newerOnly does
        // skip NewerLocal.
        const bool timesEqual = c.difference == Difference::SizeDiffers || c.difference == Difference::ContentDiffers;
        if (!m_options.newerOnly || sourceNewer || timesEqual)
            add(ActionKind::Replace, path, c.difference, source);
    }

    const Tree& m_local;
    const Tree& m_remote;
    const SyncOptions& m_options;
    const bool m_download;
    std::vector<std::string>* m_toChecksum;
    std::vector<SyncAction> m_actions;
    bool m_kept = false;   // in the folder being walked: see walk()
};

}  // namespace

// Judged from the value alone: 259200 is a whole day, 259260 a whole minute, 259261 neither. A
// file really written at midnight therefore counts as Day.
TimePrecision precisionOfListedTime(std::int64_t mtime)
{
    if (mtime % 86400 == 0)
        return TimePrecision::Day;
    if (mtime % 60 == 0)
        return TimePrecision::Minute;
    return TimePrecision::Second;
}

// Finds the server's time zone offset from one file's two times. Accepts whole quarter hours up to
// 14 hours either way, and gives nullopt when the difference fits none.
std::optional<std::int64_t> listTimeOffset(std::int64_t listed, std::int64_t mdtm)
{
    constexpr std::int64_t quarter = 900;
    // A LIST time to the minute is the true one cut down to it: up to 59 s early.
    const std::int64_t diff = listed - mdtm;
    // Adding 59 and half a quarter before rounding down picks the nearest candidate. A difference
    // of 7170 gives 7200, 30 s cut off; 7300 also gives 7200 but lies above it and is refused
    // below.
    const std::int64_t offset = floorDiv(diff + 59 + quarter / 2, quarter) * quarter;
    if (offset > 14 * 3600 || offset < -14 * 3600 || diff > offset || diff < offset - 59)
        return std::nullopt;
    return offset;
}

// Subtracts, so an offset from listTimeOffset() brings listed times onto the MDTM scale. Entries
// without a time stay so; a second call shifts again.
void shiftTimes(std::vector<SyncEntry>& entries, std::int64_t offset)
{
    for (SyncEntry& e : entries)
        if (e.mtime)
            *e.mtime -= offset;
}

void shiftTimes(Tree& tree, std::int64_t offset)
{
    for (auto& [folder, entries] : tree)
        shiftTimes(entries, offset);
}

// At least one entry must be given. Two folders are Same whatever they hold, since their contents
// are compared by the walk.
Difference compare(const SyncEntry* local, const SyncEntry* remote, Criterion criterion)
{
    if (!local)
        return Difference::OnlyRemote;
    if (!remote)
        return Difference::OnlyLocal;
    if (local->folder != remote->folder)
        return Difference::KindDiffers;
    if (local->folder)
        return Difference::Same;
    const bool byDigest = criterion == Criterion::Checksum && local->size == remote->size && local->digest &&
                          remote->digest;
    // Equal digests settle it even when the times differ; unequal ones still go through the times
    // below, to tell which side is newer.
    if (byDigest && *local->digest == *remote->digest)
        return Difference::Same;
    if (local->mtime && remote->mtime) {
        // Both times are cut to one shared precision, so a coarse listing does not look older: by
        // Minute, 12:00:10 and 12:00:50 are equal.
        const TimePrecision p = std::min(local->precision, remote->precision);
        const std::int64_t l = truncated(*local->mtime, p), r = truncated(*remote->mtime, p);
        if (l != r)
            return l > r ? Difference::NewerLocal : Difference::NewerRemote;
    }
    if (byDigest)
        return Difference::ContentDiffers;
    return local->size == remote->size ? Difference::Same : Difference::SizeDiffers;
}

// The result is sorted by name and points into the two vectors, which must stay unchanged while it
// is used. Of entries with the same name on one side, the last counts.
std::vector<Compared> compareFolder(const std::vector<SyncEntry>& local, const std::vector<SyncEntry>& remote,
                                    Criterion criterion)
{
    std::map<std::string_view, Compared> byName;
    for (const SyncEntry& e : local)
        byName[e.name].local = &e;
    for (const SyncEntry& e : remote)
        byName[e.name].remote = &e;
    std::vector<Compared> out;
    out.reserve(byName.size());
    for (auto& [name, c] : byName) {
        c.name = std::string(name);
        c.difference = compare(c.local, c.remote, criterion);
        out.push_back(std::move(c));
    }
    return out;
}

bool excluded(const SyncOptions& options, const std::string& name, const std::string& path)
{
    return std::any_of(options.excludes.begin(), options.excludes.end(), [&](const std::string& glob) {
        return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0 || ::fnmatch(glob.c_str(), path.c_str(), 0) == 0;
    });
}

// Names are joined into paths, where a "/" or ".." could lead out of the folder and a NUL would
// cut the path short.
bool unsafeName(std::string_view name)
{
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

// Splits at the last "/": a/b/c.txt is looked up as c.txt in folder a/b, and a path without "/" in
// the top folder. The pointer lasts only while that folder's vector is not resized.
SyncEntry* entryAt(Tree& tree, const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto it = tree.find(slash == std::string::npos ? std::string() : path.substr(0, slash));
    if (it == tree.end())
        return nullptr;
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    for (SyncEntry& e : it->second) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

// A planning run whose actions are dropped, so excluded names and refused links are left out just
// as in the plan. Store the digests in both trees before planSync(), or these files become
// NoChecksum errors.
std::vector<std::string> filesToChecksum(const Tree& local, const Tree& remote, const SyncOptions& options)
{
    std::vector<std::string> paths;
    if (options.criterion == Criterion::Checksum)
        Planner(local, remote, options, &paths).run();
    return paths;
}

// Problems do not stop the planning; they come back as Error actions among the others.
std::vector<SyncAction> planSync(const Tree& local, const Tree& remote, const SyncOptions& options)
{
    return Planner(local, remote, options).run();
}

// Without a default case, compilers can warn when a new kind has no word here.
std::string_view actionWord(ActionKind kind)
{
    switch (kind) {
    case ActionKind::MakeFolder: return "mkdir";
    case ActionKind::Copy: return "copy";
    case ActionKind::Replace: return "replace";
    case ActionKind::Delete: return "delete";
    case ActionKind::DeleteFolder: return "rmdir";
    case ActionKind::Error: return "error";
    }
    return "?";
}

std::string_view errorText(SyncError error)
{
    switch (error) {
    case SyncError::None: return "";
    case SyncError::UnsafeName: return "a name that would leave the folder";
    case SyncError::LinkLeavesTree: return "a symbolic link pointing out of the tree";
    case SyncError::LinkNotFollowed: return "a symbolic link, not followed";
    case SyncError::FileBecameFolder: return "a folder on the source where the target has a file";
    case SyncError::FolderBecameFile: return "a file on the source where the target has a folder";
    case SyncError::NoChecksum: return "no checksum of the file could be had to compare it by";
    }
    return "";
}

}  // namespace model::sync
