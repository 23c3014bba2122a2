// The local pane: folder tree, file list, local commands and drags.
#include "mainwindow/LocalPane.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QThreadPool>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "mainwindow/DirectSave.h"
#include "mainwindow/LocalFolder.h"
#include "model/ListingText.h"
#include "ui/ListControl.h"
#include "ui/Control.h"

namespace mainwindow {

namespace {

// Shows one local folder as a tree position, a title and a file list, and runs the file commands
// on the selection. A change of folder goes through setFolder, which calls read; read empties the
// list, starts a worker, and showRead fills the list later on the GUI thread. Between the two,
// m_listed is false and m_keepSelected stands in for the selection. The commands that change files
// on disk end in refresh, which takes the same path again. One event filter on the tree, the list
// views and their viewports handles keys, focus and drops, and signals tell the window what was
// asked for.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A name typed for a new folder or a rename: one path component, nothing that climbs.
bool acceptableName(const std::string& name) {
    return !model::sync::unsafeName(name) && !model::hasLineBreakOrNul(name);
}

}  // namespace

LocalPane::LocalPane(runtime::Services& services, QWidget* parent) : QWidget(parent), m_services(services) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lblLocalTitle"));
    m_title->setAutoFillBackground(true);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    palette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(palette);
    m_title->setFont(kit::designFont());
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter, 1);

    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // Keeps the tree from renaming, deleting or moving folders through the model; changes on disk
    // go through the pane's own commands.
    m_folders->setReadOnly(true);
    m_folders->setRootPath(QDir::rootPath());
    m_tree = new QTreeView(m_splitter);
    m_tree->setObjectName(QStringLiteral("tvLocalFolders"));
    m_tree->setModel(m_folders);
    for (int column = 1; column < m_folders->columnCount(); ++column) m_tree->hideColumn(column);
    m_tree->header()->hide();
    m_tree->setUniformRowHeights(true);
    m_tree->setFont(kit::designFont());
    // One mouse action can raise both clicked and activated, depending on the desktop's settings.
    // openFolderOfTree ignores a folder that is already shown, so the second signal starts no
    // second reading.
    connect(m_tree, &QTreeView::clicked, this, &LocalPane::openFolderOfTree);
    connect(m_tree, &QTreeView::activated, this, &LocalPane::openFolderOfTree);

    m_listControl = new kit::ListControl(m_list, m_splitter);
    m_listControl->setObjectName(QStringLiteral("lvLocalFiles"));
    m_listControl->setFlatHeader(true);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 2);
    connect(m_listControl, &kit::ListControl::dblClick, this, [this] {
        if (!selectedPaths().empty()) emit transferRequested();
    });
    connect(m_listControl, &kit::ListControl::contextMenu, this,
            [this](QPoint at, runtime::ListItem*) { showMenu(at); });
    connect(m_listControl, &kit::ListControl::dragOut, this, &LocalPane::dragSelectionOut);

    // Key and focus events arrive at the views themselves, drag and drop events at their
    // viewports, so the filter is needed on both.
    for (QWidget* w : {static_cast<QWidget*>(m_tree), static_cast<QWidget*>(&m_listControl->iconView()),
                       static_cast<QWidget*>(&m_listControl->reportView())})
        w->installEventFilter(this);
    for (QWidget* w : {m_listControl->iconView().viewport(), m_listControl->reportView().viewport()}) {
        w->setAcceptDrops(true);
        w->installEventFilter(this);
    }
    // Comes last because setFolder uses the title, the tree, the model and the list control made
    // above.
    setFolder(QDir::homePath());
}

LocalPane::~LocalPane() = default;

void LocalPane::setHorizontal(bool horizontal) {
    m_splitter->setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
}

bool LocalPane::setFolder(const QString& path) {
    // Nothing is changed before this check has passed, so a refused path leaves the title, tree
    // and list as they were.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) return false;
    m_folder = QDir::cleanPath(info.absoluteFilePath());
    m_title->setText(QStringLiteral(" Local: ") + QDir::toNativeSeparators(m_folder));
    m_title->setToolTip(m_folder);
    const QModelIndex index = m_folders->index(m_folder);
    if (index.isValid()) {
        // Setting the current index raises neither clicked nor activated, so the tree following
        // the folder does not come back through openFolderOfTree.
        m_tree->setCurrentIndex(index);
        m_tree->scrollTo(index);
    }
    // Runs even when the folder is the one already shown; read then treats it as a refresh and
    // keeps the selection.
    read();
    return true;
}

void LocalPane::refresh() { read(); }

void LocalPane::upOneLevel() {
    QDir dir(m_folder);
    // cdUp fails at the top of the file system, and the pane then stays where it is without a
    // signal.
    if (!dir.cdUp()) return;
    if (setFolder(dir.absolutePath())) emit folderOpened(m_folder);
}

void LocalPane::openFolderOfTree(const QModelIndex& index) {
    const QString path = m_folders->filePath(index);
    // m_folder is stored in cleaned form, so the tree's path has to be cleaned as well before the
    // two are compared.
    if (path.isEmpty() || QDir::cleanPath(path) == m_folder) return;
    if (setFolder(path)) emit folderOpened(m_folder);
}

void LocalPane::read() {
    if (m_folder == m_shownFolder) {
        // A reading still awaited keeps what was kept for it: the list is empty meanwhile.
        std::vector<std::string> selected;
        for (runtime::ListItem* item : m_listControl->selectedItems()) selected.push_back(item->Text());
        // Two refreshes in quick succession show why both tests are there: the first keeps "a.txt"
        // and empties the list, the second finds nothing selected and m_listed false, so "a.txt"
        // stays kept. With a finished list, an empty selection is real and replaces the old one.
        if (m_listed || !selected.empty()) m_keepSelected = std::move(selected);
    } else {
        m_keepSelected.clear();
    }
    m_shownFolder = m_folder;
    m_listed = false;
    m_entries.clear();
    m_list.Clear();
    // Each reading gets its own number. If folder A starts as 1 and folder B as 2 before A is
    // done, A's result arrives with 1 while m_generation is 2, and showRead drops it.
    const std::uint64_t generation = ++m_generation;
    const std::string path = m_folder.toStdString();
    QPointer<LocalPane> self(this);
    // The pane may be gone when the reading ends: the result finds it through the pointer,
    // on the GUI thread.
    QThreadPool::globalInstance()->start([self, generation, path] {
        auto read = std::make_shared<LocalFolderRead>(readLocalFolder(path));
        // Queued to qApp and not to the pane, because the pane may be destroyed while the worker
        // reads. The pointer is tested only inside the queued call, on the GUI thread, where the
        // pane cannot vanish between the test and the use.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, read] {
                if (self) self->showRead(generation, std::move(*read));
            },
            Qt::QueuedConnection);
    });
}

void LocalPane::showRead(std::uint64_t generation, LocalFolderRead read) {
    if (generation != m_generation) return;   // another folder was asked for since
    m_entries = std::move(read.entries);
    m_list.Clear();
    for (const auto& entry : m_entries)
        if (!entry.folder) addLocalListItem(m_list, entry);
    m_list.Refresh();
    // exchange empties m_keepSelected before the selection is made, so the kept names serve one
    // reading only, and a selectedPaths call from then on asks the control.
    if (!m_keepSelected.empty()) m_listControl->selectByText(std::exchange(m_keepSelected, {}));
    // Set before folderListed is emitted, so that receivers find listed() true and entries()
    // filled. This also happens after a failed reading, with whatever entries were obtained.
    m_listed = true;
    if (!read.error.empty()) m_title->setText(m_title->text() + QStringLiteral(" (") + qs(read.error) + QStringLiteral(")"));
    emit folderListed();
}

std::vector<std::string> LocalPane::selectedPaths() const {
    std::vector<std::string> out;
    const std::string folder = m_folder.toStdString();
    std::vector<std::string> names;
    if (!m_listed && !m_keepSelected.empty()) {
        names = m_keepSelected;   // the folder is being read again: what was selected stays so
    } else {
        for (runtime::ListItem* item : m_listControl->selectedItems()) names.push_back(item->Text());
    }
    // The root folder already ends in a slash: "/" and "a.txt" give "/a.txt", where the general
    // form would give "//a.txt".
    for (const std::string& name : names) out.push_back(folder == "/" ? "/" + name : folder + "/" + name);
    return out;
}

void LocalPane::complain(const std::string& text) {
    m_services.MsgBox(text, runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Local Files"));
}

void LocalPane::createFolder() {
    const std::string name = m_services.InputBox("Name of the new folder:", "New Folder", "New Folder");
    // An empty answer ends the command silently, without a complaint about the name.
    if (name.empty()) return;
    if (!acceptableName(name)) return complain("\"" + name + "\" is not a folder name.");
    if (!QDir(m_folder).mkdir(qs(name))) return complain("The folder " + name + " could not be created.");
    refresh();
}

void LocalPane::renameSelected() {
    const std::vector<runtime::ListItem*> items = m_listControl->selectedItems();
    if (items.size() != 1) return;
    // The text is copied before the question is asked, so the rename does not depend on the item
    // still being in the list when the answer comes.
    const std::string old = items.front()->Text();
    const std::string name = m_services.InputBox("New name of " + old + ":", "Rename", old);
    if (name.empty() || name == old) return;
    if (!acceptableName(name)) return complain("\"" + name + "\" is not a file name.");
    QDir dir(m_folder);
    if (dir.exists(qs(name))) return complain(name + " exists already.");
    if (!dir.rename(qs(old), qs(name))) return complain(old + " could not be renamed.");
    refresh();
}

void LocalPane::trashSelected() {
    // The paths are taken once, before the question, so exactly the files that were asked about
    // are moved, even if the selection changes meanwhile.
    const std::vector<std::string> paths = selectedPaths();
    if (paths.empty()) return;
    const std::string what = paths.size() == 1 ? QFileInfo(qs(paths.front())).fileName().toStdString()
                                               : std::to_string(paths.size()) + " files";
    if (m_services.MsgBox("Move " + what + " to the trash?", runtime::MsgButtons::YesNo, runtime::MsgIcon::Question,
                          std::string("Delete")) != runtime::MsgResult::Yes)
        return;
    std::string failed;
    for (const std::string& path : paths) {
        // Only to the trash: where the desktop has none, the file stays.
        if (!moveToTrash(path)) failed += (failed.empty() ? "" : ", ") + path;
    }
    // The list is read again even after failures, since some of the files may have gone. The
    // failed paths are reported together in one message, not one by one.
    refresh();
    if (!failed.empty()) complain("Not moved to the trash: " + failed);
}

void LocalPane::openSelected() {
    for (const std::string& path : selectedPaths()) QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
}

void LocalPane::showMenu(const QPoint& globalPos) {
    const bool files = !m_listControl->selectedItems().empty();
    QMenu menu(this);
    // The action is connected to the signal itself, so choosing it has the same effect as Enter or
    // a double click on files.
    menu.addAction(QStringLiteral("&Transfer"), this, &LocalPane::transferRequested)->setEnabled(files);
    menu.addAction(QStringLiteral("&Open"), this, &LocalPane::openSelected)->setEnabled(files);
    menu.addSeparator();
    menu.addAction(QStringLiteral("&New Folder..."), this, &LocalPane::createFolder);
    menu.addAction(QStringLiteral("Re&name..."), this, &LocalPane::renameSelected)
        ->setEnabled(m_listControl->selectedItems().size() == 1);
    menu.addAction(QStringLiteral("&Delete"), this, &LocalPane::trashSelected)->setEnabled(files);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Re&fresh"), this, &LocalPane::refresh);
    menu.exec(globalPos);
}

void LocalPane::dragSelectionOut() {
    QList<QUrl> urls;
    for (const std::string& path : selectedPaths()) urls << QUrl::fromLocalFile(qs(path));
    if (urls.isEmpty()) return;
    // The drag takes ownership of the data, and Qt deletes the drag object once it is over, so
    // neither is deleted here.
    auto* data = new QMimeData;
    data->setUrls(urls);
    auto* drag = new QDrag(m_listControl);
    drag->setMimeData(data);
    // Only copying is offered, so a drop target is not invited to move the originals away.
    drag->exec(Qt::CopyAction);
}

bool LocalPane::handleKey(QObject* watched, int key, Qt::KeyboardModifiers modifiers) {
    const bool inList = watched != m_tree;
    // Has to come before the modifier test below, which turns away everything held with Alt.
    if (modifiers == Qt::AltModifier && key == Qt::Key_Up) return upOneLevel(), true;
    // KeypadModifier is let through because Enter on the numeric keypad carries it.
    if (modifiers != Qt::NoModifier && modifiers != Qt::KeypadModifier) return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In the tree, Enter is left to the view, whose activated signal opens the folder. In the
        // list it is used up even with nothing selected.
        if (!inList) return false;
        if (!m_listControl->selectedItems().empty()) emit transferRequested();
        return true;
    case Qt::Key_Delete:
        if (inList) trashSelected();
        return inList;
    case Qt::Key_F2:
        if (inList) renameSelected();
        return inList;
    case Qt::Key_F5: refresh(); return true;
    case Qt::Key_Backspace: upOneLevel(); return true;
    default: return false;
    }
}

bool LocalPane::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn: emit activated(); break;
    case QEvent::ShortcutOverride: {
        // The pane's keys go to it, not to the window's shortcuts of the same keys.
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        const bool ours = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Delete || k == Qt::Key_F2 ||
                          k == Qt::Key_F5 || k == Qt::Key_Backspace ||
                          (k == Qt::Key_Up && key->modifiers() == Qt::AltModifier);
        // An accepted ShortcutOverride makes Qt deliver the key as an ordinary KeyPress, which
        // then reaches handleKey through this same filter.
        if (ours) event->accept();
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(watched, key->key(), key->modifiers())) return true;
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // The type of the data object tells the application's own drag of server files from
        // others; anything else goes on to the view's usual handling.
        if (dynamic_cast<const DirectSave*>(drag->mimeData())) {
            // The action is set explicitly and confirmed with accept, because acceptProposedAction
            // would put the proposed action back.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (dynamic_cast<const DirectSave*>(drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // After the drag's own loop has ended: the downloads may ask questions.
            QMetaObject::invokeMethod(this, &LocalPane::remoteFilesDropped, Qt::QueuedConnection);
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace mainwindow
