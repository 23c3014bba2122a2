// The window for daily use: Stop enabled only while an operation runs, the keys (Ctrl+N,
// Esc, F5, Backspace, Alt+Up; Enter, Del and F2 in the list only) and the context menus
// of list and tree, each routed to its command.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <optional>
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

// Sends key presses, menu requests and clicks to a shown window and compares the recorded
// commands, the enabled state of entries and the questions asked. DailyUse starts its tests with a
// server node, one directory below it and two files in the list; the commands object records calls
// and also says which directory is current. Setup and many steps leave calls behind, so tests
// clear commands.calls right before the step they check. Fresh uses the same window without that
// content, to follow how entries become enabled as tree and list fill.
struct DailyUse : guitest::ShownWindow {
    Node* root = nullptr;
    Node* pub = nullptr;

    void SetUp() override {
        guitest::ShownWindow::SetUp();
        form->activateWindow();
        // Shortcuts and keyboard focus work in the active window, so key presses sent before this
        // point could go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        runtime::TreeView& tree = form->tvTreeView();
        root = &tree.Add(nullptr, Relationship::Last, "root", "srv", 1);
        pub = &tree.Add(root, Relationship::Child, "pub/", "pub", 2, 3);
        // A child of a collapsed node has no visible rectangle, and nodeRect(pub) would then give
        // no point to open a menu at.
        root->setExpanded(true);
        for (const char* name : {"a.txt", "b.bin"}) form->lvListView().Add(name, 3, 3);
        form->lvListView().Refresh();
        // Going up one level and the copied addresses start from the current directory. With pub
        // current, the level above is root.
        commands.current = pub;
        // Lets the current directory move along when the window asks for another one. The tree
        // menu test turns this off to act as an engine that keeps its node.
        commands.followShown = true;
        // Drops whatever filling the window recorded, so that tests start from an empty list of
        // calls.
        commands.calls.clear();
    }
    QTreeView& report() { return form->listControl().reportView(); }
    // Goes through the sort model, because the view's order may differ from the list's. The point
    // is in viewport coordinates, which both customContextMenuRequested and a click on the
    // viewport expect.
    QPoint rowCentre(int row) { return report().visualRect(form->listControl().sortModel().indexOfRow(row)).center(); }
    QRect nodeRect(Node* node) {
        kit::TreeControl& tree = form->treeControl();
        return tree.visualItemRect(tree.itemFor(node));
    }
    // A menu that exists but has been closed counts as none, so a test cannot mistake an earlier
    // menu for a newly opened one.
    QMenu* openMenu() {
        QMenu* menu = form->paneActions().openMenu();
        return menu && menu->isVisible() ? menu : nullptr;
    }
    // Each entry of the open menu: object name, and "+" enabled or "-" disabled.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        // Separators are left out, so the expected lists name commands alone. The menu must be
        // open here, as openMenu() is used without a check.
        for (QAction* action : openMenu()->actions())
            if (!action->isSeparator())
                out.push_back(action->objectName().toStdString() + (action->isEnabled() ? " +" : " -"));
        return out;
    }
    // Looks the action up before closing, since openMenu() gives nullptr afterwards, and triggers
    // it once the menu is gone, as choosing an entry does. A failed ASSERT_NE leaves this helper,
    // not the test that called it.
    void trigger(const char* name) {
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

    // Calls the window's own observer directly, which plays the start of an operation without an
    // engine running one.
    commands.busyObserver(true);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // Comparing the whole list also proves that one key press gives one Stop, although a menu item
    // and a toolbar button both offer it.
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
    // Backspace and Alt+Up are two keys for the same step: from pub both must ask for its parent,
    // whose key is "root".
    const Key keys[] = {
        {Qt::Key_N, Qt::ControlModifier, "Connect"},
        {Qt::Key_F5, Qt::NoModifier, "RefreshDirectory"},
        {Qt::Key_Backspace, Qt::NoModifier, "ShowDirectory root"},
        {Qt::Key_Up, Qt::AltModifier, "ShowDirectory root"},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.call);
        // The Backspace round moves the current directory to root, which has no parent. Without
        // this reset Alt+Up would have nowhere to go.
        commands.current = pub;
        commands.calls.clear();
        // The list has the focus because a tree view handles some of these keys itself, Up among
        // them; the window's shortcuts must still win.
        report().setFocus();
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
        EXPECT_EQ(commands.calls, std::vector<std::string>{k.call});
    }
}

TEST_F(DailyUse, EnterDelAndF2ActOnTheListOnly) {
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both
    // have to be tried.
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_Return, "FTPDownloadFile"}, {Qt::Key_Enter, "FTPDownloadFile"},
        {Qt::Key_Delete, "DeleteRemoteFile"}, {Qt::Key_F2, "RenameRemoteFile"}};
    for (const auto& [key, call] : keys) {
        SCOPED_TRACE(call);
        commands.calls.clear();
        report().setFocus();
        QTest::keyClick(&report(), key);
        EXPECT_EQ(commands.calls, std::vector<std::string>{call});

        if (key == Qt::Key_Delete) continue;   // the tree's own Del: below
        commands.calls.clear();
        form->treeControl().setFocus();
        QTest::keyClick(&form->treeControl(), key);
        EXPECT_TRUE(commands.calls.empty()) << "not in the tree";
    }
    // The icon views take the keys as the report view does.
    form->lvListView().SetView(ListView::SmallIcons);
    commands.calls.clear();
    // The icon view is a widget of its own beside the report view, so keys handled on the latter
    // alone would be lost after the switch.
    form->listControl().iconView().setFocus();
    QTest::keyClick(&form->listControl().iconView(), Qt::Key_Delete);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"DeleteRemoteFile"});
}

TEST_F(DailyUse, DelInTheTreeRemovesTheShownDirectoryOnceConfirmed) {
    kit::TreeControl& tree = form->treeControl();
    struct Case {
        Node* shown;
        std::optional<runtime::MsgResult> answer;   // none: no question is asked
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {pub, runtime::MsgResult::No, {}},
        {pub, runtime::MsgResult::Yes, {"RemoveRemoteDirectory"}},
        {root, std::nullopt, {}},   // the server's directory is not removed by a key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown->Key());
        commands.current = c.shown;
        commands.calls.clear();
        services.boxes.clear();
        // The answer is queued before the key press because the question is asked and answered
        // while that key is being handled.
        if (c.answer) services.msgAnswers.push_back(*c.answer);
        tree.setFocus();
        QTest::keyClick(&tree, Qt::Key_Delete);
        EXPECT_EQ(commands.calls, c.calls);
        // Stops the test when the count is wrong, since boxes[0] is read right below.
        ASSERT_EQ(services.boxes.size(), c.answer ? 1u : 0u);
        if (!c.answer) continue;
        // The path is built from the texts of the nodes, "srv" and "pub", not from their keys
        // "root" and "pub/".
        EXPECT_EQ(services.boxes[0].prompt, "Do you really want to remove directory:\r\nsrv/pub");
        EXPECT_EQ(services.boxes[0].buttons, runtime::MsgButtons::YesNo);
        EXPECT_EQ(services.boxes[0].title, std::optional<std::string>("Remove Directory"));
    }
    // While an operation runs the command's busy box is the answer; no question first.
    commands.current = pub;
    commands.calls.clear();
    services.boxes.clear();
    commands.busyObserver(true);
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"RemoveRemoteDirectory"});
}

// Every access key is taken once per menu, but for "&Connect..." and "&Close", whose
// captions are fixed.
TEST_F(DailyUse, AccessKeysDoNotClashWithinAMenu) {
    // Groups captions by the letter after their first ampersand, in lower case, so "&Copy" and
    // "re&create" would both land under "c". Captions with no ampersand, or with nothing after it,
    // are left out.
    auto keysOf = [](QMenu& menu) {
        std::map<QChar, std::vector<QString>> keys;
        for (QAction* action : menu.actions()) {
            const QString text = action->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            if (!action->isSeparator() && amp >= 0 && amp + 1 < text.size())
                keys[text.at(amp + 1).toLower()].push_back(text);
        }
        return keys;
    };
    auto check = [&](QMenu& menu) {
        SCOPED_TRACE(menu.objectName().toStdString());
        for (const auto& [key, captions] : keysOf(menu)) {
            // Exempts exactly this pair in this order. A third caption on the same letter makes
            // the list longer, and the size check then fails.
            if (captions == std::vector<QString>{"&Connect...", "&Close"}) continue;
            EXPECT_EQ(captions.size(), 1u) << "&" << QString(key).toStdString() << ": "
                                           << QStringList(captions.begin(), captions.end()).join(", ").toStdString();
        }
    };
    std::vector<QMenu*> menus;
    for (QAction* top : form->menuBar()->actions())
        if (top->menu()) menus.push_back(top->menu());
    // Walks over a copy because the loop appends to menus, which can invalidate iterators into it.
    // Submenus one level below the menu bar's menus are covered.
    for (QMenu* menu : std::vector<QMenu*>(menus))
        for (QAction* action : menu->actions())
            if (action->menu()) menus.push_back(action->menu());
    // Keeps the test from passing with nothing checked, should the menu bar turn out empty.
    EXPECT_GE(menus.size(), 4u);
    for (QMenu* menu : menus) check(*menu);
    emit report().customContextMenuRequested(rowCentre(1));
    ASSERT_NE(openMenu(), nullptr);
    check(*openMenu());
    openMenu()->close();
}

TEST_F(DailyUse, TheListMenuActsOnTheItemUnderThePointerAndDisablesWhatDoesNotApply) {
    // On a file: it is clicked first, and every file entry applies.
    emit report().customContextMenuRequested(rowCentre(1));
    ASSERT_NE(openMenu(), nullptr);
    // Opening the menu acts as a click on b.bin first, so the commands chosen from it apply to the
    // file under the pointer.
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
        // The menu has to be opened anew in each round, as trigger() closes it. The calls are
        // cleared after opening because that itself records an ItemClick.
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
    // Two rows do not reach the bottom of the viewport, so a point 5 pixels above its lower edge
    // lies on no item.
    emit report().customContextMenuRequested(QPoint(5, report().viewport()->height() - 5));
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(entries(), (std::vector<std::string>{"ctxDownload -", "ctxUpload +", "ctxNewDirectory +", "ctxRename -",
                                                   "ctxDelete -", "ctxRemoveDirectory -", "ctxRefresh +",
                                                   "ctxCopyUrl +"}));
    trigger("ctxCopyUrl");
    // With no file under the pointer the address is the directory's own and keeps its trailing
    // slash.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ftp://srv/pub/");

    // A list emptied while the menu is open copies nothing rather than another address.
    QGuiApplication::clipboard()->clear();
    emit report().customContextMenuRequested(rowCentre(0));
    form->lvListView().Clear();
    trigger("ctxCopyUrl");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(DailyUse, TheTreeMenuShowsTheNodeFirstAndOffersTheDirectoryEntries) {
    kit::TreeControl& tree = form->treeControl();
    // Starts from root, so that a request on pub has to change the shown directory before the menu
    // opens.
    commands.current = root;
    emit tree.customContextMenuRequested(nodeRect(pub).center());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ShowDirectory pub/"}) << "as a click on it";
    ASSERT_NE(openMenu(), nullptr);
    // Differs from the list's menu on empty space in one entry: here ctxRemoveDirectory is
    // enabled, because the request was made on a directory node below the top.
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
    openMenu()->close();

    // While an operation runs the engine keeps the shown node: no menu for another one.
    commands.followShown = false;
    // The request for pub now leaves root current. A menu opened all the same would offer commands
    // that act on root while the pointer is on pub.
    commands.current = root;
    emit tree.customContextMenuRequested(nodeRect(pub).center());
    EXPECT_EQ(openMenu(), nullptr);
}

struct Fresh : guitest::ShownWindow {};

// Before anything is connected only Connect, Download and Upload (which say what is
// missing), the views and the dialogs apply; the file commands wait for a file, the
// directory commands for a directory.
TEST_F(Fresh, CommandsThatCannotApplyAreDisabled) {
    // Writes down menu items first and toolbar buttons second, with "+" for enabled and "-" for
    // disabled. The order of the names has to match the expected lists below.
    auto states = [&] {
        std::vector<std::string> out;
        for (const char* name : {"mnuRename", "mnuDeleteFile", "mnuCreateDir", "mnuRemoveDir", "mnuDownLoad", "mnuUpload"})
            out.push_back(std::string(name) + (form->menuItem(name)->isEnabled() ? " +" : " -"));
        for (const char* key : {"Rename", "Delete", "CreateDir", "Download", "Upload"})
            out.push_back(std::string(key) + (form->toolbarButton(key)->isEnabled() ? " +" : " -"));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(states(), (V{"mnuRename -", "mnuDeleteFile -", "mnuCreateDir -", "mnuRemoveDir -", "mnuDownLoad +",
                           "mnuUpload +", "Rename -", "Delete -", "CreateDir -", "Download +", "Upload +"}));

    runtime::TreeView& tree = form->tvTreeView();
    // One node in the tree is enough for the directory commands. The file added next changes
    // nothing for Rename and Delete, which wait until it is clicked.
    tree.Add(nullptr, Relationship::Last, "root", "srv", 1);
    form->lvListView().Add("a.txt", 3, 3);
    form->lvListView().Refresh();
    EXPECT_EQ(states(), (V{"mnuRename -", "mnuDeleteFile -", "mnuCreateDir +", "mnuRemoveDir +", "mnuDownLoad +",
                           "mnuUpload +", "Rename -", "Delete -", "CreateDir +", "Download +", "Upload +"}));

    QTreeView& report = form->listControl().reportView();
    // The click goes to the viewport, the child widget in which an item view receives its mouse
    // events.
    QTest::mouseClick(report.viewport(), Qt::LeftButton, {},
                      report.visualRect(form->listControl().sortModel().indexOfRow(0)).center());
    EXPECT_EQ(states(), (V{"mnuRename +", "mnuDeleteFile +", "mnuCreateDir +", "mnuRemoveDir +", "mnuDownLoad +",
                           "mnuUpload +", "Rename +", "Delete +", "CreateDir +", "Download +", "Upload +"}));

    form->lvListView().Clear();   // another directory shown: no file selected any more
    EXPECT_FALSE(form->menuItem("mnuDeleteFile")->isEnabled());
    tree.Clear();                 // a new Connect
    // Clearing the tree takes away the directory commands just as clearing the list took away the
    // file commands, so nothing stays enabled for a server no longer shown.
    EXPECT_FALSE(form->menuItem("mnuCreateDir")->isEnabled());
}

}  // namespace
