// Synchronize: readings for the preview, and the confirmed plan run.
#include "mainwindow/SyncCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include "engine/Engine.h"
#include "ftpclient/Checksum.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/frmMain.h"
#include "model/ListingText.h"

namespace mainwindow {

using model::sync::ActionKind;

namespace {
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

// The three references are kept, not copied, so the engine, the queue's commands and the window
// must outlive this object.
SyncCommands::SyncCommands(engine::Engine& engine, QueueCommands& queue, frmMain& form)
    : m_engine(engine), m_queue(queue), m_form(form) {}

// The dialog has the window as its parent and would outlive this object, so it is deleted here. If
// closing it has already destroyed it, the QPointer is null and the delete does nothing.
SyncCommands::~SyncCommands() {
    m_worker.reset();
    delete m_dialog.data();
}

// Starts afresh on each call: the dialog and worker of an earlier one are dropped, then the roots
// and the login are fixed in members that preview and run work from. Without a local folder, a
// current node or a login it returns before touching what is open.
void SyncCommands::open(const std::string& localFolder) {
    runtime::Node* node = m_engine.currentNode();
    if (localFolder.empty() || !node || !m_queue.takeLogin()) return;
    delete m_dialog.data();
    m_worker.reset();
    m_local = localFolder;
    // A node without a parent is the root, which is written as the empty path, so a relative path
    // can be appended to it directly.
    m_remoteShown = node->Parent() ? model::serverPath(model::GetRemotePath(*node)) : std::string();
    m_remoteListed = m_engine.listedPath(m_remoteShown);
    while (!m_remoteListed.empty() && m_remoteListed.back() == '/') m_remoteListed.pop_back();
    const engine::queue::ServerLogin login = m_queue.queue().login();
    m_server = login.server;
    // The server name is captured by value, as the configure callback must not depend on the local
    // login variable.
    m_worker = std::make_unique<RemoteTreeWorker>(
        engine::defaultInternetApi(), RemoteLogin{login.server, login.user, login.password},
        [this, server = login.server](wininet::HINTERNET session) {
            m_engine.applySessionSettingsTo(session, server);
            m_engine.shareTrust(session);
        });
    m_dialog = new SynchronizeDialog(qs(m_local), qs(login.server + "/" + m_remoteShown), &m_form);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &SynchronizeDialog::previewRequested, this, &SyncCommands::preview);
    connect(m_dialog, &SynchronizeDialog::runRequested, this, &SyncCommands::run);
    // Cleared before asking, so that the previous server's algorithm cannot be used while the
    // answer is awaited.
    m_algorithm.clear();
    m_worker->checksums({}, this, [this](RemoteTreeWorker::Checksums c) {
        // An algorithm that the client cannot compute itself is treated as none, because local
        // digests have to be made with the same one.
        m_algorithm = ftpclient::hashAlgorithmNamed(c.algorithm) ? c.algorithm : std::string();
        if (m_dialog) m_dialog->offerChecksum(qs(m_algorithm));
    });
    m_dialog->show();
}

// Starts both readings at once and returns. Each stores its tree and calls bothRead, and the one
// that comes second leads to the plan.
void SyncCommands::preview() {
    if (!m_dialog || !m_worker) return;
    m_dialog->showReading();
    m_localTree.reset();
    m_remoteTree.reset();
    // Each reading carries the number of its preview. If the counter has reached 5, an answer that
    // carries 4 is dropped instead of being paired with a newer tree.
    const std::uint64_t generation = ++m_generation;
    QPointer<SyncCommands> self(this);
    // The pool thread gets its own copy of the root and never reads a member. The guarded pointer
    // is only passed along there and is tested on the GUI thread.
    QThreadPool::globalInstance()->start([self, generation, root = m_local] {
        // Held by a shared pointer so that the tree goes to the GUI thread without being copied
        // along with the closure.
        auto read = std::make_shared<LocalTreeRead>(readLocalTree(root, MaxFolders));
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, read] {
                // This object may have been destroyed while the folder was read, so the pointer is
                // tested before the generation is read through it.
                if (!self || generation != self->m_generation) return;
                self->m_localTree = std::move(*read);
                self->bothRead();
            },
            Qt::QueuedConnection);
    });
    m_worker->readTree(m_remoteListed, MaxFolders, this, [this, generation](RemoteTreeRead read) {
        if (generation != m_generation) return;
        m_remoteTree = std::move(read);
        // Times listed in the server's own zone, made UTC as the local side's are.
        model::sync::shiftTimes(m_remoteTree->tree, m_engine.ListTimeOffsetOf(m_server));
        bothRead();
    });
}

// Called after each reading. The first call finds the other tree still empty and returns, so the
// order in which the two sides finish does not matter.
void SyncCommands::bothRead() {
    if (!m_dialog || !m_localTree || !m_remoteTree) return;
    QString error;
    if (!m_localTree->error.empty()) error = qs(m_localTree->error);
    if (!m_remoteTree->error.empty()) error += (error.isEmpty() ? QString() : QStringLiteral("; ")) + qs(m_remoteTree->error);
    // Digests are fetched only when both trees are complete. After a failure the plan of what was
    // read is still shown, along with the error that keeps the dialog from running it.
    if (error.isEmpty() && m_dialog->choices().criteria == SyncChoices::Criteria::Checksum) {
        readDigests();
        return;
    }
    m_dialog->showPlan(planFor(m_localTree->tree, m_remoteTree->tree, m_dialog->choices()), error);
}

// Asks both sides for digests of the same list of paths and joins the answers by position in it.
// Needs both trees, which bothRead has checked.
void SyncCommands::readDigests() {
    const auto algorithm = ftpclient::hashAlgorithmNamed(m_algorithm);
    model::sync::SyncOptions options;
    options.criterion = model::sync::Criterion::Checksum;
    options.excludes = m_dialog->choices().excludes;
    options.direction = m_dialog->choices().direction == SyncChoices::Direction::Upload ? model::sync::Direction::Upload
                                                                                       : model::sync::Direction::Download;
    auto paths = std::make_shared<std::vector<std::string>>(
        model::sync::filesToChecksum(m_localTree->tree, m_remoteTree->tree, options));
    // With no usable algorithm or no file to tell apart by content there is nothing to wait for,
    // so the plan is shown at once.
    if (!algorithm || paths->empty()) {
        m_dialog->showPlan(planFor(m_localTree->tree, m_remoteTree->tree, m_dialog->choices()), {});
        return;
    }
    std::vector<std::string> listed;
    for (const std::string& p : *paths) {
        const auto it = m_remoteTree->listedPaths.find(p);
        // A path without a listed name still takes a place as an empty string. Leaving it out
        // would shift every later digest onto the wrong file.
        listed.push_back(it != m_remoteTree->listedPaths.end() ? it->second : std::string());
    }
    // Both sides at once; the plan once both have answered for this preview.
    struct Pending {
        std::vector<std::optional<std::string>> ours, theirs;
        // Needs no lock: both answers are delivered on the GUI thread, and the count goes from 2
        // to 1 to 0 there.
        int waiting = 2;
    };
    auto pending = std::make_shared<Pending>();
    // The number is read, not raised, since this is still the same preview. A new preview makes
    // both answers stale.
    const std::uint64_t generation = m_generation;
    QPointer<SyncCommands> self(this);
    auto oneDone = [self, generation, paths, pending] {
        if (!self || generation != self->m_generation || --pending->waiting > 0 || !self->m_dialog) return;
        for (std::size_t i = 0; i < paths->size(); ++i) {
            model::sync::SyncEntry* l = model::sync::entryAt(self->m_localTree->tree, (*paths)[i]);
            model::sync::SyncEntry* r = model::sync::entryAt(self->m_remoteTree->tree, (*paths)[i]);
            // A digest is stored only when both sides gave one, since one alone has nothing to be
            // compared with.
            if (l && r && pending->ours[i] && pending->theirs[i]) {
                l->digest = pending->ours[i];
                r->digest = pending->theirs[i];
            }
        }
        self->m_dialog->showPlan(planFor(self->m_localTree->tree, self->m_remoteTree->tree, self->m_dialog->choices()), {});
    };
    QThreadPool::globalInstance()->start([root = m_local, paths, pending, a = *algorithm, oneDone] {
        auto ours = std::make_shared<std::vector<std::optional<std::string>>>(paths->size());
        for (std::size_t i = 0; i < paths->size(); ++i) {
            std::string hex;
            // A zero result from fileDigest counts as success. Otherwise the slot stays empty and
            // the file has no local digest.
            if (!ftpclient::fileDigest(root + "/" + (*paths)[i], a, hex)) (*ours)[i] = std::move(hex);
        }
        QMetaObject::invokeMethod(
            qApp, [pending, ours, oneDone] {
                pending->ours = std::move(*ours);
                oneDone();
            },
            Qt::QueuedConnection);
    });
    m_worker->checksums(std::move(listed), this, [pending, oneDone](RemoteTreeWorker::Checksums c) {
        // oneDone reads this by path index, so it has to hold one entry for each path asked for,
        // in the same order.
        pending->theirs = std::move(c.digests);
        oneDone();
    });
}

// Sorts the plan into server changes, transfers and local work. Local folders and deletions are
// carried out within the loop, before any transfer is queued.
void SyncCommands::run() {
    if (!m_dialog || !m_remoteTree || !m_queue.takeLogin()) return;
    // Folders on the server are made, and what the plan deletes there removed, on the
    // worker's login first; the transfers are queued once the folders are there.
    std::vector<RemoteTreeWorker::Change> changes;
    struct Transfer {
        bool upload;
        std::string local, listed, shown;
        std::uint64_t size;
        std::int64_t mtime;
    };
    // Shared because the transfers may be queued from the worker's answer, long after this method
    // has returned.
    auto transfers = std::make_shared<std::vector<Transfer>>();
    int trashed = 0;
    std::string notTrashed, notMade, notSent;
    for (const PlannedAction& p : m_dialog->plan()) {
        const model::sync::SyncAction& a = p.action;
        if (a.kind == ActionKind::Error) continue;
        const std::string local = m_local + "/" + a.path;
        // The shown root brings its own slash while the local root has none: with "pub/" and
        // "/home/site", the path "css/a.css" becomes "pub/css/a.css" and "/home/site/css/a.css".
        const std::string shown = m_remoteShown + a.path;
        const auto listedIt = m_remoteTree->listedPaths.find(a.path);
        // What the server listed keeps its exact bytes. A name it does not have yet, as for a new
        // upload, is derived from the shown path.
        const std::string listed =
            listedIt != m_remoteTree->listedPaths.end() ? listedIt->second : m_engine.listedPath(shown);
        // A line break in a name would end the command it is sent in: such a name is not sent.
        if (model::hasLineBreakOrNul(listed)) {
            notSent += (notSent.empty() ? "" : ", ") + a.path;
            continue;
        }
        switch (a.kind) {
        case ActionKind::MakeFolder:
            if (p.upload)
                changes.push_back({RemoteTreeWorker::Change::MakeFolder, listed});
            else if (!QDir().mkpath(qs(local)))
                notMade += (notMade.empty() ? "" : ", ") + a.path;
            break;
        case ActionKind::Copy:
        case ActionKind::Replace:
            transfers->push_back({p.upload, local, listed, shown, a.size, a.mtime.value_or(0)});
            break;
        case ActionKind::Delete:
        case ActionKind::DeleteFolder:
            // Locally, exists() follows links and is false for a dangling one, hence the second
            // test. An entry already gone is passed over without being reported.
            if (p.upload) {
                changes.push_back({a.kind == ActionKind::DeleteFolder ? RemoteTreeWorker::Change::DeleteFolder
                                                                      : RemoteTreeWorker::Change::DeleteFile,
                                   listed});
            } else if (QFileInfo::exists(qs(local)) || QFileInfo(qs(local)).isSymLink()) {
                // To the trash only: where the desktop has none, the file stays.
                if (moveToTrash(local))
                    ++trashed;
                else
                    notTrashed += (notTrashed.empty() ? "" : ", ") + a.path;
            }
            break;
        case ActionKind::Error: break;
        }
    }
    QString text = QStringLiteral("%1 transfers queued").arg(transfers->size());
    if (trashed) text += QStringLiteral(", %1 local files moved to the trash").arg(trashed);
    if (!notTrashed.empty()) text += QStringLiteral("; not moved to the trash: ") + qs(notTrashed);
    if (!notMade.empty()) text += QStringLiteral("; local folders not made: ") + qs(notMade);
    if (!notSent.empty()) text += QStringLiteral("; names with a line break left alone: ") + qs(notSent);
    QPointer<SyncCommands> self(this);
    // Runs either at once or from the worker's answer, so it checks that this object still exists.
    // The queue is saved once, after the last item.
    auto queueTransfers = [self, transfers] {
        if (!self) return;
        engine::queue::TransferQueue& queue = self->m_queue.queue();
        for (const Transfer& t : *transfers) {
            if (t.upload)
                queue.addUpload(t.local, t.listed, false, t.shown);
            else
                queue.addDownload(t.listed, t.local, t.size, engine::queue::ExistsPolicy::Overwrite, t.mtime, false, t.shown);
        }
        self->m_queue.save();
    };
    if (changes.empty()) {
        queueTransfers();
        m_dialog->showRun(text + QStringLiteral("."));
        return;
    }
    text += QStringLiteral(", %1 changes of folders and deletions on the server").arg(changes.size());
    m_dialog->showRun(text + QStringLiteral(" under way..."));
    // Holds the dialog this run was started from. By the time the worker answers, m_dialog may
    // point to another one opened since.
    QPointer<SynchronizeDialog> dialog(m_dialog);
    m_worker->change(std::move(changes), this, [dialog, text, queueTransfers](std::vector<std::string> failures) {
        queueTransfers();
        if (!dialog) return;
        QString done = text + QStringLiteral(": done.");
        for (const std::string& f : failures) done += QStringLiteral("\n") + qs(f);
        dialog->showRun(done);
    });
}

}  // namespace mainwindow
