// The directory search: FtpFindFirstFileA lists on the worker, InternetFindNextFileA
// hands out the rest of the entries.
#include "engine/wininet/Requests.h"

#include "ftpclient/ListingParser.h"
#include "ftpclient/SearchPattern.h"

#include <asio/post.hpp>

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

void fillFindData(const FindEntry& e, WIN32_FIND_DATAA& out)
{
    out = WIN32_FIND_DATAA{};
    out.dwFileAttributes = e.attributes;
    out.ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(e.fileTime & 0xFFFFFFFFu);
    out.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(e.fileTime >> 32);
    out.nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    out.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    std::memcpy(out.cFileName, e.name.data(), e.name.size());
    out.cFileName[e.name.size()] = '\0';
}


}  // namespace

HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const char* searchFile, WIN32_FIND_DATAA* findData, DWORD /*flags*/,
                            DWORD_PTR /*context*/)
{
    // Completes before it returns, so it must not be called on the worker itself.
    if (Runtime::instance().worker().onWorkerThread())
        return failHandle(ERROR_INTERNET_INTERNAL_ERROR);
    const char* pattern = searchFile ? searchFile : "*.*";
    if (hasLineBreak(pattern) || !findData)
        return failHandle(ERROR_INVALID_PARAMETER);
    auto c = beginRequest(hConnect);
    if (!c)
        return HINTERNET::Null;
    const auto split = ftpclient::splitSearchPattern(pattern);

    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::error_code ec;
        std::string response;
        DWORD responseCode = 0;
        std::vector<FindEntry> entries;
    };
    auto out = std::make_shared<Outcome>();
    std::chrono::milliseconds bound;
    {
        std::lock_guard lock(c->session->mutex);
        bound = c->session->findTimeout;
    }
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, out, split]() -> asio::awaitable<void> {
            c->requestRunning = true;
            std::error_code ec;
            std::vector<FindEntry> entries;
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else {
                try {
                    std::vector<ftpclient::FileEntry> files;
                    const SessionCall list = [&files, &split](ftpclient::Session& s) -> Awaitable {
                        s.setEventSink({});   // a search reports nothing
                        co_return co_await s.list(split.directory, split.mask, files);
                    };
                    ec = co_await onLogin(*c, list);
                    entries.reserve(files.size());
                    for (auto& f : files) {
                        if (f.name.size() >= sizeof(WIN32_FIND_DATAA{}.cFileName))
                            continue;   // cannot be named in a find record without losing bytes
                        FindEntry e;
                        e.attributes = f.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
                        e.size = f.size;
                        e.fileTime = f.mtime ? ftpclient::unixToFileTime(*f.mtime) : 0;
                        e.name = std::move(f.name);
                        entries.push_back(std::move(e));
                    }
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            c->requestRunning = false;
            recordSecurity(*c);
            std::lock_guard lock(out->mutex);
            out->ec = ec;
            if (ec && c->ftp) {
                out->response = c->ftp->failedReply().text();
                out->responseCode = static_cast<DWORD>(c->ftp->failedReply().code);
            }
            out->entries = std::move(entries);
            if (!c->closeRequested)
                c->state = (c->ftp && c->ftp->connected()) ? ConnState::Idle : ConnState::Dead;
            out->finished = true;
            out->done.notify_all();
            if (c->closeRequested)
                co_await closeSequence(c);
        },
        asio::detached);

    std::unique_lock lock(out->mutex);
    if (!out->done.wait_for(lock, bound, [&] { return out->finished; })) {
        // Past the bound: end the listing and report a timeout.
        lock.unlock();
        asio::post(Runtime::instance().worker().executor(), [c] {
            if (c->ftp)
                c->ftp->abort();
        });
        lock.lock();
        out->done.wait_for(lock, std::chrono::seconds(5), [&] { return out->finished; });
        setLastResponse(std::string(), 0);
        return failHandle(ERROR_INTERNET_TIMEOUT);
    }
    if (out->ec && meansNoFiles(out->responseCode, out->response))
        out->ec = {};
    if (out->ec) {
        setLastResponse(out->response, out->responseCode);
        return failHandle(codeFor(out->ec, LocalRole::DownloadTarget, c->certHostMismatch));
    }
    if (out->entries.empty())
        return failHandle(ERROR_NO_MORE_FILES);
    auto f = std::make_shared<FindObject>();
    f->entries = std::move(out->entries);
    lock.unlock();
    const DWORD h = Runtime::instance().add(f);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    fillFindData(f->entries[0], *findData);
    f->next = 1;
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
    if (f->next >= f->entries.size())
        return fail(ERROR_NO_MORE_FILES);
    fillFindData(f->entries[f->next++], *static_cast<WIN32_FIND_DATAA*>(findData));
    SetLastError(ERROR_SUCCESS);
    return 1;
}

}  // namespace wininet
