// Synchronize carried out: the dialog for the local pane's folder and the server's shown
// directory, both trees read (the local one on a worker thread, the server's on a login
// of its own) for the preview, and the confirmed plan run: transfers through the queue
// (a folder only the source has goes as one folder item), deletions on the local side to
// the desktop's trash, on the server by the worker's login. By checksum, the digests of
// the files of equal size: the server's on that login, the local ones on a worker thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "mainwindow/LocalFolder.h"
#include "mainwindow/RemoteTreeWorker.h"
#include "mainwindow/SynchronizeDialog.h"

namespace engine {
class Engine;
}

namespace mainwindow {

class QueueCommands;
class frmMain;

// Owned by the queue's commands (no Qt parent): it goes before the window does.
class SyncCommands : public QObject {
public:
    SyncCommands(engine::Engine& engine, QueueCommands& queue, frmMain& form);
    ~SyncCommands() override;

    // Opens the dialog for localFolder and the directory the window shows.
    void open(const std::string& localFolder);
    SynchronizeDialog* dialog() const { return m_dialog; }

    // Most folders a side may have for one synchronization.
    static constexpr std::size_t MaxFolders = 20000;

private:
    void preview();
    void bothRead();
    // By checksum: the digests of both sides for the files the plan tells by them, into
    // the trees read, then the plan shown.
    void readDigests();
    void run();

    engine::Engine& m_engine;
    QueueCommands& m_queue;
    frmMain& m_form;
    QPointer<SynchronizeDialog> m_dialog;
    std::unique_ptr<RemoteTreeWorker> m_worker;
    std::string m_server;        // as connected to
    std::string m_local;         // the local root
    std::string m_remoteShown;   // the server's root as the tree shows it, "" or ending in "/"
    std::string m_remoteListed;  // the same in the bytes the server listed, without the final "/"
    std::optional<LocalTreeRead> m_localTree;
    std::optional<RemoteTreeRead> m_remoteTree;
    std::uint64_t m_generation = 0;   // of the preview whose readings are awaited
    std::string m_algorithm;          // of the server's checksums; "" when it offers none
};

}  // namespace mainwindow
