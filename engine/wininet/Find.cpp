// The directory search: FtpFindFirstFileA lists on the worker, InternetFindNextFileA
// hands out the rest of the entries.
#include "engine/wininet/Requests.h"

#include "ftpclient/ListingParser.h"
#include "ftpclient/SearchPattern.h"

#include <asio/steady_timer.hpp>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace wininet {

using namespace detail;

namespace {

// Some servers answer the listing of an empty directory with "450 No files found" or
// "550 No files found." instead of an empty listing: that is an empty directory, not a
// failure.
bool meansNoFiles(DWORD code, const std::string& reply)
{
    if (code != 450 && code != 550)
        return false;
    std::string lower(reply);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find("no files found") != std::string::npos;
}

// A name a find record cannot hold without losing bytes, as shown or as listed.
bool tooLongForARecord(const ftpclient::FileEntry& e)
{
    return e.name.size() >= sizeof(WIN32_FIND_DATAA{}.cFileName) ||
           e.listed.size() >= sizeof(WIN32_FIND_DATAA{}.cListedName);
}

void fillFindData(const ftpclient::FileEntry& e, WIN32_FIND_DATAA& out)
{
    out = WIN32_FIND_DATAA{};
    out.dwFileAttributes = e.directory ? FILE_ATTRIBUTE_DIRECTORY
                           : e.special ? FILE_ATTRIBUTE_DEVICE
                                       : FILE_ATTRIBUTE_NORMAL;
    const std::uint64_t fileTime = e.mtime ? ftpclient::unixToFileTime(*e.mtime) : 0;
    out.ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(fileTime & 0xFFFFFFFFu);
    out.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    out.nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    out.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    out.bSizeExact = e.sizeExact ? 1 : 0;
    std::memcpy(out.cFileName, e.name.data(), e.name.size());
    out.cFileName[e.name.size()] = '\0';
    std::memcpy(out.cListedName, e.listed.data(), e.listed.size());
    out.cListedName[e.listed.size()] = '\0';
}

// The next entry a record can hold, from f.next on; false at the end.
bool nextRecord(FindObject& f, WIN32_FIND_DATAA& out)
{
    while (f.next < f.entries.size() && tooLongForARecord(f.entries[f.next]))
        ++f.next;
    if (f.next >= f.entries.size())
        return false;
    fillFindData(f.entries[f.next++], out);
    return true;
}

}  // namespace

namespace {

// A search's outcome, written on the worker.
struct SearchOutcome {
    std::error_code ec;
    bool timedOut = false;
    std::string response;
    DWORD responseCode = 0;
    // The session's entries themselves: the find object keeps them, no converted copy.
    std::vector<ftpclient::FileEntry> entries;
    std::size_t records = 0;   // entries a find record can hold
};

// Lists and parses on the worker, within the session's bound for a search: past it the
// listing is ended and the search times out. With a context the search reports its
// traffic as a transfer does (the listing's data included); without one, nothing.
asio::awaitable<void> search(std::shared_ptr<ConnectionObject> c, ftpclient::SearchPattern split,
                             std::chrono::milliseconds bound, DWORD_PTR context, SearchOutcome& out)
{
    if (c->closeRequested) {
        out.ec = ftpclient::Errc::cancelled;
        co_return;
    }
    auto timer = std::make_shared<asio::steady_timer>(Runtime::instance().worker().executor());
    auto expired = std::make_shared<bool>(false);
    timer->expires_after(bound);
    timer->async_wait([c, expired](const std::error_code& ec) {
        if (ec)
            return;
        *expired = true;
        if (c->ftp)
            c->ftp->abort();
    });
    try {
        std::size_t unreadable = 0;
        ConnectionObject* conn = c.get();
        const SessionCall list = [&out, &split, &unreadable, conn, context](RemoteSession& s) -> Awaitable {
            s.setEventSink(sinkFor(conn, context));
            auto ec = co_await s.list(split.directory, split.mask, out.entries);
            unreadable = s.unreadableListLines();
            {
                std::lock_guard lock(conn->listingMutex);
                conn->listingNames = s.listingNames();
            }
            co_return ec;
        };
        out.ec = co_await onLogin(*c, list);
        for (const auto& e : out.entries)
            tooLongForARecord(e) ? ++unreadable : ++out.records;
        c->unreadableLines = static_cast<DWORD>(unreadable);
    } catch (const std::bad_alloc&) {
        out.ec = std::make_error_code(std::errc::not_enough_memory);
    } catch (...) {
        out.ec = ftpclient::Errc::protocol_error;
    }
    timer->cancel();
    out.timedOut = *expired;
    if (out.ec && c->ftp) {
        out.response = c->ftp->failedReply().text();
        out.responseCode = static_cast<DWORD>(c->ftp->failedReply().code);
    }
}

// The code a search ends with, its reply made this thread's last response, and the find
// object for its entries when it has any.
DWORD settle(SearchOutcome& out, const ConnectionObject& c, std::shared_ptr<FindObject>& find)
{
    if (out.timedOut) {
        setLastResponse(std::string(), 0);
        return ERROR_INTERNET_TIMEOUT;
    }
    if (out.ec && meansNoFiles(out.responseCode, out.response))
        out.ec = {};
    if (out.ec) {
        setLastResponse(out.response, out.responseCode);
        return codeFor(out.ec, LocalRole::DownloadTarget, c.certHostMismatch);
    }
    if (out.records == 0)
        return ERROR_NO_MORE_FILES;
    find = std::make_shared<FindObject>();
    find->entries = std::move(out.entries);
    return ERROR_SUCCESS;
}

// With a context the search completes through the callback: request complete with the
// find handle as its result (every entry then comes from InternetFindNextFileA), or with
// the error (ERROR_NO_MORE_FILES for an empty directory).
void searchAsynchronously(std::shared_ptr<ConnectionObject> c, ftpclient::SearchPattern split,
                          std::chrono::milliseconds bound, DWORD_PTR context)
{
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, split = std::move(split), bound, context]() -> asio::awaitable<void> {
            c->requestRunning = true;
            SearchOutcome out;
            co_await search(c, split, bound, context, out);
            c->requestRunning = false;
            std::shared_ptr<FindObject> find;
            DWORD code = settle(out, *c, find);
            DWORD result = 0;
            if (find && !(result = Runtime::instance().add(find)))
                code = ERROR_INTERNET_OUT_OF_HANDLES;
            co_await complete(c, context, result, code);
        },
        asio::detached);
}

}  // namespace

HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const char* searchFile, WIN32_FIND_DATAA* findData, DWORD /*flags*/,
                            DWORD_PTR context)
{
    // Without a context it completes before it returns, so not on the worker itself.
    if (!context && Runtime::instance().worker().onWorkerThread())
        return failHandle(ERROR_INTERNET_INTERNAL_ERROR);
    const char* pattern = searchFile ? searchFile : "*.*";
    if (hasLineBreak(pattern) || (!findData && !context))
        return failHandle(ERROR_INVALID_PARAMETER);
    auto c = beginRequest(hConnect);
    if (!c)
        return HINTERNET::Null;
    auto split = ftpclient::splitSearchPattern(pattern);
    std::chrono::milliseconds bound;
    {
        std::lock_guard lock(c->session->mutex);
        bound = c->session->findTimeout;
    }
    if (context) {
        searchAsynchronously(c, std::move(split), bound, context);
        return failHandle(ERROR_IO_PENDING);
    }

    struct Waiting {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        SearchOutcome out;
    };
    auto w = std::make_shared<Waiting>();
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, w, split = std::move(split), bound]() -> asio::awaitable<void> {
            c->requestRunning = true;
            SearchOutcome out;
            co_await search(c, split, bound, 0, out);
            c->requestRunning = false;
            recordSecurity(*c);
            if (!c->closeRequested)
                c->state = (c->ftp && c->ftp->connected()) ? ConnState::Idle : ConnState::Dead;
            {
                std::lock_guard lock(w->mutex);
                w->out = std::move(out);
                w->finished = true;
                w->done.notify_all();
            }
            if (c->closeRequested)
                co_await closeSequence(c);
        },
        asio::detached);

    std::unique_lock lock(w->mutex);
    // The worker ends the search at its bound; this wait only guards against a worker
    // that cannot run at all.
    if (!w->done.wait_for(lock, bound + std::chrono::seconds(5), [&] { return w->finished; })) {
        setLastResponse(std::string(), 0);
        return failHandle(ERROR_INTERNET_TIMEOUT);
    }
    std::shared_ptr<FindObject> f;
    if (const DWORD code = settle(w->out, *c, f))
        return failHandle(code);
    lock.unlock();
    const DWORD h = Runtime::instance().add(f);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    nextRecord(*f, *findData);
    SetLastError(ERROR_SUCCESS);
    return static_cast<HINTERNET>(h);
}

BOOL InternetFindNextFileA(HINTERNET hFind, void* findData)
{
    auto f = lookup<FindObject>(hFind, Kind::Find);
    if (!f)
        return fail(ERROR_INVALID_HANDLE);
    if (!findData)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(f->mutex);
    if (!nextRecord(*f, *static_cast<WIN32_FIND_DATAA*>(findData)))
        return fail(ERROR_NO_MORE_FILES);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

DWORD GetUnreadableListLines(HINTERNET hConnect)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    return c ? c->unreadableLines.load() : 0;
}

BOOL GetListingNameEncoding(HINTERNET hConnect, LISTING_NAME_ENCODING* out)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    if (!c)
        return fail(ERROR_INVALID_HANDLE);
    if (!out)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(c->listingMutex);
    out->charset = c->listingNames.charset;
    out->detected = c->listingNames.detected ? 1 : 0;
    return 1;
}

}  // namespace wininet
