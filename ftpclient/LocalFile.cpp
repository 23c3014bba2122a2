// Temporary-file downloads and upload sources on POSIX file descriptors.
#include "ftpclient/LocalFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ftpclient {
namespace {

std::error_code lastErrno() { return {errno, std::generic_category()}; }

std::string randomSuffix()
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    auto v = rng();
    for (int i = 0; i < 10; ++i) {
        s += digits[v % 36];
        v /= 36;
    }
    return s;
}

// The process's file-creation mask, read without changing it (umask(2) can only swap it,
// which would race with other threads creating files). Linux reports it in
// /proc/self/status since 4.7; without it, the common 022.
mode_t currentUmask()
{
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    return 022;
}

}  // namespace

std::string hiddenNameFor(const std::string& base, const std::string& suffix, std::size_t reserve)
{
    constexpr std::size_t kNameMax = 255;
    const std::size_t room = kNameMax - std::min(kNameMax, reserve + suffix.size() + 1);
    if (base.size() <= room)
        return "." + base + suffix;
    std::uint64_t h = 14695981039346656037ull;   // FNV-1a
    for (unsigned char c : base) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char digest[18];
    std::snprintf(digest, sizeof digest, "~%016llx", static_cast<unsigned long long>(h));
    std::size_t keep = room > 17 ? room - 17 : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;   // not inside a UTF-8 sequence
    return "." + base.substr(0, keep) + digest + suffix;
}

unsigned committedModeFor(const std::string& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 0777;
    return 0666 & ~currentUmask();
}

DownloadFile::~DownloadFile() { discard(); }

std::error_code DownloadFile::open(const std::string& target, bool failIfExists)
{
    discard();
    if (target.empty())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    struct stat st {};
    const mode_t finalMode = committedModeFor(target);
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        if (failIfExists)
            return std::make_error_code(std::errc::file_exists);
        if (!S_ISREG(st.st_mode)) {
            // A device, FIFO or socket (/dev/null, a pipe) is written in place: renaming a
            // file over it would replace the device node itself.
            // O_NONBLOCK: a FIFO without a reader fails (ENXIO) instead of blocking the
            // caller; the writes afterwards block as usual.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                return lastErrno();
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            m_fd = fd;
            m_target = target;
            m_direct = true;
            return {};
        }
    }
    // A symbolic link to a file: the file it points to is replaced and the link stays.
    std::string where = target;
    struct stat lst {};
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            where = real;
            std::free(real);
        }
    }
    const auto slash = where.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : where.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? where : where.substr(slash + 1);
    if (base.empty())
        return std::make_error_code(std::errc::is_a_directory);
    // Hidden, beside the target (so the final rename stays on one file system), and
    // readable by its owner only while it is incomplete: the final mode is set at commit.
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return lastErrno();
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = hiddenNameFor(base, "." + randomSuffix() + ".part");
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_dirFd = dirFd;
            m_mode = finalMode;
            m_temp = dir + name;
            m_tempName = std::move(name);
            m_target = where;
            m_targetName = base;
            m_failIfExists = failIfExists;
            return {};
        }
        if (errno != EEXIST) {
            const auto ec = lastErrno();
            ::close(dirFd);
            return ec;
        }
    }
    ::close(dirFd);
    return std::make_error_code(std::errc::file_exists);
}

std::error_code setFileTime(int fd, std::optional<std::int64_t> mtime)
{
    if (!mtime)
        return {};
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*mtime), 0}};
    return ::futimens(fd, times) == 0 ? std::error_code{} : lastErrno();
}

std::error_code writeAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return lastErrno();
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

std::error_code DownloadFile::write(const char* data, std::size_t n) { return writeAll(m_fd, data, n); }

std::error_code DownloadFile::commit()
{
    if (m_fd < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    if (!m_direct && ::fchmod(m_fd, m_mode) != 0) {
        const auto ec = lastErrno();
        discard();
        return ec;
    }
    if (!m_direct)
        setFileTime(m_fd, m_mtime);   // a time that cannot be set leaves the bytes good
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) {
        const auto ec = lastErrno();
        discard();
        return ec;
    }
    if (m_direct) {
        m_direct = false;
        return {};
    }
    // The folder at the target's path must still be the one the bytes went to.
    const auto slash = m_target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : m_target.substr(0, slash + 1);
    struct stat here {}, opened {};
    if (::stat(dir.c_str(), &here) != 0 || ::fstat(m_dirFd, &opened) != 0 || here.st_dev != opened.st_dev ||
        here.st_ino != opened.st_ino) {
        discard();
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (m_failIfExists) {
        // link() refuses to replace an existing file, so nothing is overwritten even if
        // one appeared during the transfer.
        if (::linkat(m_dirFd, m_tempName.c_str(), m_dirFd, m_targetName.c_str(), 0) != 0) {
            const auto ec = lastErrno();
            discard();
            return ec;
        }
        ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
    } else if (::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_targetName.c_str()) != 0) {
        const auto ec = lastErrno();
        discard();
        return ec;
    }
    m_temp.clear();
    closeFolder();
    return {};
}

void DownloadFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_direct = false;
    if (!m_temp.empty()) {
        // Where it was made, even if that folder has moved since.
        ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
        m_temp.clear();
    }
    closeFolder();
}

void DownloadFile::closeFolder()
{
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
}

UploadFile::~UploadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::error_code UploadFile::open(const std::string& path)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer (the caller may be the GUI).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return lastErrno();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto ec = lastErrno();
        ::close(fd);
        return ec;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::make_error_code(std::errc::is_a_directory);
    }
    if (!S_ISREG(st.st_mode)) {
        // A device or FIFO has no size to report and may never end.
        ::close(fd);
        return std::make_error_code(std::errc::invalid_argument);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return {};
}

std::error_code UploadFile::read(char* buf, std::size_t size, std::size_t& n)
{
    n = 0;
    for (;;) {
        const ssize_t r = ::read(m_fd, buf, size);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return lastErrno();
        }
        n = static_cast<std::size_t>(r);
        return {};
    }
}

std::error_code UploadFile::seek(std::uint64_t offset)
{
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return lastErrno();
    return {};
}

}  // namespace ftpclient
