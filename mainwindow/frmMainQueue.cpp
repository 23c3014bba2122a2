// The main window's side of the transfer queue: its menu items, the queue pane below tree
// and list (View > Queue, remembered), files dropped onto the list or a tree node, and
// files dragged out of the list and folders out of the tree.
#include "mainwindow/frmMain.h"

#include <QAction>

#include <algorithm>
#include <QListView>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>

#include "mainwindow/FileDrops.h"
#include "runtime/RuntimeError.h"
#include "ui/Control.h"
#include "ui/ListControl.h"
#include "ui/Settings.h"
#include "ui/SplitterHandle.h"
#include "ui/TreeControl.h"
#include "ui/Twips.h"

namespace mainwindow {

namespace {

const QString QueueSettingsApp = QString::fromLatin1(runtime::ApplicationTitle);
const QString QueueSettingsSection = QStringLiteral("Settings");
const QString ShowQueueKey = QStringLiteral("ShowQueue");
// A twip is 1/1440 inch, so the pane is at most 1 2/3 inches high, or 160 pixels at 96 dpi.
constexpr double QueuePaneTwips = 2400;

// Catches everything, where form::passOver lets through what is not a std::exception. The steps
// run inside Qt signal handlers and drop callbacks, and an exception must not travel through Qt's
// event loop.
template <class F>
void passOverQueue(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

void frmMain::addQueueMenuItems(QMenu& tools) {
    auto item = [this, &tools](const char* name, const QString& caption, void (frmMain::*handler)()) {
        QAction* action = tools.addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
    };
    tools.addSeparator()->setObjectName(QStringLiteral("mnuQueueBar"));
    item("mnuDownloadSelected", QStringLiteral("Download Selected to &Folder..."), &frmMain::mnuDownloadSelected_Click);
    item("mnuDownloadDirectory", QStringLiteral("Download Di&rectory..."), &frmMain::mnuDownloadDirectory_Click);
    item("mnuUploadFiles", QStringLiteral("Upload F&iles..."), &frmMain::mnuUploadFiles_Click);
    item("mnuUploadFolder", QStringLiteral("Upload Fo&lder..."), &frmMain::mnuUploadFolder_Click);
}

// Has to run before setQueuePane(), loadQueueSettings() and saveQueueSettings(), which use
// m_viewQueue without a null check. Its check mark is the one record of whether the pane is
// wanted, even while there is no pane.
void frmMain::addQueueViewItem(QMenu& view) {
    m_viewQueue = view.addAction(QStringLiteral("&Queue"));
    m_viewQueue->setObjectName(QStringLiteral("mnuViewQueue"));
    m_viewQueue->setCheckable(true);
    m_viewQueue->setChecked(false);
    m_viewQueue->setEnabled(false);   // until there is a pane
    connect(m_viewQueue, &QAction::triggered, this, &frmMain::mnuViewQueue_Click);
}

void frmMain::setQueuePane(QWidget* pane) {
    m_queuePane = pane;
    if (pane) {
        pane->setParent(m_client);
        // setParent() hides a widget, so its visibility must be set again afterwards, here from
        // the check mark.
        pane->setVisible(m_viewQueue->isChecked());
    }
    m_viewQueue->setEnabled(pane != nullptr);
    // Passing the splitter's present position lays the window out again without moving the divide
    // between tree and list.
    SizeControls(static_cast<float>(kit::leftOf(imgSplitter())));
}

void frmMain::mnuViewQueue_Click() {
    if (m_queuePane) m_queuePane->setVisible(m_viewQueue->isChecked());
    SizeControls(static_cast<float>(kit::leftOf(imgSplitter())));
}

// Zero, meaning no room to set aside, unless there is a pane and its item is checked.
// placeQueuePane() tests the same two conditions, so the two must change together.
double frmMain::queuePaneHeight() const {
    return m_queuePane && m_viewQueue->isChecked() ? QueuePaneTwips : 0;
}

void frmMain::placeQueuePane(double top, double height) {
    if (!m_queuePane || !m_viewQueue->isChecked()) return;
    // The pane sits at the bottom of the given area and shrinks when that is too low. With top 600
    // and height 6000 it is 2400 high and starts at 4200; with height 1500 it fills the area from
    // 600. A negative height counts as 0 for the pane.
    const double paneHeight = std::min(QueuePaneTwips, std::max(0.0, height));
    kit::moveControl(*m_queuePane, 0, top + height - paneHeight, outerWidthTwips() - 100, paneHeight);
    m_queuePane->raise();
}

void frmMain::loadQueueSettings() {
    // Without a saved value the pane counts as shown. Anything saved other than "1" hides it.
    const bool shown = kit::GetSetting(QueueSettingsApp, QueueSettingsSection, ShowQueueKey, QStringLiteral("1")) ==
                       QLatin1String("1");
    // setChecked() does not emit triggered, so mnuViewQueue_Click() does not run and the
    // visibility and layout are set here by hand.
    m_viewQueue->setChecked(shown);
    if (m_queuePane) m_queuePane->setVisible(shown);
    SizeControls(static_cast<float>(kit::leftOf(imgSplitter())));
}

void frmMain::saveQueueSettings() {
    kit::SaveSetting(QueueSettingsApp, QueueSettingsSection, ShowQueueKey,
                     m_viewQueue->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmMain::mnuDownloadSelected_Click() {
    passOverQueue([&] {
        // The selection is read at the moment of the click. Without queue actions the command does
        // nothing.
        if (m_queueActions) m_queueActions->downloadSelected(m_listControl->selectedItems());
    });
}

void frmMain::mnuDownloadDirectory_Click() {
    passOverQueue([&] {
        if (m_queueActions) m_queueActions->downloadDirectory();
    });
}

void frmMain::mnuUploadFiles_Click() {
    passOverQueue([&] {
        if (m_queueActions) m_queueActions->uploadFiles();
    });
}

void frmMain::mnuUploadFolder_Click() {
    passOverQueue([&] {
        if (m_queueActions) m_queueActions->uploadFolder();
    });
}

// To be called once: the lambda connections are not unique, so a second call would start every
// drag twice. Queue actions are looked up when a drag or drop happens, so they may be set after
// this.
void frmMain::watchDragAndDrop() {
    connect(m_listControl, &kit::ListControl::dragOut, this, [this] {
        passOverQueue([&] {
            if (m_queueActions) m_queueActions->dragOut(m_listControl->selectedItems());
        });
    });
    connect(m_treeControl, &kit::TreeControl::dragOut, this, [this](runtime::Node* node) {
        passOverQueue([&] {
            if (m_queueActions && node) m_queueActions->dragOutDirectory(*node);
        });
    });
    auto* drops = new FileDrops(
        [this](const std::vector<std::string>& paths, QObject* target, const QPoint& at) {
            passOverQueue([&] {
                if (!m_queueActions) return;
                runtime::Node* node = nullptr;   // the list: the directory it shows
                // Views of the list leave node null, which stands for the directory on show. In
                // the tree a null node must therefore end the drop, or files let go on empty space
                // would go to the list's directory.
                if (target == m_treeControl->viewport()) {
                    node = m_treeControl->nodeFor(m_treeControl->itemAt(at));
                    if (!node) return;   // dropped beside every node
                }
                m_queueActions->dropped(paths, node);
            });
        },
        this);
    // The viewports are watched rather than the views, since a scroll area gets its drops there.
    // The target comparison above and the point given to itemAt() both rely on it. The list has
    // two views, so both are registered.
    drops->watch(*m_listControl->iconView().viewport());
    drops->watch(*m_listControl->reportView().viewport());
    drops->watch(*m_treeControl->viewport());
}

}  // namespace mainwindow
