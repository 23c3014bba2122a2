// Local file checks for the transfers, with POSIX calls: what the boundary will open
// must be there and allowed before a login is spent on it.
#include "engine/LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace engine {

std::string reasonOf(int error) {
    std::string text = std::generic_category().message(error);
    // Lowers the first letter only when no second capital follows it: "Permission denied" becomes
    // "permission denied", while a text that opens with an abbreviation in capitals keeps it.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/home/a.txt" gives "/home"; without the case for
// slash 0 the root would come out as an empty path.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> whyUnreadable(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return std::string("it does not exist");
        return reasonOf(error);
    }
    struct stat st {};
    // A read-only open succeeds on a folder too, so the type has to be asked of the open
    // descriptor.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return std::string("it is a folder");
    return std::nullopt;
}

std::optional<std::string> whyUnwritable(const std::string& path) {
    struct stat st {};
    // A target that is not there yet is no obstacle: ENOENT passes both checks below and the
    // folder decides.
    const int there = ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    if (there == 0 && S_ISDIR(st.st_mode)) return std::string("it is a folder");
    // Tested before the folder, whose own shorter path can be found even when the last name is too
    // long.
    if (there == ENAMETOOLONG) return std::string("the name is longer than the local file system takes");
    const std::string folder = folderOf(path);
    const int found = ::stat(folder.c_str(), &st) == 0 ? 0 : errno;
    if (found == ENOENT) return "the folder \"" + folder + "\" does not exist";
    if (found == ENOTDIR || (found == 0 && !S_ISDIR(st.st_mode))) return "\"" + folder + "\" is not a folder";
    if (found != 0) return reasonOf(found);
    // The download is written beside its target and then put in its place.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return reasonOf(errno);
    return std::nullopt;
}

std::string unreadableText(const std::string& path, const std::string& reason) {
    return "Cannot read the local file \"" + path + "\": " + reason + ".";
}

std::string unwritableText(const std::string& path, const std::string& reason) {
    return "Cannot write the local file \"" + path + "\": " + reason + ".";
}

}  // namespace engine
