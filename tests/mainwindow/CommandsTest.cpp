// Command routing of the main window: the toolbar's entries and routing, the menus, the
// view modes, Up One Level, and clicks and keys in tree and list.
#include <QAction>
#include <QActionGroup>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/PreferencesDialog.h"
#include "dialogs/SiteManager.h"
#include "dialogs/frmAbout.h"
#include "dialogs/frmOptions.h"
#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/TreeControl.h"
#include "ui/Twips.h"
#include "resources/Art.h"
#include "tests/mainwindow/GuiTestSupport.h"

using mainwindow::frmMain;
using runtime::ListView;
using runtime::Node;
using runtime::Relationship;

namespace {

// Fixture for the whole suite. It keeps two logs: commands.calls for the commands that reach the
// engine's side, and dialogsShown for the dialogs. Tests compare a log with an exact vector, so an
// extra or repeated entry fails just as a missing one does.
struct Commands : guitest::ShownWindow {
    std::vector<std::string> dialogsShown;

    // The runner stands in for running a dialog modally. It notes the dialog's kind and returns at
    // once, so a click or a triggered action that opens a dialog comes straight back to the test.
    // " owned" is added only if the dialog's parent is the main window, which makes a missing
    // parent show up as a plain mismatch.
    void beforeLoad() override {
        form->setModalRunner([this](QDialog& dialog) {
            const char* kind = qobject_cast<dialogs::frmOptions*>(&dialog)          ? "frmOptions"
                               : qobject_cast<dialogs::frmAbout*>(&dialog)          ? "frmAbout"
                               : qobject_cast<dialogs::PreferencesDialog*>(&dialog) ? "PreferencesDialog"
                               : qobject_cast<dialogs::SiteManager*>(&dialog)       ? "SiteManager"
                                                                                    : "other";
            dialogsShown.push_back(std::string(kind) + (dialog.parentWidget() == form.get() ? " owned" : ""));
        });
    }
    void SetUp() override {
        guitest::ShownWindow::SetUp();
        // Whatever loading the window has logged is dropped, so a test starts from an empty log
        // and can compare it whole.
        commands.calls.clear();
    }

    // A directory shown and a file selected in it, so that every command applies.
    void showSelectedFile() {
        form->tvTreeView().Add(nullptr, Relationship::Last, "root", "srv", 1);
        form->lvListView().Add("a.txt", 3, 3);
        // Refresh hands the added items to the model. It has to come before indexOfRow(0), which
        // needs the row to be there.
        form->lvListView().Refresh();
        QAbstractItemView& view = form->listControl().currentView();
        // Selecting may itself leave entries in the log, so both users of this helper clear
        // commands.calls after it and before they compare.
        view.selectionModel()->select(form->listControl().sortModel().indexOfRow(0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Clicks the real button widget instead of triggering its action, so the toolbar's own wiring
    // and the enabled state take part. ASSERT_NE leaves only this helper: after a failure the
    // calling test runs on.
    void clickButton(const char* key) {
        auto* button = qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton(key)));
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // server / pub / docs, server / src
    Node* root = nullptr;
    // These four stay null until fillTree runs. They hold the addresses of nodes that the tree
    // returned by reference, and nothing here deletes them.
    Node* pub = nullptr;
    Node* docs = nullptr;
    Node* src = nullptr;
    // The second text of each Add is the node's key, and the keys are what "ShowDirectory ..."
    // entries carry: "root" without a slash, "pub/" and "src/" with one. Only root is expanded
    // here, so pub and src can be clicked at once, while docs stays hidden until pub opens.
    void fillTree() {
        runtime::TreeView& tree = form->tvTreeView();
        root = &tree.Add(nullptr, Relationship::Last, "root", "ftp.example.org", 1);
        pub = &tree.Add(root, Relationship::Child, "pub/", "pub", 2, 3);
        docs = &tree.Add(pub, Relationship::Child, "pub/docs/", "docs", 2, 3);
        src = &tree.Add(root, Relationship::Child, "src/", "src", 2, 3);
        root->setExpanded(true);
    }
    // The rectangle is in viewport coordinates, which is why the clicks go to tree.viewport(). A
    // node below a collapsed parent has no valid rectangle, so a test must expand the parent
    // before it clicks the child.
    QRect itemRect(Node* node) {
        auto& control = form->treeControl();
        return control.visualItemRect(control.itemFor(node));
    }
};

TEST_F(Commands, ToolbarHasItsNineteenEntriesWithKeysAndToolTips) {
    struct Entry {
        const char* key;   // "" separator
        const char* toolTip;
    };
    const Entry expected[] = {
        {"Connect", "Connect to FTP server"}, {"Stop", "Stop"}, {"", ""}, {"UpDir", "Up One Level"}, {"", ""},
        {"Download", "Download"}, {"Upload", "Upload"}, {"", ""}, {"CreateDir", "Create Directory"},
        {"Delete", "Delete"}, {"Rename", "Rename File"}, {"", ""}, {"Large", "Large Icons"},
        {"Small", "Small Icons"}, {"List", "List View"}, {"Report", "Report View"}, {"", ""},
        {"Options", ""}, {"Help", ""},
    };
    const QList<QAction*> actions = form->tbToolBar().actions();
    // The loop below reads indices 0 to 18 without a check, so a wrong count has to end the test
    // here.
    ASSERT_EQ(actions.size(), 19);
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(i + 1);
        // An empty key marks a separator: its first character is the terminating zero, so !*key is
        // true. The remaining checks are then skipped, as a separator carries no key or picture of
        // its own.
        EXPECT_EQ(actions[i]->isSeparator(), !*expected[i].key);
        if (!*expected[i].key) continue;
        EXPECT_EQ(actions[i]->data().toString(), expected[i].key);
        // QAction falls back on its text when no tool tip is set. The empty string expected for
        // Options and Help therefore also says that these two have no text.
        EXPECT_EQ(actions[i]->toolTip(), expected[i].toolTip);
        // Counted from 0 with the separators included, 12 to 15 are Large, Small, List and Report.
        // An entry put in before them shifts this range as well as the table.
        const bool group = i >= 12 && i <= 15;
        EXPECT_EQ(actions[i]->isCheckable(), group);
        // Report is the one entry expected to be checked, so a freshly loaded window has to start
        // in the report view.
        EXPECT_EQ(actions[i]->isChecked(), std::string(expected[i].key) == "Report");
    }
}

TEST_F(Commands, ToolbarPicturesAreGreyAtRestAndColouredUnderTheMouse) {
    // A pixel counts as coloured when its three channels are not all equal: 120,120,120 is grey,
    // 120,121,120 is not. Fully transparent pixels are passed over, since their channel values are
    // never seen.
    auto coloured = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 0 && (c.red() != c.green() || c.green() != c.blue())) return true;
            }
        return false;
    };
    // Pictures are numbered from 1, and ToolPictureCount is itself a valid number, hence the <=.
    for (int picture = 1; picture <= art::ToolPictureCount; ++picture) {
        const QIcon icon = art::toolbarIcon(picture);
        EXPECT_FALSE(coloured(icon.pixmap(QSize(20, 20), 2.0, QIcon::Normal).toImage())) << picture;
        // QIcon::Active is the mode for the mouse over the button, Normal the one at rest. A 20 by
        // 20 icon asked for at ratio 2.0 has to come back as 40 by 40 real pixels.
        const QImage hot = icon.pixmap(QSize(20, 20), 2.0, QIcon::Active).toImage();
        EXPECT_TRUE(coloured(hot)) << picture;
        EXPECT_EQ(hot.size(), QSize(40, 40)) << "drawn for the screen's pixel ratio";
    }
}

// One row of the routing table. Commands, dialogs and view modes share a single string, so one
// comparison in the test serves all three.
struct RouteCase {
    const char* key;
    const char* call;   // the command, the dialog, or "view N"
};

// Joins the fixture with the parameter, so the parameterised test can use clickButton,
// showSelectedFile and both logs.
class ToolbarRouting : public Commands, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ToolbarRouting, EachButtonRunsItsAction) {
    const RouteCase& c = GetParam();
    // The window starts in Report, where a click on that button would change nothing. Going to
    // List first makes the click do the work that is checked.
    if (std::string(c.key) == "Report") form->lvListView().SetView(ListView::List);
    commands.busyObserver(std::string(c.key) == "Stop");   // Stop works only while an operation runs
    showSelectedFile();
    commands.calls.clear();
    clickButton(c.key);
    std::vector<std::string> seen = commands.calls;
    for (const auto& d : dialogsShown) seen.push_back(d);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    if (std::string(c.call).rfind("view ", 0) == 0) {
        // A view button is expected to log no command, so the mode now in force is added as text.
        // For Large, GetView() gives 0 and seen becomes {"view 0"}; had the click also run a
        // command, there would be two entries and the comparison would fail.
        seen.push_back("view " + std::to_string(form->lvListView().GetView()));
        EXPECT_TRUE(form->toolbarButton(c.key)->isChecked());
    }
    EXPECT_EQ(seen, std::vector<std::string>{c.call});
}

// UpDir is left to a test of its own, as its result depends on the directory shown. The last
// argument makes each key the suffix of its test's name, so keys must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ToolbarRouting,
                         ::testing::Values(RouteCase{"Connect", "Connect"}, RouteCase{"Stop", "Stop"},
                                           RouteCase{"Download", "FTPDownloadFile"},
                                           RouteCase{"Upload", "FTPUploadFile"},
                                           RouteCase{"CreateDir", "CreateRemoteDirectory"},
                                           RouteCase{"Delete", "DeleteRemoteFile"},
                                           RouteCase{"Rename", "RenameRemoteFile"}, RouteCase{"Large", "view 0"},
                                           RouteCase{"Small", "view 1"}, RouteCase{"List", "view 2"},
                                           RouteCase{"Report", "view 3"}, RouteCase{"Options", "frmOptions owned"},
                                           RouteCase{"Help", "frmAbout owned"}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(Commands, MenusHaveTheirCaptionsAndRunTheirCommands) {
    QStringList top;
    for (QAction* action : form->menuBar()->actions()) top << action->text();
    EXPECT_EQ(top, (QStringList{"&Remote System", "&Tools", "&View", "&Help"}));
    // Each menu's entries in order, "-" for a separator line.
    const std::pair<const char*, QStringList> order[] = {
        {"mnuRemSys", {"mnuConnect", "mnuSiteManager", "mnuStop", "mnuRefresh", "-", "mnuRename", "mnuDeleteFile", "-", "mnuCreateDir", "mnuRemoveDir", "-",
                       "mnuFileClose"}},
        {"mnuEdit", {"mnuDownLoad", "mnuUpload", "-", "mnuDownloadSelected", "mnuDownloadDirectory", "mnuUploadFiles",
                     "mnuUploadFolder", "-", "mnuTransfer", "mnuSynchronize", "-", "mnuOptions", "mnuPreferences"}},
        {"mnuView", {"mnuViewToolbar", "mnuViewStatusBar", "mnuViewMessageLog", "mnuViewQueue", "-", "mnuViewLocal",
                     "mnuLocalLeft", "mnuLocalBelow", "mnuViewCompare", "mnuOnlyDifferences", "mnuSyncBrowsing", "-", "mnuListViewMode(0)", "mnuListViewMode(1)",
                     "mnuListViewMode(2)", "mnuListViewMode(3)", "-", "mnuNameEncoding"}},
        {"mnuHelp", {"mnuHelpAbout"}},
    };
    for (const auto& [menuName, entries] : order) {
        QStringList seen;
        // Entries are identified by object name, so this loop checks order and grouping only;
        // captions are compared further down.
        for (QAction* action : form->menu(menuName)->actions()) seen << (action->isSeparator() ? "-" : action->objectName());
        EXPECT_EQ(seen, entries) << menuName;
    }

    struct Item {
        const char* name;
        const char* caption;
        const char* call;   // nullptr: checked separately
    };
    const Item items[] = {
        {"mnuConnect", "&Connect...", "Connect"},
        {"mnuStop", "&Stop", "Stop"},
        {"mnuRefresh", "Re&fresh", "RefreshDirectory"},
        {"mnuRename", "Re&name File...", "RenameRemoteFile"},
        {"mnuDeleteFile", "&DeleteFile", "DeleteRemoteFile"},
        {"mnuCreateDir", "C&reate Directory...", "CreateRemoteDirectory"},
        {"mnuRemoveDir", "Remo&ve Directory", "RemoveRemoteDirectory"},
        {"mnuDownLoad", "&Download File", "FTPDownloadFile"},
        {"mnuUpload", "&Upload File", "FTPUploadFile"},
        {"mnuOptions", "&Options", "frmOptions owned"},
        {"mnuPreferences", "&Preferences...", "PreferencesDialog owned"},
        {"mnuSiteManager", "Site &Manager...", "SiteManager owned"},
        {"mnuHelpAbout", "&About ", "frmAbout owned"},
        {"mnuViewToolbar", "&Toolbar", nullptr},
        {"mnuViewStatusBar", "Status &Bar", nullptr},
        {"mnuViewMessageLog", "Message L&og", nullptr},
        {"mnuListViewMode(0)", "Lar&ge Icons", nullptr},
        {"mnuListViewMode(1)", "S&mall Icons", nullptr},
        {"mnuListViewMode(2)", "&List", nullptr},
        {"mnuListViewMode(3)", "&Details", nullptr},
        {"mnuFileClose", "&Close", nullptr},
    };
    // The other items are triggered in the same busy state, so the table also expects them to stay
    // enabled while an operation runs.
    commands.busyObserver(true);   // so that Stop is enabled
    showSelectedFile();
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        QAction* action = form->menuItem(item.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), item.caption);
        // Without a call only the caption is checked. mnuFileClose is thus never triggered, and
        // the view entries keep their starting state, on which the two checks after the loop rely.
        if (!item.call) continue;
        // Both logs are emptied for each item, so what is compared comes from this one trigger.
        commands.calls.clear();
        dialogsShown.clear();
        action->trigger();
        std::vector<std::string> seen = commands.calls;
        for (const auto& d : dialogsShown) seen.push_back(d);
        EXPECT_EQ(seen, std::vector<std::string>{item.call});
    }
    EXPECT_TRUE(form->menuItem("mnuViewToolbar")->isChecked());
    EXPECT_TRUE(form->menuItem("mnuViewStatusBar")->isChecked());
}

TEST_F(Commands, NameEncodingMenuChecksTheServersCodePageAndChangesIt) {
    QMenu* sub = form->menu("mnuNameEncoding");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(form->menuItem("mnuNameEncoding")->text(), "Server Name &Encoding");
    // The submenu is filled when it is about to show. Emitting the signal by hand fills it without
    // opening a popup, which would need a person to close it.
    emit sub->aboutToShow();
    QStringList captions, checked;
    for (QAction* action : sub->actions()) {
        captions << action->text();
        if (action->isChecked()) checked << action->text();
    }
    EXPECT_EQ(captions, (QStringList{"UTF-8", "windows-1252", "SHIFT_JIS"}));
    EXPECT_EQ(checked, (QStringList{"windows-1252"}));
    commands.calls.clear();
    // Index 2 is SHIFT_JIS in the order checked above; the command is expected to carry the
    // entry's caption as its argument.
    sub->actions().at(2)->trigger();
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ChangeNameEncoding SHIFT_JIS"});
    emit sub->aboutToShow();   // filled anew, not appended to
    EXPECT_EQ(sub->actions().size(), 3);
}

TEST_F(Commands, ViewModesShowTheirViewAndKeepButtonsAndMenuInStep) {
    auto& list = form->listControl();
    clickButton("Large");
    // The cast brings both pointers to the same base type, so the comparison is one of addresses:
    // it asks which widget is showing, not how it looks.
    EXPECT_EQ(&list.currentView(), static_cast<QAbstractItemView*>(&list.iconView()));
    EXPECT_EQ(list.iconView().viewMode(), QListView::IconMode);
    EXPECT_FALSE(form->toolbarButton("Report")->isChecked());
    EXPECT_TRUE(form->menuItem("mnuListViewMode(0)")->isChecked());

    // The reverse direction: the mode is changed from the menu and the toolbar button has to
    // follow. One icon view serves Large, Small and List, so these are told apart by its settings,
    // such as the flow: List runs down, Small runs across.
    form->menuItem("mnuListViewMode(2)")->trigger();
    EXPECT_EQ(form->lvListView().GetView(), ListView::List);
    EXPECT_EQ(list.iconView().viewMode(), QListView::ListMode);
    EXPECT_EQ(list.iconView().flow(), QListView::TopToBottom);
    EXPECT_TRUE(form->toolbarButton("List")->isChecked());

    clickButton("Small");
    EXPECT_EQ(list.iconView().flow(), QListView::LeftToRight);
    EXPECT_EQ(list.iconView().iconSize(), QSize(16, 16));

    clickButton("Report");
    EXPECT_EQ(&list.currentView(), static_cast<QAbstractItemView*>(&list.reportView()));
    QStringList headers;
    for (int c = 0; c < 3; ++c) headers << list.model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"Name", "Size", "Last WriteTime"}));
    // 1440 twips are one inch, so the column is 96 pixels wide on a 96 dpi screen. Converting here
    // too keeps the check valid at other resolutions.
    EXPECT_EQ(list.reportView().columnWidth(1), kit::Twips::toPixelsX(1440));
}

TEST_F(Commands, UpOneLevelShowsTheParentOnceAndDoesNothingAtTheRoot) {
    fillTree();
    // commands.current is the directory taken as shown. The root has no parent, so nothing may be
    // logged.
    commands.current = root;
    clickButton("UpDir");
    EXPECT_TRUE(commands.calls.empty());

    commands.current = pub;
    clickButton("UpDir");
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ShowDirectory root"});
    // Both sides are checked: the node selected in the engine's tree and the current item of the
    // widget that displays it.
    EXPECT_EQ(form->tvTreeView().SelectedItem(), root);
    EXPECT_EQ(form->treeControl().currentItem(), form->treeControl().itemFor(root));
}

TEST_F(Commands, TreeClicksAndKeysShowTheDirectoryButSelectionByTheEngineDoesNot) {
    fillTree();
    auto& tree = form->treeControl();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, itemRect(pub).center());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ShowDirectory pub/"});
    EXPECT_EQ(form->tvTreeView().SelectedItem(), pub);

    // Arrowing past nodes clicks none of them; the node where the selection rests is
    // clicked once.
    commands.calls.clear();
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Down);   // pub is expanded now: docs is next
    QTest::keyClick(&tree, Qt::Key_Down);   // src
    EXPECT_TRUE(commands.calls.empty()) << "nothing while the keys come";
    // The click is raised only after the selection has rested for a while, so the test has to let
    // events run. Five seconds is an upper limit, as the wait ends with the first entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.calls.empty(); }, 5000));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ShowDirectory src/"});

    // A selection by the engine raises nothing, and overtakes a keyboard move that has not
    // rested yet.
    commands.calls.clear();
    // Up goes from src back to docs and leaves a click on docs waiting.
    QTest::keyClick(&tree, Qt::Key_Up);
    EXPECT_TRUE(tree.keyboardMovePending());
    form->tvTreeView().setSelectedItem(src);
    // Nothing pending means that no late "ShowDirectory docs/" can follow, which the empty log
    // alone could not show.
    EXPECT_FALSE(tree.keyboardMovePending());
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(tree.currentItem(), tree.itemFor(src));
}

TEST_F(Commands, ClickingANodeExpandsItAndCollapsesTheBranchThatWasOpen) {
    fillTree();
    auto& tree = form->treeControl();
    commands.followShown = true;   // every click is taken, as by an idle engine
    auto click = [&](Node* node) { QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, itemRect(node).center()); };
    // Opened through the widget's item, so that docs has a rectangle to click. The checks on
    // pub->Expanded() then also depend on the node having learned of it.
    tree.itemFor(pub)->setExpanded(true);
    click(docs);
    EXPECT_TRUE(pub->Expanded());
    EXPECT_TRUE(docs->Expanded());
    // The open branch is pub with docs inside it, and src lies outside. Both have to close, while
    // root, the parent of src, stays open.
    click(src);
    EXPECT_TRUE(src->Expanded());
    EXPECT_FALSE(pub->Expanded());
    EXPECT_FALSE(docs->Expanded());
    EXPECT_TRUE(root->Expanded()) << "an ancestor of the new node stays open";
    EXPECT_FALSE(tree.itemFor(pub)->isExpanded());
}

// An operation runs: the engine refuses the click and selects the node shown again. The
// tree then shows that node, and no branch opens or closes, however far apart they lie.
TEST_F(Commands, AClickRefusedAsBusyChangesNoBranchAndStaysOnTheShownNode) {
    fillTree();
    auto& tree = form->treeControl();
    runtime::TreeView& model = form->tvTreeView();
    model.setSelectedItem(src);
    commands.current = src;
    tree.itemFor(pub)->setExpanded(true);   // opened by the person: docs shows
    std::vector<Node*> refused;
    // Cuts every connection from the tree to the form, so the form's own handling of the click
    // cannot run beside the lambda below.
    tree.disconnect(form.get());   // the engine's part, played here: refuse and go back
    QObject::connect(&tree, &kit::TreeControl::nodeClick, form.get(), [&](Node* node) {
        refused.push_back(node);
        // The selection goes back while the click is still being handled, so the tree has to cope
        // with being changed from inside its own signal.
        model.setSelectedItem(src);
    });
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, itemRect(docs).center());
    EXPECT_EQ(refused, std::vector<Node*>{docs});
    EXPECT_EQ(tree.currentItem(), tree.itemFor(src));
    // Qt keeps the current item and the selection apart, so docs could stay highlighted although
    // src is current again.
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{tree.itemFor(src)});
    EXPECT_TRUE(pub->Expanded()) << "the branch the person opened stays open";
    EXPECT_FALSE(docs->Expanded());
}

TEST_F(Commands, DirectoriesShowInNameOrderWhateverOrderTheServerListedThem) {
    runtime::TreeView& model = form->tvTreeView();
    Node& top = model.Add(nullptr, Relationship::Last, "root", "srv", 1);
    for (const char* name : {"zeta", "Beta", "dir10", "alpha", "dir9"})
        model.Add(&top, Relationship::Child, std::string(name) + "/", name, 2, 3);
    QTreeWidgetItem* item = form->treeControl().itemFor(&top);
    QStringList shown;
    for (int i = 0; i < item->childCount(); ++i) shown << item->child(i)->text(0);
    // Case is ignored and digits compare as numbers: Beta comes after alpha, and dir9 before
    // dir10. Plain byte order would give Beta, alpha, dir10, dir9, zeta.
    EXPECT_EQ(shown, (QStringList{"alpha", "Beta", "dir9", "dir10", "zeta"}));
}

TEST_F(Commands, ANameWiderThanTheTreeScrollsSidewaysInsteadOfBeingCut) {
    fillTree();
    const std::string name(80, 'n');
    Node* wide = &form->tvTreeView().Add(root, Relationship::Child, name + "/", name, 2, 3);
    auto& tree = form->treeControl();
    // Lets the pending layout run, so that the rectangle and the scroll bar's range take the new
    // node into account.
    QCoreApplication::processEvents();
    const QRect rect = tree.visualItemRect(tree.itemFor(wide));
    EXPECT_GE(rect.width(), tree.fontMetrics().horizontalAdvance(QString::fromStdString(name)));
    // A maximum above 0 means that the content is wider than the viewport and can be scrolled to.
    EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0);
}

TEST_F(Commands, ListClicksKeysAndDoubleClickOnEmptySpace) {
    ListView& list = form->lvListView();
    for (const char* name : {"a.txt", "b.bin", "c.txt"}) list.Add(name, 3, 3);
    list.Refresh();
    QTreeView& report = form->listControl().reportView();
    const QRect second = report.visualRect(form->listControl().sortModel().indexOfRow(1));
    QTest::mouseClick(report.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ItemClick b.bin"});

    commands.calls.clear();
    // Unlike the tree, the list is expected to report a key move at once, so there is no wait
    // before the check.
    QTest::keyClick(&report, Qt::Key_Down);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ItemClick c.txt"});

    commands.calls.clear();
    // Five pixels above the bottom edge lies below the three rows, provided the viewport is taller
    // than they are.
    QTest::mouseDClick(report.viewport(), Qt::LeftButton, {}, QPoint(5, report.viewport()->height() - 5));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"FTPDownloadFile"}) << "empty space: the item clicked last";
}

TEST_F(Commands, AListingOf100000EntriesReachesTheViewsAsOneInsertion) {
    ListView& list = form->lvListView();
    kit::ListModel& model = form->listControl().model();
    // Attached before the first Add, so an insertion made row by row would be counted too.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 100000; ++i) {
        runtime::ListItem& item = list.Add("f" + std::to_string(i) + ".txt", 3, 3);
        item.setSubItem(1, std::to_string(i));
    }
    list.Refresh();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 100000);
    // Asks the unsorted model, where the last item added is row 99999; its text in column 1 is its
    // own index. This shows that texts set between Add and Refresh arrive as well.
    EXPECT_EQ(model.data(model.index(99999, 1), Qt::DisplayRole).toString(), "99999");
    // Clear has to empty the model by itself, with no Refresh after it.
    list.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace

namespace {

// Large and small icons fit a long name in full, up to a wrap width; a longer one is
// elided (or wrapped) rather than widening every cell without end.
TEST_F(Commands, IconViewsShowNamesInFullUpToAWrapWidth) {
    ListView& list = form->lvListView();
    kit::ListControl& control = form->listControl();
    const std::string name = "quarterly-report-26.tgz";
    list.Add("a.txt", 3, 3);
    list.Add(name, 2, 2);
    list.Refresh();
    const int nameWidth = control.iconView().fontMetrics().horizontalAdvance(QString::fromStdString(name));
    // The width depends on the font, so both limits are checked first. At 96 dpi the name must be
    // wider than 80 pixels and narrower than 160 - 8 = 152; outside that range the checks below
    // would prove nothing about fitting.
    ASSERT_GT(nameWidth, kit::Twips::toPixelsX(1200)) << "wider than the design's large cell";
    ASSERT_LT(nameWidth, kit::Twips::toPixelsX(2400) - 8) << "narrower than its wrap width";

    for (int view : {ListView::LargeIcons, ListView::SmallIcons, ListView::List}) {
        SCOPED_TRACE(view);
        list.SetView(view);
        QCoreApplication::processEvents();
        const QSize grid = control.iconView().gridSize();
        // Small icons and List put the icon beside the name, so the cell needs 16 pixels more than
        // the text. Large icons have the name below the picture and need the text's width alone.
        EXPECT_GE(grid.width(), nameWidth + (view == ListView::LargeIcons ? 0 : 16)) << "the name fits its cell";
        // Uniform item sizes come from the first item's size hint: it must be the cell's,
        // not that of the first, shorter name, or every longer name is cut to it.
        QStyleOptionViewItem option;
        option.initFrom(&control.iconView());
        EXPECT_GE(control.iconView().itemDelegate()->sizeHint(option, control.sortModel().indexOfRow(0)).width(),
                  nameWidth + (view == ListView::LargeIcons ? 0 : 16));
        EXPECT_EQ(control.iconView().visualRect(control.sortModel().indexOfRow(0)).width(),
                  control.iconView().visualRect(control.sortModel().indexOfRow(1)).width())
            << "cells stay uniform, so 100,000 items lay out fast";
    }

    // A name longer than any sensible cell: the cell stops at the wrap width.
    list.Add(std::string(400, 'x') + ".bin", 2, 2);
    list.Refresh();
    list.SetView(ListView::LargeIcons);
    // At 96 dpi the 404 characters are held to 160 pixels here, and to 400 in the small icon view.
    EXPECT_EQ(control.iconView().gridSize().width(), kit::Twips::toPixelsX(2400));
    list.SetView(ListView::SmallIcons);
    EXPECT_EQ(control.iconView().gridSize().width(), kit::Twips::toPixelsX(6000));

    // A new listing starts over from its own names.
    list.Clear();
    // Clear has to forget the widest name. Otherwise the cell would stay at the 2400 twip limit
    // instead of returning to the 1200 that a short name gets.
    list.Add("b.txt", 3, 3);
    list.Refresh();
    list.SetView(ListView::LargeIcons);
    EXPECT_EQ(control.iconView().gridSize().width(), kit::Twips::toPixelsX(1200));
}

}  // namespace
