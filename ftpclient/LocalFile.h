// Local files of transfers. A download goes to a temporary file beside the target and
// replaces the target only when committed, after the server has confirmed the transfer:
// a failed or abandoned download leaves an existing file as it was and no partial file.
// The temporary file is readable by its owner only; the committed file gets the mode the
// target had, or that of a new file (0666 less the umask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace ftpclient {

// Where the bytes of a transfer go; listings and downloads implement it.
class DataSink {
public:
    virtual ~DataSink() = default;
    virtual std::error_code write(const char* data, std::size_t n) = 0;
    // A sink whose writes may wait on a disk; they run on the disk pool. One that keeps
    // the bytes in memory (a listing) is written on the spot.
    virtual bool writesToDisk() const { return false; }
};

// Where the bytes of an upload come from. n == 0 means the end.
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual std::error_code read(char* buf, std::size_t size, std::size_t& n) = 0;
};

// The mode a downloaded file gets when it is committed over target: the permission bits
// of the regular file it replaces (without set-id and sticky bits), else a new file's
// (0666 less the umask). The bytes in progress stay 0600 until then.
unsigned committedModeFor(const std::string& target);

// The name of a hidden file of ours beside a file called base: "." + base + suffix, with
// room left for `reserve` bytes more. Where that would pass the 255 bytes a name may have,
// base is cut (at a character's start) and a digest of the whole of it keeps the name
// its own, so any name the local system takes can be downloaded.
std::string hiddenNameFor(const std::string& base, const std::string& suffix, std::size_t reserve = 0);

// Writes all n bytes to a file descriptor, going on after short writes and EINTR.
std::error_code writeAll(int fd, const char* data, std::size_t n);

// Sets the modification time (seconds since 1970 UTC) of an open file; the access time
// stays. Nothing when mtime is empty.
std::error_code setFileTime(int fd, std::optional<std::int64_t> mtime);

class DownloadFile final : public DataSink {
public:
    DownloadFile() = default;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile() override;   // discards an uncommitted temporary file

    // Creates the temporary file; fails (errno codes) when the target's directory cannot
    // take it, when the target is a directory, or when failIfExists and it exists.
    // A symbolic link is followed: the file it points to is replaced, not the link.
    std::error_code open(const std::string& target, bool failIfExists);
    std::error_code write(const char* data, std::size_t n) override;
    bool writesToDisk() const override { return true; }
    // The modification time the committed file gets (the server's), when known.
    void setModificationTime(std::optional<std::int64_t> mtime) { m_mtime = mtime; }
    // Moves the temporary file over the target; fails (and removes it) when the target's
    // folder is no longer the one it was made in (moved, or replaced by a link).
    std::error_code commit();
    void discard();
    const std::string& temporaryPath() const { return m_temp; }

private:
    void closeFolder();

    std::string m_target;
    std::string m_temp;
    std::string m_tempName;   // m_temp's name in its folder
    std::string m_targetName;
    int m_fd = -1;
    // The target's folder as opened: the temporary file is made, committed and removed
    // there, so a folder swapped for a link meanwhile is never written through.
    int m_dirFd = -1;
    unsigned m_mode = 0600;   // of the committed file: the replaced target's, or a new file's
    bool m_failIfExists = false;
    bool m_direct = false;   // a device, FIFO or socket: written in place, never replaced
    std::optional<std::int64_t> m_mtime;
};

class UploadFile final : public DataSource {
public:
    UploadFile() = default;
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;
    ~UploadFile() override;

    // A regular file only: a device or FIFO is refused (invalid_argument).
    std::error_code open(const std::string& path);
    std::error_code read(char* buf, std::size_t size, std::size_t& n) override;
    std::uint64_t size() const { return m_size; }
    std::int64_t modificationTime() const { return m_mtime; }   // seconds since 1970 UTC, at open
    // The next read starts at offset (a continued upload sends only the rest).
    std::error_code seek(std::uint64_t offset);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::int64_t m_mtime = 0;
};

}  // namespace ftpclient
