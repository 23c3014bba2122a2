// `sync --checksum`: the digests of both sides for the files the plan tells by them, the
// server's over its logins and the local ones on a thread of their own meanwhile.
#pragma once

#include <map>
#include <string>

#include "model/SyncPlan.h"
#include "tools/SyncRemote.h"

namespace tools {

// Asks which algorithm the server's checksums are by: false with the reason where it
// offers none (the criterion cannot be kept).
bool checksumAlgorithm(SyncRemote& remote, std::string& algorithm, std::string& why);

// Puts the digests (by algorithm) into both trees for every file of equal size on both
// sides. A file whose digest either side could not give keeps none, with the reason in
// reasons by its relative path (the plan then names it).
void addDigests(SyncRemote& remote, const std::string& algorithm, const std::string& localRoot,
                const model::sync::SyncOptions& options, model::sync::Tree& local, RemoteTree& remoteTree,
                std::map<std::string, std::string>& reasons);

}  // namespace tools
