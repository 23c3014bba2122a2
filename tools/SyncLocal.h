// The local side of `tarnwick-ftp sync`: a folder tree read into the planner's form,
// symbolic links recorded as links and never entered.
#pragma once

#include <string>
#include <vector>

#include "model/SyncPlan.h"

namespace tools {

// Reads root and everything below it, leaving out what the options exclude. A link gets
// the size and time of the file it points to (it may be sent as that file) and says
// whether it leaves the tree; what is neither file, folder nor link (a FIFO, a device) is
// left out and named in skipped. False with the reason when a folder cannot be read.
bool readLocalTree(const std::string& root, const model::sync::SyncOptions& options, model::sync::Tree& out,
                   std::vector<std::string>& skipped, std::string& why);

}  // namespace tools
