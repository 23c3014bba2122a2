// The local pane beside the server's panes: shown on the left or below and remembered, its
// folder read off the GUI thread and kept per server, its local commands, Transfer both ways
// through the queue's commands, the comparison's marks and synchronized browsing.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QStorageInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/DirectSave.h"
#include "mainwindow/FolderComparison.h"
#include "mainwindow/LocalPane.h"
#include "mainwindow/QueueActions.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/ListControl.h"
#include "ui/TreeControl.h"

using mainwindow::LocalPane;
using runtime::Relationship;

namespace {

// These tests drive the main window with a queue that carries nothing out and only writes down
// what it is asked, so a transfer is checked as a string. LocalPaneWindow hands that queue to the
// form and gives each test its own temporary folder. A test shows the pane, acts through menus,
// keys, the mouse or sent events, and then looks at the lists, the disk, queue.calls or
// commands.calls. The pane reads folders asynchronously, so its rows may be read only after
// shows() or listed() has succeeded.
class RecordingQueue : public mainwindow::QueueActions {
public:
    // One string per recorded call, in call order, so a test can compare the whole sequence at
    // once. The overrides with empty bodies add nothing, so an empty vector says nothing about
    // them.
    std::vector<std::string> calls;
    void downloadSelected(const std::vector<runtime::ListItem*>&) override { calls.push_back("downloadSelected"); }
    // Items are written in the order they are handed over: down1.bin and down2.bin with the folder
    // /tmp/x give "download down1.bin down2.bin to /tmp/x". A changed order therefore fails the
    // comparison.
    void downloadSelectedTo(const std::vector<runtime::ListItem*>& items, const std::string& folder) override {
        std::string call = "download";
        for (auto* item : items) call += " " + item->Text();
        calls.push_back(call + " to " + folder);
    }
    void dragOut(const std::vector<runtime::ListItem*>&) override {}
    void dragOutDirectory(runtime::Node&) override {}
    void downloadDirectory() override {}
    void uploadFiles() override {}
    void uploadFolder() override {}
    // A null node leaves out the " to " part. An expected string that ends with the path therefore
    // also checks that no target node was given.
    void dropped(const std::vector<std::string>& paths, runtime::Node* node) override {
        std::string call = "upload";
        for (const auto& p : paths) call += " " + p;
        calls.push_back(call + (node ? " to " + node->Key() : std::string()));
    }
    void windowClosing() override {}
};

// An mtime of 0 leaves the file with the time of writing, so the epoch itself cannot be asked for.
// The content is size times the letter x; only its length matters.
void writeFile(const std::string& path, std::size_t size, std::int64_t mtime = 0) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    if (mtime) {
        // The stream above is a temporary, closed at the end of its statement. A stream still open
        // here could write its buffer later and replace the time set now.
        struct utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
        ::utime(path.c_str(), &times);
    }
}

struct LocalPaneWindow : guitest::ShownWindow {
    RecordingQueue queue;
    // Removed with everything in it when the fixture is destroyed; googletest builds a new fixture
    // for each test, so no files carry over.
    QTemporaryDir dir;
    std::string root;

    void beforeLoad() override {
        form->setQueueActions(&queue);
        root = dir.path().toStdString();
    }
    // Looked up through form on each call, because the first test replaces the form; a stored
    // reference would then point into the destroyed window.
    LocalPane& pane() { return form->localPane(); }
    // The menu item is a toggle, so triggering it while the pane is shown would hide it. The check
    // makes this callable in either state.
    void showPane() {
        if (!form->localPaneShown()) form->menuItem("mnuViewLocal")->trigger();
    }
    ::testing::AssertionResult shows(const std::string& folder) {
        // A false return means the folder was refused, and waiting would be pointless. True only
        // says that reading has begun, which is why the wait in listed() follows.
        if (!pane().setFolder(QString::fromStdString(folder))) return ::testing::AssertionFailure() << "no folder";
        return listed();
    }
    ::testing::AssertionResult listed() {
        // qWaitFor runs the event loop while it waits, which the GUI thread needs to receive the
        // folder read elsewhere. It returns as soon as the condition holds; the 10 seconds are
        // only the upper limit.
        if (QTest::qWaitFor([&] { return pane().listed(); }, 10000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the folder was not listed";
    }
    // Reads through the sort model, so rows it filters out are missing from the result. The names
    // are sorted here, so expected lists are written alphabetically whatever order the list is
    // showing.
    static std::vector<std::string> namesOf(kit::ListControl& list) {
        list.model().flush();
        std::vector<std::string> out;
        for (int row = 0; row < list.sortModel().rowCount(); ++row)
            out.push_back(list.sortModel().itemAt(list.sortModel().index(row, 0))->Text());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Selects the rows of names in a list, with the pointer, as a person does.
    static void select(kit::ListControl& list, const std::vector<std::string>& names) {
        list.model().flush();
        // Clicks go to the report view, so the list has to be in that mode when this is called.
        QTreeView& report = list.reportView();
        report.setFocus();
        // Each Ctrl+click toggles one row. Without a cleared selection, a row already selected
        // would be switched off instead of on.
        report.clearSelection();
        for (int row = 0; row < list.sortModel().rowCount(); ++row) {
            const QModelIndex index = list.sortModel().index(row, 0);
            // A name with no row is passed over silently, so a misspelt one shows up only as a
            // smaller selection later in the test.
            if (std::find(names.begin(), names.end(), list.sortModel().itemAt(index)->Text()) == names.end()) continue;
            // Must come before visualRect, which gives viewport coordinates: for a row scrolled
            // out of view the click would land outside the viewport.
            report.scrollTo(index);
            QTest::mouseClick(report.viewport(), Qt::LeftButton, Qt::ControlModifier, report.visualRect(index).center());
        }
    }
    // A server directory shown with files in the list.
    runtime::Node& showRemote(const std::vector<std::string>& files) {
        // The comparison test finds this node again by its key, "root". The node and the rows are
        // put in by hand, with no listing behind them.
        runtime::Node& rootNode = form->tvTreeView().Add(nullptr, Relationship::Last, "root", "srv", 1);
        commands.current = &rootNode;
        for (const auto& f : files) form->lvListView().Add(f, 2, 2);
        form->lvListView().Refresh();
        return rootNode;
    }
};

TEST_F(LocalPaneWindow, ShowsOnTheLeftOrBelowAndIsRemembered) {
    EXPECT_FALSE(pane().isVisible()) << "hidden until asked for";
    showPane();
    ASSERT_TRUE(pane().isVisible());
    EXPECT_GE(pane().y(), form->listControl().geometry().bottom()) << "below the server's panes by default";
    // Read while the window is still open, so the setting has to be stored when the pane is shown
    // and not only on closing.
    EXPECT_EQ(guitest::storedSetting("LocalFiles"), QString("1"));

    form->menuItem("mnuLocalLeft")->trigger();
    // x() and geometry() are relative to the parent widget, so the comparison needs pane and tree
    // to share one. A pane at 0 that is 200 wide has a right() of 199, and a tree starting at 200
    // passes.
    EXPECT_LE(pane().geometry().right(), form->treeControl().x()) << "left of the server's tree";
    EXPECT_EQ(pane().geometry().bottom(), form->listControl().geometry().bottom());
    EXPECT_GT(form->treeControl().width(), 0);
    EXPECT_EQ(guitest::storedSetting("LocalFilesPlace"), QString("left"));

    // A new window comes back the way this one was left.
    form->close();
    // Assigning destroys the old form. setQueueActions is not called for the new one, so what
    // follows checks only visibility, the menu and layout, and starts no transfer.
    form = std::make_unique<mainwindow::frmMain>(&commands, &services);
    form->Form_Load();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(pane().isVisible());
    EXPECT_TRUE(form->menuItem("mnuLocalLeft")->isChecked());
    EXPECT_LE(pane().geometry().right(), form->treeControl().x());

    form->menuItem("mnuViewLocal")->trigger();
    EXPECT_FALSE(pane().isVisible());
    EXPECT_EQ(form->treeControl().x(), 0) << "the server's panes take the width back";
}

TEST_F(LocalPaneWindow, ListsAFolderOffTheGuiThreadWithTheServerSidesColumns) {
    showPane();
    writeFile(root + "/a.txt", 5);
    writeFile(root + "/b.bin", 3000);
    QDir(dir.path()).mkdir("sub");
    ASSERT_TRUE(shows(root));
    EXPECT_EQ(namesOf(pane().listControl()), (std::vector<std::string>{"a.txt", "b.bin"})) << "folders are in the tree";
    kit::ListModel& model = pane().listControl().model();
    // The headers are compared with the server list's instead of with fixed texts, so renaming a
    // column on one side only fails here.
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole),
                  form->listControl().model().headerData(column, Qt::Horizontal, Qt::DisplayRole));
    // The two files and the folder sub. The list above shows just the two, so entries() and the
    // list's rows must not be taken for the same set.
    EXPECT_EQ(pane().entries().size(), 3u) << "the comparison sees the folder too";
    EXPECT_EQ(pane().folders().filePath(pane().folderTree().currentIndex()), dir.path());

    // A folder asked for while another is read: only the later one is shown.
    QDir(dir.path()).mkdir("other");
    writeFile(root + "/other/c.txt", 1);
    // Deliberately not waited for: the next line asks for another folder while this one may still
    // be being read.
    pane().setFolder(QString::fromStdString(root));
    ASSERT_TRUE(shows(root + "/other"));
    // Gives a late result of the first request time to arrive. Were it shown, the list would hold
    // a.txt and b.bin instead of c.txt.
    QTest::qWait(50);
    EXPECT_EQ(namesOf(pane().listControl()), (std::vector<std::string>{"c.txt"}));
    EXPECT_FALSE(pane().setFolder(QString::fromStdString(root + "/missing")));
    // A refused folder must leave the pane where it was.
    EXPECT_EQ(pane().folder().toStdString(), root + "/other");

    // The view modes and sorting are the server list's.
    pane().list().SetView(runtime::ListView::SmallIcons);
    // Compares addresses: the current view has to be the icon view object itself.
    EXPECT_EQ(&pane().listControl().currentView(), &pane().listControl().iconView());
}

TEST_F(LocalPaneWindow, RenamesMovesToTheTrashAndMakesFolders) {
    showPane();
    writeFile(root + "/a.txt", 5);
    writeFile(root + "/b.txt", 5);
    ASSERT_TRUE(shows(root));
    QTreeView& report = pane().listControl().reportView();

    // F2 renames; a name that would leave the folder is refused.
    select(pane().listControl(), {"a.txt"});
    // Joined to the folder, this name would land beside the temporary folder. Both places are
    // checked: the old file is still there and nothing has appeared outside.
    services.inputAnswers = {"../escaped.txt"};
    QTest::keyClick(&report, Qt::Key_F2);
    EXPECT_TRUE(QFile::exists(dir.filePath("a.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("../escaped.txt")));
    ASSERT_FALSE(services.boxes.empty());
    services.inputAnswers = {"renamed.txt"};
    QTest::keyClick(&report, Qt::Key_F2);
    // The disk is checked straight after the key press, so the rename has to be done by then. The
    // rows come from a new reading of the folder, hence the wait before namesOf.
    EXPECT_TRUE(QFile::exists(dir.filePath("renamed.txt")));
    ASSERT_TRUE(listed());
    EXPECT_EQ(namesOf(pane().listControl()), (std::vector<std::string>{"b.txt", "renamed.txt"}));
    // The empty() test comes first because back() on an empty vector is undefined.
    EXPECT_TRUE(commands.calls.empty() || commands.calls.back() != "RenameRemoteFile") << "the server's F2 stays out";

    // Del asks, then moves to the trash, never deletes in place.
    select(pane().listControl(), {"b.txt"});
    services.msgAnswers = {runtime::MsgResult::No};
    QTest::keyClick(&report, Qt::Key_Delete);
    EXPECT_TRUE(QFile::exists(dir.filePath("b.txt")));
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Guards the next line: QDir with an empty path means the working directory, which
    // removeRecursively would then delete.
    ASSERT_FALSE(data.isEmpty());
    QDir(data).removeRecursively();   // a user without a data folder yet
    QTest::keyClick(&report, Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(dir.filePath("b.txt")));
    // The home trash, or the trash of the mount the folder is on when that is another;
    // never a trash made under the working folder.
    const QString topTrash = QStorageInfo(dir.path()).rootPath() + "/.Trash-" + QString::number(::getuid());
    // Either place counts, as it depends on where the temporary folder is mounted. With /tmp as
    // its own mount and user id 1000, the second is /tmp/.Trash-1000/files/b.txt.
    EXPECT_TRUE(QFile::exists(data + "/Trash/files/b.txt") || QFile::exists(topTrash + "/files/b.txt"))
        << "in the desktop's trash";
    // Counts over all calls, so a server delete fails the test even if other commands followed it.
    EXPECT_EQ(std::count(commands.calls.begin(), commands.calls.end(), "DeleteRemoteFile"), 0);
    ASSERT_TRUE(listed());
    EXPECT_EQ(namesOf(pane().listControl()), (std::vector<std::string>{"renamed.txt"}));

    services.inputAnswers = {"made"};
    pane().createFolder();
    EXPECT_TRUE(QFileInfo(dir.filePath("made")).isDir());
    services.inputAnswers = {".."};
    pane().createFolder();
    // NoDotAndDotDot drops the two special entries, so the list is exactly the folders made here:
    // the first answer gave one, ".." gave none.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"made"});

    // Backspace goes up a level in the pane, not on the server.
    QTest::keyClick(&report, Qt::Key_Backspace);
    // absolutePath drops the last part of the path: for /tmp/x it is /tmp, the parent of the
    // folder shown.
    EXPECT_EQ(pane().folder(), QFileInfo(dir.path()).absolutePath());
}

TEST_F(LocalPaneWindow, TransferMovesTheSelectionOfThePaneUsedLastThroughTheQueue) {
    showPane();
    writeFile(root + "/up.txt", 3);
    ASSERT_TRUE(shows(root));
    showRemote({"down1.bin", "down2.bin"});

    select(pane().listControl(), {"up.txt"});
    QTest::keyClick(&pane().listControl().reportView(), Qt::Key_Return);
    select(form->listControl(), {"down1.bin", "down2.bin"});
    QTest::keyClick(&form->listControl().reportView(), Qt::Key_Return);
    // The server's list was used last, so the menu item repeats the download. This is the third
    // recorded call.
    form->menuItem("mnuTransfer")->trigger();
    // Row 0 is up.txt, the only file in the folder. The double click makes the local pane the one
    // in use again and records the fourth call.
    QTest::mouseDClick(pane().listControl().reportView().viewport(), Qt::LeftButton, {},
                       pane().listControl().reportView().visualRect(pane().listControl().sortModel().index(0, 0)).center());
    const std::string down = "download down1.bin down2.bin to " + root;
    EXPECT_EQ(queue.calls, (std::vector<std::string>{"upload " + root + "/up.txt", down, down, "upload " + root + "/up.txt"}));
    EXPECT_TRUE(std::find(commands.calls.begin(), commands.calls.end(), "FTPDownloadFile") == commands.calls.end())
        << "no save dialog while the local pane shows where files go";
}

TEST_F(LocalPaneWindow, ServerFilesDraggedOntoThePaneDownloadIntoItsFolder) {
    showPane();
    ASSERT_TRUE(shows(root));
    showRemote({"dragged.bin", "other.bin"});
    select(form->listControl(), {"dragged.bin"});
    // What a drag out of the server's list carries, dropped on the local list.
    mainwindow::DirectSave data("dragged.bin", "ftp://srv/dragged.bin", nullptr, form.get(), [](const auto&) {});
    // Item views take drag and drop events on their viewport, so the events are sent there and not
    // to the view.
    QWidget& target = *pane().listControl().reportView().viewport();
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    ASSERT_TRUE(drop.isAccepted());
    // Still empty right after the drop. The wait below runs the event loop, and only then may the
    // download have been asked for.
    EXPECT_TRUE(queue.calls.empty()) << "not from inside the drag's own loop";
    QTest::qWait(20);
    EXPECT_EQ(queue.calls, std::vector<std::string>{"download dragged.bin to " + root});

    // Other drags (a file manager's files) are not taken by the pane.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(root))});
    QDragEnterEvent other(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST_F(LocalPaneWindow, KeepsAFolderForEachServer) {
    showPane();
    QDir(dir.path()).mkpath("a/deeper");
    QDir(dir.path()).mkpath("b");
    commands.serverKey = "anonymous@one";
    ASSERT_TRUE(shows(root + "/a/deeper"));
    // The key is set before this call, so that the pane finds the right server when it is told
    // that the work has ended.
    commands.busyObserver(false);   // a listing of server one has ended
    QTest::keyClick(&pane().listControl().reportView(), Qt::Key_Backspace);
    EXPECT_EQ(pane().folder().toStdString(), root + "/a");

    commands.serverKey = "bob@two";
    commands.busyObserver(false);
    ASSERT_TRUE(shows(root + "/b"));
    // Two steps up from root/b lead past root to its parent, a folder that differs from anything
    // server one has used.
    QTest::keyClick(&pane().listControl().reportView(), Qt::Key_Backspace);
    QTest::keyClick(&pane().listControl().reportView(), Qt::Key_Backspace);
    const QString twoFolder = pane().folder();

    commands.serverKey = "anonymous@one";
    commands.busyObserver(false);
    // The folder reached with Backspace is the one kept, not root/a/deeper, which was opened
    // first.
    EXPECT_EQ(pane().folder().toStdString(), root + "/a");
    commands.serverKey = "bob@two";
    commands.busyObserver(false);
    EXPECT_EQ(pane().folder(), twoFolder);
}

// Each file: local size and time, remote size and time (-1: absent), the mark on each side.
struct MarkCase {
    const char* name;
    // Only a size is tested for -1. The time of an absent side is not read, so its value there is
    // arbitrary.
    std::int64_t localSize, localTime, remoteSize, remoteTime;
    const char* localMark;    // nullptr: not shown, "": unmarked
    const char* remoteMark;
};

TEST_F(LocalPaneWindow, CompareMarksWhatDiffersAtEachSidesPrecision) {
    // 1700000000 % 60 is 20, so T is 1699999980. T + 30 and T + 5 fall within the minute T names,
    // which leaves only the size to tell size.txt apart; T + 120 lies two minutes on and counts as
    // newer.
    constexpr std::int64_t T = 1'700'000'000 - 1'700'000'000 % 60;   // on a full minute
    const MarkCase cases[] = {
        {"same.txt", 10, T + 30, 10, T, "", ""},   // a listed time to the minute covers :30
        {"onlyhere.txt", 10, T, -1, 0, "only here", nullptr},
        {"onlythere.txt", -1, 0, 10, T, nullptr, "only here"},
        {"newerhere.txt", 10, T + 120, 10, T, "newer here", "newer there"},
        {"newerthere.txt", 10, T, 10, T + 3600, "newer there", "newer here"},
        {"size.txt", 10, T + 5, 11, T, "size differs", "size differs"},
    };
    showPane();
    std::vector<std::string> remoteFiles;
    for (const MarkCase& c : cases) {
        if (c.localSize >= 0) writeFile(root + "/" + c.name, static_cast<std::size_t>(c.localSize), c.localTime);
        // Ends the turn for onlyhere.txt, which gets neither a row nor an entry. It also keeps -1
        // from the unsigned cast below, where it would become a huge size.
        if (c.remoteSize < 0) continue;
        remoteFiles.push_back(c.name);
        model::sync::SyncEntry e;
        e.name = c.name;
        e.size = static_cast<std::uint64_t>(c.remoteSize);
        e.mtime = c.remoteTime;
        e.precision = model::sync::precisionOfListedTime(c.remoteTime);
        // The entries carry sizes and times, while remoteFiles becomes the rows. Both must name
        // the same files, or a mark has no row to appear on.
        commands.shownEntries.push_back(e);
    }
    ASSERT_TRUE(shows(root));
    showRemote(remoteFiles);
    form->menuItem("mnuViewCompare")->trigger();

    // Three outcomes: nullopt when the list has no such row, an empty string for a row without a
    // background colour, and otherwise the mark's text.
    auto markOf = [](kit::ListControl& list, const std::string& name) -> std::optional<QString> {
        list.model().flush();
        for (int row = 0; row < list.sortModel().rowCount(); ++row) {
            const QModelIndex index = list.sortModel().index(row, 0);
            if (list.sortModel().itemAt(index)->Text() != name) continue;
            if (!index.data(Qt::BackgroundRole).isValid()) return QString();
            const QString tip = index.data(Qt::ToolTipRole).toString();
            // Takes what stands between the first ": " and the next '<'. A tip like "State: newer
            // here<br>more" would give "newer here".
            return tip.mid(tip.indexOf(": ") + 2).section('<', 0, 0);
        }
        return std::nullopt;
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto expect = [&](kit::ListControl& list, const char* mark) {
            const auto seen = markOf(list, c.name);
            if (!mark) {
                EXPECT_FALSE(seen.has_value());
                return;
            }
            // ASSERT returns from the lambda only, so the other side and the remaining cases are
            // still checked.
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(seen->toStdString(), mark);
        };
        expect(pane().listControl(), c.localMark);
        expect(form->listControl(), c.remoteMark);
    }
    // Each differing file is counted once, as seen from the local side, although it may be marked
    // in both lists. same.txt is in none of the five counts.
    EXPECT_TRUE(pane().title().text().contains("1 only here, 1 only there, 1 newer here, 1 newer there, 1 size differs"))
        << pane().title().text().toStdString();

    // Four names stay on each side: of the six cases, same.txt goes, and the file that exists only
    // on the other side has no row here.
    form->menuItem("mnuOnlyDifferences")->trigger();
    EXPECT_EQ(namesOf(pane().listControl()),
              (std::vector<std::string>{"newerhere.txt", "newerthere.txt", "onlyhere.txt", "size.txt"}));
    EXPECT_EQ(namesOf(form->listControl()),
              (std::vector<std::string>{"newerhere.txt", "newerthere.txt", "onlythere.txt", "size.txt"}));

    // Another directory shown from the cache (no operation runs): the marks follow it.
    runtime::Node& other = form->tvTreeView().Add(form->tvTreeView().Item("root"), Relationship::Child, "empty/", "empty", 2, 3);
    commands.followShown = true;
    // No entries means an empty server directory, so same.txt loses its partner. The filter is
    // still on, and markOf finding its row shows that the file has come back into the list.
    commands.shownEntries.clear();
    form->tvTreeView_NodeClick(&other);
    EXPECT_EQ(markOf(pane().listControl(), "same.txt"), QString("only here"));

    // Triggered a second time, this switches the comparison off, and the filter with it: all five
    // server rows are back.
    form->menuItem("mnuViewCompare")->trigger();
    EXPECT_EQ(namesOf(form->listControl()).size(), remoteFiles.size()) << "every file again, unmarked";
    EXPECT_EQ(markOf(form->listControl(), "size.txt"), QString());
}

TEST_F(LocalPaneWindow, SynchronizedBrowsingOpensTheSameRelativeFolder) {
    showPane();
    QDir(dir.path()).mkpath("site/docs");
    runtime::Node& rootNode = showRemote({});
    runtime::Node& pub = form->tvTreeView().Add(&rootNode, Relationship::Child, "pub/", "pub", 2, 3);
    runtime::Node& docs = form->tvTreeView().Add(&pub, Relationship::Child, "pub/docs/", "docs", 2, 3);
    commands.current = &pub;
    commands.followShown = true;
    // Has to come before the browsing is switched on: the two sides are matched from where they
    // stand, here site with pub/, so site/docs corresponds to pub/docs/.
    ASSERT_TRUE(shows(root + "/site"));
    form->menuItem("mnuSyncBrowsing")->trigger();

    // A folder opened on the local side opens the server's of the same path.
    const QModelIndex localDocs = pane().folders().index(QString::fromStdString(root + "/site/docs"));
    ASSERT_TRUE(localDocs.isValid());
    // Emitting the signal stands for a person opening the folder in the tree.
    emit pane().folderTree().activated(localDocs);
    EXPECT_EQ(commands.calls.back(), "ShowDirectory pub/docs/");
    EXPECT_EQ(commands.current, &docs);

    // And the other way: the server's parent opens the local parent.
    commands.current = &pub;
    // current is moved by hand, so this call is what tells the window that the server side has
    // changed. The pane then has to go from site/docs back to site.
    commands.busyObserver(false);
    EXPECT_EQ(pane().folder().toStdString(), root + "/site");

    // A local folder the server does not have opens nothing there, and says so.
    QDir(dir.path()).mkpath("site/extra");
    // Drops the earlier ShowDirectory, so that any entry found below comes from the folder without
    // a counterpart.
    commands.calls.clear();
    emit pane().folderTree().activated(pane().folders().index(QString::fromStdString(root + "/site/extra")));
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_NE(form->panelText(1).find("extra"), std::string::npos);
}

}  // namespace
