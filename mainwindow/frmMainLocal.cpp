// The main window's local side: the local pane (View > Local Files, remembered, on the left
// or below the server's panes), its folder kept per server, Transfer between the panes
// through the queue, the directory comparison's marks, and synchronized browsing.
#include "mainwindow/frmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "mainwindow/FolderComparison.h"
#include "mainwindow/LocalPane.h"
#include "runtime/RuntimeError.h"
#include "ui/Control.h"
#include "ui/ListControl.h"
#include "ui/Settings.h"
#include "ui/SplitterHandle.h"
#include "ui/TreeControl.h"
#include "ui/Twips.h"

namespace mainwindow {

namespace {

// Keeps a pane of local files in step with the directory open on the server. The menu handlers
// read check marks, updateLocalItems carries them over to the pane, and SizeControls gives it its
// place. A change of the local folder arrives in localFolderOpened and a change on the server in
// remoteFolderShown; with a base in m_syncBase, either one moves the other side along.
// m_localServer names the settings entry the folder is kept under, and m_localActive decides the
// direction of a transfer. addLocalMenuItems has to run first, as it creates the actions and the
// pane that other methods use without a null check.
const QString LocalApp = QString::fromLatin1(runtime::ApplicationTitle);
const QString LocalSection = QStringLiteral("Settings");
const QString FoldersSection = QStringLiteral("LocalFolders");
// Applies only while the local pane stands on the left; see clampedSplitter.
constexpr double MinimumTreeTwips = 300;

// Swallows every exception, so the caller goes on after a failed step. A return inside the step
// leaves only the step, not the method around it.
template <class F>
void passOverLocal(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

// A settings key for a server: keys may hold no "/" or "\\", so the text goes in hex.
QString folderKey(const std::string& server) {
    // "a/b" becomes "612f62". The word "none" cannot collide with a server's key, since "n" and
    // "o" are no hex digits.
    return server.empty() ? QStringLiteral("none") : QString::fromLatin1(QByteArray::fromStdString(server).toHex());
}

// The path of a tree node below the server's root, "" for the root itself.
std::string relativeKeyOf(const runtime::Node& node) {
    // The root is looked up as "root", which is no path, so it is mapped to "" here. Other keys
    // read like "www/img/", with a slash at the end, and can be joined and compared as prefixes.
    return node.Parent() ? node.Key() : std::string();
}

}  // namespace

void frmMain::addLocalMenuItems(QMenu& view, QMenu& tools) {
    auto checkable = [this](QMenu& menu, const char* name, const QString& caption, void (frmMain::*handler)()) {
        QAction* action = menu.addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        // triggered comes after the check mark has flipped, so the handlers read the new state
        // from isChecked(). A setChecked() in code does not raise it; whoever calls that must do
        // the handler's work too.
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    view.addSeparator()->setObjectName(QStringLiteral("mnuViewLocalBar"));
    m_viewLocal = checkable(view, "mnuViewLocal", QStringLiteral("Local &Files"), &frmMain::mnuViewLocal_Click);
    // The group is exclusive: checking one place unchecks the other, so reading one of the two
    // items is enough.
    auto* places = new QActionGroup(this);
    m_localLeft = checkable(view, "mnuLocalLeft", QStringLiteral("Local Files on t&he Left"), &frmMain::mnuLocalPlace_Click);
    m_localBelow = checkable(view, "mnuLocalBelow", QStringLiteral("Local Files Belo&w"), &frmMain::mnuLocalPlace_Click);
    places->addAction(m_localLeft);
    places->addAction(m_localBelow);
    m_localBelow->setChecked(true);
    m_viewCompare = checkable(view, "mnuViewCompare", QStringLiteral("&Compare Directories"), &frmMain::mnuViewCompare_Click);
    m_onlyDifferences = checkable(view, "mnuOnlyDifferences", QStringLiteral("Show O&nly Differences"),
                                  &frmMain::mnuOnlyDifferences_Click);
    m_syncBrowsing = checkable(view, "mnuSyncBrowsing", QStringLiteral("S&ynchronized Browsing"),
                               &frmMain::mnuSyncBrowsing_Click);

    // Before Options, with the queue's items.
    QAction* before = nullptr;
    // If the bar is not found, before stays null and the items go to the end of the menu. Each
    // insertion lands directly in front of it, which gives the order separator, Transfer,
    // Synchronize.
    for (QAction* a : tools.actions())
        if (a->objectName() == QLatin1String("mnuEditBar0")) before = a;
    tools.insertSeparator(before)->setObjectName(QStringLiteral("mnuLocalBar"));
    auto* transfer = new QAction(QStringLiteral("&Transfer"), &tools);
    tools.insertAction(before, transfer);
    transfer->setObjectName(QStringLiteral("mnuTransfer"));
    transfer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(transfer, &QAction::triggered, this, &frmMain::mnuTransfer_Click);
    auto* synchronize = new QAction(QStringLiteral("&Synchronize..."), &tools);
    synchronize->setObjectName(QStringLiteral("mnuSynchronize"));
    tools.insertAction(before, synchronize);
    connect(synchronize, &QAction::triggered, this, [this] {
        passOverLocal([&] {
            if (m_queueActions) m_queueActions->synchronize(m_localPane->folder().toStdString());
        });
    });

    m_localPane = new LocalPane(*m_services, m_client);
    m_localPane->hide();
    m_comparison = std::make_unique<FolderComparison>(m_localPane->listControl(), *m_listControl);
    connect(m_localPane, &LocalPane::activated, this, [this] { m_localActive = true; });
    // The filter leads to noteRemoteFocus. Without it m_localActive would stay true after a click
    // into the server's panes, and Transfer would still take the local selection.
    for (QWidget* w : {static_cast<QWidget*>(m_treeControl), static_cast<QWidget*>(&m_listControl->iconView()),
                       static_cast<QWidget*>(&m_listControl->reportView())})
        w->installEventFilter(this);
    connect(m_localPane, &LocalPane::transferRequested, this, [this] {
        m_localActive = true;
        mnuTransfer_Click();
    });
    // The drop carries no list of files here: clearing m_localActive makes mnuTransfer_Click
    // download what is selected in the server's list.
    connect(m_localPane, &LocalPane::remoteFilesDropped, this, [this] {
        m_localActive = false;
        mnuTransfer_Click();
    });
    connect(m_localPane, &LocalPane::folderListed, this, &frmMain::recompare);
    connect(m_localPane, &LocalPane::folderOpened, this, &frmMain::localFolderOpened);
    // Comes last because it reads the check marks and touches the pane, all of which must exist by
    // now.
    updateLocalItems();
}

void frmMain::noteRemoteFocus(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn) return;
    if (watched == m_treeControl || watched == &m_listControl->iconView() || watched == &m_listControl->reportView())
        m_localActive = false;
}

// The null test lets the layout ask before the menu items have been made; the answer is then no.
bool frmMain::localPaneShown() const { return m_viewLocal && m_viewLocal->isChecked(); }

// Brings the items and the pane in line with the check marks. Callers change the marks first, then
// call this, then SizeControls, because nothing is placed here.
void frmMain::updateLocalItems() {
    const bool shown = localPaneShown();
    for (QAction* a : {m_localLeft, m_localBelow, m_viewCompare, m_syncBrowsing}) a->setEnabled(shown);
    m_onlyDifferences->setEnabled(shown && m_viewCompare->isChecked());
    m_localPane->setVisible(shown);
    m_localPane->setHorizontal(m_localBelow->isChecked());
}

void frmMain::mnuViewLocal_Click() {
    const double before = localPaneLeftWidth();
    updateLocalItems();
    passOverLocal([&] {
        kit::SaveSetting(LocalApp, LocalSection, QStringLiteral("LocalFiles"),
                         localPaneShown() ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // Comparing ends with the pane. As setChecked() runs no handler, the marks in the lists have
    // to be cleared here as well.
    if (!localPaneShown() && m_viewCompare->isChecked()) {
        m_viewCompare->setChecked(false);
        m_comparison->clear();
    }
    SizeControls(static_cast<float>(kit::leftOf(*m_splitter) - before + localPaneLeftWidth()));
    recompare();
}

void frmMain::mnuLocalPlace_Click() {
    // The splitter keeps the tree's width while the server's panes move over.
    const double before = m_localPlaceLeft ? localPaneLeftWidth() : 0;
    // The old width had to be read before this line, because localPaneLeftWidth() depends on the
    // flag. With the splitter at 3000 and a pane 4500 wide moving to the left, the new position is
    // 3000 - 0 + 4500 = 7500, and the tree is still 3000 wide.
    m_localPlaceLeft = m_localLeft->isChecked();
    updateLocalItems();
    passOverLocal([&] {
        kit::SaveSetting(LocalApp, LocalSection, QStringLiteral("LocalFilesPlace"),
                         m_localPlaceLeft ? QStringLiteral("left") : QStringLiteral("below"));
    });
    SizeControls(static_cast<float>(kit::leftOf(*m_splitter) - before + localPaneLeftWidth()));
}

double frmMain::localPaneLeftWidth() const {
    if (!localPaneShown() || !m_localPlaceLeft) return 0;
    // 45 percent of the outer width, in whole twips: 10001 gives 4500.
    return std::max(0.0, std::floor(outerWidthTwips() * 0.45));
}

double frmMain::placeLocalPane(double top, double height) {
    if (!localPaneShown()) return 0;
    if (m_localPlaceLeft) {
        // From the top of the titles strip: the pane has a title of its own.
        const double stripTop = kit::topOf(*m_titles);
        const double width = localPaneLeftWidth();
        // The pane ends where the server's panes end, at top + height, but starts higher. With the
        // strip at 480, top at 780 and a height of 6000 it gets 6300. The 40 twips left off its
        // width stay as a gap before the tree.
        kit::moveControl(*m_localPane, 0, stripTop, width - 40, top + height - stripTop);
        m_localPane->raise();
        // On the left the pane takes no height from the server's panes; SizeControls moves them
        // aside by localPaneLeftWidth() instead.
        return 0;
    }
    // The lower half, rounded down: of 6001 twips the pane gets 3000, and the caller takes these
    // off the server's panes. A negative height counts as 0.
    const double paneHeight = std::floor(std::max(0.0, height) / 2);
    kit::moveControl(*m_localPane, 0, top + height - paneHeight, outerWidthTwips() - 100, paneHeight);
    m_localPane->raise();
    return paneHeight;
}

double frmMain::clampedSplitter(double X) const {
    const double left = localPaneLeftWidth();
    // With a left pane of 4500, a splitter dragged to 1000 is put at 4800, so the tree keeps 300
    // twips. Without one, only negative positions are raised, to 0.
    return std::max(X, left + (left > 0 ? MinimumTreeTwips : 0));
}

void frmMain::loadLocalSettings() {
    const bool left =
        kit::GetSetting(LocalApp, LocalSection, QStringLiteral("LocalFilesPlace"), QStringLiteral("below")) ==
        QLatin1String("left");
    m_localPlaceLeft = left;
    (left ? m_localLeft : m_localBelow)->setChecked(true);
    const bool shown =
        kit::GetSetting(LocalApp, LocalSection, QStringLiteral("LocalFiles"), QStringLiteral("0")) == QLatin1String("1");
    m_viewLocal->setChecked(shown);
    updateLocalItems();
    restoreLocalFolder();
    // Adds the pane's width to a splitter that was placed without it. Calling this again with the
    // pane on the left would shift the splitter a second time.
    SizeControls(static_cast<float>(kit::leftOf(*m_splitter) + localPaneLeftWidth()));
}

void frmMain::restoreLocalFolder() {
    const std::string server = m_commands ? m_commands->ServerKey() : std::string();
    // Set before the folder changes, since rememberLocalFolder files the folder under this server.
    m_localServer = server;
    QString stored = kit::GetSetting(LocalApp, FoldersSection, folderKey(server));
    // Before any folder was kept: the default local folder of the preferences.
    if (stored.isEmpty() && server.empty())
        stored = kit::GetSetting(LocalApp, LocalSection, QStringLiteral("DownloadFolder"));
    if (!stored.isEmpty() && m_localPane->setFolder(stored)) return;
    // A server seen for the first time starts where the pane was.
    if (!server.empty()) rememberLocalFolder();
}

void frmMain::offerLocalFolder(const std::string& server, const QString& folder) {
    // The folder the person last had for the server stays theirs: a site's only starts it.
    if (folder.isEmpty() || !kit::GetSetting(LocalApp, FoldersSection, folderKey(server)).isEmpty()) return;
    // Only stores the folder; the pane moves when restoreLocalFolder reads the entry, so the offer
    // has to come before the server's first directory is shown.
    passOverLocal([&] { kit::SaveSetting(LocalApp, FoldersSection, folderKey(server), QDir::cleanPath(folder)); });
}

void frmMain::rememberLocalFolder() {
    // Uses m_localServer rather than asking for the current key: until remoteFolderShown has
    // noticed a new server, the folder still belongs to the previous one.
    passOverLocal([&] { kit::SaveSetting(LocalApp, FoldersSection, folderKey(m_localServer), m_localPane->folder()); });
}

void frmMain::localFolderOpened(const QString& path) {
    rememberLocalFolder();
    if (!m_syncBrowsing->isChecked() || !m_syncBase || !m_commands) return;
    const QString base = m_syncBase->local;
    const QString relative = QDir(base).relativeFilePath(path);
    if (relative.startsWith(QLatin1String(".."))) return;   // outside the folders browsed together
    runtime::TreeView& tree = tvTreeView();
    // With the base folder "/home/site" paired with "www/", opening "/home/site/img/a" gives the
    // relative path "img/a" and the key "www/img/a/". The base folder itself gives ".", and so
    // "www/".
    const std::string key = relative == QLatin1String(".")
                                ? m_syncBase->remoteKey
                                : m_syncBase->remoteKey + relative.toStdString() + "/";
    runtime::Node* node = tree.Item(key.empty() ? std::string("root") : key);
    if (!node) {
        setPanelText(1, "No folder " + relative.toStdString() + " on the server");
        return;
    }
    // The server's side is there already, as when the move began on it, so the directory is not
    // shown a second time.
    if (node == m_commands->nodCurrent()) return;
    tree.setSelectedItem(node);
    // Selecting the node raises no click, so the directory has to be asked for explicitly.
    passOverLocal([&] { m_commands->ShowDirectory(node); });
    shownFromCache();
}

void frmMain::remoteFolderShown() {
    runtime::Node* node = m_commands ? m_commands->nodCurrent() : nullptr;
    const std::string server = m_commands ? m_commands->ServerKey() : std::string();
    // Handled before the directory: a base from the previous server must not steer the local pane
    // on the new one. An empty key leaves folder and base as they are.
    if (server != m_localServer && !server.empty()) {
        restoreLocalFolder();
        m_syncBase.reset();
    }
    // Only a change of directory moves the local pane. An operation that ends in the same
    // directory leaves it where the person has taken it since.
    if (node != m_shownNode.get()) {
        m_shownNode = node ? tvTreeView().ref(node) : runtime::NodeRef();
        if (node && m_syncBrowsing->isChecked() && m_syncBase) {
            const std::string key = relativeKeyOf(*node);
            const std::string& base = m_syncBase->remoteKey;
            // With the base "www/", the key "www/img/" leaves "img/", which becomes "img" below
            // the local base. The key "docs/" does not match and nothing moves. The slash at the
            // end keeps "www2/" from matching, and the root's base "" matches every key.
            if (key.compare(0, base.size(), base) == 0) {
                std::string relative = key.substr(base.size());
                if (!relative.empty() && relative.back() == '/') relative.pop_back();
                const QString target =
                    relative.empty() ? m_syncBase->local : m_syncBase->local + QLatin1Char('/') + QString::fromStdString(relative);
                if (QDir::cleanPath(target) != m_localPane->folder()) {
                    if (m_localPane->setFolder(target))
                        rememberLocalFolder();
                    else
                        setPanelText(1, "No local folder " + relative);
                }
            }
        }
    }
    recompare();
}

void frmMain::shownFromCache() {
    // An enabled Stop item means an operation is running; the follow-up then waits for its end,
    // when the new directory is known.
    if (m_localPane && !m_stopItem->isEnabled()) remoteFolderShown();
}

void frmMain::mnuSyncBrowsing_Click() {
    // The pair is taken afresh at each click, from the folders open at that moment. Without a base
    // neither side follows the other, even with the item checked.
    m_syncBase.reset();
    runtime::Node* node = m_commands ? m_commands->nodCurrent() : nullptr;
    if (m_syncBrowsing->isChecked() && node) m_syncBase = SyncBase{m_localPane->folder(), relativeKeyOf(*node)};
    if (m_syncBrowsing->isChecked() && !node) setPanelText(1, "Open a folder on the server first");
}

void frmMain::mnuViewCompare_Click() {
    m_onlyDifferences->setEnabled(localPaneShown() && m_viewCompare->isChecked());
    if (!m_viewCompare->isChecked()) {
        m_comparison->clear();
        // recompare returns at once when comparing is off, so the summary it put into the title is
        // removed here.
        m_localPane->title().setText(QStringLiteral(" Local: ") + QDir::toNativeSeparators(m_localPane->folder()));
    }
    recompare();
}

void frmMain::mnuOnlyDifferences_Click() { m_comparison->setOnlyDifferences(m_onlyDifferences->isChecked()); }

void frmMain::recompare() {
    if (!localPaneShown() || !m_viewCompare->isChecked() || !m_commands) return;
    // Both listings must be there: a folder still being read compares as nothing yet.
    if (!m_localPane->listed() || !m_commands->nodCurrent() || m_stopItem->isEnabled()) return;
    m_localPane->listControl().model().flush();
    m_listControl->model().flush();
    m_comparison->compare(m_localPane->entries(), m_commands->ShownEntries());
    m_localPane->title().setText(QStringLiteral(" Local: ") + QDir::toNativeSeparators(m_localPane->folder()) +
                                 QStringLiteral("  [") + m_comparison->summary() + QStringLiteral("]"));
}

void frmMain::mnuTransfer_Click() {
    passOverLocal([&] {
        if (!m_queueActions || !localPaneShown()) return;
        // The pane used last decides: local paths are handed over for upload, otherwise the
        // server's selection is downloaded into the local folder. An empty selection does nothing.
        if (m_localActive) {
            const std::vector<std::string> paths = m_localPane->selectedPaths();
            if (!paths.empty()) m_queueActions->dropped(paths, nullptr);
        } else {
            const std::vector<runtime::ListItem*> items = m_listControl->selectedItems();
            if (!items.empty()) m_queueActions->downloadSelectedTo(items, m_localPane->folder().toStdString());
        }
    });
}

void frmMain::localFileArrived(const std::string& path) {
    if (!localPaneShown()) return;
    // Only files directly in the folder shown count, not those in its subfolders.
    if (QFileInfo(QString::fromStdString(path)).absolutePath() != m_localPane->folder() || m_localRefreshDue) return;
    // Once per batch of files that arrived together.
    m_localRefreshDue = true;
    // The first file starts the wait; others arriving 50 or 150 ms later are covered by the same
    // refresh, and one after 250 ms starts a new wait. With the pane as context, the call is
    // dropped if the pane is destroyed first.
    QTimer::singleShot(200, m_localPane, [this] {
        m_localRefreshDue = false;
        m_localPane->refresh();
    });
}

}  // namespace mainwindow
