// The sites file on disk: read whole, written whole and atomically (a temporary file of
// mode 0600 beside it, synced, then renamed over it), so a crash or a full disk leaves
// the old file or the new one, never a part.
#pragma once

#include <optional>
#include <string>

#include "sites/Site.h"

namespace sites {

// The file's name in the settings folder.
inline constexpr const char* SitesFileName = "sites.txt";

// The list in the file; an empty list when there is no file yet. nullopt, with the reason
// (the file's name, the line, what is wrong) in *error, when it cannot be read: the caller
// must not write over such a file.
std::optional<SiteList> loadSites(const std::string& path, std::string* error);
// false with the reason in *error; the file is then as it was.
bool saveSites(const std::string& path, const SiteList& list, std::string* error);

}  // namespace sites
