// Comparing a local folder tree with a remote one, and the plan that brings one side up
// to date with the other: plain data in, a list of actions out, no I/O. The driver's
// `sync` and the window's comparison and Synchronize share it.
//
// Times compare at the precision both sides have: a LIST time without seconds to the
// minute, a date without a time to the day. A name that would leave the target folder,
// a local symbolic link, and a file facing a folder of the same name are errors in the
// plan, with no action for them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model::sync {

// How finely an entry's time is known (the coarser side's decides a comparison).
enum class TimePrecision : std::uint8_t { Day, Minute, Second };

struct SyncEntry {
    std::string name;   // one path component, as listed
    bool folder = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime;   // seconds since 1970 UTC
    TimePrecision precision = TimePrecision::Second;
    // Local entries only: a symbolic link (never followed for writing, nor into a
    // folder), and whether it points out of the tree (or nowhere that can be told).
    bool link = false;
    bool linkLeavesTree = false;
    // By checksum: the file's digest in lower-case hex (the same algorithm on both sides);
    // unset where it could not be had.
    std::optional<std::string> digest{};
};

// The precision a listing time has when its source does not say: seconds that are zero
// are taken as a LIST time to the minute, a midnight as a date alone. A time that only
// looks coarse compares coarser, never as a false difference.
TimePrecision precisionOfListedTime(std::int64_t mtime);

// The offset of a server's LIST times from UTC (a server that lists in its own time zone),
// from one file's listed time and its MDTM (UTC, to the second): listed - true, in
// quarter hours, for the listing's times to be corrected by. nullopt when the two do not
// fit any zone (more than 14 hours apart, or off a quarter hour by more than the minute
// the listing cut): the file changed between, or the listed time is a date alone.
std::optional<std::int64_t> listTimeOffset(std::int64_t listed, std::int64_t mdtm);

// What one name is on the two sides.
enum class Difference : std::uint8_t {
    Same,
    OnlyLocal,
    OnlyRemote,
    NewerLocal,
    NewerRemote,
    SizeDiffers,   // the times are equal (at the precision both have) or unknown
    ContentDiffers,   // by checksum: the sizes and times are equal, the digests are not
    KindDiffers,   // a file on one side, a folder on the other
};

// What tells two files of the same name apart. By checksum, files of equal size are told
// by their digests (and those that differ are still newer on one side where the times say
// so); files of unequal size differ whatever their digests.
enum class Criterion : std::uint8_t { TimeAndSize, Checksum };

// Compares two entries of the same name (either may be null, not both). Folders on both
// sides are Same: what is in them is compared folder by folder.
Difference compare(const SyncEntry* local, const SyncEntry* remote, Criterion criterion = Criterion::TimeAndSize);

struct Compared {
    std::string name;
    Difference difference = Difference::Same;
    const SyncEntry* local = nullptr;    // into the listings compared
    const SyncEntry* remote = nullptr;
};
// One folder's two listings, by name in byte order.
std::vector<Compared> compareFolder(const std::vector<SyncEntry>& local, const std::vector<SyncEntry>& remote,
                                    Criterion criterion = Criterion::TimeAndSize);

// A name that would leave the folder it is listed in if used as a path component: empty,
// ".", "..", a "/" or a NUL in it.
bool unsafeName(std::string_view name);

// The trees: each folder's listing by its path relative to the root ("" for the root,
// "a/b" below it). A folder the side has but that is not in the map is listed as empty.
using Tree = std::map<std::string, std::vector<SyncEntry>>;

// Server times listed at listed = UTC + offset (seconds) made UTC, for comparing.
void shiftTimes(std::vector<SyncEntry>& entries, std::int64_t offset);
void shiftTimes(Tree& tree, std::int64_t offset);

enum class Direction : std::uint8_t { Download, Upload };   // server to local, local to server

struct SyncOptions {
    Direction direction = Direction::Download;
    bool deleteExtra = false;   // remove what the target has and the source does not
    bool newerOnly = false;     // replace a target file only with a newer one
    // Shell patterns (fnmatch) of names or relative paths left alone on both sides.
    std::vector<std::string> excludes;
    Criterion criterion = Criterion::TimeAndSize;
};

// A name (or relative path) an exclude pattern leaves alone.
bool excluded(const SyncOptions& options, const std::string& name, const std::string& path);

enum class ActionKind : std::uint8_t { MakeFolder, Copy, Replace, Delete, DeleteFolder, Error };

enum class SyncError : std::uint8_t {
    None,
    UnsafeName,        // a server name that would leave the target folder
    LinkLeavesTree,    // a local symbolic link pointing out of the tree
    LinkNotFollowed,   // a local symbolic link where a file or folder would be written or entered
    FileBecameFolder,  // the source has a folder where the target has a file
    FolderBecameFile,  // the source has a file where the target has a folder
    NoChecksum,        // by checksum: a digest of either side could not be had
};

struct SyncAction {
    ActionKind kind = ActionKind::Copy;
    std::string path;   // relative to the roots, "/" separated
    Difference difference = Difference::Same;
    SyncError error = SyncError::None;
    std::uint64_t size = 0;               // the source file's
    std::optional<std::int64_t> mtime;    // the source file's
};

// The entry at a relative path of a tree ("a/b.txt"); nullptr when it has none.
SyncEntry* entryAt(Tree& tree, const std::string& path);

// By checksum: the relative paths of the files whose digests the plan needs, those of equal
// size on both sides in the folders the plan walks, in the plan's order.
std::vector<std::string> filesToChecksum(const Tree& local, const Tree& remote, const SyncOptions& options);

// The actions in the order they can run: a folder is made before what goes into it, and
// emptied before it is removed. Errors stand where the name would have been handled.
std::vector<SyncAction> planSync(const Tree& local, const Tree& remote, const SyncOptions& options);

// "copy", "replace", "delete", ... as the driver prints actions.
std::string_view actionWord(ActionKind kind);
// The named reason of an error ("a name from the server that would leave the folder").
std::string_view errorText(SyncError error);

}  // namespace model::sync
