// Local folders read for the local pane and the comparison.
#include "mainwindow/LocalFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <system_error>

#include "engine/ListItems.h"

namespace mainwindow {

namespace fs = std::filesystem;

namespace {

// Looks at each directory item with lstat first, so a symbolic link is judged as itself, and turns
// it into a SyncEntry for the comparison and the local list. readLocalTree calls readLocalFolder
// for one folder after another with the same root, so links between those folders count as staying
// inside. Read failures come back in the error strings, beside whatever could be read. Two smaller
// helpers move a path to the trash and turn an entry into a list row.
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600LL;

// True when target lies inside root (both made absolute and free of "." and "..").
bool inside(const fs::path& target, const fs::path& root) {
    const fs::path t = target.lexically_normal();
    const fs::path r = root.lexically_normal();
    // Whole components are compared, not characters: for root /home/a, the target /home/ab/x fails
    // at "ab", while /home/a/x and the root itself are inside.
    auto ti = t.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++ti) {
        if (ri->empty()) continue;   // the final "/" of a folder
        if (ti == t.end() || *ti != *ri) return false;
    }
    return true;
}

}  // namespace

LocalFolderRead readLocalFolder(const std::string& path, const std::string& root) {
    LocalFolderRead out;
    out.path = path;
    std::error_code ec;
    fs::directory_iterator it(path, fs::directory_options::none, ec);
    if (ec) {
        out.error = ec.message();
        return out;
    }
    std::error_code rootError;
    const fs::path canonicalRoot = fs::canonical(root.empty() ? path : root, rootError);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            out.error = ec.message();
            break;
        }
        const fs::path& entryPath = it->path();
        struct stat st {};
        if (::lstat(entryPath.c_str(), &st) != 0) continue;   // gone since it was listed
        model::sync::SyncEntry entry;
        entry.name = entryPath.filename().string();
        if (S_ISLNK(st.st_mode)) {
            entry.link = true;
            std::error_code linkError;
            const fs::path target = fs::canonical(entryPath, linkError);
            // canonical fails on a dangling or circular link; without both resolved paths nothing
            // shows that the link stays inside, so it counts as leaving.
            entry.linkLeavesTree = linkError || rootError || !inside(target, canonicalRoot);
            struct stat targetStat {};
            // A link is sent as the file it points to; one to a folder or nowhere is a link.
            if (::stat(entryPath.c_str(), &targetStat) == 0 && S_ISREG(targetStat.st_mode)) st = targetStat;
        } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            continue;   // devices, sockets and pipes are no files to compare or send
        }
        // For a link to a folder or to nowhere, st still describes the link, so folder is false
        // and readLocalTree does not descend into it.
        entry.folder = S_ISDIR(st.st_mode);
        entry.size = entry.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
        entry.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        entry.precision = model::sync::TimePrecision::Second;
        out.entries.push_back(std::move(entry));
    }
    return out;
}

LocalTreeRead readLocalTree(const std::string& root, std::size_t maxFolders) {
    LocalTreeRead out;
    std::deque<std::string> pending{""};
    while (!pending.empty()) {
        // Tested only while a folder is waiting, so exactly maxFolders folders read without this
        // error. With a limit of 2 and a root holding a and b, the root and a are read, then b
        // stops the loop.
        if (out.tree.size() >= maxFolders) {
            out.error = "more than " + std::to_string(maxFolders) + " folders below " + root;
            break;
        }
        const std::string relative = std::move(pending.front());
        pending.pop_front();
        LocalFolderRead read = readLocalFolder(relative.empty() ? root : root + "/" + relative, root);
        if (!read.error.empty() && out.error.empty()) out.error = read.path + ": " + read.error;
        for (const auto& entry : read.entries)
            if (entry.folder && !entry.link) pending.push_back(relative.empty() ? entry.name : relative + "/" + entry.name);
        out.tree.emplace(relative, std::move(read.entries));
    }
    return out;
}

bool moveToTrash(const std::string& path) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return false;
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(path), &inTrash)) return false;
    return true;
}

runtime::ListItem& addLocalListItem(runtime::ListView& list, const model::sync::SyncEntry& entry) {
    // Seconds since 1970 become 100-nanosecond steps since 1601: an mtime of 0 gives
    // 116444736000000000. A missing time, or one not after the start of 1601, gives 0.
    const std::uint64_t fileTime =
        entry.mtime && *entry.mtime > -SecondsFrom1601To1970
            ? static_cast<std::uint64_t>(*entry.mtime + SecondsFrom1601To1970) * 10'000'000ULL
            : 0;
    return engine::addListItem(list, entry.name, static_cast<std::int64_t>(entry.size), model::GetDate(fileTime));
}

}  // namespace mainwindow
