// Context menus of tree and list, and the list's keys.
#include "mainwindow/PaneActions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/TreeControl.h"

namespace mainwindow {

PaneActions::PaneActions(frmMain& form) : QObject(&form), m_form(form) {
    // The list's keys, only while the list has the focus (the tree has a Del of its own).
    kit::ListControl& list = form.listControl();
    auto key = [&](const char* name, QList<QKeySequence> keys, void (frmMain::*handler)()) {
        auto* action = new QAction(&list);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, &form, handler);
        list.addAction(action);
    };
    key("keyListDownload", {Qt::Key_Return, Qt::Key_Enter}, &frmMain::lvListView_DblClick);
    key("keyListDelete", {Qt::Key_Delete}, &frmMain::mnuDeleteFile_Click);
    key("keyListRename", {Qt::Key_F2}, &frmMain::mnuRename_Click);

    // Del on a directory in the tree removes it, after a question: a key is easily hit.
    auto* remove = new QAction(&form.treeControl());
    remove->setObjectName(QStringLiteral("keyTreeRemoveDirectory"));
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QAction::triggered, this, &PaneActions::removeShownDirectory);
    form.treeControl().addAction(remove);

    connect(&list, &kit::ListControl::contextMenu, this, &PaneActions::showListMenu);
    connect(&form.treeControl(), &kit::TreeControl::contextMenu, this, &PaneActions::showTreeMenu);
}

void PaneActions::showListMenu(const QPoint& globalPos, runtime::ListItem* item) {
    // The item has been clicked already; the directory is the one the list shows.
    FormCommands* commands = m_form.commands();
    runtime::Node* node = commands ? commands->nodCurrent() : nullptr;
    if (!node) return;
    popUp(globalPos, Target{m_form.tvTreeView().ref(node), m_form.lvListView().ref(item), false, item != nullptr});
}

void PaneActions::showTreeMenu(const QPoint& globalPos, runtime::Node* node) {
    FormCommands* commands = m_form.commands();
    if (!node || !commands) return;
    // A right click on another node first shows it, as a click would; when that is
    // refused (an operation runs), no menu opens for a directory that is not shown.
    if (commands->nodCurrent() != node) m_form.tvTreeView_NodeClick(node);
    if (commands->nodCurrent() != node) return;
    popUp(globalPos, Target{m_form.tvTreeView().ref(node), {}, true, false});
}

void PaneActions::popUp(const QPoint& globalPos, const Target& target) {
    if (m_menu) m_menu->close();
    auto* menu = new QMenu(&m_form);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(target.fromTree ? QStringLiteral("treeContextMenu") : QStringLiteral("listContextMenu"));
    auto entry = [&](const char* name, const QString& caption, bool applies, auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(applies);
        connect(action, &QAction::triggered, &m_form, handler);
        return action;
    };
    const bool file = static_cast<bool>(target.item);
    const bool top = target.node->Parent() == nullptr;
    entry("ctxDownload", QStringLiteral("&Download"), file, [this] { m_form.mnuDownLoad_Click(); });
    entry("ctxUpload", QStringLiteral("&Upload here..."), true, [this] { m_form.mnuUpload_Click(); });
    menu->addSeparator();
    entry("ctxNewDirectory", QStringLiteral("&New Directory..."), true, [this] { m_form.mnuCreateDir_Click(); });
    entry("ctxRename", QStringLiteral("Ren&ame..."), file, [this] { m_form.mnuRename_Click(); });
    entry("ctxDelete", QStringLiteral("De&lete"), file, [this] { m_form.mnuDeleteFile_Click(); });
    entry("ctxRemoveDirectory", QStringLiteral("Re&move Directory"), target.fromTree && !top,
          [this] { m_form.mnuRemoveDir_Click(); });
    menu->addSeparator();
    entry("ctxRefresh", QStringLiteral("&Refresh"), true, [this] { m_form.mnuRefresh_Click(); });
    entry("ctxCopyUrl", QStringLiteral("&Copy URL"), true, [this, target] { copyUrl(target); });
    m_menu = menu;
    menu->popup(globalPos);
}

void PaneActions::removeShownDirectory() {
    FormCommands* commands = m_form.commands();
    runtime::Node* node = commands ? commands->nodCurrent() : nullptr;
    if (!node || !node->Parent()) return;   // the server's own directory is not removed from here
    // While an operation runs the command says so; there is nothing to ask yet.
    if (!m_form.menuItem(QStringLiteral("mnuStop"))->isEnabled()) {
        const std::string question = "Do you really want to remove directory:\r\n" + node->FullPath();
        if (m_form.services().MsgBox(question, runtime::MsgButtons::YesNo, runtime::MsgIcon::Question,
                                     std::string("Remove Directory")) != runtime::MsgResult::Yes)
            return;
    }
    m_form.mnuRemoveDir_Click();
}

void PaneActions::copyUrl(const Target& target) {
    FormCommands* commands = m_form.commands();
    runtime::Node* node = target.node.get();
    // The tree or the list changed meanwhile: nothing is copied rather than another address.
    if (!commands || !node || commands->nodCurrent() != node || (target.onItem && !target.item)) return;
    const std::string url = commands->itemUrl(*node, target.item.get());
    QGuiApplication::clipboard()->setText(QString::fromStdString(url));
}

}  // namespace mainwindow
