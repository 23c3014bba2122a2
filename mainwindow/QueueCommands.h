// The window's queue commands over the transfer queue: several files or whole folders at
// once, drops from the file manager and drags out to it, the exists question, the queue pane, and the queue
// kept in a file between runs and offered again at the next start. The queue logs in with
// what the browsing connection used; it serves one server at a time.
#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ExistsDialog.h"
#include "engine/Engine.h"
#include "engine/queue/TransferQueue.h"
#include "mainwindow/DirectSave.h"
#include "mainwindow/QueueActions.h"
#include "mainwindow/QueuePane.h"

class QDrag;
class QObject;
class QTimer;
class QWidget;

namespace mainwindow {

class SyncCommands;
class frmMain;


class QueueCommands : public QueueActions {
public:
    // queueFile: where the queue is kept between runs ("" for defaultQueueFile()).
    QueueCommands(engine::Engine& engine, frmMain& form, std::string queueFile = {});
    ~QueueCommands() override;

    // After the window has loaded: opens the queue's session, shares the engine's trust,
    // shows the pane, and offers what the last run left.
    void start();

    engine::queue::TransferQueue& queue() { return m_queue; }
    QueuePane* pane() const { return m_pane; }
    static std::string defaultQueueFile();

    // QueueActions
    void downloadSelected(const std::vector<runtime::ListItem*>& items) override;
    void downloadSelectedTo(const std::vector<runtime::ListItem*>& items, const std::string& folder) override;
    void dragOut(const std::vector<runtime::ListItem*>& items) override;
    void dragOutDirectory(runtime::Node& node) override;
    void downloadDirectory() override;
    void uploadFiles() override;
    void uploadFolder() override;
    void dropped(const std::vector<std::string>& localPaths, runtime::Node* node) override;
    void synchronize(const std::string& localFolder) override;
    void windowClosing() override;
    SyncCommands* sync() const { return m_sync.get(); }

    // The login of the browsing connection, set on the queue; false (after saying why)
    // when nothing is connected or the queue still serves another server.
    bool takeLogin();
    // Writes what the queue holds to its file.
    void save();

    // The person's choices; tests replace them (defaults are Qt's dialogs).
    std::function<std::optional<std::string>(const std::string& title)> chooseFolder;
    std::function<std::vector<std::string>()> chooseFiles;
    std::function<dialogs::ExistsAnswer(const std::string& name, bool canResume)> askExists;
    // Closing the window while transfers run: keep them for the next start, or end them.
    enum class Closing { FinishLater, StopAndQuit };
    std::function<Closing(const std::string& prompt)> askClosing;
    // The drags out of the list and the tree: where the direct-save handshake happens (nullptr: not on
    // this platform; default the X11 drag source) and the drag itself (default exec()).
    std::function<std::shared_ptr<DirectSave::Window>()> dragWindow;
    std::function<void(QDrag& drag)> runDrag;

private:
    // A file of the list to download, taken when the command starts: the list may show
    // another directory by the time the files are queued.
    struct Download {
        std::string remote;   // in the bytes the server listed
        std::string shown;    // the remote path as the list shows it
        std::string name;     // the local file name
        std::uint64_t size = 0;
        bool sizeExact = false;
        std::int64_t remoteTime = 0;   // as listed, seconds since 1970 UTC; 0 when unknown
    };
    std::vector<Download> downloadsOf(const std::vector<runtime::ListItem*>& items, const runtime::Node& node) const;
    // Queues the downloads into folder, asking about files that exist there; renamed: the
    // local name of a single file ("" for its own).
    void downloadInto(const std::vector<Download>& files, const std::string& folder, const std::string& renamed);
    // A directory of the tree to download with everything below it, taken when the command
    // starts.
    struct FolderDownload {
        std::string remote;   // in the bytes the server listed
        std::string shown;    // as the tree shows it
        std::string name;     // the local folder's name
    };
    std::optional<FolderDownload> folderOf(const runtime::Node& node) const;
    // Queues the folder's download into folder/name, asking first when that exists.
    void downloadFolderInto(const FolderDownload& remote, const std::string& folder);
    // Runs a drag out of source that offers proposed to a direct-save target and text to
    // the others; save queues the downloads once the target has had its "S", unless the
    // queue has meanwhile taken another server.
    void runDragOut(QWidget& source, const std::string& proposed, const QStringList& addresses,
                    std::function<void(const DirectSave::Destination&)> save);
    // The exists question for one command: asked once per file until "for the rest".
    struct ExistsAsker {
        QueueCommands& commands;
        std::optional<dialogs::ExistsAnswer> forTheRest;
        std::optional<dialogs::ExistsAnswer> ask(const std::string& name, bool canResume);
    };
    void uploadInto(const std::vector<std::string>& localPaths, runtime::Node& node);
    void adoptLoginOfRestored();
    // The restored queue waits for that login (none: it does not wait).
    void setWaitingFor(std::optional<engine::queue::ServerLogin> login);
    // The queue's session reads names in the code page kept for the server it serves,
    // which a queue restored at start has before that server is browsed.
    void followNameEncoding(const std::string& server);
    // The queue's login, with the parallel transfers of its server.
    void loginTo(engine::queue::ServerLogin login);

    engine::Engine& m_engine;
    frmMain& m_form;
    std::string m_queueFile;
    int m_generalParallel = 2;     // the Preferences' parallel transfers
    std::string m_queueEncoding;   // the code page the queue's session was given last
    engine::queue::TransferQueue m_queue;
    QPointer<QueuePane> m_pane;
    struct WakeTarget {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };
    std::shared_ptr<WakeTarget> m_wake;
    // A restored queue waits for a login to its server with its user.
    std::optional<engine::queue::ServerLogin> m_waitingFor;
    QTimer* m_loginWatch = nullptr;
    bool m_saveDue = false;   // a save of the queue file is on its way
    std::unique_ptr<SyncCommands> m_sync;
};

}  // namespace mainwindow
