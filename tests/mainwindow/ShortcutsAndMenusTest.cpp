// The window for daily use: Stop enabled only while an operation runs, the keys (Ctrl+N,
// Esc, F5, Backspace, Alt+Up; Enter, Del and F2 in the list only) and the context menus
// of list and tree, each routed to its command.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwindow/PaneActions.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/ListControl.h"
#include "ui/TreeControl.h"

using runtime::ListView;
using runtime::Node;
using runtime::Relationship;

namespace {

// Each test starts with pub/ shown below root, a.txt and b.bin in the list and an empty call
// record. Commands are recorded as text, so a test can compare exactly which ones a key or menu
// entry reached, and in which order. The two pointers refer to nodes held by the tree and last
// only as long as those nodes do.
struct DailyUse : guitest::ShownWindow {
    Node* root = nullptr;
    Node* pub = nullptr;

    void SetUp() override {
        guitest::ShownWindow::SetUp();
        form->activateWindow();
        // Qt delivers shortcuts and keyboard focus to the active window, so the key tests would
        // fail at random without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        runtime::TreeView& tree = form->tvTreeView();
        root = &tree.Add(nullptr, Relationship::Last, "root", "srv", 1);
        pub = &tree.Add(root, Relationship::Child, "pub/", "pub", 2, 3);
        // A node under a collapsed parent has no visible rectangle, and nodeRect(pub) would then
        // give no usable position.
        root->setExpanded(true);
        for (const char* name : {"a.txt", "b.bin"}) form->lvListView().Add(name, 3, 3);
        form->lvListView().Refresh();
        commands.current = pub;
        commands.followShown = true;
        // Cleared last, so that calls caused by building and activating the window do not count in
        // a test.
        commands.calls.clear();
    }
    QTreeView& report() { return form->listControl().reportView(); }
    // The row is the one on screen, so it is looked up through the sort model and not in the order
    // the items were added.
    QPoint rowCentre(int row) { return report().visualRect(form->listControl().sortModel().indexOfRow(row)).center(); }
    QRect nodeRect(Node* node) {
        kit::TreeControl& tree = form->treeControl();
        return tree.visualItemRect(tree.itemFor(node));
    }
    // A menu that has been closed counts as none, so a test can tell from nullptr that nothing is
    // open.
    QMenu* openMenu() {
        QMenu* menu = form->paneActions().openMenu();
        return menu && menu->isVisible() ? menu : nullptr;
    }
    // Each entry of the open menu: object name, and "+" enabled or "-" disabled.
    std::vector<std::string> entries() {
        // Entries come in menu order without separators. A menu must be open, so callers assert
        // openMenu() first.
        std::vector<std::string> out;
        for (QAction* action : openMenu()->actions())
            if (!action->isSeparator())
                out.push_back(action->objectName().toStdString() + (action->isEnabled() ? " +" : " -"));
        return out;
    }
    void trigger(const char* name) {
        // Looked up before closing, because openMenu() gives nullptr afterwards. The action is
        // still used after the close, so a menu must not be destroyed at the moment it closes.
        QAction* action = openMenu()->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        openMenu()->close();
        action->trigger();
    }
};

TEST_F(DailyUse, StopIsEnabledOnlyWhileAnOperationRuns) {
    QAction* item = form->menuItem("mnuStop");
    QAction* button = form->toolbarButton("Stop");
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(commands.calls.empty()) << "Esc stops nothing while idle";

    // The test itself reports the start and end of an operation through the observer; no real
    // operation is needed.
    commands.busyObserver(true);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // The record was not cleared since the idle Esc, so a single entry shows both that this Esc
    // stopped the operation and that the earlier one did nothing.
    EXPECT_EQ(commands.calls, std::vector<std::string>{"Stop"});

    commands.busyObserver(false);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(DailyUse, WindowKeysRunConnectRefreshAndUpOneLevel) {
    EXPECT_EQ(form->menuItem("mnuConnect")->text(), "&Connect...") << "the caption stays";
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* call;
    };
    const Key keys[] = {
        {Qt::Key_N, Qt::ControlModifier, "Connect"},
        {Qt::Key_F5, Qt::NoModifier, "RefreshDirectory"},
        {Qt::Key_Backspace, Qt::NoModifier, "ShowDirectory root"},
        {Qt::Key_Up, Qt::AltModifier, "ShowDirectory root"},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.call);
        // Set again for each key, because going up may have moved the current node to root, which
        // has no parent for the next key to go to.
        commands.current = pub;
        commands.calls.clear();
        report().setFocus();
        // The key goes to the widget with the focus, here the list, which shows that the list does
        // not swallow Backspace or F5 before the window sees them.
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
        EXPECT_EQ(commands.calls, std::vector<std::string>{k.call});
    }
}

TEST_F(DailyUse, EnterDelAndF2ActOnTheListOnly) {
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_Return, "FTPDownloadFile"}, {Qt::Key_Enter, "FTPDownloadFile"},
        {Qt::Key_Delete, "DeleteRemoteFile"}, {Qt::Key_F2, "RenameRemoteFile"}};
    // Each key is pressed first in the list and then in the tree, with the record cleared in
    // between, so a call can be traced to one of the two. Return and the keypad's Enter are
    // separate keys in Qt and both must download.
    for (const auto& [key, call] : keys) {
        SCOPED_TRACE(call);
        commands.calls.clear();
        report().setFocus();
        QTest::keyClick(&report(), key);
        EXPECT_EQ(commands.calls, std::vector<std::string>{call});

        commands.calls.clear();
        form->treeControl().setFocus();
        QTest::keyClick(&form->treeControl(), key);
        EXPECT_TRUE(commands.calls.empty()) << "not in the tree";
    }
    // The icon views take the keys as the report view does.
    form->lvListView().SetView(ListView::SmallIcons);
    // Cleared after the change of view, so that only the key press is measured.
    commands.calls.clear();
    form->listControl().iconView().setFocus();
    QTest::keyClick(&form->listControl().iconView(), Qt::Key_Delete);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"DeleteRemoteFile"});
}

TEST_F(DailyUse, TheListMenuActsOnTheItemUnderThePointerAndDisablesWhatDoesNotApply) {
    // On a file: it is clicked first, and every file entry applies.
    emit report().customContextMenuRequested(rowCentre(1));
    ASSERT_NE(openMenu(), nullptr);
    // The click comes before the menu's commands, so these act on the file under the pointer even
    // if another one was selected.
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ItemClick b.bin"});
    EXPECT_EQ(entries(), (std::vector<std::string>{"ctxDownload +", "ctxUpload +", "ctxNewDirectory +", "ctxRename +",
                                                   "ctxDelete +", "ctxRemoveDirectory -", "ctxRefresh +",
                                                   "ctxCopyUrl +"}));
    const std::pair<const char*, const char*> routes[] = {
        {"ctxDownload", "FTPDownloadFile"}, {"ctxUpload", "FTPUploadFile"},
        {"ctxNewDirectory", "CreateRemoteDirectory"}, {"ctxRename", "RenameRemoteFile"},
        {"ctxDelete", "DeleteRemoteFile"}, {"ctxRefresh", "RefreshDirectory"}};
    for (const auto& [entry, call] : routes) {
        SCOPED_TRACE(entry);
        // Triggering an entry closes the menu, so it is opened anew for each route. Opening
        // records an ItemClick, which is why the record is cleared after it and not before.
        emit report().customContextMenuRequested(rowCentre(1));
        commands.calls.clear();
        trigger(entry);
        EXPECT_EQ(commands.calls, std::vector<std::string>{call});
    }
    emit report().customContextMenuRequested(rowCentre(1));
    trigger("ctxCopyUrl");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ftp://srv/pub/b.bin");

    // On empty space: the directory's entries only, and its address.
    commands.calls.clear();
    // Five pixels above the bottom of the viewport lies below the two rows, provided the window is
    // tall enough.
    emit report().customContextMenuRequested(QPoint(5, report().viewport()->height() - 5));
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(entries(), (std::vector<std::string>{"ctxDownload -", "ctxUpload +", "ctxNewDirectory +", "ctxRename -",
                                                   "ctxDelete -", "ctxRemoveDirectory -", "ctxRefresh +",
                                                   "ctxCopyUrl +"}));
    trigger("ctxCopyUrl");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ftp://srv/pub/");

    // A list emptied while the menu is open copies nothing rather than another address.
    QGuiApplication::clipboard()->clear();
    emit report().customContextMenuRequested(rowCentre(0));
    // The menu was opened on a.txt, which no longer exists when the entry runs. The clipboard was
    // emptied beforehand, so the directory address copied above cannot pass for a result.
    form->lvListView().Clear();
    trigger("ctxCopyUrl");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(DailyUse, TheTreeMenuShowsTheNodeFirstAndOffersTheDirectoryEntries) {
    kit::TreeControl& tree = form->treeControl();
    // Root is made current so that the menu on pub has to change the shown directory first, which
    // the recorded ShowDirectory proves.
    commands.current = root;
    emit tree.customContextMenuRequested(nodeRect(pub).center());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ShowDirectory pub/"}) << "as a click on it";
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_EQ(entries(), (std::vector<std::string>{"ctxDownload -", "ctxUpload +", "ctxNewDirectory +", "ctxRename -",
                                                   "ctxDelete -", "ctxRemoveDirectory +", "ctxRefresh +",
                                                   "ctxCopyUrl +"}));
    commands.calls.clear();
    trigger("ctxRemoveDirectory");
    EXPECT_EQ(commands.calls, std::vector<std::string>{"RemoveRemoteDirectory"});

    // The top directory cannot be removed from here.
    emit tree.customContextMenuRequested(nodeRect(root).center());
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_FALSE(openMenu()->findChild<QAction*>("ctxRemoveDirectory")->isEnabled());
    // Closed by hand, as the last check expects openMenu() to be nullptr and a menu still open
    // from root would spoil it.
    openMenu()->close();

    // While an operation runs the engine keeps the shown node: no menu for another one.
    commands.followShown = false;
    commands.current = root;
    emit tree.customContextMenuRequested(nodeRect(pub).center());
    // The shown node stays root, so a menu opened on pub would offer entries that act on a
    // different directory from the one under the pointer.
    EXPECT_EQ(openMenu(), nullptr);
}

}  // namespace
