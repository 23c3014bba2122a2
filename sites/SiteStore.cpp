// Reading and the atomic writing of the sites file.
#include "sites/SiteStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sites/SiteFile.h"

namespace sites {

namespace {

std::string reason(const std::string& path, const char* what, int err) {
    return "Cannot " + std::string(what) + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::optional<SiteList> loadSites(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return SiteList{};
        if (error) *error = reason(path, "read", errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            if (error) *error = reason(path, "read", err);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string why;
    auto list = parseSites(text, &why);
    if (!list && error) *error = path + ", " + why;
    return list;
}

bool saveSites(const std::string& path, const SiteList& list, std::string* error) {
    const std::string text = formatSites(list);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());   // created with mode 0600
    if (fd < 0) {
        if (error) *error = reason(path, "write", errno);
        return false;
    }
    auto give_up = [&](int err) {
        ::close(fd);
        ::unlink(temporary.c_str());
        if (error) *error = reason(path, "write", err);
        return false;
    };
    if (::fchmod(fd, 0600) != 0) return give_up(errno);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        if (error) *error = reason(path, "write", err);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        if (error) *error = reason(path, "write", err);
        return false;
    }
    // The rename itself lasts once the folder is synced.
    if (const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace sites
