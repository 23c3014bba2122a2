// FtpGetFileResumableA, FtpPutFileResumableA and FtpGetTransferInfo: transfers that can
// continue where an earlier try stopped, for the transfer queue.
#include "engine/wininet/Requests.h"

#include "ftpclient/Checksum.h"
#include "ftpclient/DiskWork.h"
#include "ftpclient/PartialFile.h"

#include <map>
#include <mutex>

namespace wininet {

using namespace detail;

namespace {

// The outcome of each connection's last continuable transfer, until it is asked for.
// Bounded: handles only grow, so the oldest entries go first.
std::mutex g_infoMutex;
std::map<DWORD, TRANSFER_INFO> g_info;
constexpr std::size_t kInfoKept = 256;

void recordInfo(DWORD handle, const TRANSFER_INFO& info)
{
    std::lock_guard lock(g_infoMutex);
    g_info[handle] = info;
    while (g_info.size() > kInfoKept)
        g_info.erase(g_info.begin());
}

// A new transfer on the connection: the last one's outcome is no longer its.
void forgetInfo(DWORD handle)
{
    std::lock_guard lock(g_infoMutex);
    g_info.erase(handle);
}

// A refused or unreadable answer to a question about the remote file is no answer. A
// connection that is gone (or closing: 421) ends the request before any file is touched,
// so that a kept login found dead can log in again and start the request over.
bool endsTheRequest(const RemoteSession& s, const std::error_code& ec)
{
    if (!ec || ec == ftpclient::Errc::protocol_error)
        return false;
    if (ec == ftpclient::Errc::server_reply)
        return s.failedReply().code == 421;
    return true;
}

// SIZE and MDTM together, else the facts of MLST; no stamp when neither answers. They are
// asked also where FEAT does not list them: servers have them without saying so (an empty
// or refused FEAT).
asio::awaitable<std::error_code> stampOf(RemoteSession& s, const std::string& remote,
                                         std::optional<ftpclient::RemoteStamp>& out)
{
    out.reset();
    ftpclient::RemoteStamp stamp;
    auto ec = co_await s.sizeAndTime(remote, stamp.size, stamp.mtime);
    if (ec && !endsTheRequest(s, ec) && (s.features().mlst || !s.features().known))
        ec = co_await s.listedSizeAndTime(remote, stamp.size, stamp.mtime);   // RFC 3659 MLST facts
    if (ec)
        co_return endsTheRequest(s, ec) ? ec : std::error_code{};
    out = stamp;
    co_return std::error_code{};
}

// After a continued transfer: the server's checksum of remote against the local file's,
// where the server offers one. nullopt is no verdict (none offered, refused, unreadable,
// the connection lost meanwhile): the size check stands alone.
asio::awaitable<std::optional<bool>> sameChecksum(RemoteSession& s, const std::string& remote,
                                                  const std::string& local)
{
    const auto command = ftpclient::chooseChecksum(s.features());
    if (!command)
        co_return std::nullopt;
    std::string theirs, ours;
    if (co_await s.remoteChecksum(remote, *command, theirs) || theirs.empty())
        co_return std::nullopt;
    // Hashing the whole file reads the disk: on the disk pool, not the network thread.
    const auto digest = [&local, &ours, algorithm = command->algorithm] {
        return static_cast<bool>(ftpclient::fileDigest(local, algorithm, ours));
    };
    const bool digestFailed = co_await ftpclient::onDisk(Runtime::instance().worker().diskExecutor(), digest);
    if (digestFailed)
        co_return std::nullopt;
    co_return theirs == ours;
}

}  // namespace

BOOL FtpGetFileResumableA(HINTERNET hConnect, const char* remoteFile, const char* newFile, DWORD flags,
                          DWORD_PTR context)
{
    std::shared_ptr<ftpclient::PartialDownload> part;
    auto c = beginFileRequest(hConnect, remoteFile, newFile, part, LocalRole::DownloadTarget);
    if (!c)
        return 0;
    const DWORD handle = static_cast<DWORD>(hConnect);
    forgetInfo(handle);
    startRequest(c, context, 1, LocalRole::DownloadTarget,
                 [part, remote = std::string(remoteFile), context, flags,
                  handle](ConnectionObject& conn) -> Awaitable {
                     const SessionCall get = [&conn, part, remote, context, flags,
                                              handle](RemoteSession& s) -> Awaitable {
                         s.setEventSink(sinkFor(&conn, context));
                         std::optional<ftpclient::RemoteStamp> now;
                         if (auto ec = co_await stampOf(s, remote, now))
                             co_return ec;
                         TRANSFER_INFO info;
                         if ((flags & FTP_RESUME_ADOPT_TARGET) && part->existingSize() == 0 && now)
                             part->adoptTarget(*now);
                         const std::uint64_t existing = part->existingSize();
                         if ((flags & FTP_RESUME_CONTINUE) && existing > 0) {
                             // RFC 3659: REST STREAM, tried also where FEAT does not list it
                             // (below); only onto the bytes of the same file.
                             const auto recorded = part->recordedStamp();
                             if (now && recorded && *recorded == *now && existing < now->size)
                                 info.resumedFrom = existing;
                             else
                                 info.restarted = 1;
                         }
                         // Opening, renaming and removing the part wait on the disk: on the disk pool.
                         const auto disk = Runtime::instance().worker().diskExecutor();
                         const auto begin = [&part, from = info.resumedFrom, &now] { return part->begin(from, now); };
                         if (auto ec = co_await ftpclient::onDisk(disk, begin))
                             co_return ec;
                         recordInfo(handle, info);   // where it goes on from, while it runs
                         s.setQuietFinalReply(true);
                         auto ec = co_await s.retrieve(remote, *part, info.resumedFrom);
                         if (ec == ftpclient::Errc::server_reply && info.resumedFrom && s.restRefused()) {
                             // Only a refused REST means starting over.
                             info.resumedFrom = 0;
                             info.restarted = 1;
                             if (auto e = part->begin(0, now))
                                 ec = e;
                             else {
                                 recordInfo(handle, info);
                                 ec = co_await s.retrieve(remote, *part, 0);
                             }
                         }
                         s.setQuietFinalReply(false);
                         info.size = part->written();
                         const auto discardPart = [&part] { part->discard(); };
                         const auto discard = [&]() -> asio::awaitable<void> {
                             co_await ftpclient::onDisk(disk, discardPart);
                         };
                         if (!ec && now && part->written() != now->size) {
                             co_await discard();   // not the file that was announced: start afresh next time
                             ec = part->written() < now->size ? ftpclient::Errc::data_truncated
                                                              : ftpclient::Errc::data_too_long;
                         }
                         if (!ec && info.resumedFrom) {
                             // The part holds the whole file now: its bytes are the ones committed.
                             const auto same = co_await sameChecksum(s, remote, part->partPath());
                             if (same == false) {
                                 co_await discard();   // the next try starts over
                                 ec = ftpclient::Errc::checksum_mismatch;
                             }
                         }
                         const auto commit = [&part] { return part->commit(); };
                         if (!ec) {
                             part->setModificationTime(now ? std::optional(now->mtime) : conn.requestListedTime);
                             ec = co_await ftpclient::onDisk(disk, commit);
                         } else if (part->written() == 0)
                             co_await discard();   // nothing to continue
                         info.verified = !ec && now ? 1 : 0;
                         recordInfo(handle, info);
                         co_return ec;
                     };
                     co_return co_await onLogin(conn, get);
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

BOOL FtpPutFileResumableA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD flags,
                          DWORD_PTR context)
{
    std::shared_ptr<ftpclient::UploadFile> file;
    auto c = beginFileRequest(hConnect, newRemoteFile, localFile, file, LocalRole::UploadSource);
    if (!c)
        return 0;
    const DWORD handle = static_cast<DWORD>(hConnect);
    forgetInfo(handle);
    startRequest(c, context, 1, LocalRole::UploadSource,
                 [file, local = std::string(localFile), remote = std::string(newRemoteFile), context, flags,
                  handle](ConnectionObject& conn) -> Awaitable {
                     const SessionCall put = [&conn, file, local, remote, context, flags,
                                              handle](RemoteSession& s) -> Awaitable {
                         s.setEventSink(sinkFor(&conn, context));
                         TRANSFER_INFO info;
                         std::uint64_t there = 0;
                         bool sized = false;
                         {   // asked also where FEAT does not list SIZE; a refusal is no size
                             auto e = co_await s.size(remote, there);
                             if (e && !endsTheRequest(s, e) && (s.features().mlst || !s.features().known)) {
                                 std::int64_t unused = 0;
                                 e = co_await s.listedSizeAndTime(remote, there, unused);
                             }
                             if (endsTheRequest(s, e))
                                 co_return e;
                             sized = !e;
                         }
                         if ((flags & FTP_RESUME_CONTINUE) && sized && there > 0) {
                             if (there <= file->size())
                                 info.resumedFrom = there;
                             else
                                 info.restarted = 1;
                         }
                         recordInfo(handle, info);   // where it goes on from, while it runs
                         std::error_code ec;
                         if (info.resumedFrom == file->size() && info.resumedFrom) {
                             // All there already: nothing to send, the size check below stands.
                         } else if (info.resumedFrom) {
                             // REST + STOR where the server lists REST STREAM, else APPE; a
                             // server that refuses the first may take the other.
                             const bool rest = s.features().restStream;
                             if (!(ec = file->seek(info.resumedFrom)))
                                 ec = co_await s.storeAt(remote, *file, info.resumedFrom, !rest);
                             if (ec == ftpclient::Errc::server_reply && !(ec = file->seek(info.resumedFrom)))
                                 ec = co_await s.storeAt(remote, *file, info.resumedFrom, rest);
                             // The second try was APPE when REST STREAM is listed, else REST.
                             const int code = s.failedReply().code;
                             const bool cannotContinue =
                                 rest ? code == 500 || code == 502 || code == 504 : s.restRefused();
                             if (ec == ftpclient::Errc::server_reply && cannotContinue) {
                                 // Neither continues (no REST, no APPE): only that starts it over.
                                 info.resumedFrom = 0;
                                 info.restarted = 1;
                                 recordInfo(handle, info);
                                 if (!(ec = file->seek(0)))
                                     ec = co_await s.storeAt(remote, *file, 0, false);
                             }
                         } else {
                             ec = co_await s.storeAt(remote, *file, 0, false);
                         }
                         info.size = file->size();
                         // The server's size must be the local one, after a continued upload above all.
                         if (!ec && s.features().size) {
                             std::uint64_t after = 0;
                             if (!(co_await s.size(remote, after)) && after != file->size())
                                 ec = ftpclient::Errc::remote_size_differs;
                             else
                                 info.verified = 1;
                         }
                         if (!ec && info.resumedFrom) {
                             const auto same = co_await sameChecksum(s, remote, local);
                             if (same == false)
                                 ec = ftpclient::Errc::remote_checksum_mismatch;
                         }
                         if (!ec)
                             co_await giveRemoteTime(s, remote, *file);
                         recordInfo(handle, info);
                         co_return ec;
                     };
                     co_return co_await onLogin(conn, put);
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

BOOL FtpGetTransferInfo(HINTERNET hConnect, TRANSFER_INFO* info)
{
    if (!info)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(g_infoMutex);
    const auto it = g_info.find(static_cast<DWORD>(hConnect));
    if (it == g_info.end())
        return fail(ERROR_INVALID_HANDLE);
    *info = it->second;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

}  // namespace wininet
