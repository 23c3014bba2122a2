// A download that can continue after an interruption. It writes to
// "<dir>/.<name>.tarnwick-part" (a long name cut to fit, hiddenNameFor) beside the target and records in "<part>.info" which
// remote file the bytes belong to (its size and time as the server gave them). A failure keeps both, so a later try can append to the part
// with REST when the server's file is unchanged; success moves the part over the target.
// The target itself is never written before the whole file is there.
#pragma once

#include "ftpclient/LocalFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace ftpclient {

// The remote file a part belongs to.
struct RemoteStamp {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;   // seconds since 1970 UTC
    bool operator==(const RemoteStamp&) const = default;
};

class PartialDownload final : public DataSink {
public:
    PartialDownload() = default;
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;
    ~PartialDownload() override;   // keeps the part (closing it)

    // Names the part for target; fails when target is a directory or not a regular file.
    std::error_code open(const std::string& target);
    // The bytes already in the part (0 when there is none) and the remote file they are of.
    std::uint64_t existingSize() const;
    std::optional<RemoteStamp> recordedStamp() const;
    // Starts writing at offset (0: the part starts afresh) and records stamp, or no
    // stamp (a part that can never continue) when the server could not give one.
    std::error_code begin(std::uint64_t offset, const std::optional<RemoteStamp>& stamp);
    std::error_code write(const char* data, std::size_t n) override;
    bool writesToDisk() const override { return true; }
    std::uint64_t written() const { return m_written; }   // offset plus what arrived
    // Takes a shorter existing target as the part of the remote file stamp (the person
    // chose to continue it): copied, so the target stays as it is until the commit.
    std::error_code adoptTarget(const RemoteStamp& stamp);
    // The modification time the committed file gets (the server's), when known.
    void setModificationTime(std::optional<std::int64_t> mtime) { m_mtime = mtime; }
    // Moves the part over the target and removes the record.
    std::error_code commit();
    // Removes the part and its record (a part that is known to be wrong).
    void discard();
    const std::string& partPath() const { return m_part; }
    static std::string partPathFor(const std::string& target);

private:
    std::string m_target;
    std::string m_part;
    int m_fd = -1;
    std::uint64_t m_written = 0;
    unsigned m_mode = 0600;   // of the committed file (committedModeFor)
    std::optional<std::int64_t> m_mtime;
};

}  // namespace ftpclient
