// The window's queue commands.
#include "mainwindow/QueueCommands.h"

#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "dialogs/PreferencesDialog.h"
#include "engine/queue/QueueStore.h"
#include "mainwindow/QueuePane.h"
#include "mainwindow/SyncCommands.h"
#include "mainwindow/X11DragSource.h"
#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/TreeControl.h"
#include "model/ListingText.h"

namespace mainwindow {

namespace fs = std::filesystem;
using engine::queue::ExistsPolicy;

namespace {

ExistsPolicy policyFor(dialogs::ExistsChoice choice) {
    switch (choice) {
    case dialogs::ExistsChoice::Overwrite: return ExistsPolicy::Overwrite;
    case dialogs::ExistsChoice::OverwriteIfNewer: return ExistsPolicy::OverwriteIfNewer;
    case dialogs::ExistsChoice::Resume: return ExistsPolicy::Resume;
    case dialogs::ExistsChoice::Rename: return ExistsPolicy::Rename;
    case dialogs::ExistsChoice::Skip: return ExistsPolicy::Skip;
    }
    // Reached only by a value that none of the cases names; a function with a return type must not
    // run off its end.
    return ExistsPolicy::Overwrite;
}

// The remote directory of a node: "" for the root, else its path below the root with "/".
std::string remoteDirectoryOf(const runtime::Node& node) {
    // Callers put a file name straight behind the result, so the root has to give an empty string
    // for the name to stand alone.
    return node.Parent() ? model::serverPath(model::GetRemotePath(node)) : std::string();
}

// A listed name as a local file name: its last part, never "." or "..".
std::string localNameOf(const std::string& listed) {
    // Keeps what follows the last slash: "docs/a.txt" has its slash at 4 and gives "a.txt", a name
    // without a slash stays whole, and "docs/" gives "". The dot names also become "", because
    // joined to a local folder they would mean that folder or its parent. Callers take an empty
    // result as "leave this entry out".
    const std::size_t slash = listed.rfind('/');
    std::string name = slash == std::string::npos ? listed : listed.substr(slash + 1);
    return name == "." || name == ".." ? std::string() : name;
}

}  // namespace

std::string QueueCommands::defaultQueueFile() {
    return (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/queue")).toStdString();
}

// Sets up the replaceable questions and dialogs first, then the pane, then the queue's two
// callbacks, and registers with the form last, when all that its commands use is in place. The
// queue's session is not opened here; start() does that.
QueueCommands::QueueCommands(engine::Engine& engine, frmMain& form, std::string queueFile)
    : m_engine(engine), m_form(form), m_queueFile(queueFile.empty() ? defaultQueueFile() : std::move(queueFile)),
      m_queue(engine::defaultInternetApi()), m_wake(std::make_shared<WakeTarget>()) {
    chooseFolder = [this](const std::string& title) -> std::optional<std::string> {
        const QString dir = QFileDialog::getExistingDirectory(&m_form, QString::fromStdString(title));
        if (dir.isEmpty()) return std::nullopt;
        return dir.toStdString();
    };
    chooseFiles = [this] {
        std::vector<std::string> out;
        for (const QString& f : QFileDialog::getOpenFileNames(&m_form, QStringLiteral("Upload Files")))
            out.push_back(f.toStdString());
        return out;
    };
    dragWindow = [] { return X11DragSource::forThisApplication(); };
    // Offers a copy only, so a target is never told to treat the drag as a move of the server's
    // files. exec() returns when the drag is over, and runDragOut relies on that.
    runDrag = [](QDrag& drag) { drag.exec(Qt::CopyAction); };
    askExists = [this](const std::string& name, bool canResume) {
        dialogs::ExistsDialog dialog(QString::fromStdString(name), canResume, &m_form);
        dialog.exec();
        return dialog.answer();
    };
    askClosing = [this](const std::string& prompt) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Transfer Queue"), QString::fromStdString(prompt),
                        QMessageBox::NoButton, &m_form);
        QPushButton* later = box.addButton(QStringLiteral("Finish later"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Stop and quit"), QMessageBox::DestructiveRole);
        // Enter, Esc and closing the box all count as "Finish later"; only a deliberate click on
        // the other button can throw the transfers away.
        box.setDefaultButton(later);
        box.setEscapeButton(later);
        box.exec();
        return box.clickedButton() == later ? Closing::FinishLater : Closing::StopAndQuit;
    };
    m_pane = new QueuePane(m_queue);
    // Called for each change of an item. It holds its own copy of the pane pointer and tests it,
    // because the window may delete the pane before this object goes.
    m_queue.setListener([this, pane = m_pane](const engine::queue::QueueItem& item, bool removed) {
        if (pane) pane->itemChanged(item, removed);
        // The tree, the list and the cache show what the queue has put on the server,
        // while the window still browses the server the queue serves.
        const engine::BrowsingView browsing = m_engine.browsing();
        // A skipped item is Done as well but has put nothing on the server, so it must not appear
        // in the tree or list. Server and user both have to match, since the same path may mean
        // another directory under another login.
        if (!removed && item.state == engine::queue::ItemState::Done && !item.skipped &&
            item.direction == engine::queue::Direction::Upload && m_queue.login().server == browsing.server() &&
            m_queue.login().user == browsing.user())
            m_engine.showQueuedUpload(engine::queue::shownRemotePath(item), item.kind == engine::queue::ItemKind::Folder,
                                      static_cast<std::int64_t>(item.size));
        // The local pane shows what the queue has put into the folder it shows.
        if (!removed && item.state == engine::queue::ItemState::Done && !item.skipped &&
            item.direction == engine::queue::Direction::Download)
            m_form.localFileArrived(item.localPath);
        // The file says what is left also when the program ends without closing its
        // window: written again once per batch of items that ended.
        if (!removed && item.state != engine::queue::ItemState::Waiting &&
            item.state != engine::queue::ItemState::Moving && !m_saveDue && pane) {
            // The flag folds a burst into one write: if 50 items end before the event loop runs
            // again, the first starts the timer and the other 49 find the flag set. It is cleared
            // before save(), so an item that ends later starts a new timer. With the pane as
            // context, the timer does not fire once the pane is deleted.
            m_saveDue = true;
            QTimer::singleShot(0, pane, [this] {
                m_saveDue = false;
                save();
            });
        }
    });
    m_wake->receiver = m_pane;
    // The wake-up captures this plain pointer and a shared copy of the wake target, not this
    // object. The pointer is used only inside calls posted to the pane, and those vanish with the
    // pane, which the destructor deletes while the queue still exists.
    engine::queue::TransferQueue* q = &m_queue;
    // Runs on the worker thread: only a queued call crosses to the GUI thread.
    m_queue.setWakeUp([wake = m_wake, q] {
        // Held across both the test and the post, so the destructor cannot clear the receiver and
        // delete the pane between the two.
        std::lock_guard lock(wake->mutex);
        if (wake->receiver)
            QMetaObject::invokeMethod(wake->receiver, [q] { q->drainNotifications(); }, Qt::QueuedConnection);
    });
    m_form.setQueueActions(this);
    m_form.setQueuePane(m_pane);
}

// The order matters. The wake-up is cut off before the pane is deleted, so the worker thread
// cannot post to a dead object. The listener is removed before close(), so that closing does not
// call back into a half-destroyed object. The form forgets this object and the pane before either
// is gone.
QueueCommands::~QueueCommands() {
    m_sync.reset();   // its dialog and login first
    m_queue.setWakeUp({});
    {
        // Waits for a wake-up that is just posting; one that comes later finds no receiver and
        // does nothing.
        std::lock_guard lock(m_wake->mutex);
        m_wake->receiver = nullptr;
    }
    m_queue.setListener({});
    m_queue.close();
    m_form.setQueueActions(nullptr);
    if (m_pane) {
        m_form.setQueuePane(nullptr);
        delete m_pane.data();   // and the queued drains posted to it
    }
}

// Opens the queue's session, settles the number of parallel transfers, then offers what the last
// run left. Restored items of an anonymous login go on at once; those of a named user wait until
// adoptLoginOfRestored finds the person connected there. If the session cannot be opened, nothing
// of this happens.
void QueueCommands::start() {
    if (!m_queue.open([this](wininet::HINTERNET session) {
            m_engine.applySessionSettingsTo(session, m_engine.browsing().server());
            // Remembers which encoding the session was set up with; followNameEncoding compares
            // against it later.
            m_queueEncoding = m_engine.NameEncoding();
        }))
        return;
    m_engine.shareTrust(m_queue.session());
    // The queue's own default stays in force when the setting is missing or unusable.
    m_generalParallel = m_queue.maxParallel();
    // The parallel transfers chosen under Tools > "Preferences...".
    for (const auto& [key, value] : m_form.services().GetAllSettings("Settings"))
        if (key == dialogs::ParallelTransfersKey) {
            const int n = std::atoi(value.c_str());
            // Out of range means ignored, not clamped: "4" gives 4, while "12" keeps the earlier
            // value, and so does "abc", which atoi turns into 0.
            if (n >= 1 && n <= 10) m_generalParallel = n;
        }
    m_queue.setMaxParallel(m_generalParallel);
    const auto saved = engine::queue::loadQueueFile(m_queueFile);
    if (!saved || saved->items.empty()) return;
    const auto answer = m_form.services().MsgBox(
        std::to_string(saved->items.size()) + " transfers to " + saved->server +
            " were not finished when the program last stopped. Queue them again?",
        runtime::MsgButtons::YesNo, runtime::MsgIcon::Question, std::string("Transfer Queue"));
    // A "No" is final: the file goes, so the question does not come back at the next start. The
    // error code keeps a failed removal from throwing.
    if (answer != runtime::MsgResult::Yes) {
        std::error_code ec;
        fs::remove(m_queueFile, ec);
        return;
    }
    followNameEncoding(saved->server);   // before any item runs
    m_queue.addRestored(saved->items);
    if (!saved->user) {   // anonymous: nothing to wait for
        loginTo({saved->server, std::nullopt, std::nullopt});
        return;
    }
    // The missing password marks what is being waited for. While this is set, save() writes its
    // server and user in place of the queue's own login.
    setWaitingFor(engine::queue::ServerLogin{saved->server, saved->user, std::nullopt});
    // The password is never kept: the queue goes on once the person connects there again.
    m_loginWatch = new QTimer(m_pane);
    // Looks twice a second whether the person has connected. The timer belongs to the pane and
    // ends with it.
    m_loginWatch->setInterval(500);
    QObject::connect(m_loginWatch, &QTimer::timeout, m_pane, [this] { adoptLoginOfRestored(); });
    m_loginWatch->start();
}

// Server and user must equal the saved ones and a password must be at hand; otherwise nothing
// changes and the next tick looks again. A tick after the wait has ended elsewhere returns at the
// first line.
void QueueCommands::adoptLoginOfRestored() {
    if (!m_waitingFor) return;
    const engine::BrowsingView browsing = m_engine.browsing();
    if (browsing.server() == m_waitingFor->server && browsing.user() == m_waitingFor->user && browsing.password()) {
        // Session options come before the login, here as in takeLogin, so that no item starts
        // under the new login while the session still has another server's code page.
        followNameEncoding(browsing.server());
        loginTo({browsing.server(), browsing.user(), browsing.password()});
        setWaitingFor(std::nullopt);
        if (m_loginWatch) m_loginWatch->stop();
    }
}

// The one place that changes m_waitingFor, so that the pane's text stays in step with it. Server
// "files" with user "guest" shows as "files as guest"; an empty text tells the pane that nothing
// is awaited.
void QueueCommands::setWaitingFor(std::optional<engine::queue::ServerLogin> login) {
    m_waitingFor = std::move(login);
    if (m_pane)
        m_pane->setWaitingFor(m_waitingFor ? m_waitingFor->server + (m_waitingFor->user ? " as " + *m_waitingFor->user : "")
                                           : std::string());
}

// The gate the download, upload and drag commands pass before they queue anything. It gives the
// queue the login of the browsed server, or tells the person why not and returns false, and then
// the caller must stop without adding items.
bool QueueCommands::takeLogin() {
    const engine::BrowsingView browsing = m_engine.browsing();
    runtime::Services& services = m_form.services();
    if (browsing.server().empty() || !m_engine.currentNode()) {
        services.MsgBox("Connect to a server first.", runtime::MsgButtons::Ok, runtime::MsgIcon::Information,
                        std::string("Transfer Queue"));
        return false;
    }
    const engine::queue::ServerLogin& now = m_queue.login();
    const bool busy = !m_queue.finished() || m_waitingFor;
    if (busy && !now.server.empty() && (now.server != browsing.server() || now.user != browsing.user())) {
        services.MsgBox("The queue still moves files of " + now.server +
                            ". Let it finish, or stop it and clear it, before queuing files of another server.",
                        runtime::MsgButtons::Ok, runtime::MsgIcon::Information, std::string("Transfer Queue"));
        return false;
    }
    setWaitingFor(std::nullopt);
    followNameEncoding(browsing.server());
    loginTo({browsing.server(), browsing.user(), browsing.password()});
    return true;
}

void QueueCommands::loginTo(engine::queue::ServerLogin login) {
    // A server's own most parallel transfers (a site's) hold while the queue serves it.
    m_queue.setMaxParallel(m_engine.ParallelTransfersOf(login.server).value_or(m_generalParallel));
    // The login is moved away only here, because the line above still reads its server. A site
    // limit of 2 wins over a general 5; a server without a limit of its own gets the 5.
    m_queue.setLogin(std::move(login));
}

void QueueCommands::followNameEncoding(const std::string& server) {
    // Only on a change: new session options also end the reuse of the queue's kept logins.
    const std::string encoding = m_engine.NameEncodingOf(server);
    if (encoding == m_queueEncoding) return;
    m_engine.applySessionSettingsTo(m_queue.session(), server);
    // Has to follow each change of the options, or the next call would compare with an outdated
    // encoding and either skip a needed change or repeat one.
    m_queueEncoding = encoding;
}

// One asker serves one batch, so "for the rest" lasts until that batch ends. An empty result means
// the person cancelled: downloadInto and uploadInto then leave their loop, but what they queued
// before stays queued.
std::optional<dialogs::ExistsAnswer> QueueCommands::ExistsAsker::ask(const std::string& name, bool canResume) {
    if (forTheRest) {
        // Works on a copy, so the change below holds for one file only. With "Resume" for the
        // rest, a partial file resumes, a complete one is overwritten, and the next partial one
        // resumes again.
        dialogs::ExistsAnswer a = *forTheRest;
        // "Resume" for the rest means overwrite where there is nothing shorter to continue.
        if (a.choice == dialogs::ExistsChoice::Resume && !canResume) a.choice = dialogs::ExistsChoice::Overwrite;
        return a;
    }
    const dialogs::ExistsAnswer a = commands.askExists(name, canResume);
    // Tested before the answer is remembered, so a cancelled dialog never becomes the answer for
    // the rest.
    if (a.cancelled) return std::nullopt;
    if (a.forTheRest) forTheRest = a;
    return a;
}

// Turns list items into plain values that no longer need the list: the path as shown, the path as
// the server listed it, the local name, and size and time from the listing. An item without a
// matching record is still downloaded, just without those details.
std::vector<QueueCommands::Download> QueueCommands::downloadsOf(const std::vector<runtime::ListItem*>& items,
                                                                 const runtime::Node& node) const {
    const std::string prefix = node.Parent() ? model::GetRemotePath(node) : std::string();
    const std::string listed = model::TrimName(node.FullPath());
    std::vector<Download> out;
    std::vector<std::string> special;   // devices, pipes, sockets: left out, and said so
    for (runtime::ListItem* item : items) {
        const std::string shown = model::serverPath(prefix + item->Text());
        Download d{model::serverPath(m_engine.listedPath(shown)), shown, localNameOf(item->Text())};
        // Such entries are left out silently: there is no usable local name, or the path holds a
        // line break or NUL and cannot be passed on as one name.
        if (d.name.empty() || model::hasLineBreakOrNul(d.remote)) continue;
        bool isSpecial = false;
        // The search does not stop at the first match, so if a name is listed twice the last
        // record decides.
        for (const auto& record : m_engine.browsing().listedIn(listed)) {
            if (record->sFile == item->Text()) {
                d.size = static_cast<std::uint64_t>(record->sSize);
                d.sizeExact = record->bSizeExact;
                d.remoteTime = model::unixSecondsOf(record->listedFileTime);
                isSpecial = record->bSpecial;
            }
        }
        if (isSpecial)
            special.push_back(item->Text());
        else
            out.push_back(std::move(d));
    }
    // One message for the whole selection. With "tty", "pipe" and "sock" it names "tty" and says
    // "and 2 more"; a single one gets the singular wording.
    if (!special.empty())
        m_form.services().MsgBox(
            "\"" + special.front() + "\"" +
                (special.size() == 1 ? " is " + std::string(model::NotARegularFile)
                                     : " and " + std::to_string(special.size() - 1) +
                                           " more are not regular files (devices, pipes or sockets)") +
                ": not downloaded.",
            runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client"));
    return out;
}

void QueueCommands::downloadInto(const std::vector<Download>& files, const std::string& folder,
                                 const std::string& renamed) {
    ExistsAsker asker{*this, std::nullopt};
    for (const Download& file : files) {
        // A name chosen at the drop can fit one file only; given to several, it would send them
        // all to the same local path.
        const std::string name = files.size() == 1 && !renamed.empty() ? renamed : file.name;
        const std::string local = (fs::path(folder) / name).string();
        ExistsPolicy policy = ExistsPolicy::Overwrite;
        std::error_code ec;
        if (fs::exists(local, ec)) {
            // Resuming is offered only for a regular local file shorter than a known, non-zero
            // listed size: 100 of 300 bytes qualifies, 300 of 300 does not. If the size cannot be
            // read, file_size returns the largest value, and the comparison is false.
            const bool shorter = fs::is_regular_file(local, ec) && file.size && fs::file_size(local, ec) < file.size;
            const auto answer = asker.ask(local, shorter);
            // Ends the batch but not the function, so the files queued so far are still written by
            // save().
            if (!answer) break;
            policy = policyFor(answer->choice);
        }
        if (policy != ExistsPolicy::Skip)
            m_queue.addDownload(file.remote, local, file.size, policy, file.remoteTime, file.sizeExact, file.shown);
    }
    save();
}

void QueueCommands::downloadSelected(const std::vector<runtime::ListItem*>& items) {
    runtime::Node* node = m_engine.currentNode();
    if (items.empty() || !node || !takeLogin()) return;
    // Collected before the folder dialog opens: its event loop may change the list, and the items
    // need not exist afterwards.
    const std::vector<Download> files = downloadsOf(items, *node);
    if (files.empty()) return;
    const auto folder = chooseFolder("Download to Folder");
    if (!folder) return;
    downloadInto(files, *folder, {});
}

void QueueCommands::downloadSelectedTo(const std::vector<runtime::ListItem*>& items, const std::string& folder) {
    runtime::Node* node = m_engine.currentNode();
    if (items.empty() || !node || folder.empty() || !takeLogin()) return;
    downloadInto(downloadsOf(items, *node), folder, {});
}

void QueueCommands::dragOut(const std::vector<runtime::ListItem*>& items) {
    runtime::Node* node = m_engine.currentNode();
    if (items.empty() || !node || !takeLogin()) return;
    std::vector<Download> files = downloadsOf(items, *node);
    if (files.empty()) return;
    QStringList addresses;
    for (runtime::ListItem* item : items) addresses << QString::fromStdString(m_engine.ItemUrl(*node, item));
    // Copied out first, because the call below moves the files into its lambda and the order in
    // which arguments are evaluated is not fixed.
    const std::string proposed = files.front().name;
    runDragOut(m_form.listControl(), proposed, addresses,
               [this, files = std::move(files)](const DirectSave::Destination& where) {
                   downloadInto(files, where.folder, where.name);
               });
}

void QueueCommands::dragOutDirectory(runtime::Node& node) {
    // The root has no parent and no directory name to offer, so it cannot be dragged;
    // downloadDirectory does accept it.
    if (!node.Parent() || !takeLogin()) return;
    auto remote = folderOf(node);
    if (!remote) return;
    const std::string proposed = remote->name;
    // The folder of the drop gets a folder of the node's name; the exists question covers
    // one that is there already.
    runDragOut(m_form.treeControl(), proposed, {QString::fromStdString(m_engine.ItemUrl(node, nullptr))},
               [this, remote = std::move(*remote)](const DirectSave::Destination& where) {
                   downloadFolderInto(remote, where.folder);
               });
}

// Shared by both kinds of drag. The save function runs only once the drop has given a destination,
// which may be after the login has changed, so it is wrapped in a check against the login taken
// here.
void QueueCommands::runDragOut(QWidget& source, const std::string& proposed, const QStringList& addresses,
                               std::function<void(const DirectSave::Destination&)> save) {
    // Other targets get the addresses as text, as Copy URL gives them: never a password,
    // and never a file URL of something that does not exist yet.
    const engine::queue::ServerLogin login = m_queue.login();
    auto saver = [this, save = std::move(save), login](const DirectSave::Destination& where) {
        // The paths are the server's the drag started on.
        if (m_queue.login().server != login.server || m_queue.login().user != login.user) {
            m_form.services().MsgBox("The dragged files were not queued: the queue now moves files of " +
                                         m_queue.login().server + ".",
                                     runtime::MsgButtons::Ok, runtime::MsgIcon::Information,
                                     std::string("Transfer Queue"));
            return;
        }
        save(where);
    };
    auto* data = new DirectSave(proposed, addresses.join(QLatin1Char('\n')), dragWindow ? dragWindow() : nullptr,
                                m_pane, std::move(saver));
    auto* drag = new QDrag(&source);
    drag->setMimeData(data);
    // Must come before runDrag, which does not return until the drag is over.
    data->offerWhenStarted();
    // The drag owns its data and may have deleted it by the time runDrag returns; the guarded
    // pointer then reads as null and dragEnded() is left out.
    const QPointer<DirectSave> carried(data);
    runDrag(*drag);
    if (carried) carried->dragEnded();
}

std::optional<QueueCommands::FolderDownload> QueueCommands::folderOf(const runtime::Node& node) const {
    FolderDownload out;
    // The root has no name of its own, so its download goes into a local folder called "server".
    out.name = node.Parent() ? localNameOf(node.Text()) : std::string("server");
    if (out.name.empty()) return std::nullopt;
    out.shown = remoteDirectoryOf(node);
    out.remote = m_engine.listedPath(out.shown);
    return out;
}

void QueueCommands::downloadFolderInto(const FolderDownload& remote, const std::string& folder) {
    const std::string local = (fs::path(folder) / remote.name).string();
    ExistsPolicy policy = ExistsPolicy::Overwrite;
    std::error_code ec;
    if (fs::exists(local, ec)) {
        ExistsAsker asker{*this, std::nullopt};
        // Resuming is always offered, since what the folder holds is not compared here. The one
        // answer becomes the policy handed over with the folder, and unlike in downloadInto,
        // "Skip" is handed over too.
        const auto answer = asker.ask(local + " (and the files in it)", true);
        if (!answer) return;
        policy = policyFor(answer->choice);
    }
    m_queue.addRemoteFolder(remote.remote, local, policy, remote.shown);
    save();
}

void QueueCommands::downloadDirectory() {
    runtime::Node* node = m_engine.currentNode();
    if (!node || !takeLogin()) return;
    const auto remote = folderOf(*node);
    if (!remote) return;
    const auto folder = chooseFolder("Download Directory to Folder");
    if (!folder) return;
    downloadFolderInto(*remote, *folder);
}

void QueueCommands::uploadFiles() {
    runtime::Node* node = m_engine.currentNode();
    if (!node || !takeLogin()) return;
    const auto files = chooseFiles();
    if (!files.empty()) uploadInto(files, *node);
}

void QueueCommands::uploadFolder() {
    runtime::Node* node = m_engine.currentNode();
    if (!node || !takeLogin()) return;
    const auto folder = chooseFolder("Upload Folder");
    if (folder) uploadInto({*folder}, *node);
}

void QueueCommands::dropped(const std::vector<std::string>& localPaths, runtime::Node* node) {
    if (!node) node = m_engine.currentNode();
    if (!node || localPaths.empty() || !takeLogin()) return;
    uploadInto(localPaths, *node);
}

void QueueCommands::uploadInto(const std::vector<std::string>& localPaths, runtime::Node& node) {
    const std::string dir = remoteDirectoryOf(node);
    // The names the server listed in that directory (the list's files, when it shows it).
    std::set<std::string> listed;
    const std::string path = model::TrimName(node.FullPath());
    for (const auto& record : m_engine.browsing().listedIn(path)) listed.insert(record->sFile);
    ExistsAsker asker{*this, std::nullopt};
    for (const std::string& local : localPaths) {
        const fs::path p = fs::path(local).lexically_normal();
        // A path that ends in a slash has no file name, so the parent's is taken: "/data/photos/"
        // gives "photos". For "/" both are empty, and the entry is skipped below.
        std::string name = (p.has_filename() ? p.filename() : p.parent_path().filename()).string();
        if (name.empty() || model::hasLineBreakOrNul(name)) continue;
        std::error_code ec;
        // A folder goes to the queue whole, without the exists question. A path that cannot be
        // examined counts as a file.
        if (fs::is_directory(p, ec)) {
            const std::string shown = model::serverPath(dir + name);
            m_queue.addLocalFolder(p.string(), m_engine.listedPath(shown), shown);
            continue;
        }
        bool resume = false;
        if (listed.count(name)) {
            const auto answer = asker.ask(dir + name, true);
            if (!answer) break;
            if (answer->choice == dialogs::ExistsChoice::Skip) continue;
            if (answer->choice == dialogs::ExistsChoice::Resume) resume = true;
            if (answer->choice == dialogs::ExistsChoice::Rename) {
                // Keeps the first name, so the numbers do not pile up: if "a.txt" and "a (1).txt"
                // are listed, the result is "a (2).txt". Only the last extension moves behind the
                // number: "x.tar.gz" becomes "x.tar (1).gz".
                const fs::path n(name);
                for (int i = 1; listed.count(name); ++i)
                    name = n.stem().string() + " (" + std::to_string(i) + ")" + n.extension().string();
            }
        }
        // Onto the file the list shows when the name is one of them: the bytes it listed.
        const std::string shown = model::serverPath(dir + name);
        m_queue.addUpload(p.string(), m_engine.listedPath(shown), resume, shown);
    }
    save();
}

void QueueCommands::synchronize(const std::string& localFolder) {
    // Made on first use and kept for later calls. It refers to this object, which is why the
    // destructor drops it before anything else.
    if (!m_sync) m_sync = std::make_unique<SyncCommands>(m_engine, *this, m_form);
    m_sync->open(localFolder);
}

// Writes the whole list with server and user but no password. During a wait the saved login is
// used, so the file keeps naming the server the restored items belong to.
void QueueCommands::save() {
    const engine::queue::ServerLogin& login = m_waitingFor ? *m_waitingFor : m_queue.login();
    engine::queue::saveQueueFile(m_queueFile, {login.server, login.user, m_queue.items()});
}

// Asks at most once, then saves and closes. A null session means start() did not open the queue,
// so there is nothing to ask about. Without an askClosing function the transfers are kept, as with
// "Finish later".
void QueueCommands::windowClosing() {
    // Only transfers that run (not a restored queue still waiting for its login) ask.
    if (m_queue.session() != wininet::HINTERNET::Null && !m_queue.finished() && !m_waitingFor && askClosing) {
        const engine::queue::QueueTotals t = m_queue.totals();
        const std::string prompt = std::to_string(t.moving + t.waiting) + " transfers to " + m_queue.login().server +
                                   " are not finished. \"Finish later\" keeps them for the next start; \"Stop and "
                                   "quit\" ends them now and keeps nothing.";
        if (askClosing(prompt) == Closing::StopAndQuit) {
            // Stopping comes first, so that clearFailed() also takes the items just stopped and
            // save() no longer finds them.
            m_queue.stopAll();
            m_queue.clearFailed();   // what is stopped now, and what failed before, goes too
        }
    }
    save();
    // Closed only after the list is written. The destructor calls close() again, so closing twice
    // has to stay harmless.
    m_queue.close();
}

}  // namespace mainwindow
