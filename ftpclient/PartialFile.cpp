// Continuable downloads on POSIX file descriptors.
#include "ftpclient/PartialFile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ftpclient {
namespace {

std::error_code lastErrno() { return {errno, std::generic_category()}; }

std::string infoPath(const std::string& part) { return part + ".info"; }

}  // namespace

// Keeps the directory with its slash, so the part lies on the target's file system and commit can
// rename it. The length of ".info" (5) goes to hiddenNameFor because infoPath makes the name that
// much longer.
std::string PartialDownload::partPathFor(const std::string& target)
{
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + hiddenNameFor(base, ".tarnwick-part", std::string_view(".info").size());
}

PartialDownload::~PartialDownload()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Only settles the paths and the mode; begin creates the part. The members are set after every
// check has passed, so a refused target leaves them as they were.
std::error_code PartialDownload::open(const std::string& target)
{
    if (target.empty() || target.back() == '/')
        return std::make_error_code(std::errc::is_a_directory);
    // A link to a file: the file it points to is replaced, as with a plain download.
    std::string where = target;
    struct stat st {};
    // A stat that fails, as for a target that does not exist yet, is no error here: the path is
    // used as given.
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        if (!S_ISREG(st.st_mode))
            return std::make_error_code(std::errc::invalid_argument);
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            where = real;
            std::free(real);
        }
    }
    m_target = where;
    m_part = partPathFor(where);
    m_mode = committedModeFor(where);
    return {};
}

// lstat, not stat: a link in the part's place counts as no part, in step with O_NOFOLLOW in begin.
std::uint64_t PartialDownload::existingSize() const
{
    struct stat st {};
    if (::lstat(m_part.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<RemoteStamp> PartialDownload::recordedStamp() const
{
    FILE* f = std::fopen(infoPath(m_part).c_str(), "r");
    if (!f)
        return std::nullopt;
    RemoteStamp s;
    const int n = std::fscanf(f, "%" SCNu64 " %" SCNd64, &s.size, &s.mtime);
    std::fclose(f);
    // An empty or cut-off record yields fewer than two numbers and counts as no record.
    if (n != 2)
        return std::nullopt;
    return s;
}

std::error_code PartialDownload::begin(std::uint64_t offset, const std::optional<RemoteStamp>& stamp)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The old record goes before the part is touched, so an interruption in between leaves a part
    // without a stamp, never new bytes under an old stamp.
    const std::string info = infoPath(m_part);
    ::unlink(info.c_str());
    // O_NOFOLLOW: the part is ours; a link planted in its place is not followed.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (offset ? 0 : O_TRUNC);
    // There is no O_APPEND, so continuing needs the truncate and the seek below. With offset 1000
    // and a part of 1500 bytes, the last 500 are cut and the next write lands at 1000.
    const int fd = ::open(m_part.c_str(), flags, 0600);
    if (fd < 0)
        return lastErrno();
    // Private while incomplete, also a part an earlier run left with other bits.
    if (::fchmod(fd, 0600) != 0 || (offset && (::ftruncate(fd, static_cast<off_t>(offset)) != 0 ||
                   ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0))) {
        // Taken before close, which may change errno.
        const auto ec = lastErrno();
        ::close(fd);
        return ec;
    }
    // From here the object owns the descriptor: if writing the record fails below, the destructor,
    // discard or the next begin closes it.
    m_fd = fd;
    m_written = offset;
    if (stamp) {
        FILE* f = std::fopen(info.c_str(), "w");
        if (!f)
            return lastErrno();
        std::fprintf(f, "%" PRIu64 " %" PRId64 "\n", stamp->size, stamp->mtime);
        // The text may still sit in the stream's buffer, so a full disk can show up only at
        // fclose.
        if (std::fclose(f) != 0)
            return lastErrno();
    }
    return {};
}

std::error_code PartialDownload::write(const char* data, std::size_t n)
{
    if (auto ec = writeAll(m_fd, data, n))
        return ec;   // the part's length is read again when it is continued
    m_written += n;
    return {};
}

// The order matters: mode and time are set through the open descriptor, close reports late write
// errors, and only then does rename replace the target in one step. A failure before or at the
// rename keeps the part and its record, but the descriptor is gone, so commit needs another begin
// first.
std::error_code PartialDownload::commit()
{
    if (m_fd < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code ec;
    if (::fchmod(m_fd, m_mode) != 0)
        ec = lastErrno();
    setFileTime(m_fd, m_mtime);   // a time that cannot be set leaves the bytes good
    if (::close(m_fd) != 0 && !ec)
        ec = lastErrno();
    m_fd = -1;
    if (ec)
        return ec;
    if (::rename(m_part.c_str(), m_target.c_str()) != 0)
        return lastErrno();
    ::unlink(infoPath(m_part).c_str());
    return {};
}

// Leaves the part closed with m_fd at -1, so the caller must call begin with the copied size
// before writing on. A target as long as the remote file or longer is refused: 700 bytes of 1000
// are taken, 1000 of 1000 are not.
std::error_code PartialDownload::adoptTarget(const RemoteStamp& stamp)
{
    struct stat st {};
    if (::stat(m_target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) >= stamp.size)
        return std::make_error_code(std::errc::invalid_argument);
    const int in = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return lastErrno();
    auto ec = begin(0, stamp);
    char buf[64 * 1024];
    // ec is tested before each read, so a failed begin skips the copy and a failed write ends it.
    for (ssize_t n; !ec && (n = ::read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ec = lastErrno();
            break;
        }
        ec = write(buf, static_cast<std::size_t>(n));
    }
    ::close(in);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // A copy that broke off is removed together with its record, so it is not taken for a part to
    // continue.
    if (ec)
        discard();
    return ec;
}

void PartialDownload::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Without a successful open, m_part is empty and infoPath would name a file ".info" in the
    // working directory.
    if (!m_part.empty()) {
        ::unlink(m_part.c_str());
        ::unlink(infoPath(m_part).c_str());
    }
}

}  // namespace ftpclient
