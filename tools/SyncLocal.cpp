// Reading a local folder tree for the planner.
#include "tools/SyncLocal.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace tools {

namespace fs = std::filesystem;

namespace {

// path is root itself or below it (both canonical).
bool inside(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // Compared name by name and not as text, so "/a/bc" is not taken to be inside "/a/b".
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

class Reader {
public:
    Reader(const model::sync::SyncOptions& options, model::sync::Tree& out, std::vector<std::string>& skipped)
        : m_options(options), m_out(out), m_skipped(skipped)
    {
    }

    bool read(const std::string& root, std::string& why)
    {
        std::error_code ec;
        // Link targets are made canonical too before inside() compares them, so the root must have
        // the same form even when it was given as a relative path or through a link.
        m_root = fs::canonical(root, ec);
        if (ec) {
            why = root + ": " + ec.message();
            return false;
        }
        return folder(root, "", why);
    }

private:
    bool folder(const fs::path& dir, const std::string& relative, std::string& why)
    {
        // Made before anything is read, so that an empty folder has its key in the tree too.
        auto& entries = m_out[relative];
        // Subfolders are gathered and entered after the loop, when the iterator is gone, so only
        // one folder is open at a time however deep the tree is.
        std::vector<std::string> below;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path path = it->path();
            const std::string name = path.filename().string();
            const std::string rel = relative.empty() ? name : relative + "/" + name;
            if (model::sync::excluded(m_options, name, rel))
                continue;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;   // gone since it was listed
            model::sync::SyncEntry e;
            e.name = name;
            if (S_ISLNK(st.st_mode)) {
                e.link = true;
                std::error_code cec;
                const fs::path target = fs::canonical(path, cec);
                // The stat() runs only when the target was found inside the tree, and then st
                // describes the target. Otherwise st still holds what lstat() told of the link
                // itself.
                e.linkLeavesTree = cec || !inside(target, m_root) || ::stat(path.c_str(), &st) != 0;
            }
            if (S_ISDIR(st.st_mode)) {
                e.folder = true;
                // A link to a folder is recorded but not entered, so links in a circle cannot make
                // the reading endless.
                if (!e.link)
                    below.push_back(name);
            } else if (S_ISREG(st.st_mode) || (e.link && e.linkLeavesTree)) {
                e.size = static_cast<std::uint64_t>(st.st_size);
                e.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
            } else {
                // A link inside the tree to a FIFO or device ends up here as well.
                m_skipped.push_back(rel);
                continue;
            }
            entries.push_back(std::move(e));
        }
        // One unreadable folder fails the whole read, since entries missing from a half-read
        // folder would look to the planner as if they did not exist.
        if (ec) {
            why = dir.string() + ": " + ec.message();
            return false;
        }
        for (const std::string& name : below) {
            if (!folder(dir / name, relative.empty() ? name : relative + "/" + name, why))
                return false;
        }
        return true;
    }

    const model::sync::SyncOptions& m_options;
    model::sync::Tree& m_out;
    std::vector<std::string>& m_skipped;
    fs::path m_root;
};

}  // namespace

bool readLocalTree(const std::string& root, const model::sync::SyncOptions& options, model::sync::Tree& out,
                   std::vector<std::string>& skipped, std::string& why)
{
    out.clear();
    return Reader(options, out, skipped).read(root, why);
}

}  // namespace tools
