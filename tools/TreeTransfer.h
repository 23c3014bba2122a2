// `get -r` and `put -r` of tarnwick-ftp: whole trees through the transfer queue.
#pragma once

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>

#include "engine/queue/TransferQueue.h"

namespace tools {

struct TreeTransfer {
    bool upload = false;
    std::string server;                    // as the boundary takes it
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string remoteDir;                 // relative to the login directory
    std::string localDir;
    int parallel = 2;
    bool resume = false;
    bool followLinks = false;              // put -r: send what links point to
    bool removePartsWhenFull = false;      // get -r: a full disk removes the part of the file it stopped
    // The queue's limits (TransferQueue::setLimits).
    std::size_t maxItems = engine::queue::TransferQueue::kDefaultMaxItems;
    std::size_t maxFolders = engine::queue::TransferQueue::kDefaultMaxFolders;
    std::string caFile;
    bool oneCommandAtATime = false;
    std::string nameEncoding = "auto";     // SessionOptions::nameEncoding
    std::optional<wininet::DataConnectionMode> dataConnections;   // unset: passive
    std::uint64_t limitRate = 0;           // bytes per second of all transfers together, each way
    std::string sshConfigFile;        // sftp://: ssh -F
    bool acceptNewHostKey = false;    // sftp://: record an unknown host key instead of refusing it
    bool verbose = false;
};

// Moves the tree; failures go to stderr, one line per item, and so does each entry left
// out (a link not followed). 0 when every item arrived, 1 otherwise (also when
// interrupted: what moved stays, and a transfer cut short keeps what it had moved for
// --resume to continue; a download's part never takes the place of the file).
int runTreeTransfer(const TreeTransfer& request, const volatile std::sig_atomic_t& interrupted);

// Runs the queue until nothing waits or moves; an interrupt stops every item (what moved
// stays). Closes the queue; true when it was interrupted.
bool runQueue(engine::queue::TransferQueue& queue, const volatile std::sig_atomic_t& interrupted);

}  // namespace tools
