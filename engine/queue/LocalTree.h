// The local side of whole-tree transfers. A link already in a download's target is never
// followed for writing: the folder or file the server sends takes its place, so nothing
// lands outside the target. Reading a tree to upload leaves links out unless asked to
// follow them, and even then never follows one into a folder that holds the link (that
// would never end, or send the tree's surroundings). Every entry left out is named with
// its reason, so nothing is missed in silence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::queue {

// Makes the folder at path for a tree download, its parent being there already; a
// symbolic link in its place is removed first (not what it points to). nullopt, or why
// not in words ("permission denied").
std::optional<std::string> makeTreeFolder(const std::string& path);
// Removes a symbolic link at path, so that a file written there is a real one; nothing
// else is touched. nullopt (also when there is no link), or why not.
std::optional<std::string> removeLinkAt(const std::string& path);

struct LocalEntry {
    std::string path;       // as found below the root given ("root/a/b.txt")
    std::string relative;   // "/" separated below the root ("a/b.txt")
    bool folder = false;
    std::uint64_t size = 0;
    std::int32_t depth = 1;   // 1 for the root's own entries
};

// Something of the tree that is not sent, and why. A link left out is not a failure.
struct LocalOmission {
    std::string path;
    std::string reason;
    bool failure = true;
};

struct LocalTreeLimits {
    bool followLinks = false;
    std::int32_t maxDepth = 32;
    std::size_t maxEntries = 1'000'000;
};

struct LocalTree {
    std::vector<LocalEntry> entries;   // a folder before what it holds
    std::vector<LocalOmission> omitted;
    bool tooLarge = false;             // stopped at maxEntries
};

// The tree below root (a folder), without root itself.
LocalTree readLocalTree(const std::string& root, const LocalTreeLimits& limits);

}  // namespace engine::queue
