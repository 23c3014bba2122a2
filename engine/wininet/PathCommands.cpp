// The remote commands on one path (two for rename): create and remove a directory,
// delete and rename a file, ask a file's modification time or checksum.
#include "engine/wininet/Requests.h"

#include <initializer_list>

#include "ftpclient/Checksum.h"

namespace wininet {

using namespace detail;

namespace {

// The four remote commands: one path (two for rename), under the connection's context.
template <class Call>
BOOL remoteCommand(HINTERNET hConnect, std::initializer_list<const char*> args, Call call)
{
    // Checked before beginRequest, so a bad path leaves the connection and its pending listed size
    // and time untouched. A line break would split the FTP command in two. An empty list passes,
    // as FtpGetChecksumAlgorithm needs.
    for (const char* a : args) {
        if (!a || !*a || hasLineBreak(a))
            return fail(ERROR_INVALID_PARAMETER);
    }
    auto c = beginRequest(hConnect);
    if (!c)
        return 0;
    const DWORD_PTR context = c->context;
    startRequest(c, context, 1, LocalRole::DownloadTarget,
                 [call = std::move(call), context](ConnectionObject& conn) -> Awaitable {
                     // A named local, so it stays in this coroutine's frame until onLogin has
                     // finished; the call it holds, with the paths copied into it, lives as long.
                     const SessionCall command = [&conn, call, context](RemoteSession& s) -> Awaitable {
                         // Set anew for this request, so its traffic is reported under this
                         // context and not an earlier request's.
                         s.setEventSink(sinkFor(&conn, context));
                         co_return co_await call(s);
                     };
                     co_return co_await onLogin(conn, command);
                 });
    // Returning 0 with ERROR_IO_PENDING is the normal outcome here, not a failure. It is set last,
    // so nothing called before can overwrite it.
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

}  // namespace

// The time is written on the worker after this call has returned, so mtime must stay valid until
// the request completes.
BOOL FtpGetFileTime(HINTERNET hConnect, const char* fileName, std::int64_t* mtime)
{
    if (!mtime)
        return fail(ERROR_INVALID_PARAMETER);
    // The name is copied because the request outlives the caller's buffer. Null becomes "" only
    // because a std::string cannot be built from null; remoteCommand still sees the null itself
    // and refuses it.
    return remoteCommand(hConnect, {fileName}, [f = std::string(fileName ? fileName : ""), mtime](
                                                   RemoteSession& s) -> Awaitable {
        std::uint64_t size = 0;
        std::int64_t t = 0;
        const std::error_code ec = co_await s.sizeAndTime(f, size, t);
        // On failure the caller's value stays as it was. The size that comes with the time is
        // dropped.
        if (!ec)
            *mtime = t;
        co_return ec;
    });
}

BOOL FtpGetFileChecksum(HINTERNET hConnect, const char* fileName, FILE_CHECKSUM* out)
{
    if (!out)
        return fail(ERROR_INVALID_PARAMETER);
    return remoteCommand(hConnect, {fileName}, [f = std::string(fileName ? fileName : ""), out](
                                                   RemoteSession& s) -> Awaitable {
        // The choice rests on the features of the logged-in session, so it can only be made here
        // on the worker. Without a usable command the request ends before any checksum is asked
        // for.
        const auto command = ftpclient::chooseChecksum(s.features());
        if (!command)
            co_return ftpclient::Errc::checksum_unavailable;
        std::string digest;
        if (const std::error_code ec = co_await s.remoteChecksum(f, *command, digest))
            co_return ec;
        if (digest.empty())   // refused, or a reply that is no digest
            co_return ftpclient::Errc::checksum_unavailable;
        // Written only once a digest has arrived, so a failed request leaves both fields alone.
        out->algorithm = ftpclient::hashName(command->algorithm);
        out->digest = std::move(digest);
        co_return std::error_code{};
    });
}

BOOL FtpGetChecksumAlgorithm(HINTERNET hConnect, std::string* algorithm)
{
    if (!algorithm)
        return fail(ERROR_INVALID_PARAMETER);
    // No path is needed: the algorithm is picked as in FtpGetFileChecksum, but no file is hashed.
    return remoteCommand(hConnect, {}, [algorithm](RemoteSession& s) -> Awaitable {
        const auto command = ftpclient::chooseChecksum(s.features());
        if (!command)
            co_return ftpclient::Errc::checksum_unavailable;
        *algorithm = ftpclient::hashName(command->algorithm);
        co_return std::error_code{};
    });
}

BOOL FtpCreateDirectoryA(HINTERNET hConnect, const char* directory)
{
    // This lambda is no coroutine: it hands back the session's awaitable, which remoteCommand
    // awaits while d is still alive in the stored call.
    return remoteCommand(hConnect, {directory}, [d = std::string(directory ? directory : "")](
                                                    RemoteSession& s) { return s.makeDirectory(d); });
}

BOOL FtpRemoveDirectoryA(HINTERNET hConnect, const char* directory)
{
    return remoteCommand(hConnect, {directory}, [d = std::string(directory ? directory : "")](
                                                    RemoteSession& s) { return s.removeDirectory(d); });
}

BOOL FtpDeleteFileA(HINTERNET hConnect, const char* fileName)
{
    return remoteCommand(hConnect, {fileName}, [f = std::string(fileName ? fileName : "")](
                                                   RemoteSession& s) { return s.deleteFile(f); });
}

BOOL FtpRenameFileA(HINTERNET hConnect, const char* existing, const char* newName)
{
    // Both paths are checked before anything starts, so a bad new name fails without a request.
    return remoteCommand(hConnect, {existing, newName},
                         [from = std::string(existing ? existing : ""), to = std::string(newName ? newName : "")](
                             RemoteSession& s) { return s.rename(from, to); });
}

}  // namespace wininet
