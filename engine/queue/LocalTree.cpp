// Local folders and trees of the transfer queue, with POSIX calls that look at a link
// itself (lstat, unlink) rather than at what it points to.
#include "engine/queue/LocalTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/LocalFiles.h"

namespace engine::queue {

namespace {

std::optional<std::string> canonicalOf(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// a is b or a folder above it.
bool holds(const std::string& a, const std::string& b) {
    if (a == "/") return true;
    return b == a || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/');
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

struct Reader {
    const LocalTreeLimits& limits;
    LocalTree& tree;
    std::string rootReal;
    std::vector<std::string> chain;   // the real paths of the folders being read, outermost first

    void omit(const std::string& path, std::string reason, bool failure = true) {
        tree.omitted.push_back({path, std::move(reason), failure});
    }

    // Reads one folder; false when the bound on entries stops the whole tree.
    bool read(const std::string& path, const std::string& relative, std::int32_t depth) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            omit(path, "the folder cannot be read: " + reasonOf(errno));
            return true;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
            errno = 0;
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError) omit(path, "the folder cannot be read to its end: " + reasonOf(readError));
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string p = joined(path, name), rel = relative.empty() ? name : relative + "/" + name;
            struct stat st {};
            if (::lstat(p.c_str(), &st) != 0) {
                omit(p, "it cannot be read: " + reasonOf(errno));
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                if (!limits.followLinks) {
                    omit(p, "it is a symbolic link", false);
                    continue;
                }
                if (::stat(p.c_str(), &st) != 0) {
                    omit(p, "the symbolic link leads nowhere: " + reasonOf(errno));
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    const auto real = canonicalOf(p);
                    const bool loops = !real || holds(*real, rootReal) ||
                                       std::any_of(chain.begin(), chain.end(),
                                                   [&](const std::string& c) { return holds(*real, c); });
                    if (loops) {
                        omit(p, "the symbolic link leads to a folder that holds it");
                        continue;
                    }
                }
            }
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
                omit(p, "it is neither a file nor a folder", false);
                continue;
            }
            if (tree.entries.size() >= limits.maxEntries) {
                tree.tooLarge = true;
                return false;
            }
            LocalEntry entry;
            entry.path = p;
            entry.relative = rel;
            entry.folder = S_ISDIR(st.st_mode);
            entry.size = entry.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
            entry.depth = depth;
            tree.entries.push_back(entry);
            if (!entry.folder) continue;
            if (depth >= limits.maxDepth) {
                omit(p, "more than " + std::to_string(limits.maxDepth) + " folder levels");
                continue;
            }
            chain.push_back(canonicalOf(p).value_or(p));
            const bool more = read(p, rel, depth + 1);
            chain.pop_back();
            if (!more) return false;
        }
        return true;
    }
};

}  // namespace

std::optional<std::string> removeLinkAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    if (::unlink(path.c_str()) != 0) return "cannot replace the symbolic link: " + reasonOf(errno);
    return std::nullopt;
}

std::optional<std::string> makeTreeFolder(const std::string& path) {
    if (auto why = removeLinkAt(path)) return why;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return std::string("a file of that name is there");
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return reasonOf(errno);
    return std::nullopt;
}

LocalTree readLocalTree(const std::string& root, const LocalTreeLimits& limits) {
    LocalTree tree;
    Reader reader{limits, tree, canonicalOf(root).value_or(root), {}};
    reader.chain.push_back(reader.rootReal);
    reader.read(root, "", 1);
    return tree;
}

}  // namespace engine::queue
