/*
 * Carries out one ls, get or put: the URL is parsed, the local file checked, a connection opened
 * and the command run, with 0 or 1 as the outcome. Connecting and transferring finish
 * asynchronously, so callback stores their result in g_completion, where waitForCompletion picks
 * it up. That one object serves the whole process, so requests must not overlap. perform does not
 * install callback itself; without it on the session the wait would not end. Listings are read
 * with calls whose results are used directly.
 */
#include "tools/DriverRequests.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/LocalFiles.h"
#include "engine/SecretGuard.h"
#include "ftpclient/listing/CivilTime.h"
#include "tools/OutputEscape.h"

namespace tools {

using namespace wininet;

volatile std::sig_atomic_t g_interrupted = 0;

namespace {

// Does no more than set the flag, since little else is allowed in a signal handler;
// waitForCompletion and runScript look at it later.
void onSignal(int) { g_interrupted = 1; }

// The outcome of the request under way, as the callback delivers it.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    // Stays set until waitForCompletion consumes it, so a completion that arrives before the wait
    // begins is not lost.
    bool done = false;
    INTERNET_ASYNC_RESULT result{};
    std::string response;
};

Completion g_completion;

}  // namespace

void callback(HINTERNET, DWORD_PTR, DWORD status, const void* info, DWORD length)
{
    if (status != INTERNET_STATUS_REQUEST_COMPLETE || length < sizeof(INTERNET_ASYNC_RESULT))
        return;
    INTERNET_ASYNC_RESULT r;
    // Copied out because info is an untyped pointer with no promise of alignment; the length test
    // above makes sure there are enough bytes.
    std::memcpy(&r, info, sizeof r);
    // The reply (or the boundary's own reason) is kept per thread, and this is the thread
    // that completed the request.
    std::string response = r.dwError ? LastResponseText() : std::string();
    std::lock_guard lock(g_completion.mutex);
    g_completion.result = r;
    g_completion.response = std::move(response);
    g_completion.done = true;
    g_completion.cv.notify_all();
}

namespace {

// The reason, one output line per line of it, each with its control characters shown.
std::string errorText(DWORD code, const std::string& response)
{
    // The split comes before the escaping, which would otherwise turn the line breaks themselves
    // into visible text. "a\r\nb" comes out as "a\nb".
    const std::string text = ErrorText(code, response, ErrorTextForm::Numbered);
    std::string out;
    std::size_t begin = 0;
    // With <=, an empty text still makes one pass and gives "". The condition also keeps begin
    // within the range that substr accepts.
    while (begin <= text.size()) {
        auto end = text.find("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        if (!out.empty())
            out += '\n';
        out += tools::escapeControls(std::string_view(text).substr(begin, end - begin));
        begin = end + 2;
    }
    return out;
}

std::string g_failurePrefix;   // "line N: " while a script runs

}  // namespace

void setFailurePrefix(std::string prefix) { g_failurePrefix = std::move(prefix); }

// Returns 1 so that callers can report and leave in one statement.
int failWith(const std::string& text)
{
    std::fprintf(stderr, "tarnwick-ftp: %s%s\n", g_failurePrefix.c_str(), text.c_str());
    return 1;
}

namespace {

// Waits for the request-complete notification. An interrupt closes the connection, which
// ends the request (a download then removes its temporary file) before we exit.
bool waitForCompletion(HINTERNET connection, INTERNET_ASYNC_RESULT& result, std::string& response)
{
    std::unique_lock lock(g_completion.mutex);
    bool closed = false;
    while (!g_completion.done) {
        // The signal handler cannot notify a condition variable, so the wait wakes every 100 ms to
        // look at g_interrupted.
        g_completion.cv.wait_for(lock, std::chrono::milliseconds(100));
        if (g_interrupted && !closed && connection != HINTERNET::Null) {
            // The mutex is released around the close because callback needs it to deliver the
            // outcome. The loop then goes on waiting for that completion, and closed keeps it from
            // closing the handle again.
            lock.unlock();
            InternetCloseHandle(connection);
            closed = true;
            lock.lock();
        }
    }
    // Cleared under the lock, so the next request does not take this outcome for its own.
    g_completion.done = false;
    result = g_completion.result;
    response = g_completion.response;
    // false means that the connection handle has already been closed here.
    return !closed;
}

// "YYYY-MM-DDTHH:MM:SSZ" of a find record's time; "" when unknown. Listings repeat the
// same times, so the last one is kept.
std::string formatTime(const FILETIME& ft)
{
    // Zero can stand for "nothing kept yet", as a time of zero returns before the comparison.
    static thread_local std::uint64_t lastTime = 0;
    static thread_local std::string lastText;
    const std::uint64_t t = (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (t == 0)
        return {};
    if (t == lastTime)
        return lastText;
    // FILETIME counts 100 ns steps from 1601; the subtraction moves the start to 1970.
    // 116444736000000000 gives 0 seconds, hence "1970-01-01T00:00:00Z". Fractions of a second are
    // dropped.
    const auto secs = static_cast<std::int64_t>(t / 10'000'000ull) - 11'644'473'600LL;
    const auto c = ftpclient::listing::fromUnixSeconds(secs);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    lastTime = t;
    lastText = buf;
    return lastText;
}

}  // namespace

void catchSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a closed pipe or socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<FtpUrl> parseUrl(const std::string& text, std::string* why)
{
    auto url = tools::parseFtpUrl(text, why);
    // A password that is present but empty, as in "bob:@host", counts as given, so the environment
    // is not consulted.
    if (url && !url->password) {
        if (const char* env = std::getenv("TARNWICK_FTP_PASSWORD"))
            url->password = env;
    }
    if (url && url->password)
        engine::keepSecretsOutOfCoreDumps();
    return url;
}

// The command must be ls, get or put: whatever is neither ls nor get takes the upload branch
// below.
int perform(HINTERNET session, const Request& request)
{
    std::string why;
    auto url = parseUrl(request.urlText, &why);
    if (!url)
        return failWith("bad URL: " + why);
    const std::string& command = request.command;
    const std::string& local = request.local;
    // The local side is checked before a login is spent on it, with the reason in words.
    if (command == "get") {
        if (const auto why = engine::whyUnwritable(local))
            return failWith(engine::unwritableText(local, *why));
    } else if (command == "put") {
        if (const auto why = engine::whyUnreadable(local))
            return failWith(engine::unreadableText(local, *why));
    }

    INTERNET_ASYNC_RESULT result{};
    std::string response;
    HINTERNET connection =
        InternetConnectA(session, url->server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                         url->user ? url->user->c_str() : nullptr, url->password ? url->password->c_str() : nullptr,
                         INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    // No handle means that no request was started, so there is no completion to wait for and the
    // reason is in GetLastError.
    if (connection == HINTERNET::Null)
        return failWith(errorText(GetLastError(), {}));
    if (!waitForCompletion(connection, result, response) || result.dwError) {
        InternetCloseHandle(connection);
        // dwError is zero here only after an interrupt, which is then reported as a cancelled
        // operation.
        return failWith(errorText(result.dwError ? result.dwError : ERROR_INTERNET_OPERATION_CANCELLED, response));
    }

    int status = 0;
    if (command == "ls") {
        std::string pattern = url->path;
        if (!pattern.empty() && pattern.back() != '/')
            pattern += '/';
        pattern += "*.*";
        WIN32_FIND_DATAA fd;
        HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), &fd, 0, 0);
        // These notices go to stderr, which keeps stdout to listing rows for whoever parses it.
        if (const DWORD unreadable = GetUnreadableListLines(connection))
            std::fprintf(stderr, "tarnwick-ftp: %lu listing lines could not be read (-v shows the first)\n",
                         static_cast<unsigned long>(unreadable));
        LISTING_NAME_ENCODING names;
        if (GetListingNameEncoding(connection, &names) && names.detected && !names.charset.empty())
            std::fprintf(stderr, "tarnwick-ftp: names read as %s, detected (--encoding NAME chooses another)\n",
                         tools::escapeControls(names.charset).c_str());
        if (find == HINTERNET::Null) {
            const DWORD code = GetLastError();
            // An empty listing is not a failure: nothing is printed and the status stays 0.
            if (code != ERROR_NO_MORE_FILES) {
                status = failWith(errorText(code, LastResponseText()));
            }
        } else {
            std::string out;
            do {
                const std::uint64_t size = (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
                if (fd.dwFileAttributes == FILE_ATTRIBUTE_DEVICE) {
                    // The empty size field keeps the four columns (type, size, time, name) in
                    // place.
                    out += "special\t\t";   // no size to tell
                } else {
                    out += (fd.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) ? "d\t" : "-\t";
                    out += std::to_string(size);
                    out += '\t';
                }
                out += formatTime(fd.ftLastWriteTime);
                out += '\t';
                out += tools::escapeControls(fd.cFileName);
                out += '\n';
                // Rows are gathered and written once they pass 65536 bytes, which bounds the
                // memory for a long listing without a write per row.
                if (out.size() > (1 << 16)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
            } while (InternetFindNextFileA(find, &fd));
            std::fwrite(out.data(), 1, out.size(), stdout);
            // InternetFindNextFileA returns false both at the end and on an error; only the code
            // tells them apart. Rows read before an error have been written by now.
            if (GetLastError() != ERROR_NO_MORE_FILES)
                status = failWith(errorText(GetLastError(), {}));
            InternetCloseHandle(find);
        }
    } else {
        BOOL started = 0;
        if (command == "get") {
            started = FtpGetFileA(connection, url->path.c_str(), local.c_str(), 0, FILE_ATTRIBUTE_NORMAL,
                                  FTP_TRANSFER_TYPE_BINARY, 1);
        } else {
            std::string remote = url->path;
            // A URL that names a directory gets the local file's last component: "up/" with
            // "/tmp/a.txt" stores "up/a.txt".
            if (remote.empty() || remote.back() == '/') {
                const auto slash = local.rfind('/');
                remote += slash == std::string::npos ? local : local.substr(slash + 1);
            }
            started = FtpPutFileA(connection, local.c_str(), remote.c_str(), FTP_TRANSFER_TYPE_BINARY, 1);
        }
        // ERROR_IO_PENDING is the normal answer of an asynchronous start; any other code means
        // that no completion will follow.
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            status = failWith(errorText(GetLastError(), {}));
        } else if (!waitForCompletion(connection, result, response)) {
            status = failWith("interrupted");
            // The wait has closed the handle, so it is cleared to skip the close below.
            connection = HINTERNET::Null;
        } else if (result.dwError) {
            status = failWith(errorText(result.dwError, response));
        }
    }
    if (connection != HINTERNET::Null)
        InternetCloseHandle(connection);
    return status;
}

}  // namespace tools
