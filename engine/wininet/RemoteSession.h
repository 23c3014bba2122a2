// The login behind a connection handle, FTP or SFTP alike: the calls of the boundary
// are written once against this, and an sftp:// address gets an SFTP session where
// another gets an FTP one. Worker only.
#pragma once

#include "ftpclient/Session.h"
#include "sftpclient/Session.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <utility>

namespace wininet::detail {

class RemoteSession {
public:
    using Result = asio::awaitable<std::error_code>;
    virtual ~RemoteSession() = default;

    virtual void setEventSink(ftpclient::EventSink sink) = 0;
    virtual void setTrace(ftpclient::ProtocolTrace trace) = 0;
    // Where the blocking file work of its transfers runs (ftpclient/DiskWork.h).
    virtual void setDiskExecutor(asio::any_io_executor disk) = 0;
    virtual void setTrustDelegate(ftpclient::TrustDelegate* trust) = 0;
    virtual void setResumeSession(ftpclient::SessionPtr session, int group) = 0;
    virtual ftpclient::SessionPtr resumableSession() const = 0;
    virtual int keyExchangeGroup() const = 0;
    virtual void setQuietFinalReply(bool quiet) = 0;
    virtual void setExpectedSize(std::optional<std::uint64_t> size) = 0;
    virtual void setFetchTime(bool fetch) = 0;
    virtual std::optional<std::int64_t> retrievedTime() const = 0;

    virtual Result connect(ftpclient::ServerAddress address, ftpclient::Credentials credentials) = 0;
    virtual Result makeDirectory(std::string path) = 0;
    virtual Result removeDirectory(std::string path) = 0;
    virtual Result deleteFile(std::string path) = 0;
    virtual Result rename(std::string from, std::string to) = 0;
    virtual Result list(std::string directory, std::string mask, std::vector<ftpclient::FileEntry>& out) = 0;
    virtual Result retrieve(std::string path, ftpclient::DataSink& sink, std::uint64_t offset = 0) = 0;
    virtual Result store(std::string path, ftpclient::DataSource& source) = 0;
    virtual Result size(std::string path, std::uint64_t& out) = 0;
    virtual Result sizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime) = 0;
    virtual Result listedSizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime) = 0;
    virtual Result storeAt(std::string path, ftpclient::DataSource& source, std::uint64_t offset, bool append) = 0;
    virtual Result remoteChecksum(std::string path, ftpclient::ChecksumCommand c, std::string& out) = 0;
    virtual Result setModificationTime(std::string path, std::int64_t mtime, bool& set) = 0;
    // Keeps an idle login open against the server's idle timeout.
    virtual Result keepAlive() = 0;
    virtual asio::awaitable<void> quit() = 0;
    virtual void abort() = 0;

    virtual bool connected() const = 0;
    virtual bool idleAndOpen() = 0;
    virtual std::uint64_t repliesRead() const = 0;
    virtual bool dropsCommandsSentTogether() const = 0;
    virtual bool restRefused() const = 0;
    virtual std::size_t unreadableListLines() const = 0;
    virtual ftpclient::Session::ListingNames listingNames() const = 0;
    virtual const ftpclient::Reply& failedReply() const = 0;
    // Why the last TLS set-up failed, where no reply explains it ("" otherwise).
    virtual const std::string& failureReason() const = 0;
    virtual const ftpclient::Features& features() const = 0;
    virtual ftpclient::SecurityInfo security() const = 0;
};

// What the FTP and the SFTP session answer alike, passed on to the session held.
template <class S>
class PassedOn : public RemoteSession {
public:
    template <class... Args>
    explicit PassedOn(Args&&... args) : m_s(std::forward<Args>(args)...)
    {
    }
    void setEventSink(ftpclient::EventSink sink) override { m_s.setEventSink(std::move(sink)); }
    void setTrace(ftpclient::ProtocolTrace trace) override { m_s.setTrace(std::move(trace)); }
    void setTrustDelegate(ftpclient::TrustDelegate* trust) override { m_s.setTrustDelegate(trust); }
    void setExpectedSize(std::optional<std::uint64_t> size) override { m_s.setExpectedSize(size); }
    Result connect(ftpclient::ServerAddress a, ftpclient::Credentials c) override
    {
        return m_s.connect(std::move(a), std::move(c));
    }
    Result makeDirectory(std::string p) override { return m_s.makeDirectory(std::move(p)); }
    Result removeDirectory(std::string p) override { return m_s.removeDirectory(std::move(p)); }
    Result deleteFile(std::string p) override { return m_s.deleteFile(std::move(p)); }
    Result rename(std::string f, std::string t) override { return m_s.rename(std::move(f), std::move(t)); }
    Result list(std::string d, std::string m, std::vector<ftpclient::FileEntry>& out) override
    {
        return m_s.list(std::move(d), std::move(m), out);
    }
    Result retrieve(std::string p, ftpclient::DataSink& sink, std::uint64_t offset) override
    {
        return m_s.retrieve(std::move(p), sink, offset);
    }
    Result store(std::string p, ftpclient::DataSource& source) override { return m_s.store(std::move(p), source); }
    Result size(std::string p, std::uint64_t& out) override { return m_s.size(std::move(p), out); }
    Result sizeAndTime(std::string p, std::uint64_t& size, std::int64_t& mtime) override
    {
        return m_s.sizeAndTime(std::move(p), size, mtime);
    }
    Result storeAt(std::string p, ftpclient::DataSource& s, std::uint64_t offset, bool append) override
    {
        return m_s.storeAt(std::move(p), s, offset, append);
    }
    asio::awaitable<void> quit() override { return m_s.quit(); }
    void abort() override { m_s.abort(); }
    bool connected() const override { return m_s.connected(); }
    bool idleAndOpen() override { return m_s.idleAndOpen(); }
    std::uint64_t repliesRead() const override { return m_s.repliesRead(); }
    const ftpclient::Reply& failedReply() const override { return m_s.failedReply(); }
    ftpclient::SecurityInfo security() const override { return m_s.security(); }

protected:
    S m_s;
};

// The FTP session as a RemoteSession: every call passed on.
class FtpRemote final : public PassedOn<ftpclient::Session> {
public:
    template <class... Args>
    explicit FtpRemote(Args&&... args) : PassedOn(std::forward<Args>(args)...)
    {
    }
    void setDiskExecutor(asio::any_io_executor disk) override { m_s.setDiskExecutor(std::move(disk)); }
    void setResumeSession(ftpclient::SessionPtr session, int group) override
    {
        m_s.setResumeSession(std::move(session), group);
    }
    ftpclient::SessionPtr resumableSession() const override { return m_s.resumableSession(); }
    int keyExchangeGroup() const override { return m_s.keyExchangeGroup(); }
    void setQuietFinalReply(bool quiet) override { m_s.setQuietFinalReply(quiet); }
    void setFetchTime(bool fetch) override { m_s.setFetchTime(fetch); }
    std::optional<std::int64_t> retrievedTime() const override { return m_s.retrievedTime(); }
    Result listedSizeAndTime(std::string p, std::uint64_t& size, std::int64_t& mtime) override
    {
        return m_s.listedSizeAndTime(std::move(p), size, mtime);
    }
    Result remoteChecksum(std::string p, ftpclient::ChecksumCommand c, std::string& out) override
    {
        return m_s.remoteChecksum(std::move(p), c, out);
    }
    Result setModificationTime(std::string p, std::int64_t mtime, bool& set) override
    {
        return m_s.setModificationTime(std::move(p), mtime, set);
    }
    Result keepAlive() override { return m_s.noop(); }
    bool dropsCommandsSentTogether() const override { return m_s.dropsCommandsSentTogether(); }
    bool restRefused() const override { return m_s.restRefused(); }
    std::size_t unreadableListLines() const override { return m_s.unreadableListLines(); }
    ftpclient::Session::ListingNames listingNames() const override { return m_s.listingNames(); }
    const std::string& failureReason() const override { return m_s.failureReason(); }
    const ftpclient::Features& features() const override { return m_s.features(); }
};

// The SFTP session as a RemoteSession. SFTP reads and writes at any offset and states
// sizes and times, so it has the features a continued transfer needs; it has no TLS
// session to resume and no checksum command.
class SftpRemote final : public PassedOn<sftpclient::Session> {
public:
    template <class... Args>
    explicit SftpRemote(Args&&... args) : PassedOn(std::forward<Args>(args)...)
    {
        m_features.known = true;
        m_features.size = true;
        m_features.mdtm = true;
        m_features.restStream = true;
        m_features.utf8 = true;
    }
    // Its transfers write on the spot: the SFTP session has no disk pool of its own yet.
    void setDiskExecutor(asio::any_io_executor) override {}
    void setPromptDelegate(sftpclient::PromptDelegate* prompts) { m_s.setPromptDelegate(prompts); }
    void setResumeSession(ftpclient::SessionPtr, int) override {}
    ftpclient::SessionPtr resumableSession() const override { return nullptr; }
    int keyExchangeGroup() const override { return 0; }
    void setQuietFinalReply(bool) override {}
    // Times are not asked nor set here yet: a download takes the listed time.
    void setFetchTime(bool) override {}
    std::optional<std::int64_t> retrievedTime() const override { return std::nullopt; }
    // The attributes SFTP gives are the listing's facts already.
    Result listedSizeAndTime(std::string p, std::uint64_t& size, std::int64_t& mtime) override
    {
        return m_s.sizeAndTime(std::move(p), size, mtime);
    }
    Result remoteChecksum(std::string, ftpclient::ChecksumCommand, std::string& out) override
    {
        out.clear();
        co_return std::error_code{};
    }
    Result setModificationTime(std::string, std::int64_t, bool& set) override
    {
        set = false;
        co_return std::error_code{};
    }
    // An SSH login has no idle timeout of the kind a NOOP answers; ssh keeps its own link.
    Result keepAlive() override { co_return std::error_code{}; }
    bool dropsCommandsSentTogether() const override { return false; }   // ids pair every reply
    bool restRefused() const override { return false; }                  // reads start anywhere
    std::size_t unreadableListLines() const override { return 0; }
    // Names are listed as the server's bytes (UTF-8 on every current server): none decoded.
    ftpclient::Session::ListingNames listingNames() const override { return {}; }
    const std::string& failureReason() const override { return m_noReason; }
    const ftpclient::Features& features() const override { return m_features; }

private:
    ftpclient::Features m_features;
    std::string m_noReason;   // no TLS: ssh's reasons come as the failed reply
};

}  // namespace wininet::detail
