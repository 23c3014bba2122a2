// A login of its own on a worker thread for what Synchronize does on the server besides
// transfers: reading a folder tree as the comparison takes it, and making the folders and
// removing the files and folders of the confirmed plan. Each job runs in order; its result is handed to the
// GUI thread through the receiver's event loop (nothing arrives once the receiver is gone).
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/InternetApi.h"
#include "model/SyncPlan.h"

namespace mainwindow {

struct RemoteLogin {
    std::string server;
    std::optional<std::string> user;
    std::optional<std::string> password;
};

struct RemoteTreeRead {
    model::sync::Tree tree;   // by path relative to the folder read, "/" separated
    // The path each entry has on the server, in the bytes it listed, by relative path.
    std::map<std::string, std::string> listedPaths;
    std::string error;        // the first failure; "" when every folder was read
};

class RemoteTreeWorker {
public:
    // configure: the session's options and trust, applied on the GUI thread before any job.
    RemoteTreeWorker(engine::InternetApi& api, RemoteLogin login, const std::function<void(wininet::HINTERNET)>& configure);
    ~RemoteTreeWorker();
    RemoteTreeWorker(const RemoteTreeWorker&) = delete;
    RemoteTreeWorker& operator=(const RemoteTreeWorker&) = delete;

    // The tree below listedRoot (relative to the login directory, "" for it), at most
    // maxFolders folders.
    void readTree(std::string listedRoot, std::size_t maxFolders, QObject* receiver,
                  std::function<void(RemoteTreeRead)> done);
    // Makes folders, removes files and empty folders, in the order given; done gets the
    // failures, one line each.
    struct Change {
        enum Kind { MakeFolder, DeleteFile, DeleteFolder } kind;
        std::string listedPath;
    };
    void change(std::vector<Change> changes, QObject* receiver, std::function<void(std::vector<std::string>)> done);
    // The algorithm of the server's checksums ("" when it offers none) and its digests of
    // the files at listedPaths (none for a file it gave none of); no paths: the algorithm alone.
    struct Checksums {
        std::string algorithm;
        std::vector<std::optional<std::string>> digests;
    };
    void checksums(std::vector<std::string> listedPaths, QObject* receiver, std::function<void(Checksums)> done);

private:
    void run();
    void post(std::function<void()> job);
    bool connect(std::string& error);
    // Waits for the request under way to complete; false when the worker is stopping.
    bool wait(wininet::INTERNET_ASYNC_RESULT& result, std::string& reply);
    RemoteTreeRead read(const std::string& listedRoot, std::size_t maxFolders);

    engine::InternetApi& m_api;
    RemoteLogin m_login;
    wininet::HINTERNET m_session = wininet::HINTERNET::Null;
    wininet::HINTERNET m_connection = wininet::HINTERNET::Null;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::function<void()>> m_jobs;
    bool m_stopping = false;
    // The completion of the request under way, as the callback delivers it.
    bool m_completed = false;
    wininet::INTERNET_ASYNC_RESULT m_result{};
    std::string m_reply;
    std::thread m_thread;
};

}  // namespace mainwindow
