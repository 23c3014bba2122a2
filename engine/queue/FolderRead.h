// One remote folder listing for the transfer queue: the boundary's asynchronous directory
// search on a slot's connection, which completes through the queue's hand-over like the
// slot's other requests; the entries are then read from the search's handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/InternetApi.h"

namespace engine::queue {

struct FolderEntry {
    std::string name;         // as shown
    std::string listed;       // the bytes the server listed, when name is decoded from them; else empty
    bool directory = false;
    bool special = false;     // neither file nor folder (a device, pipe, socket): not fetched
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

    // The entries of a search that has completed (first: its first record when the
    // boundary gave one with the handle), and closes the handle.
    void readEntries(InternetApi& api, wininet::HINTERNET find, const wininet::WIN32_FIND_DATAA* first);
    // A search that ended without a handle: ERROR_NO_MORE_FILES is an empty folder.
    void failed(wininet::DWORD code, std::string serverReply);
};

}  // namespace engine::queue
