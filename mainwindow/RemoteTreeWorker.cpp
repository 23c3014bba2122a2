// Synchronize's own login on a worker thread.
#include "mainwindow/RemoteTreeWorker.h"

#include <QMetaObject>

#include <cstring>
#include <deque>
#include <memory>

#include "engine/queue/FolderRead.h"
#include "model/ListingText.h"

namespace mainwindow {

using wininet::HINTERNET;

// Opens an asynchronous session whose callback hands each completion to wait() through m_result,
// m_reply and m_completed. The thread starts last, so no job can run before the callback and the
// caller's configuration are in place.
RemoteTreeWorker::RemoteTreeWorker(engine::InternetApi& api, RemoteLogin login,
                                   const std::function<void(wininet::HINTERNET)>& configure)
    : m_api(api), m_login(std::move(login)) {
    m_session = m_api.InternetOpenA("Tarnwick Client synchronize", 0, nullptr, nullptr, wininet::INTERNET_FLAG_ASYNC);
    if (m_session != HINTERNET::Null) {
        m_api.InternetSetStatusCallback(m_session, [this](HINTERNET, wininet::DWORD_PTR, wininet::DWORD status,
                                                          const void* info, wininet::DWORD length) {
            // Other status reports pass through the same callback; only a completion that carries
            // a whole result is of use.
            if (status != wininet::INTERNET_STATUS_REQUEST_COMPLETE || length < sizeof(wininet::INTERNET_ASYNC_RESULT))
                return;
            wininet::INTERNET_ASYNC_RESULT r;
            std::memcpy(&r, info, sizeof r);
            // The reply is kept per thread, and this is the thread that completed the request.
            std::string reply = r.dwError ? m_api.lastResponseText() : std::string();
            // The reply was fetched before locking, so the mutex is held only while the result is
            // handed over.
            std::lock_guard lock(m_mutex);
            m_result = r;
            m_reply = std::move(reply);
            m_completed = true;
            m_cv.notify_all();
        });
        if (configure) configure(m_session);
    }
    m_thread = std::thread([this] { run(); });
}

// Drops the jobs not yet begun, whose done is then never called, and blocks until the running one
// returns. The handles are closed only after the join, when the thread can no longer use them, the
// connection before the session it belongs to.
RemoteTreeWorker::~RemoteTreeWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        m_cv.notify_all();
    }
    m_thread.join();
    if (m_connection != HINTERNET::Null) m_api.InternetCloseHandle(m_connection);
    if (m_session != HINTERNET::Null) m_api.InternetCloseHandle(m_session);
}

// Jobs run one at a time in the order they were posted, so they can share the one connection
// without a lock of its own.
void RemoteTreeWorker::post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    m_cv.notify_all();
}

void RemoteTreeWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tested before the queue is looked at, so stopping wins over a job that is still
            // there.
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.erase(m_jobs.begin());
        }
        // Runs without the mutex. The job's own wait() and the callback both lock it, so holding
        // it here would block them.
        job();
    }
}

// Blocks the worker until the request just started has completed. False means the worker is
// stopping, and result and reply are then untouched. A completion that is already there is handed
// out even while stopping.
bool RemoteTreeWorker::wait(wininet::INTERNET_ASYNC_RESULT& result, std::string& reply) {
    std::unique_lock lock(m_mutex);
    while (!m_completed) {
        if (m_stopping) {
            // Closing the connection ends its request; the completion is not awaited.
            lock.unlock();
            // The lock is released first because the callback needs the same mutex if it is called
            // during the close. The exchange leaves Null behind, so the destructor does not close
            // the handle a second time.
            if (m_connection != HINTERNET::Null) m_api.InternetCloseHandle(std::exchange(m_connection, HINTERNET::Null));
            return false;
        }
        m_cv.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Cleared for the next request, which would otherwise take this result for its own.
    m_completed = false;
    result = m_result;
    reply = m_reply;
    return true;
}

// Logs in at the first job that needs it; later jobs find the connection and return at once. When
// the worker stops during the login the result is false with error left empty.
bool RemoteTreeWorker::connect(std::string& error) {
    if (m_connection != HINTERNET::Null) return true;
    if (m_session == HINTERNET::Null) {
        error = "no Internet session could be opened";
        return false;
    }
    // The last argument is a context other than 0, so the outcome of the login comes through the
    // callback. An absent user or password is passed as null, which is not the same as an empty
    // one.
    m_connection = m_api.InternetConnectA(m_session, m_login.server.c_str(), wininet::INTERNET_DEFAULT_FTP_PORT,
                                          m_login.user ? m_login.user->c_str() : nullptr,
                                          m_login.password ? m_login.password->c_str() : nullptr,
                                          wininet::INTERNET_SERVICE_FTP, wininet::INTERNET_FLAG_PASSIVE, 1);
    if (m_connection == HINTERNET::Null) {
        error = m_api.errorText(m_api.GetLastError(), {}, wininet::ErrorTextForm::Numbered);
        return false;
    }
    wininet::INTERNET_ASYNC_RESULT result{};
    std::string reply;
    if (!wait(result, reply)) return false;
    if (result.dwError) {
        error = m_api.errorText(result.dwError, reply, wininet::ErrorTextForm::Numbered);
        // Set back to Null, so the next job tries a new login instead of using the failed handle.
        m_api.InternetCloseHandle(std::exchange(m_connection, HINTERNET::Null));
        return false;
    }
    return true;
}

// Walks the tree breadth first, with a queue instead of recursion. Each folder carries two paths:
// relative, the key in the result with "" for the root, and listed, the one sent to the server.
// Below the root "pub", the folder "docs" has relative "docs" and listed "pub/docs".
RemoteTreeRead RemoteTreeWorker::read(const std::string& listedRoot, std::size_t maxFolders) {
    RemoteTreeRead out;
    if (!connect(out.error)) return out;
    struct Pending {
        std::string relative, listed;
    };
    std::deque<Pending> pending{{"", listedRoot}};
    while (!pending.empty()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return out;
        }
        // Checked before each folder is read: with a limit of 3, three folders are kept and a
        // fourth still pending ends the walk. This message replaces an earlier one.
        if (out.tree.size() >= maxFolders) {
            out.error = "more than " + std::to_string(maxFolders) + " folders on the server";
            break;
        }
        Pending folder = std::move(pending.front());
        pending.pop_front();
        // An empty path gives "*.*" without a leading slash, which would mean the server's root.
        const std::string pattern = (folder.listed.empty() ? std::string() : folder.listed + "/") + "*.*";
        engine::queue::FolderRead listing;
        wininet::WIN32_FIND_DATAA first{};
        // Without a context the search answers at once, on this thread.
        const HINTERNET find = m_api.FtpFindFirstFileA(m_connection, pattern.c_str(), &first, 0, 0);
        if (find != HINTERNET::Null)
            listing.readEntries(m_api, find, &first);
        else
            listing.failed(m_api.GetLastError(), m_api.lastResponseText());
        // Only the first failure is kept, and the walk goes on with the other folders.
        if (listing.error && out.error.empty())
            out.error = (folder.listed.empty() ? std::string("the folder") : folder.listed) + ": " +
                        m_api.errorText(listing.error, listing.reply, wininet::ErrorTextForm::Numbered);
        // The entry is made even when nothing was listed, so an empty folder is in the result and
        // counts towards the limit.
        std::vector<model::sync::SyncEntry>& entries = out.tree[folder.relative];
        for (const engine::queue::FolderEntry& e : listing.entries) {
            if (e.name == "." || e.name == "..") continue;
            model::sync::SyncEntry entry;
            entry.name = e.name;
            entry.folder = e.directory;
            entry.size = e.size;
            // Without a listed time, mtime and precision keep their defaults.
            if (e.mtime) {
                entry.mtime = e.mtime;
                entry.precision = model::sync::precisionOfListedTime(e.mtime);
            }
            const std::string relative = folder.relative.empty() ? e.name : folder.relative + "/" + e.name;
            // Uses the name as the server listed it where there is one, since that is what the
            // server will recognise.
            const std::string listed =
                (folder.listed.empty() ? std::string() : folder.listed + "/") + (e.listed.empty() ? e.name : e.listed);
            // A name that would leave its folder is kept for the plan to name, never entered.
            if (!model::sync::unsafeName(e.name)) {
                out.listedPaths[relative] = listed;
                if (e.directory) pending.push_back({relative, listed});
            }
            entries.push_back(std::move(entry));
        }
    }
    return out;
}

void RemoteTreeWorker::readTree(std::string listedRoot, std::size_t maxFolders, QObject* receiver,
                                std::function<void(RemoteTreeRead)> done) {
    QPointer<QObject> to(receiver);
    post([this, listedRoot = std::move(listedRoot), maxFolders, to, done = std::move(done)] {
        auto result = std::make_shared<RemoteTreeRead>(read(listedRoot, maxFolders));
        // done is queued to the receiver's thread. The receiver may be destroyed before its turn
        // comes, so it is tested again there.
        if (to) QMetaObject::invokeMethod(to, [to, done, result] { if (to) done(std::move(*result)); }, Qt::QueuedConnection);
    });
}

void RemoteTreeWorker::checksums(std::vector<std::string> listedPaths, QObject* receiver,
                                 std::function<void(Checksums)> done) {
    QPointer<QObject> to(receiver);
    post([this, paths = std::move(listedPaths), to, done = std::move(done)] {
        auto out = std::make_shared<Checksums>();
        // One place for each path, in the same order. A digest that could not be had stays empty.
        out->digests.resize(paths.size());
        std::string error;
        // Each request waited for; false when it failed or the worker is stopping.
        auto ask = [this](wininet::BOOL started) {
            // A call can succeed at once, fail at once, or report ERROR_IO_PENDING, and only in
            // the last case is there a completion to wait for.
            if (!started && m_api.GetLastError() != wininet::ERROR_IO_PENDING) return false;
            wininet::INTERNET_ASYNC_RESULT result{};
            std::string reply;
            return started || (wait(result, reply) && !result.dwError);
        };
        // With no login or no algorithm the name stays empty, which skips the loop below; done is
        // still called, with empty digests.
        if (connect(error) && !ask(m_api.FtpGetChecksumAlgorithm(m_connection, &out->algorithm)))
            out->algorithm.clear();
        for (std::size_t i = 0; !out->algorithm.empty() && i < paths.size(); ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) return;
            }
            wininet::FILE_CHECKSUM checksum;
            // FTP commands end at a line break, so a path containing one cannot be sent as a
            // single command.
            if (!model::hasLineBreakOrNul(paths[i]) &&
                ask(m_api.FtpGetFileChecksum(m_connection, paths[i].c_str(), &checksum)) &&
                checksum.algorithm == out->algorithm)
                out->digests[i] = std::move(checksum.digest);
        }
        if (to) QMetaObject::invokeMethod(to, [to, done, out] { if (to) done(std::move(*out)); }, Qt::QueuedConnection);
    });
}

// Carries out the changes one after another in the order given, so a folder has to come before
// what is made inside it. A failed change is noted with its path and does not hold up those after
// it.
void RemoteTreeWorker::change(std::vector<Change> changes, QObject* receiver,
                              std::function<void(std::vector<std::string>)> done) {
    QPointer<QObject> to(receiver);
    post([this, changes = std::move(changes), to, done = std::move(done)] {
        auto failures = std::make_shared<std::vector<std::string>>();
        std::string error;
        if (!connect(error)) {
            // Without a connection nothing is tried, and this one entry stands for the whole
            // batch.
            failures->push_back(error);
        } else {
            for (const Change& r : changes) {
                if (model::hasLineBreakOrNul(r.listedPath)) continue;
                const char* path = r.listedPath.c_str();
                const wininet::BOOL started = r.kind == Change::MakeFolder     ? m_api.FtpCreateDirectoryA(m_connection, path)
                                              : r.kind == Change::DeleteFolder ? m_api.FtpRemoveDirectoryA(m_connection, path)
                                                                               : m_api.FtpDeleteFileA(m_connection, path);
                // Stays zero when the call succeeded at once, so the test of dwError below then
                // adds no failure.
                wininet::INTERNET_ASYNC_RESULT result{};
                std::string reply;
                if (!started && m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
                    failures->push_back(r.listedPath + ": " +
                                        m_api.errorText(m_api.GetLastError(), {}, wininet::ErrorTextForm::Numbered));
                    continue;
                }
                // The worker is stopping: the remaining changes are dropped and done is not
                // called.
                if (!started && !wait(result, reply)) return;
                if (result.dwError)
                    failures->push_back(r.listedPath + ": " +
                                        m_api.errorText(result.dwError, reply, wininet::ErrorTextForm::Numbered));
            }
        }
        if (to)
            QMetaObject::invokeMethod(to, [to, done, failures] { if (to) done(std::move(*failures)); }, Qt::QueuedConnection);
    });
}

}  // namespace mainwindow
