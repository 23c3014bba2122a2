// FtpGetFileA and FtpPutFileA: one file each way, the local file opened on the caller's
// thread so that its errors come back at once; FtpSetListedSize for the download's check.
#include "engine/wininet/Requests.h"

#include "ftpclient/DiskWork.h"
#include "ftpclient/LocalFile.h"

namespace wininet {

using namespace detail;

BOOL FtpSetListedSize(HINTERNET hConnect, std::uint64_t size)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    if (!c)
        return fail(ERROR_INVALID_HANDLE);
    c->listedSize = size;   // taken by the next beginRequest, on this same thread
    return 1;
}

asio::awaitable<void> detail::giveRemoteTime(detail::RemoteSession& s, const std::string& remote,
                                             const ftpclient::UploadFile& file)
{
    // Its exchange is no part of the upload's progress: the events after the data would
    // read as bytes sent.
    s.setEventSink({});
    bool set = false;
    co_await s.setModificationTime(remote, file.modificationTime(), set);
}

BOOL FtpSetListedTime(HINTERNET hConnect, std::int64_t mtime)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    if (!c)
        return fail(ERROR_INVALID_HANDLE);
    c->listedTime = mtime;
    return 1;
}

BOOL FtpGetFileA(HINTERNET hConnect, const char* remoteFile, const char* newFile, BOOL failIfExists,
                 DWORD /*flagsAndAttributes*/, DWORD /*flags*/, DWORD_PTR context)
{
    std::shared_ptr<ftpclient::DownloadFile> file;
    auto c = beginFileRequest(hConnect, remoteFile, newFile, file, LocalRole::DownloadTarget, failIfExists != 0);
    if (!c)
        return 0;
    startRequest(c, context, 1, LocalRole::DownloadTarget,
                 [file, remote = std::string(remoteFile), context](ConnectionObject& conn) -> Awaitable {
                     // Nothing reaches the file before the server's first answer, so a
                     // login again starts from an untouched file.
                     const SessionCall get = [&conn, file, remote, context](RemoteSession& s) -> Awaitable {
                         s.setEventSink(sinkFor(&conn, context));
                         s.setQuietFinalReply(true);
                         s.setFetchTime(true);
                         auto e = co_await s.retrieve(remote, *file);
                         s.setQuietFinalReply(false);
                         file->setModificationTime(s.retrievedTime() ? s.retrievedTime() : conn.requestListedTime);
                         co_return e;
                     };
                     auto ec = co_await onLogin(conn, get);
                     // Renaming, closing and removing wait on the disk: not on the network thread.
                     // Named, not temporaries in the co_await (see onLogin).
                     const auto disk = Runtime::instance().worker().diskExecutor();
                     const auto settle = [&file, ec] {
                         if (ec) {
                             file->discard();
                             return ec;
                         }
                         return file->commit();   // only after the server's final reply
                     };
                     co_return co_await ftpclient::onDisk(disk, settle);
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

BOOL FtpPutFileA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD /*flags*/,
                 DWORD_PTR context)
{
    std::shared_ptr<ftpclient::UploadFile> file;
    auto c = beginFileRequest(hConnect, newRemoteFile, localFile, file, LocalRole::UploadSource);
    if (!c)
        return 0;
    startRequest(c, context, 1, LocalRole::UploadSource,
                 [file, remote = std::string(newRemoteFile), context](ConnectionObject& conn) -> Awaitable {
                     const SessionCall put = [&conn, file, remote, context](RemoteSession& s) -> Awaitable {
                         s.setEventSink(sinkFor(&conn, context));
                         auto ec = co_await s.store(remote, *file);
                         if (!ec)
                             co_await giveRemoteTime(s, remote, *file);
                         co_return ec;
                     };
                     co_return co_await onLogin(conn, put);
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

}  // namespace wininet
