// `tarnwick-ftp sync`: brings a local folder up to date with a server's (or, reversed,
// the server's with the local one) by the planner's actions, the transfers through the
// transfer queue.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "model/SyncPlan.h"
#include "tools/SyncRemote.h"

namespace tools {

struct SyncRequest {
    RemoteLogin login;
    std::string remoteDir;                 // relative to the login directory
    std::string localDir;
    model::sync::SyncOptions options;      // direction, deleting, newer only, excludes
    bool dryRun = false;                   // print the actions, do none
    int parallel = 2;                      // logins listing and transferring at once
    // Seconds the server's LIST times are ahead of UTC; unset: told from one file's MDTM.
    std::optional<std::int64_t> timeOffset;
};

// Prints each action on stdout ("copy a/b.txt"), each failure on stderr. 0 when the sides
// are in step afterwards (with dryRun: when nothing failed to plan), 1 on any failure,
// the first named last when there were more.
int runSync(const SyncRequest& request, const volatile std::sig_atomic_t& interrupted);

// "+5:30" for 19800; nullopt for text that is no offset ("[+-]H[:MM]", within 14 hours).
std::optional<std::int64_t> parseTimeOffset(const std::string& text);
std::string timeOffsetText(std::int64_t seconds);

}  // namespace tools
