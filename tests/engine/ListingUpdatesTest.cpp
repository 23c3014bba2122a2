// After a command succeeds, the tree, the list and the listing cache show the server's
// new state at once: a directory created or removed, a file deleted, renamed or uploaded.
// The directories are listed through the engine first, as a person would have them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using S = engine::OperationState;

namespace {

using Command = void (engine::Engine::*)();

// FILETIME ticks since 1601, built from the same Unix seconds as the fixed clock in SetUp, so
// listed and uploaded files show the same date.
constexpr std::uint64_t kMay1st2024 = (11'644'473'600ull + 1'714'560'000ull) * 10'000'000ull;

// The members are public because the case functions further down are plain lambdas that work on
// the fixture from outside.
class AfterACommand : public ::testing::Test {
public:
    EngineHarness h;
    // Refers into h and so must be declared after it, since members are initialised in the order
    // of declaration.
    const engine::EngineGlobals& g = h.engine.globals();
    // The process id keeps test processes running side by side out of each other's files. Tests in
    // one process share the path, and TearDown empties it between them.
    std::filesystem::path local =
        std::filesystem::temp_directory_path() / ("tarnwick-updates-" + std::to_string(::getpid()));

    // srv: pub/ (incoming/, readme.txt, notes.txt), top.txt; pub shown; readme.txt clicked.
    void SetUp() override {
        // A fixed clock, because an uploaded file is shown with the current date, which the cases
        // expect to be 2024-05-01.
        h.engine.setClock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'714'560'000)); });
        h.connectAndList({dirEntry("pub"), fileEntry("top.txt", 5)});
        show("pub/", {dirEntry("incoming"), fileEntry("readme.txt", 100, kMay1st2024), fileEntry("notes.txt", 200)});
        // Delete and rename act on the item clicked last, so one has to be chosen before a command
        // runs.
        click("readme.txt");
        std::filesystem::create_directories(local);
    }
    void TearDown() override { std::filesystem::remove_all(local); }

    void show(const std::string& key, std::vector<wininet::WIN32_FIND_DATAA> entries = {}) {
        h.engine.ShowDirectory(h.form.tree.Item(key));
        // Entries are queued only once a listing is really pending, so showing from the cache
        // leaves none behind for a later listing to pick up.
        if (h.state() != S::stListConnect) return;   // shown from the cache
        h.api.listings.push_back(std::move(entries));
        h.connectCompletes();
    }
    void click(const std::string& text) {
        // List positions start at 1. A name that is not in the list clicks nothing.
        for (int i = 1; i <= h.form.list.Count(); ++i)
            if (h.form.list.Item(i).Text() == text) h.engine.ItemClick(&h.form.list.Item(i));
    }
    // Runs a command through its connection and its call, both succeeding.
    void run(Command command) {
        (h.engine.*command)();
        // Catches a command that never started. The assertion leaves only this helper, not the
        // calling test, but it keeps the completions below from being sent to an idle engine.
        ASSERT_NE(h.state(), S::stIdle);
        h.connectCompletes();
        // The second completion is for the command itself, with 1 as success; the first only
        // opened its connection.
        h.complete(1);
    }
    void upload(const std::string& name, std::size_t size) {
        // The stream is a temporary and closes at the end of this statement, so the file has its
        // full size on disk before the upload reads it.
        std::ofstream(local / name, std::ios::binary) << std::string(size, 'u');
        h.form.fakeServices.saveAnswers.push_back((local / name).string());
        run(&engine::Engine::FTPUploadFile);
    }
    // name size date, for every cache record of a directory, in cache order.
    std::vector<std::string> cached(const std::string& fullPath) const {
        // The path must match exactly, so subdirectories are not included. A record without a date
        // ends in a blank, as in "top.txt 5 ".
        std::vector<std::string> out;
        for (const auto& r : g.colFileCache)
            if (r->sPtah == fullPath) out.push_back(r->sFile + " " + std::to_string(r->sSize) + " " + r->sWriteTime);
        return out;
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (int i = 1; i <= h.form.list.Count(); ++i) {
            const auto& item = h.form.list.Item(i);
            // An item without a date leaves two blanks in a row, as in "notes.txt 200 bytes  3",
            // where the 3 is the icon.
            out.push_back(item.Text() + " " + item.SubItem(1) + " " + item.SubItem(2) + " " + std::to_string(item.Icon()));
        }
        return out;
    }
    // The directory shown again from the cache gives what the list shows now.
    void expectTheCacheShowsTheSame() {
        const auto before = shown();
        // Going to the top directory replaces the list, so what appears for pub afterwards can
        // only come from the cache. The order must match too.
        show("root");
        show("pub/");
        EXPECT_EQ(shown(), before);
        // The two searches are those of SetUp, for the top directory and pub. A third would mean
        // that the command had dropped a mark.
        EXPECT_EQ(h.api.callsStartingWith("FindFirst").size(), 2u);   // no listing again
    }
};

struct FileCase {
    const char* name;
    std::function<void(AfterACommand&)> act;
    std::vector<std::string> list;   // name size date icon
    std::vector<std::string> cache;  // name size date
};

// GoogleTest finds this by its name and signature. Without it a failing case would be printed as
// raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileCommands : public AfterACommand, public ::testing::WithParamInterface<FileCase> {};

// Runs one case on the prepared directory, then checks the list, the records of pub and the
// untouched records of the top directory, and finally that the cache alone reproduces the list.
TEST_P(FileCommands, ShowTheNewStateInListAndCache) {
    const FileCase& c = GetParam();
    c.act(*this);
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(shown(), c.list);
    EXPECT_EQ(cached("srv/pub"), c.cache);
    EXPECT_EQ(cached("srv"), std::vector<std::string>{"top.txt 5 "});
    expectTheCacheShowsTheSame();
}

// In the upload cases the size comes from the local file (2048 gives "  2 KB", 7 gives "7 bytes")
// and the date from the fixed clock. A new name goes to the end, while a replaced file keeps its
// place.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileCommands,
    ::testing::Values(
        FileCase{"Delete", [](AfterACommand& t) { t.run(&engine::Engine::DeleteRemoteFile); },
                 {"notes.txt 200 bytes  3"},
                 {"notes.txt 200 "}},
        FileCase{"Rename",
                 [](AfterACommand& t) {
                     // The icon changes from 3 to 2 with the new extension. Size, date and
                     // position stay, as only the name is different.
                     t.h.form.fakeServices.inputAnswers.push_back("readme.bin");
                     t.run(&engine::Engine::RenameRemoteFile);
                 },
                 {"readme.bin 100 bytes 2024-05-01 2", "notes.txt 200 bytes  3"},
                 {"readme.bin 100 2024-05-01", "notes.txt 200 "}},
        FileCase{"RenameOntoAnExistingName",
                 [](AfterACommand& t) {
                     // The entry that held the name before disappears. What remains has the size
                     // and date of readme.txt, the file that was moved.
                     t.h.form.fakeServices.inputAnswers.push_back("notes.txt");
                     t.run(&engine::Engine::RenameRemoteFile);
                 },
                 {"notes.txt 100 bytes 2024-05-01 3"},
                 {"notes.txt 100 2024-05-01"}},
        FileCase{"RenameIntoASubdirectory",
                 [](AfterACommand& t) {
                     // The new name is taken relative to pub, so the file leaves the directory
                     // shown and its item and record are removed.
                     t.h.form.fakeServices.inputAnswers.push_back("incoming/readme.txt");
                     t.run(&engine::Engine::RenameRemoteFile);
                 },
                 {"notes.txt 200 bytes  3"},
                 {"notes.txt 200 "}},
        FileCase{"RenameActsOnTheItemChosenEvenIfAnotherIsClickedMeanwhile",
                 [](AfterACommand& t) {
                     t.h.form.fakeServices.inputAnswers.push_back("r.txt");
                     // Started without run(), because the other click must fall between the
                     // command and the completion of its connection.
                     t.h.engine.RenameRemoteFile();
                     t.click("notes.txt");
                     t.h.connectCompletes();
                     // The name was fixed when the command began, so the later click on notes.txt
                     // does not redirect it.
                     EXPECT_EQ(t.h.api.calls.back(), "Rename 1002 pub/readme.txt pub/r.txt");
                     t.h.complete(1);
                 },
                 {"r.txt 100 bytes 2024-05-01 3", "notes.txt 200 bytes  3"},
                 {"r.txt 100 2024-05-01", "notes.txt 200 "}},
        FileCase{"UploadOfANewFile", [](AfterACommand& t) { t.upload("new.bin", 2048); },
                 {"readme.txt 100 bytes 2024-05-01 3", "notes.txt 200 bytes  3", "new.bin   2 KB 2024-05-01 2"},
                 {"readme.txt 100 2024-05-01", "notes.txt 200 ", "new.bin 2048 2024-05-01"}},
        FileCase{"UploadReplacingAFile", [](AfterACommand& t) { t.upload("notes.txt", 7); },
                 {"readme.txt 100 bytes 2024-05-01 3", "notes.txt 7 bytes 2024-05-01 3"},
                 {"readme.txt 100 2024-05-01", "notes.txt 7 2024-05-01"}},
        FileCase{"AQueuedUploadIntoTheDirectoryShown",
                 [](AfterACommand& t) { t.h.engine.showQueuedUpload("pub/queued.bin", false, 2048); },
                 {"readme.txt 100 bytes 2024-05-01 3", "notes.txt 200 bytes  3", "queued.bin   2 KB 2024-05-01 2"},
                 {"readme.txt 100 2024-05-01", "notes.txt 200 ", "queued.bin 2048 2024-05-01"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What the transfer queue put on the server beside the browsing: a listed directory not
// shown is listed afresh, a directory being listed is left to that listing (no entry
// twice), a folder made appears in the tree.
TEST_F(AfterACommand, QueuedUploadsElsewhereOrDuringAListingAreListedAfresh) {
    // Goes into the top directory while pub is shown. Its cached records are dropped instead of
    // extended, so the next visit has to ask the server.
    h.engine.showQueuedUpload("top2.txt", false, 3);
    EXPECT_TRUE(cached("srv").empty());
    h.engine.showQueuedUpload("pub/made", true, 0);
    EXPECT_NE(h.form.tree.Item("pub/made/"), nullptr);

    h.engine.RefreshDirectory();
    ASSERT_EQ(h.state(), S::stListConnect);
    // pub is being listed at this moment, so nothing is added here. The running listing reports
    // q.bin itself, and adding it as well would show it twice.
    h.engine.showQueuedUpload("pub/q.bin", false, 9);
    h.api.listings.push_back({fileEntry("readme.txt", 100, kMay1st2024), fileEntry("q.bin", 9)});
    h.connectCompletes();
    ASSERT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(shown(), (std::vector<std::string>{"readme.txt 100 bytes 2024-05-01 3", "q.bin 9 bytes  2"}));

    h.engine.ShowDirectory(h.form.tree.Item("root"));
    // The top directory needs a connection again, which proves that the first upload took away its
    // mark along with its records.
    EXPECT_EQ(h.state(), S::stListConnect);
}

TEST_F(AfterACommand, CreateDirectoryAddsItsNodeUnderItsParent) {
    // How the answers resolve while pub is shown: a path starting with the server name is a full
    // path, a plain one counts from pub, ".." climbs one level, and a leading slash starts at the
    // top directory. A closing slash makes no difference.
    const std::pair<const char*, const char*> cases[] = {
        {"srv/pub/NewDirectory", "pub/NewDirectory/"},   // the prefilled text
        {"plain", "pub/plain/"},
        {"incoming/deeper/", "pub/incoming/deeper/"},
        {"../beside", "beside/"},
        {"/top", "top/"},
    };
    for (auto [answer, key] : cases) {
        h.form.fakeServices.inputAnswers.push_back(answer);
        run(&engine::Engine::CreateRemoteDirectory);
        runtime::Node* made = h.form.tree.Item(key);
        ASSERT_NE(made, nullptr) << answer;
        // Cuts the closing slash off the key and compares paths: for "pub/plain/" the parent's
        // "srv/pub" plus "/plain" must equal "srv/pub/plain".
        EXPECT_EQ(made->Parent()->FullPath() + "/" + made->Text(), "srv/" + std::string(key).substr(0, strlen(key) - 1));
        EXPECT_EQ(made->Image(), 2);
    }
    EXPECT_TRUE(h.form.tree.Item("pub/")->Expanded());
    // A path whose parent the tree does not hold, or above the login directory, adds nothing.
    const auto nodes = h.form.tree.Count();
    // For the first, pub/missing/ has no node to hang the new one on. In the second, one ".."
    // reaches the top directory and the next would leave it. Both commands succeed on the server
    // all the same.
    for (const char* answer : {"missing/child", "../../outside"}) {
        h.form.fakeServices.inputAnswers.push_back(answer);
        run(&engine::Engine::CreateRemoteDirectory);
    }
    EXPECT_EQ(h.form.tree.Count(), nodes);
    EXPECT_EQ(h.state(), S::stIdle);
}

TEST_F(AfterACommand, RemoveDirectorySelectsAndShowsTheParentAndForgetsTheSubtree) {
    show("pub/incoming/", {dirEntry("deep"), fileEntry("in.txt")});
    show("pub/incoming/deep/", {fileEntry("deep.txt")});
    // Both levels are now cached. Returning to incoming makes it the current node, which is the
    // one the command removes.
    show("pub/incoming/");
    run(&engine::Engine::RemoveRemoteDirectory);
    EXPECT_EQ(h.lastBox()->prompt, "Directory pub/incoming was removed successfuly!");
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.tree.Item("pub/incoming/"), nullptr);
    runtime::Node* pub = h.form.tree.Item("pub/");
    EXPECT_EQ(h.engine.currentNode(), pub);
    EXPECT_EQ(h.form.tree.SelectedItem(), pub);
    EXPECT_EQ(h.form.titles[1], "srv/pub");
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"readme.txt", "notes.txt"}));   // from the cache
    EXPECT_TRUE(cached("srv/pub/incoming").empty());
    EXPECT_TRUE(cached("srv/pub/incoming/deep").empty());
    // The marks below the directory must go as well. One left behind would make a new directory of
    // the same name appear from the cache, without its files.
    for (const auto& key : g.colVisited) EXPECT_FALSE(key.starts_with("pub/incoming/")) << key;
    // The commands that need a node act on the parent at once; a directory made again
    // under the same name is listed afresh.
    h.form.fakeServices.inputAnswers.push_back("incoming");
    run(&engine::Engine::CreateRemoteDirectory);
    ASSERT_NE(h.form.tree.Item("pub/incoming/"), nullptr);
    show("pub/incoming/", {fileEntry("fresh.txt")});
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"fresh.txt"});
    // Connections 1002 and 1003 listed the two levels, 1004 removed, 1005 created, and 1006 is the
    // new listing. Showing the parent used none.
    EXPECT_EQ(h.api.callsStartingWith("FindFirst").back(), "FindFirst 1006 pub/incoming/*.*");
}

TEST_F(AfterACommand, RemoveDirectoryWithAnUnlistedParentListsIt) {
    h.engine.Connect();   // cancelled: every listing is forgotten, the tree stays
    show("pub/incoming/", {});
    run(&engine::Engine::RemoveRemoteDirectory);
    // The command is finished, but pub has no mark any more, so showing it as the parent has
    // already started a listing.
    EXPECT_EQ(h.state(), S::stListConnect);
    h.api.listings.push_back({fileEntry("readme.txt")});
    h.connectCompletes();
    EXPECT_EQ(h.api.callsStartingWith("FindFirst").back(), "FindFirst 1004 pub/*.*");
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"readme.txt"});
    EXPECT_EQ(h.engine.currentNode(), h.form.tree.Item("pub/"));
}

TEST_F(AfterACommand, AFailedOrZeroResultCommandChangesNothing) {
    const auto list = shown();
    const auto cache = cached("srv/pub");
    const auto nodes = h.form.tree.Count();
    h.engine.DeleteRemoteFile();
    h.connectCompletes();
    // The connection opens and only the delete fails, here with an error from the server.
    h.complete(0, wininet::ERROR_INTERNET_EXTENDED_ERROR);
    h.engine.RemoveRemoteDirectory();
    h.connectCompletes();
    // A result of 0 without an error code counts as failure too, so pub keeps its node and stays
    // the current one.
    h.complete(0);
    EXPECT_EQ(shown(), list);
    EXPECT_EQ(cached("srv/pub"), cache);
    EXPECT_EQ(h.form.tree.Count(), nodes);
    EXPECT_EQ(h.engine.currentNode(), h.form.tree.Item("pub/"));
}
