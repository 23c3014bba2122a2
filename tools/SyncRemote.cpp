// The server's side of `sync`: its logins, the tree listed over all of them, and the
// commands that make and remove.
#include "tools/SyncRemote.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/InternetApi.h"
#include "engine/queue/FolderRead.h"
#include "tools/OutputEscape.h"

namespace tools {

using namespace wininet;

namespace {

// Folder levels followed below the root: a server lists links to folders as folders, and
// one pointing above itself would never end.
constexpr int kMaxDepth = 32;
// The depth alone does not bound a tree in which several links lead back up, so the number of
// folders is limited for the whole listing as well.
constexpr std::size_t kMaxFolders = 100'000;

// An empty folder leaves the name relative to the login directory, and "/" gives "/a", not "//a".
std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The reason on one line, with what came from the server shown safely.
std::string reasonText(DWORD code, const std::string& response)
{
    // Line ends become spaces before the escaping, which would otherwise turn each into
    // "\x0d\x0a".
    std::string text = ErrorText(code, response, ErrorTextForm::Numbered);
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, " ");
    return escapeControls(text);
}

}  // namespace

// Used for the session of SyncRemote and for that of the transfer queue, so that both log in under
// the same rules.
void applyLoginOptions(HINTERNET session, const RemoteLogin& login)
{
    SessionOptions options;
    options.caFile = login.caFile;
    options.oneCommandAtATime = login.oneCommandAtATime;
    options.nameEncoding = login.nameEncoding;
    options.sshConfigFile = login.sshConfigFile;
    options.unknownHostKeys = login.acceptNewHostKey ? UnknownHostKeyPolicy::AcceptNew : UnknownHostKeyPolicy::Refuse;
    options.dataConnections = login.dataConnections;
    options.downloadLimit = options.uploadLimit = login.limitRate;
    SetSessionOptions(session, options);
    if (login.verbose) {
        // The trace goes to stderr, so that stdout keeps nothing but the plan.
        SetProtocolTrace(session, [](bool sent, const std::string& line) {
            std::fprintf(stderr, "%s %s\n", sent ? ">" : "<", escapeControls(line).c_str());
        });
    }
}

// Prefers the path the listing recorded. A path it does not know is built on its nearest listed
// ancestor: with "a" recorded as "pub/a", "a/b/c" asks for "a/b", that asks for "a", and the
// result is "pub/a/b/c".
std::string RemoteTree::serverPath(const std::string& relative) const
{
    if (relative.empty())
        return root;
    if (const auto it = serverPaths.find(relative); it != serverPaths.end())
        return it->second;
    const auto slash = relative.rfind('/');
    if (slash == std::string::npos)
        return joined(root, relative);
    return joined(serverPath(relative.substr(0, slash)), relative.substr(slash + 1));
}

// The completions the session's callback hands over, by connection handle. Shared with the
// callback, which the boundary may still hold after the driver's object has gone.
struct SyncRemote::State {
    // Guards done, and also the handles in m_connections while several threads use them, since
    // wait() may clear one.
    std::mutex mutex;
    std::condition_variable cv;
    // There is room for one result per handle, so a connection may have only one request under way
    // at a time.
    std::map<HINTERNET, Result> done;
};

SyncRemote::SyncRemote(RemoteLogin login, const volatile std::sig_atomic_t& interrupted)
    : m_login(std::move(login)), m_interrupted(interrupted), m_state(std::make_shared<State>())
{
}

SyncRemote::~SyncRemote()
{
    for (HINTERNET c : m_connections)
        InternetCloseHandle(c);
    if (m_session != HINTERNET::Null)
        InternetCloseHandle(m_session);   // the kept logins say goodbye
}

// Logs in the given number of times and returns when all of them have been answered. It has to
// succeed before any command or listing.
bool SyncRemote::open(int connections, std::string& why)
{
    m_session = InternetOpenA("tarnwick-ftp", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (m_session == HINTERNET::Null) {
        why = "cannot open an Internet session";
        return false;
    }
    // The callback holds the state weakly: a completion that comes after this object has gone
    // finds nothing to lock and is dropped.
    std::weak_ptr<State> weak = m_state;
    InternetSetStatusCallback(m_session, [weak](HINTERNET h, DWORD_PTR, DWORD status, const void* info, DWORD length) {
        // Other status reports come through the same callback, and only a completed request
        // carries the result read below.
        if (status != INTERNET_STATUS_REQUEST_COMPLETE || length < sizeof(INTERNET_ASYNC_RESULT))
            return;
        INTERNET_ASYNC_RESULT r;
        std::memcpy(&r, info, sizeof r);
        // The reply is kept per thread, and this is the thread that completed the request.
        Result result{r.dwError, r.dwError ? LastResponseText() : std::string()};
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->done[h] = std::move(result);
            state->cv.notify_all();
        }
    });
    applyLoginOptions(m_session, m_login);
    // All logins start at once; the first failure is the reason.
    for (int i = 0; i < connections; ++i) {
        // The context at the end is 1 because WinINet makes no callback for a call whose context
        // is 0, and wait() would then have nothing to find.
        HINTERNET c = InternetConnectA(m_session, m_login.server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                                       m_login.user ? m_login.user->c_str() : nullptr,
                                       m_login.password ? m_login.password->c_str() : nullptr,
                                       INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
        // Connections made so far stay in m_connections, where the destructor closes them.
        if (c == HINTERNET::Null) {
            why = reasonText(GetLastError(), {});
            return false;
        }
        m_connections.push_back(c);
    }
    bool ok = true;
    // Each login is waited for even after one has failed, so that no completion stays behind in
    // done for a later wait() on that handle to mistake for its own.
    for (HINTERNET c : m_connections) {
        const Result r = wait(c);
        if (r.error && ok) {
            why = reasonText(r.error, r.response);
            ok = false;
        }
    }
    return ok;
}

// Blocks until the request on this handle has completed and takes the result out of done, so the
// next request on the handle starts with none.
SyncRemote::Result SyncRemote::wait(HINTERNET handle)
{
    std::unique_lock lock(m_state->mutex);
    bool closed = false;
    for (;;) {
        if (const auto it = m_state->done.find(handle); it != m_state->done.end()) {
            Result r = std::move(it->second);
            m_state->done.erase(it);
            return r;
        }
        // Woken at least every 100 ms, because a signal handler sets only the flag and cannot
        // notify the condition variable.
        m_state->cv.wait_for(lock, std::chrono::milliseconds(100));
        if (m_interrupted && !closed) {
            // Closing the handle ends the request; it completes as cancelled.
            lock.unlock();
            // The mutex has to be free here, since the callback takes it to hand over the
            // cancelled result.
            InternetCloseHandle(handle);
            closed = true;
            lock.lock();
            // A closed handle must not be used again; command(), checksums() and listTree() test
            // for Null. The loop goes on until the cancelled result has arrived.
            for (auto& c : m_connections)
                if (c == handle)
                    c = HINTERNET::Null;
        }
    }
}

// Uses the first login only, and returns when the command is done, so commands reach the server in
// the order they are called.
DWORD SyncRemote::command(const std::function<BOOL(HINTERNET)>& start, std::string& why)
{
    if (m_connections.empty() || m_connections.front() == HINTERNET::Null) {
        why = "interrupted";
        return ERROR_INTERNET_OPERATION_CANCELLED;
    }
    return commandOn(m_connections.front(), start, why);
}

// Starts one request and waits for its end, so whatever start points to, such as a path or a
// result, need only live until this returns. why is written on failure only, which checksums() and
// SyncChecksum.cpp build on.
DWORD SyncRemote::commandOn(HINTERNET c, const std::function<BOOL(HINTERNET)>& start, std::string& why)
{
    // Only a start refused at once has no completion to wait for. One that is pending and one that
    // returns TRUE are both waited for.
    if (!start(c) && GetLastError() != ERROR_IO_PENDING) {
        const DWORD code = GetLastError();
        why = reasonText(code, {});
        return code;
    }
    const Result r = wait(c);
    if (r.error)
        why = reasonText(r.error, r.response);
    return r.error;
}

DWORD SyncRemote::makeFolder(const std::string& path, std::string& why)
{
    return command([&](HINTERNET c) { return FtpCreateDirectoryA(c, path.c_str()); }, why);
}

DWORD SyncRemote::deleteFile(const std::string& path, std::string& why)
{
    return command([&](HINTERNET c) { return FtpDeleteFileA(c, path.c_str()); }, why);
}

DWORD SyncRemote::removeFolder(const std::string& path, std::string& why)
{
    return command([&](HINTERNET c) { return FtpRemoveDirectoryA(c, path.c_str()); }, why);
}

// Gives 0 with the file's time in mtime, or the error code with the reason in why, as the other
// commands do.
DWORD SyncRemote::fileTime(const std::string& path, std::int64_t& mtime, std::string& why)
{
    return command([&](HINTERNET c) { return FtpGetFileTime(c, path.c_str(), &mtime); }, why);
}

DWORD SyncRemote::checksumAlgorithm(std::string& algorithm, std::string& why)
{
    return command([&](HINTERNET c) { return FtpGetChecksumAlgorithm(c, &algorithm); }, why);
}

// The result has one element per path, in the same order, with either the digest or the reason it
// is missing.
std::vector<SyncRemote::Digest> SyncRemote::checksums(const std::vector<std::string>& paths)
{
    std::vector<Digest> out(paths.size());
    std::atomic<std::size_t> next{0};
    // Each login asks for one file at a time, the next not yet asked for.
    const auto asker = [&](HINTERNET connection) {
        // next++ gives each index to one thread alone, so the elements of out need no lock. The
        // flag is tested first, so that after an interrupt no further index is taken.
        for (std::size_t i; !m_interrupted && (i = next++) < paths.size();) {
            FILE_CHECKSUM checksum;
            if (!commandOn(connection, [&](HINTERNET c) { return FtpGetFileChecksum(c, paths[i].c_str(), &checksum); },
                           out[i].why))
                out[i].hex = std::move(checksum.digest);
        }
    };
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_state->mutex);   // wait() clears a handle an interrupt closed
        for (HINTERNET c : m_connections)
            if (c != HINTERNET::Null)
                threads.emplace_back(asker, c);
    }
    for (auto& t : threads)
        t.join();
    // What no login came to has neither digest nor reason, and gets its reason here.
    for (Digest& d : out) {
        if (!d.hex && d.why.empty())
            d.why = "interrupted";
    }
    return out;
}

// Lists the tree with one thread per login, all taking folders from one queue and adding the
// subfolders they find. After a false, out may hold part of the tree and must not be used.
bool SyncRemote::listTree(const std::string& root, const Wanted& wanted, RemoteTree& out, std::string& why)
{
    out = RemoteTree{};
    out.root = root;
    struct Folder {
        std::string relative, server;
        int depth = 0;
    };
    // Guards waiting, busy, listed, failure and out; it is held except while a thread talks to the
    // server.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Folder> waiting{{"", root, 0}};
    // listed starts at 1 for the root, which is already in the queue.
    std::size_t busy = 0, listed = 1;
    std::string failure;
    out.tree[""];

    // Each login lists a folder at a time: the search completes before it returns.
    const auto lister = [&](HINTERNET connection) {
        engine::InternetApi& api = engine::defaultInternetApi();
        std::unique_lock lock(mutex);
        for (;;) {
            // An empty queue alone does not end a thread: while another is busy, that one may
            // still add subfolders.
            cv.wait_for(lock, std::chrono::milliseconds(100),
                        [&] { return !waiting.empty() || busy == 0 || !failure.empty() || m_interrupted; });
            if (!failure.empty() || m_interrupted || (waiting.empty() && busy == 0))
                break;
            if (waiting.empty())
                continue;
            Folder folder = std::move(waiting.front());
            waiting.pop_front();
            ++busy;
            lock.unlock();

            std::string pattern = folder.server;
            if (!pattern.empty() && pattern.back() != '/')
                pattern += '/';
            pattern += "*.*";
            engine::queue::FolderRead read;
            WIN32_FIND_DATAA first{};
            // The context of 0 keeps this call out of the callback, so the result is read here and
            // not through wait().
            const HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), &first, 0, 0);
            if (find == HINTERNET::Null) {
                const DWORD code = GetLastError();   // before the reply is read, which sets it
                read.failed(code, LastResponseText());
            }
            else {
                read.readEntries(api, find, &first);
            }
            const DWORD unreadable = GetUnreadableListLines(connection);

            lock.lock();
            // Lowered under the same lock that adds the subfolders below, so no other thread can
            // see an empty queue with nobody busy in between.
            --busy;
            const std::string shown = folder.relative.empty() ? "the folder" : escapeControls(folder.relative);
            if (read.error) {
                if (failure.empty())
                    failure = shown + ": " + reasonText(read.error, read.reply);
            } else if (unreadable) {
                // An entry left out could be taken for one the server lacks.
                if (failure.empty())
                    failure = shown + ": " + std::to_string(unreadable) + " listing lines could not be read";
            }
            // Makes the key even when the folder is empty.
            auto& entries = out.tree[folder.relative];
            for (const auto& e : read.entries) {
                model::sync::SyncEntry s;
                s.name = e.name;
                s.folder = e.directory;
                s.size = e.size;
                // A time of 0 means that the listing gave none, and the entry's time then stays
                // unset.
                if (e.mtime) {
                    s.mtime = e.mtime;
                    s.precision = model::sync::precisionOfListedTime(e.mtime);
                }
                const std::string relative = folder.relative.empty() ? e.name : folder.relative + "/" + e.name;
                // Built from the name as the server listed it, where that is given, so later
                // commands use the server's own form even if the shown name differs.
                out.serverPaths[relative] = joined(folder.server, e.listed.empty() ? e.name : e.listed);
                // A folder that is not entered still gets its own entry below; only its contents
                // stay unknown.
                if (e.directory && !model::sync::unsafeName(e.name) && wanted(relative)) {
                    // The root has depth 0, so folders at depth 32 are still listed and one at 33
                    // fails the listing. It fails as a whole because a tree cut short would look
                    // complete to the planner.
                    if (folder.depth + 1 > kMaxDepth || listed >= kMaxFolders) {
                        if (failure.empty())
                            failure = escapeControls(relative) + ": deeper or wider than a tree is followed";
                    } else {
                        waiting.push_back({relative, out.serverPaths[relative], folder.depth + 1});
                        ++listed;
                    }
                }
                entries.push_back(std::move(s));
            }
            // Wakes the others for new folders, or to see that the work has ended.
            cv.notify_all();
        }
        cv.notify_all();
    };
    std::vector<std::thread> threads;
    for (HINTERNET c : m_connections)
        if (c != HINTERNET::Null)
            threads.emplace_back(lister, c);
    for (auto& t : threads)
        t.join();
    // Tested before failure, since an interrupt can itself make a listing fail, and the interrupt
    // is then the reason to give.
    if (m_interrupted) {
        why = "interrupted";
        return false;
    }
    if (!failure.empty()) {
        why = failure;
        return false;
    }
    return true;
}

}  // namespace tools
