// One entry of the transfer queue: a file to move, or a folder to make or to read, with
// its state as the queue pane shows it.
#pragma once

#include <cstdint>
#include <string>

namespace engine::queue {

enum class Direction : std::uint8_t { Download = 0, Upload = 1 };

// A folder item of a download reads the remote folder (and makes the local one), adding
// its entries to the queue; of an upload, it makes the remote folder before the files
// added with it move.
enum class ItemKind : std::uint8_t { File = 0, Folder = 1 };

enum class ItemState : std::uint8_t { Waiting = 0, Moving = 1, Done = 2, Failed = 3, Stopped = 4 };

// What a download does when its local file is there already (chosen by the person, once
// for a batch). Resume continues a shorter file from its end; Rename picks a free name
// beside it ("name (1).ext"); Skip leaves it and counts the item done.
enum class ExistsPolicy : std::uint8_t {
    Overwrite = 0,
    OverwriteIfNewer = 1,
    Resume = 2,
    Rename = 3,
    Skip = 4,
};

struct QueueItem {
    std::uint64_t id = 0;
    Direction direction = Direction::Download;
    ItemKind kind = ItemKind::File;
    std::string localPath;
    std::string remotePath;        // as the server takes it: relative to the login directory
    // remotePath as the window shows it, where names in it are shown decoded from the
    // server's code page (remotePath holds the bytes the server listed); else empty.
    std::string remoteShown;
    std::uint64_t size = 0;        // 0 when not known
    bool sizeExact = false;        // size is the listing's exact byte count: it checks the download
    std::uint64_t bytesDone = 0;
    ItemState state = ItemState::Waiting;
    std::string reason;            // why it failed, the server's reply when it gave one
    bool failedForGood = false;    // failed so that trying again would fail the same way
    std::int32_t attempts = 0;     // failed attempts of the current run
    std::uint64_t after = 0;       // a folder item that must end first (of a download: the folder listed); 0 for none
    std::int32_t depth = 0;        // folder levels below the folder the person chose
    bool resume = false;           // continue from what an earlier try left, when it safely can
    ExistsPolicy exists = ExistsPolicy::Overwrite;   // inherited by a folder's entries
    std::int64_t remoteTime = 0;   // seconds since 1970 UTC as listed; 0 when unknown
    bool skipped = false;          // done without moving: the file was there (or, with a reason, left out)
    std::uint64_t listing = 0;     // a listed download folder: a digest of its listing
};

// The remote path as people read it.
inline const std::string& shownRemotePath(const QueueItem& item) {
    return item.remoteShown.empty() ? item.remotePath : item.remoteShown;
}

// "waiting", "moving", "done", "failed", "stopped".
const char* stateName(ItemState state);

// "name (1).ext" beside path, the first that does not exist (exists is asked).
std::string freeNameBeside(const std::string& path, bool (*exists)(const std::string&));

}  // namespace engine::queue
