// The transfer queue in the window against a real server: several files selected in the
// list downloaded into a folder chosen once, a directory of the tree downloaded with
// everything below it, files and a folder dropped onto the list (a synthetic drop, as the
// file manager sends it) uploaded into the directory shown, files dragged out of the list and
// folders out of the tree to a file manager that saves them where they were dropped, the
// exists question, and the queue pane's rows and totals.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDialog>
#include <QDrag>
#include <QLineEdit>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <tuple>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <map>
#include <optional>

#include "dialogs/frmConnect.h"
#include "engine/Engine.h"
#include "mainwindow/Composition.h"
#include "mainwindow/DirectSave.h"
#include "mainwindow/LocalPane.h"
#include "mainwindow/SyncCommands.h"
#include "mainwindow/SynchronizeDialog.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/QueuePane.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestFiles.h"
#include "ui/ListControl.h"
#include "ui/ListSortModel.h"
#include "ui/TreeControl.h"

namespace fs = std::filesystem;
using mainwindow::frmMain;

namespace {

using testsupport::readFile;

std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = readFile(e.path());
    }
    return out;
}

class QueueInWindow : public ::testing::Test {
protected:
    explicit QueueInWindow(const char* serverName = "pure-ftpd") : server(testservers::byName(serverName)) {}

    const testservers::Server& server;
    guitest::ScriptedServices services;
    engine::Engine engine{engine::defaultInternetApi()};
    std::unique_ptr<frmMain> form;
    std::unique_ptr<mainwindow::Composition> parts;
    mainwindow::QueueCommands* queue = nullptr;
    fs::path local = fs::temp_directory_path() / ("tarnwick-queue-window-" + std::to_string(::getpid()));
    bool asUser = false;
    std::vector<std::pair<std::string, bool>> existsAsked;
    dialogs::ExistsAnswer existsAnswer;

    void SetUp() override {
        guitest::clearSettings();
        fs::remove_all(local);
        fs::create_directories(local);
        form = std::make_unique<frmMain>(nullptr, &services);
        parts = std::make_unique<mainwindow::Composition>(engine, *form);
        form->setModalRunner([this](QDialog& dialog) {
            const std::string address = "ftp://" + server.host + ":" + std::to_string(server.port);
            if (asUser)
                guitest::confirmConnect(dialog, address, testservers::ftpUser(), testservers::ftpPassword());
            else
                guitest::confirmConnect(dialog, address);
        });
        form->Form_Load();
        queue = &parts->addQueue((local / "state" / "queue").string());
        queue->askExists = [this](const std::string& name, bool canResume) {
            existsAsked.emplace_back(name, canResume);
            return existsAnswer;
        };
        queue->askClosing = [](const std::string&) { return mainwindow::QueueCommands::Closing::FinishLater; };
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        queue->start();
    }
    void TearDown() override {
        form->close();
        parts.reset();
        form.reset();
        fs::remove_all(local);
    }
    void connect() {
        auto* b = qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton("Connect")));
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 60000));
        ASSERT_NE(form->tvTreeView().Item("root"), nullptr) << form->panelText(1);
    }
    void showNode(const std::string& key) {
        ASSERT_NO_FATAL_FAILURE(guitest::clickTreeNode(*form, key));
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 60000));
    }
    ::testing::AssertionResult queueDone() {
        if (QTest::qWaitFor([&] { return queue->queue().finished(); }, 60000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the queue did not finish";
    }
    void select(const std::vector<std::string>& names) {
        kit::ListControl& list = form->listControl();
        list.model().flush();
        QTreeView& report = list.reportView();
        report.setFocus();
        report.clearSelection();
        for (int row = 0; row < list.sortModel().rowCount(); ++row) {
            const QModelIndex index = list.sortModel().index(row, 0);
            const auto* item = list.sortModel().itemAt(index);
            if (!item || std::find(names.begin(), names.end(), item->Text()) == names.end()) continue;
            report.scrollTo(index);
            QTest::mouseClick(report.viewport(), Qt::LeftButton, Qt::ControlModifier, report.visualRect(index).center());
        }
    }
    // Drags the selection out of the report view with the pointer, starting on the row of name.
    void dragOut(const std::string& name) {
        kit::ListControl& list = form->listControl();
        QTreeView& report = list.reportView();
        for (int row = 0; row < list.sortModel().rowCount(); ++row) {
            const QModelIndex index = list.sortModel().index(row, 0);
            if (list.sortModel().itemAt(index)->Text() != name) continue;
            dragFrom(report.viewport(), report.visualRect(index).center());
            return;
        }
        ADD_FAILURE() << name << " is not listed";
    }
    // Drags the node of key out of the tree with the pointer.
    void dragNode(const std::string& key) {
        kit::TreeControl& tree = form->treeControl();
        QTreeWidgetItem* item = tree.itemFor(form->tvTreeView().Item(key));
        ASSERT_NE(item, nullptr) << key;
        dragFrom(tree.viewport(), tree.visualItemRect(item).center());
    }
    // Presses at a point of viewport and moves past the drag distance, as a hand does.
    static void dragFrom(QWidget* viewport, QPoint at) {
        const QPoint step(QApplication::startDragDistance() + 2, 0);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseMove(viewport, at + step);
        QTest::mouseMove(viewport, at + 2 * step);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + 2 * step);
    }
    QPoint pointOf(const std::string& key) {
        kit::TreeControl& tree = form->treeControl();
        return tree.visualItemRect(tree.itemFor(form->tvTreeView().Item(key))).center();
    }
    void drop(QWidget& target, const std::vector<fs::path>& paths, std::optional<QPoint> point = std::nullopt) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        data.setUrls(urls);
        const QPoint at = point.value_or(target.rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &dropped);
        ASSERT_TRUE(dropped.isAccepted());
    }
};

TEST_F(QueueInWindow, SelectedFilesAndADirectoryDownloadIntoAFolderChosenOnce) {
    connect();
    const fs::path anon = server.anonRoot;
    select({"readme.txt", "k1024.bin", "one.bin"});
    EXPECT_EQ(form->listControl().selectedItems().size(), 3u);
    int asked = 0;
    queue->chooseFolder = [&](const std::string&) {
        ++asked;
        return std::optional<std::string>((local / "files").string());
    };
    fs::create_directories(local / "files");
    form->menuItem("mnuDownloadSelected")->trigger();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(treeOf(local / "files"),
              (std::map<std::string, std::string>{{"readme.txt", readFile(anon / "readme.txt")},
                                                  {"k1024.bin", readFile(anon / "k1024.bin")},
                                                  {"one.bin", readFile(anon / "one.bin")}}));
    EXPECT_TRUE(engine.isIdle());   // browsing was never busy

    // The same again: the question comes once, and "for the rest" keeps the files.
    existsAnswer = {dialogs::ExistsChoice::Skip, true, false};
    std::ofstream(local / "files" / "readme.txt") << "mine";
    form->menuItem("mnuDownloadSelected")->trigger();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(existsAsked.size(), 1u);
    EXPECT_EQ(readFile(local / "files" / "readme.txt"), "mine");

    // "Overwrite if newer" keeps a file newer than the server's and replaces an older one.
    existsAnswer = {dialogs::ExistsChoice::OverwriteIfNewer, true, false};
    std::ofstream(local / "files" / "one.bin") << "old";
    const auto dated = [](int year) {
        return std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(year) / 1 / 1)));
    };
    fs::last_write_time(local / "files" / "readme.txt", dated(2030));
    fs::last_write_time(local / "files" / "one.bin", dated(2000));
    form->menuItem("mnuDownloadSelected")->trigger();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readFile(local / "files" / "readme.txt"), "mine");
    EXPECT_EQ(readFile(local / "files" / "one.bin"), readFile(anon / "one.bin"));

    // A directory from the tree, with everything below it.
    showNode("pub/");
    form->menuItem("mnuDownloadDirectory")->trigger();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(treeOf(local / "files" / "pub"), treeOf(anon / "pub"));

    // The pane shows every item, all done, and the totals say so.
    mainwindow::QueuePane& pane = *queue->pane();
    pane.refresh();
    EXPECT_TRUE(pane.isVisible());
    EXPECT_EQ(static_cast<std::size_t>(pane.rows().topLevelItemCount()), queue->queue().items().size());
    EXPECT_TRUE(pane.totals().text().startsWith(QString("%1 of %1 done").arg(queue->queue().items().size())))
        << pane.totals().text().toStdString();
    QTest::mouseClick(&pane.cmdClearDone(), Qt::LeftButton);
    pane.refresh();
    EXPECT_EQ(pane.rows().topLevelItemCount(), 0);
}

TEST_F(QueueInWindow, FilesAndAFolderDroppedOnTheListUploadIntoTheDirectoryShown) {
    asUser = true;
    connect();
    const std::string name = "dropped-" + std::to_string(::getpid());
    const fs::path folder = local / name;
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "a.txt") << "A";
    std::ofstream(folder / "inner" / "b.bin", std::ios::binary) << std::string(200000, 'b');
    std::ofstream(local / (name + ".txt")) << "single";
    drop(*form->listControl().reportView().viewport(), {folder, local / (name + ".txt")});
    ASSERT_TRUE(queueDone());
    const fs::path home = server.userHome;
    EXPECT_EQ(treeOf(home / name), treeOf(folder));
    EXPECT_EQ(readFile(home / (name + ".txt")), "single");
    // Nothing is left to offer at the next start, even if this run ends without its window closing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(local / "state" / "queue"); }, 5000));

    // The window shows what the queue put there: the file in the list shown and in its
    // cache, the folder in the tree; a directory listed before lists what is there now.
    auto listed = [&] {
        std::vector<std::string> names;
        for (std::int32_t i = 1; i <= form->lvListView().Count(); ++i) names.push_back(form->lvListView().Item(i).Text());
        return names;
    };
    auto shows = [&](const std::string& file) {
        const auto names = listed();
        return std::find(names.begin(), names.end(), file) != names.end();
    };
    EXPECT_TRUE(shows(name + ".txt"));
    ASSERT_NE(form->tvTreeView().Item(name + "/"), nullptr);
    showNode(name + "/");
    EXPECT_TRUE(shows("a.txt"));
    std::ofstream(local / "later.txt") << "later";
    queue->dropped({(local / "later.txt").string()}, form->tvTreeView().Item("root"));
    ASSERT_TRUE(queueDone());
    showNode("root");
    EXPECT_TRUE(shows(name + ".txt"));
    EXPECT_TRUE(shows("later.txt"));
    fs::remove(home / "later.txt");
    fs::remove_all(home / name);
    fs::remove(home / (name + ".txt"));
    EXPECT_TRUE(engine.isIdle());
}

TEST_F(QueueInWindow, FilesDraggedOutOfTheListDownloadWhereTheFileManagerSavesThem) {
    asUser = true;
    const std::string name = "dragged-" + std::to_string(::getpid());
    const fs::path home = server.userHome;
    std::ofstream(home / (name + "-a.bin"), std::ios::binary) << std::string(300000, 'a');
    // The files are queued from the event loop once the file manager has had its answer.
    auto queuedAfterDrop = [&](std::size_t before) {
        return QTest::qWaitFor([&] { return queue->queue().items().size() > before; }, 5000) && queueDone();
    };
    std::ofstream(home / (name + "-b.txt")) << "B";
    connect();
    fs::create_directories(local / "desk");

    // The file manager's side of the drop, played inside the drag: it reads the proposed
    // name, writes back where it wants the file, and asks for the answer.
    auto window = std::make_shared<guitest::FakeDragWindow>();
    std::string target;   // the address the file manager writes back ("": the drag is cancelled)
    std::vector<std::string> offered, answers, texts;
    std::vector<std::size_t> draggedCounts;
    queue->dragWindow = [&] { return window; };
    queue->runDrag = [&](QDrag& drag) {
        draggedCounts.push_back(form->listControl().selectedItems().size());
        QCoreApplication::processEvents();   // the drag has begun
        offered.push_back(window->offered);
        texts.push_back(drag.mimeData()->text().toStdString());
        EXPECT_FALSE(drag.mimeData()->hasUrls());
        if (!target.empty()) {
            window->written = target;
            answers.push_back(drag.mimeData()->data(mainwindow::DirectSave::Format).toStdString());
        }
        drag.deleteLater();
    };

    // Two files selected, dragged by one of them: both go, into the folder of the drop.
    select({name + "-a.bin", name + "-b.txt"});
    target = "file://" + (local / "desk").string() + "/" + name + "-a.bin";
    dragOut(name + "-b.txt");
    ASSERT_EQ(draggedCounts, std::vector<std::size_t>{2});
    EXPECT_EQ(answers.back(), "S");
    // Text for the other targets: the addresses in list order, with the user and never
    // the password; the name offered is the first file's.
    const std::string base = "ftp://" + testservers::ftpUser() + "@" + server.host + ":" + std::to_string(server.port) + "/";
    const std::vector<std::string> lines = {base + name + "-a.bin", base + name + "-b.txt"};
    if (offered.back() == name + "-a.bin") EXPECT_EQ(texts.back(), lines[0] + "\n" + lines[1]);
    else EXPECT_EQ(texts.back(), lines[1] + "\n" + lines[0]);
    EXPECT_TRUE(offered.back() == name + "-a.bin" || offered.back() == name + "-b.txt") << offered.back();
    EXPECT_EQ(texts.back().find(testservers::ftpPassword()), std::string::npos);
    ASSERT_TRUE(queuedAfterDrop(0));
    EXPECT_TRUE(treeOf(local / "desk") == (std::map<std::string, std::string>{
                                               {name + "-a.bin", readFile(home / (name + "-a.bin"))},
                                               {name + "-b.txt", "B"}}));

    // One file, which the file manager named anew: it is saved under that name.
    select({name + "-b.txt"});
    target = "file://localhost" + (local / "desk").string() + "/renamed%20b.txt";
    const std::size_t before = queue->queue().items().size();
    dragOut(name + "-b.txt");
    EXPECT_EQ(answers.back(), "S");
    ASSERT_TRUE(queuedAfterDrop(before));
    EXPECT_EQ(readFile(local / "desk" / "renamed b.txt"), "B");

    // An address the client cannot save at: "F", and nothing is queued.
    const std::size_t queued = queue->queue().items().size();
    for (const std::string& bad : {std::string("smb://host/share/x.bin"), "file://" + (local / "nowhere").string() + "/x.bin"}) {
        target = bad;
        dragOut(name + "-b.txt");
        EXPECT_EQ(answers.back(), "F") << bad;
    }
    // A drop on a target that takes no direct save, or no drop at all: nothing either.
    target.clear();
    dragOut(name + "-b.txt");
    QCoreApplication::processEvents();
    EXPECT_EQ(queue->queue().items().size(), queued);
    EXPECT_EQ(treeOf(local / "desk").size(), 3u);
    EXPECT_FALSE(fs::exists(local / "nowhere"));
    EXPECT_TRUE(engine.isIdle());
    fs::remove(home / (name + "-a.bin"));
    fs::remove(home / (name + "-b.txt"));
}

TEST_F(QueueInWindow, FoldersDraggedOutOfTheTreeDownloadWhereTheFileManagerSavesThem) {
    asUser = true;
    const std::string name = "tree-dragged-" + std::to_string(::getpid());
    const fs::path home = server.userHome;
    fs::create_directories(home / name / "inner");
    std::ofstream(home / name / "a.txt") << "A";
    std::ofstream(home / name / "inner" / "b.bin", std::ios::binary) << std::string(200000, 'b');
    fs::permissions(home / name, fs::perms::all);   // the server's user uploads into it at the end
    connect();
    const std::string key = name + "/";
    ASSERT_NE(form->tvTreeView().Item(key), nullptr);
    showNode("root");
    runtime::Node* root = form->tvTreeView().Item("root");
    fs::create_directories(local / "desk");

    auto window = std::make_shared<guitest::FakeDragWindow>();
    std::string target;   // what the file manager writes back ("": no direct save)
    std::vector<std::string> answers, texts;
    std::size_t boxesBefore = 0, queuedInsideDrag = 0;
    queue->dragWindow = [&] { return window; };
    queue->runDrag = [&](QDrag& drag) {
        QCoreApplication::processEvents();   // the drag has begun
        texts.push_back(drag.mimeData()->text().toStdString());
        EXPECT_FALSE(drag.mimeData()->hasUrls());
        EXPECT_EQ(window->offered, name);
        // Let go over another node of the tree first: no move on the server, no upload, no box.
        boxesBefore = services.boxes.size();
        QWidget& tree = *form->treeControl().viewport();
        const QPoint over = pointOf("root");
        QDragEnterEvent enter(over, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tree, &enter);
        QDropEvent dropped(QPointF(over), Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tree, &dropped);
        queuedInsideDrag = queue->queue().items().size();
        if (!target.empty()) {
            window->written = target;
            answers.push_back(drag.mimeData()->data(mainwindow::DirectSave::Format).toStdString());
        }
        drag.deleteLater();
    };

    // The folder with everything below it lands in the folder of the drop under its own
    // name; the tree keeps the selection and the list the directory they showed.
    target = "file://" + (local / "desk").string() + "/" + name;
    dragNode(key);
    EXPECT_EQ(queuedInsideDrag, 0u);
    EXPECT_EQ(services.boxes.size(), boxesBefore);
    ASSERT_EQ(answers, std::vector<std::string>{"S"});
    EXPECT_EQ(texts.back(), "ftp://" + testservers::ftpUser() + "@" + server.host + ":" + std::to_string(server.port) +
                                "/" + name);
    EXPECT_EQ(form->tvTreeView().SelectedItem(), root);
    EXPECT_EQ(engine.currentNode(), root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue->queue().items().empty(); }, 5000));
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(treeOf(local / "desk" / name), treeOf(home / name));
    EXPECT_TRUE(existsAsked.empty());

    // Dropped there again: the question of Download Directory, and Skip keeps what is there.
    std::ofstream(local / "desk" / name / "a.txt") << "mine";
    existsAnswer = {dialogs::ExistsChoice::Skip, false, false};
    dragNode(key);
    EXPECT_EQ(answers.back(), "S");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !existsAsked.empty(); }, 5000));
    EXPECT_EQ(existsAsked.back().first, (local / "desk" / name).string() + " (and the files in it)");
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readFile(local / "desk" / name / "a.txt"), "mine");
    const std::size_t queued = queue->queue().items().size();

    // Addresses the client cannot save at: "F", and nothing is queued or created.
    for (const std::string& bad : {std::string("smb://host/share/" + name), "file://" + (local / "nowhere").string() + "/" + name}) {
        target = bad;
        dragNode(key);
        EXPECT_EQ(answers.back(), "F") << bad;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(queue->queue().items().size(), queued);
    EXPECT_FALSE(fs::exists(local / "nowhere"));

    // Files from the file manager dropped onto the node still upload into it.
    std::ofstream(local / "up.txt") << "up";
    drop(*form->treeControl().viewport(), {local / "up.txt"}, pointOf(key));
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readFile(home / name / "up.txt"), "up");
    EXPECT_TRUE(engine.isIdle());
    fs::remove_all(home / name);
}

}  // namespace

namespace {

std::vector<std::string> localListed(mainwindow::LocalPane& pane) {
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= pane.list().Count(); ++i) names.push_back(pane.list().Item(i).Text());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(QueueInWindow, TheLocalPaneTradesFilesWithTheServerThroughTheQueue) {
    asUser = true;
    connect();
    form->menuItem("mnuViewLocal")->trigger();
    mainwindow::LocalPane& pane = form->localPane();
    const fs::path into = local / "pane";
    fs::create_directories(into);
    ASSERT_TRUE(pane.setFolder(QString::fromStdString(into.string())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.listed(); }, 10000));

    // Server to local: the list's selection, Transfer, no folder asked for.
    const fs::path home = server.userHome;
    const std::string name = "pane-" + std::to_string(::getpid());
    std::ofstream(home / (name + "-1.txt")) << "one";
    std::ofstream(home / (name + "-2.txt")) << "two";
    form->mnuRefresh_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isIdle(); }, 60000));
    select({name + "-1.txt", name + "-2.txt"});
    queue->chooseFolder = [](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "asked for a folder";
        return std::nullopt;
    };
    form->menuItem("mnuTransfer")->trigger();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readFile(into / (name + "-1.txt")), "one");
    EXPECT_EQ(readFile(into / (name + "-2.txt")), "two");
    EXPECT_TRUE(QTest::qWaitFor([&] { return localListed(pane).size() == 2; }, 5000)) << "the pane shows what arrived";

    // Local to server: Enter on a file of the pane. A second reading of the folder (a
    // refresh, a file that arrived late) keeps the selection.
    std::ofstream(into / (name + "-up.txt")) << "up";
    pane.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.listed() && localListed(pane).size() == 3; }, 10000));
    kit::ListControl& list = pane.listControl();
    QTreeView& report = list.reportView();
    report.setFocus();
    const std::vector<std::string> upOnly{(into / (name + "-up.txt")).string()};
    // A reading of the folder still under way (the download's files arrived a moment ago)
    // may empty the list under the click: click again once it has been read.
    for (int attempt = 0; attempt < 20 && pane.selectedPaths() != upOnly; ++attempt) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.listed(); }, 10000));
        list.model().flush();
        for (int row = 0; row < list.sortModel().rowCount(); ++row) {
            const QModelIndex index = list.sortModel().index(row, 0);
            if (list.sortModel().itemAt(index)->Text() != name + "-up.txt") continue;
            report.scrollTo(index);
            QTest::mouseClick(report.viewport(), Qt::LeftButton, {}, report.visualRect(index).center());
        }
        QTest::qWait(50);
    }
    ASSERT_EQ(pane.selectedPaths(), upOnly);
    pane.refresh();
    EXPECT_EQ(pane.selectedPaths(), upOnly) << "the selection holds while the folder is read again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.listed(); }, 10000));
    ASSERT_EQ(pane.selectedPaths(), upOnly) << "the selection outlives a second reading";
    QTest::keyClick(&report, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(home / (name + "-up.txt")) == "up"; }, 60000));
    ASSERT_TRUE(queueDone());
    for (const char* suffix : {"-1.txt", "-2.txt", "-up.txt"}) fs::remove(home / (name + suffix));
}

TEST_F(QueueInWindow, SynchronizeListsEveryActionFirstAndRunsThePlanShown) {
    asUser = true;
    const fs::path home = server.userHome;
    const std::string name = "sync-" + std::to_string(::getpid());
    const fs::path there = home / name;
    fs::create_directories(there);
    std::ofstream(there / "a.txt") << "old";
    std::ofstream(there / "extra.txt") << "only on the server";
    fs::last_write_time(there / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(2));
    // The server's user owns what it is to change, as it owns its home.
    struct stat owner {};
    ASSERT_EQ(::stat(home.c_str(), &owner), 0);
    for (const fs::path& p : {there, there / "a.txt", there / "extra.txt"}) ASSERT_EQ(::chown(p.c_str(), owner.st_uid, owner.st_gid), 0);
    const fs::path here = local / "sync";
    fs::create_directories(here / "sub");
    std::ofstream(here / "a.txt") << "new";
    std::ofstream(here / "new.txt") << "fresh";
    std::ofstream(here / "sub" / "c.txt") << "inside";
    fs::create_symlink("/etc/hostname", here / "out");
    std::ofstream(here / "line\nbreak.txt") << "never sent";
    connect();
    showNode(name + "/");
    form->localPane().setFolder(QString::fromStdString(here.string()));

    form->menuItem("mnuSynchronize")->trigger();
    mainwindow::SynchronizeDialog* dialog = queue->sync() ? queue->sync()->dialog() : nullptr;
    ASSERT_NE(dialog, nullptr);
    // This server computes no checksums: the choice stays off, and says why.
    auto* criteria = qobject_cast<QStandardItemModel*>(dialog->cboCriteria().model());
    ASSERT_NE(criteria, nullptr);
    QStandardItem* checksum = criteria->item(static_cast<int>(mainwindow::SyncChoices::Criteria::Checksum));
    EXPECT_TRUE(QTest::qWaitFor([&] { return checksum->toolTip().contains("offers no checksum"); }, 30000))
        << checksum->toolTip().toStdString();
    EXPECT_FALSE(checksum->isEnabled());
    dialog->cboDirection().setCurrentIndex(static_cast<int>(mainwindow::SyncChoices::Direction::Upload));
    dialog->optDelete().setChecked(true);
    auto previewed = [&] {
        dialog->cmdPreview().click();
        return QTest::qWaitFor([&] { return dialog->cmdPreview().isEnabled(); }, 30000);
    };
    ASSERT_TRUE(previewed());
    std::vector<std::string> rows;
    for (int i = 0; i < dialog->lstPreview().topLevelItemCount(); ++i)
        rows.push_back((dialog->lstPreview().topLevelItem(i)->text(0) + " " + dialog->lstPreview().topLevelItem(i)->text(1))
                           .toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"Upload, replacing a.txt", "Delete on the server extra.txt",
                                              "Upload line\nbreak.txt", "Upload new.txt", "Skip out",
                                              "Create folder on the server sub", "Upload sub/c.txt"}))
        << dialog->lblSummary().text().toStdString();
    EXPECT_TRUE(fs::exists(there / "extra.txt")) << "nothing is done by the preview";

    ASSERT_TRUE(dialog->cmdRun().isEnabled());
    dialog->cmdRun().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->lblSummary().text().contains("done"); }, 30000))
        << dialog->lblSummary().text().toStdString();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readFile(there / "a.txt"), "new") << dialog->lblSummary().text().toStdString();
    EXPECT_EQ(readFile(there / "new.txt"), "fresh");
    EXPECT_EQ(readFile(there / "sub" / "c.txt"), "inside");
    EXPECT_FALSE(fs::exists(there / "extra.txt"));
    EXPECT_FALSE(fs::exists(there / "out")) << "a link out of the tree is not followed";
    EXPECT_FALSE(fs::exists(there / "line\nbreak.txt"));
    EXPECT_TRUE(dialog->lblSummary().text().contains("line break")) << "a name that would end its command is not sent";
    fs::remove(here / "line\nbreak.txt");

    // In step now: a second preview has nothing to do.
    ASSERT_TRUE(previewed());
    EXPECT_EQ(dialog->lstPreview().topLevelItemCount(), 1) << "only the link, left alone";
    EXPECT_FALSE(dialog->cmdRun().isEnabled());

    // Server to local with deletion: the local file only here goes to the trash.
    std::ofstream(here / "local-only.txt") << "x";
    fs::remove(here / "out");
    dialog->cboDirection().setCurrentIndex(static_cast<int>(mainwindow::SyncChoices::Direction::Download));
    ASSERT_TRUE(previewed());
    ASSERT_EQ(dialog->lstPreview().topLevelItemCount(), 1);
    EXPECT_EQ(dialog->lstPreview().topLevelItem(0)->text(0), "Delete locally");
    dialog->cmdRun().click();
    EXPECT_FALSE(fs::exists(here / "local-only.txt"));
    EXPECT_TRUE(fs::exists(here / "a.txt"));
    dialog->close();
    fs::remove_all(there);
}

// proftpd computes checksums: Synchronize offers them, and by them finds a file rewritten
// with other bytes at the same size and time, which time and size take for the same.
class QueueInWindowWithChecksums : public QueueInWindow {
protected:
    QueueInWindowWithChecksums() : QueueInWindow("proftpd") {}
};

TEST_F(QueueInWindowWithChecksums, SynchronizeByChecksumFindsAFileRewrittenAtTheSameSizeAndTime) {
    asUser = true;
    const fs::path home = server.userHome;
    const std::string name = "sum-" + std::to_string(::getpid());
    const fs::path there = home / name, here = local / "sum";
    fs::create_directories(there);
    fs::create_directories(here);
    struct stat owner {};
    ASSERT_EQ(::stat(home.c_str(), &owner), 0);
    const utimbuf times{1'700'000'000, 1'700'000'000};
    for (const auto& [file, theirs, ours] : {std::tuple<const char*, const char*, const char*>{"edited.txt", "server bytes", "local bytes!"},
                                             {"same.txt", "same", "same"}}) {
        std::ofstream(there / file) << theirs;
        std::ofstream(here / file) << ours;
        ASSERT_EQ(::utime((there / file).c_str(), &times), 0);
        ASSERT_EQ(::utime((here / file).c_str(), &times), 0);
        ASSERT_EQ(::chown((there / file).c_str(), owner.st_uid, owner.st_gid), 0);
    }
    ASSERT_EQ(::chown(there.c_str(), owner.st_uid, owner.st_gid), 0);
    connect();
    showNode(name + "/");
    form->localPane().setFolder(QString::fromStdString(here.string()));

    form->menuItem("mnuSynchronize")->trigger();
    mainwindow::SynchronizeDialog* dialog = queue->sync() ? queue->sync()->dialog() : nullptr;
    ASSERT_NE(dialog, nullptr);
    auto* criteria = qobject_cast<QStandardItemModel*>(dialog->cboCriteria().model());
    ASSERT_NE(criteria, nullptr);
    QStandardItem* checksum = criteria->item(static_cast<int>(mainwindow::SyncChoices::Criteria::Checksum));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checksum->isEnabled(); }, 30000)) << checksum->toolTip().toStdString();
    dialog->cboDirection().setCurrentIndex(static_cast<int>(mainwindow::SyncChoices::Direction::Upload));
    auto previewRows = [&] {
        dialog->cmdPreview().click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->cmdPreview().isEnabled(); }, 30000));
        std::vector<std::string> rows;
        for (int i = 0; i < dialog->lstPreview().topLevelItemCount(); ++i)
            rows.push_back((dialog->lstPreview().topLevelItem(i)->text(0) + " " + dialog->lstPreview().topLevelItem(i)->text(1))
                               .toStdString());
        return rows;
    };
    EXPECT_EQ(previewRows(), std::vector<std::string>{}) << "by time and size the edit goes unseen";
    dialog->cboCriteria().setCurrentIndex(static_cast<int>(mainwindow::SyncChoices::Criteria::Checksum));
    EXPECT_EQ(previewRows(), std::vector<std::string>{"Upload, replacing edited.txt"}) << dialog->lblSummary().text().toStdString();
    ASSERT_TRUE(dialog->cmdRun().isEnabled());
    dialog->cmdRun().click();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readFile(there / "edited.txt"), "local bytes!");
    dialog->close();
    fs::remove_all(there);
}
