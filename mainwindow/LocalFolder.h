// Reading local folders as the comparison takes them: one folder's entries (its files and
// folders, with sizes and modification times; symbolic links as links, never followed
// into), a whole tree of them, and the list texts a local file shows with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/SyncPlan.h"
#include "runtime/ListView.h"

namespace mainwindow {

struct LocalFolderRead {
    std::string path;
    std::vector<model::sync::SyncEntry> entries;   // in the order the folder gave them
    std::string error;                             // why the folder could not be read; "" when it was
};

// One folder. root: the tree a link must stay inside to count as not leaving it ("" for
// the folder itself).
LocalFolderRead readLocalFolder(const std::string& path, const std::string& root = {});

// The tree below root, each folder by its path relative to root ("" for root). At most
// maxFolders folders are read; error says when a folder could not be read or the limit was
// reached.
struct LocalTreeRead {
    model::sync::Tree tree;
    std::string error;
};
LocalTreeRead readLocalTree(const std::string& root, std::size_t maxFolders);

// Moves a file or folder to the desktop's trash; false when it stays where it is. The
// user's data folder is made first: where it is missing, the trash cannot be made in it
// and QFile::moveToTrash would put the file under the process's working folder instead.
bool moveToTrash(const std::string& path);

// A local file as a list item with the size and date columns the server's files show.
runtime::ListItem& addLocalListItem(runtime::ListView& list, const model::sync::SyncEntry& entry);

}  // namespace mainwindow
