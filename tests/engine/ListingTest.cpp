// Connecting and listing: the tree, the list and the cache a listing builds, showing a
// directory again from the cache, the caches' emptying, and the listing's failure boxes.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using S = engine::OperationState;

namespace {

// Both addends are seconds: the first moves the count from 1970 back to 1601, where FILETIME
// starts, the second is the Unix time. Their sum, 13,359,033,600, times ten million gives
// 100-nanosecond ticks and needs 64 bits, hence the ull suffixes.
constexpr std::uint64_t kMay1st2024 = (11'644'473'600ull + 1'714'560'000ull) * 10'000'000ull;   // 00:00 UTC

// Copies the marks in collection order and keeps duplicates, so a test can compare exactly which
// directories were marked and how often.
std::vector<std::string> visited(const engine::EngineGlobals& g) {
    std::vector<std::string> keys;
    for (const auto& k : g.colVisited) keys.push_back(k);
    return keys;
}

class Listing : public ::testing::Test {
protected:
    EngineHarness h;
    // Keys are "root" for the top directory and otherwise the path below it with a closing slash,
    // such as "pub/docs/". A key the tree does not hold gives null, which the tests use to check
    // that a node is absent.
    runtime::Node* node(const std::string& key) { return h.form.tree.Item(key); }
    // Shows the node; when that lists it, the connection completes with the entries.
    void show(const std::string& key, std::vector<wininet::WIN32_FIND_DATAA> entries = {}) {
        // The entries are queued before it is known whether the engine will list or use its cache,
        // because a listing takes them as soon as its connection completes.
        h.api.listings.push_back(std::move(entries));
        h.engine.ShowDirectory(node(key));
        // A directory shown from the cache leaves the engine idle, with no connection to complete.
        // Only a pending listing may be driven on.
        if (h.state() == S::stListConnect) h.connectCompletes();
    }
    void listTopDirectory() {
        // The sizes probe the 64-bit arithmetic: 4 GiB + 5 does not fit in 32 bits, and 3 GiB
        // (3,221,225,472) would turn negative in a signed 32-bit value. Attributes 17 are the
        // directory bit 16 plus the read-only bit 1, and such an entry goes to the list, not the
        // tree.
        h.connectAndList({dirEntry("pub"), fileEntry("readme.txt", 1024, kMay1st2024), dirEntry("ro", 17),
                          fileEntry("big.iso", (4ull << 30) + 5), fileEntry("neg.bin", 3ull << 30), dirEntry("src")});
    }
};

}  // namespace

TEST_F(Listing, ConnectListsTheTopDirectoryIntoTreeListAndCache) {
    // Leftovers of an earlier server in the tree, the list and the path title. Connect must clear
    // them itself, before the new connection has answered.
    h.form.tree.Add(nullptr, runtime::Relationship::Last, "old", "old server", 1);
    h.form.list.Add("old.txt");
    h.form.titles[1] = "old server/pub";
    h.form.connectAnswers.push_back(confirmed("srv"));
    h.api.listings.push_back({dirEntry("pub"), fileEntry("readme.txt", 1024, kMay1st2024), dirEntry("ro", 17),
                              fileEntry("big.iso", (4ull << 30) + 5), fileEntry("neg.bin", 3ull << 30)});
    h.engine.Connect();
    EXPECT_EQ(h.state(), S::stListConnect);
    // With no user or password in the answer, both are passed on as absent rather than as empty
    // strings.
    EXPECT_EQ(h.api.calls.back(), "Connect srv 21 <absent> <absent>");
    EXPECT_EQ(h.form.titles[0], "srv");
    EXPECT_EQ(h.form.titles[1], "srv");   // the new server's top directory, not the old path
    // Both are empty while the connection is still pending, so old entries can't be mistaken for
    // the new server's.
    EXPECT_EQ(h.form.tree.Count(), 0);
    EXPECT_EQ(h.form.list.Count(), 0);

    h.connectCompletes();
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.panels[1], "Ready");
    // One search on the first connection, 1000. The numbers rise by one with each connection, so
    // later tests read from them how many were opened.
    EXPECT_EQ(h.api.callsStartingWith("FindFirst"), (std::vector<std::string>{"FindFirst 1000 *.*"}));
    runtime::Node* root = node("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Text(), "srv");
    EXPECT_EQ(root->Image(), 1);
    EXPECT_TRUE(root->Expanded());
    ASSERT_NE(node("pub/"), nullptr);
    EXPECT_EQ(node("pub/")->Parent(), root);
    EXPECT_EQ(node("pub/")->SelectedImage(), 3);
    EXPECT_EQ(node("ro/"), nullptr);   // attributes 17: a file
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"readme.txt", "ro", "big.iso", "neg.bin"}));
    const auto& readme = h.form.list.Item(1);
    EXPECT_EQ(readme.Icon(), 3);
    EXPECT_EQ(readme.SubItem(1), "  1 KB");
    EXPECT_EQ(readme.SubItem(2), "2024-05-01");
    EXPECT_EQ(h.form.list.Item(3).SubItem(1), "4 194 304 KB");   // 4 GiB + 5: all 64 bits
    // 3,221,225,472 / 1024 = 3,145,728, grouped in threes. A size read as signed 32-bit would come
    // out negative here.
    EXPECT_EQ(h.form.list.Item(4).SubItem(1), "3 145 728 KB");
    const auto& g = h.engine.globals();
    // The listing that follows Connect marks the top directory twice, and the collection keeps
    // both. A listing started by ShowDirectory leaves a single mark, as the test with the
    // cancelled connect shows.
    EXPECT_EQ(visited(g), (std::vector<std::string>{"root", "root"}));
    // Four records for five entries: the directory pub becomes a node and gets no record, while ro
    // is cached as a file.
    ASSERT_EQ(g.colFileCache.Count(), 4);
    // Records are filed under the server name plus the directory's path: "srv" for the top,
    // "srv/pub" for pub.
    EXPECT_EQ(g.colFileCache.Item(1)->sPtah, "srv");
    EXPECT_EQ(g.colFileCache.Item(1)->sWriteTime, "2024-05-01");
    EXPECT_EQ(g.colFileCache.Item(3)->sSize, (4ll << 30) + 5);
    EXPECT_EQ(g.colFileCache.Item(4)->sSize, 3ll << 30);
    EXPECT_EQ(g.nodCurrent.get(), root);
    // Search handle and connection are both closed once the listing is done.
    EXPECT_EQ(h.api.calls.back(), "Close 1000");
    // Since the last call closes 1000, the connection, the search handle was closed before it.
    EXPECT_EQ(h.api.callsStartingWith("Close").size(), 2u);
    EXPECT_TRUE(h.api.openConnections.empty());
}

TEST_F(Listing, AbsentAndEmptyCredentialsStayApart) {
    h.form.connectAnswers.push_back(confirmed("srv", "", ""));
    h.engine.Connect();
    EXPECT_EQ(h.api.calls.back(), "Connect srv 21  ");
    h.complete(0, 12003);
    h.form.connectAnswers.push_back(confirmed("srv", "user", "secret"));
    h.engine.Connect();
    EXPECT_EQ(h.api.calls.back(), "Connect srv 21 user secret");
    // Holding a password, the process writes no core dump that would carry it.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

// Listing lines the boundary could not read are named in the status text, for a listing
// with entries and for one whose only readable lines were "." and "..".
TEST_F(Listing, UnreadableListingLinesAreNamedInTheStatusText) {
    h.api.unreadableLines = 3;
    h.connectAndList({fileEntry("a.txt")});
    EXPECT_EQ(h.form.panels[1], "Ready (3 listing lines could not be read)");
    EXPECT_EQ(h.form.list.Count(), 1);
    // A listing without entries normally ends with "Request completed". With unreadable lines it
    // gives the Ready text and their number instead, so the directory does not pass for an empty
    // one.
    h.connectAndList({});
    EXPECT_EQ(h.form.panels[1], "Ready (3 listing lines could not be read)");
    EXPECT_EQ(h.state(), S::stIdle);
}

// An empty or refused top directory leaves the server's node, selected and unmarked: there
// is a directory to upload into, and a click on it or Refresh lists it again.
TEST_F(Listing, AnEmptyOrRefusedTopDirectoryLeavesTheServersNodeSelectedAndUnmarked) {
    // The first error stands for a directory with nothing in it, the second for a server that
    // refused and left a text saying why.
    for (const wininet::DWORD error : {wininet::ERROR_NO_MORE_FILES, wininet::ERROR_INTERNET_EXTENDED_ERROR}) {
        SCOPED_TRACE(error);
        h.api.emptySearchError = error;
        FakeInternet::setThreadResponse("550 Permission denied.\r\n");
        h.connectAndList({});
        // The response is set on the class and not on this test's harness, so it is cleared again
        // before anything else can pick it up.
        FakeInternet::setThreadResponse("");
        EXPECT_EQ(h.state(), S::stIdle);
        ASSERT_EQ(h.form.tree.Count(), 1);
        runtime::Node* root = h.form.tree.Item("root");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Text(), "srv");
        EXPECT_EQ(h.form.tree.SelectedItem(), root);
        EXPECT_EQ(h.engine.currentNode(), root);
        // Without a mark the next ShowDirectory goes to the server instead of showing an empty
        // directory from the cache.
        EXPECT_EQ(h.engine.globals().colVisited.Count(), 0);
        EXPECT_TRUE(h.api.openConnections.empty());
        if (error == wininet::ERROR_NO_MORE_FILES) {
            EXPECT_EQ(h.form.panels[1], "Request completed");
        } else {
            ASSERT_NE(h.lastBox(), nullptr);
            EXPECT_EQ(h.lastBox()->prompt, "550 Permission denied.\r\n");
        }
        const auto finds = h.api.callsStartingWith("FindFirst").size();
        // The search error set above is still in place, yet a listing that has an entry goes
        // through, so the same node now fills the list.
        h.api.listings.push_back({fileEntry("a.txt")});
        h.engine.ShowDirectory(root);
        h.connectCompletes();
        EXPECT_EQ(h.api.callsStartingWith("FindFirst").size(), finds + 1);
        EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"a.txt"});
    }
}

TEST_F(Listing, SubdirectoriesAreListedOnceAndThenShownFromTheCache) {
    listTopDirectory();
    show("pub/", {dirEntry("docs"), fileEntry("guide.txt", 2000)});
    // Each listing opens its own connection, so this second one runs on 1001, and the pattern
    // carries the path below the top directory.
    EXPECT_EQ(h.api.callsStartingWith("FindFirst").back(), "FindFirst 1001 pub/*.*");
    EXPECT_EQ(h.form.titles[1], "srv/pub");
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"guide.txt"});
    ASSERT_NE(node("pub/docs/"), nullptr);
    EXPECT_TRUE(node("pub/")->Expanded());
    show("src/", {dirEntry("docs")});
    EXPECT_NE(node("src/docs/"), nullptr);   // same name, other parent, other key
    EXPECT_TRUE(h.form.list.Count() == 0);
    show("pub/docs/");   // empty: not marked, listed again next time
    EXPECT_EQ(h.form.panels[1], "Request completed");
    show("pub/docs/");
    // Connection 1004 proves the repeat: the top directory, pub, src and the first try at pub/docs
    // used 1000 to 1003.
    EXPECT_EQ(h.api.callsStartingWith("FindFirst").back(), "FindFirst 1004 pub/docs/*.*");

    const auto connects = h.api.callsStartingWith("Connect").size();
    // A marker text: showing from the cache must not write to the status panel, and any write
    // would replace it.
    h.form.panels[1] = "unchanged";
    show("root");
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"readme.txt", "ro", "big.iso", "neg.bin"}));
    // Size and date are built from the cached record here, and must read exactly as they did right
    // after the listing.
    EXPECT_EQ(h.form.list.Item(1).SubItem(1), "  1 KB");
    EXPECT_EQ(h.form.list.Item(1).SubItem(2), "2024-05-01");
    show("pub/");
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"guide.txt"});
    show("src/");   // only subdirectories: an empty list
    EXPECT_EQ(h.form.list.Count(), 0);
    EXPECT_EQ(h.api.callsStartingWith("Connect").size(), connects);
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.panels[1], "unchanged");
    EXPECT_TRUE(h.api.openConnections.empty());
}

// A node the window added for a folder that is not on the server (and anything below it)
// goes with the next complete listing of its parent, refresh or not; a failed one keeps it.
TEST_F(Listing, AListingTakesAwayTheSubdirectoriesItNoLongerGives) {
    listTopDirectory();
    show("pub/", {dirEntry("docs"), fileEntry("guide.txt")});
    h.engine.showQueuedUpload("pub/ghost", true, 0);
    h.engine.showQueuedUpload("pub/ghost/inner", true, 0);
    h.engine.ShowDirectory(node("root"));   // from the cache
    h.engine.showQueuedUpload("pub/new.txt", false, 3);   // pub is not shown: listed afresh next time
    ASSERT_NE(node("pub/ghost/inner/"), nullptr);
    h.api.listingEndError = wininet::ERROR_INTERNET_EXTENDED_ERROR;
    show("pub/", {dirEntry("docs")});
    EXPECT_NE(node("pub/ghost/"), nullptr);
    h.api.listingEndError = wininet::ERROR_NO_MORE_FILES;
    show("pub/", {dirEntry("docs"), fileEntry("guide.txt"), fileEntry("new.txt")});
    EXPECT_EQ(node("pub/ghost/"), nullptr);
    EXPECT_EQ(node("pub/ghost/inner/"), nullptr);
    EXPECT_NE(node("pub/docs/"), nullptr);
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"guide.txt", "new.txt"}));
}

// Records are planted in the cache by hand, then pub is shown again. It is already marked, so the
// list is filled from the cache alone.
TEST_F(Listing, CacheMatchesThePathExactlyAndKeepsRecordsOfEveryListing) {
    listTopDirectory();
    show("pub/", {fileEntry("a.txt")});
    auto& g = h.engine.globalsForTest();
    g.colFileCache.Add("SRV/pub", "case.txt", 1, "");   // differs in letter case only
    g.colFileCache.Add("srv/pub", "a.txt", 1, "");      // a second copy
    show("pub/");
    // The path "SRV/pub" does not match "srv/pub", so case.txt stays out. Records with the same
    // path and name are not merged, so a.txt appears twice.
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"a.txt", "a.txt"}));
}

TEST_F(Listing, AfterACancelledConnectDirectoriesAreListedAgainAndKnownNodesKeptSilently) {
    listTopDirectory();
    show("pub/", {dirEntry("docs"), fileEntry("guide.txt")});
    const auto& g = h.engine.globals();
    // An answer without any of its three values is what a cancelled dialog hands back.
    h.form.connectAnswers.push_back(engine::ConnectAnswer{1, std::nullopt, std::nullopt, std::nullopt});
    h.engine.Connect();
    // The nodes are root, pub, src and pub/docs. Cancelling leaves tree, list and server name as
    // they were, but both caches are already empty.
    EXPECT_EQ(h.form.tree.Count(), 4);
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"guide.txt"});
    EXPECT_EQ(g.sServer, "srv");
    EXPECT_EQ(g.colFileCache.Count(), 0);
    EXPECT_EQ(g.colVisited.Count(), 0);

    const auto boxes = h.form.fakeServices.boxes.size();
    // pub lost its mark with the caches, so it is listed again. Its docs entry meets a node that
    // already has that key, which must be kept without a second node or an error box.
    show("pub/", {dirEntry("docs"), fileEntry("guide.txt")});
    EXPECT_EQ(h.form.fakeServices.boxes.size(), boxes);   // the existing docs node raises nothing
    EXPECT_EQ(h.form.tree.Count(), 4);
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"guide.txt"});
    // Only guide.txt is recorded, as docs is a directory.
    EXPECT_EQ(g.colFileCache.Count(), 1);
    show("root", {dirEntry("pub"), fileEntry("readme.txt")});
    EXPECT_EQ(h.api.callsStartingWith("FindFirst").back(), "FindFirst 1003 *.*");   // not //*.*
    // Marks come in the order of listing, and the top directory has one this time because
    // ShowDirectory listed it.
    EXPECT_EQ(visited(g), (std::vector<std::string>{"pub/", "root"}));
}

TEST_F(Listing, CachesAreEmptiedAtAnySize) {
    listTopDirectory();
    auto& g = h.engine.globalsForTest();
    // 40,000 entries exceed 32,767, the highest value of a signed 16-bit counter, so emptying
    // can't depend on one that small.
    for (int i = 0; i < 40'000; ++i) {
        g.colFileCache.Add("srv", "f" + std::to_string(i), i, "");
        g.colVisited.Add("k" + std::to_string(i));
    }
    h.form.connectAnswers.push_back(confirmed("other"));
    // The connection is never completed here: the caches must be empty as soon as Connect has run.
    h.engine.Connect();
    EXPECT_EQ(g.colFileCache.Count(), 0);
    EXPECT_EQ(g.colVisited.Count(), 0);
    EXPECT_EQ(h.lastBox(), nullptr);
}

// The search itself fails, before any entry arrives. The server's text goes into a box, and pub
// stays unmarked so that the next click asks the server again.
TEST_F(Listing, ASearchThatFailsAtOnceSaysWhyInsteadOfPassingForAnEmptyDirectory) {
    listTopDirectory();
    h.api.emptySearchError = wininet::ERROR_INTERNET_EXTENDED_ERROR;
    FakeInternet::setThreadResponse("550 pub: Permission denied.\r\n");
    show("pub/");
    FakeInternet::setThreadResponse("");
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "550 pub: Permission denied.\r\n");
    EXPECT_EQ(h.lastBox()->title, "Tarnwick Client Error");
    EXPECT_EQ(visited(h.engine.globals()), (std::vector<std::string>{"root", "root"}));   // not marked
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.openConnections.empty());
}

TEST_F(Listing, AnEnumerationErrorShowsTheServerTextAndKeepsWhatCameBefore) {
    listTopDirectory();
    // Here the search starts well and the error comes when the entries run out, in place of the
    // normal end of the listing.
    h.api.listingEndError = wininet::ERROR_INTERNET_EXTENDED_ERROR;
    FakeInternet::setThreadResponse("426 Connection closed; transfer aborted.\r\n");
    show("pub/", {fileEntry("a.txt"), dirEntry("docs")});
    FakeInternet::setThreadResponse("");
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "426 Connection closed; transfer aborted.\r\n");
    EXPECT_EQ(h.lastBox()->title, "Tarnwick Client Error");
    // Entries received before the error stay in the list and the tree, but pub gets no mark, so an
    // incomplete listing is never taken for the whole directory later.
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"a.txt"});
    EXPECT_NE(node("pub/docs/"), nullptr);
    EXPECT_EQ(visited(h.engine.globals()), (std::vector<std::string>{"root", "root"}));
    EXPECT_EQ(h.form.panels[1], "Ready");
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.openConnections.empty());
}

namespace {
// A list that refuses one item, and optionally its repaint, as a failing control would.
class RefusingList : public runtime::ListObserver {
public:
    // Not owned, and it must be set before the observer is attached, because itemsAppended uses it
    // without a null check.
    runtime::ListView* list = nullptr;
    bool refuseRefresh = false;
    // Only the first appended index is looked at; the second argument is ignored. The exception
    // leaves through the list's own call into the engine code that added the item.
    void itemsAppended(std::int32_t first, std::int32_t) override {
        if (list->Item(first).Text() == "bad.txt")
            throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    }
    void itemChanged(std::int32_t) override {}
    void itemRemoved(std::int32_t) override {}
    void listCleared() override {}
    void viewChanged(int) override {}
    void refreshed() override {
        if (refuseRefresh) throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    }
};
}  // namespace

TEST_F(Listing, AFailingEntryShowsTheLocatedBoxAndTheListingGoesOn) {
    listTopDirectory();
    RefusingList refusing;
    refusing.list = &h.form.list;
    // Attached after the top directory is listed, so that only the listings below meet the
    // refusals.
    h.form.list.setObserver(&refusing);
    show("pub/", {fileEntry("bad.txt"), fileEntry("good.txt")});
    ASSERT_NE(h.lastBox(), nullptr);
    // The location names the step that handles a single entry. The error is caught there, which is
    // why good.txt, after it, is still listed and cached.
    EXPECT_EQ(h.lastBox()->prompt, "Error number: 380\r\nDescription: Invalid property value\r\nLocation: MFTPMain:FindFile");
    EXPECT_EQ(h.lastBox()->title, "Tarnwick Client");
    EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Warning);
    const auto& cache = h.engine.globals().colFileCache;
    EXPECT_EQ(cache.Item(cache.Count())->sFile, "good.txt");
    EXPECT_EQ(h.state(), S::stIdle);

    refusing.refuseRefresh = true;
    // x.txt is accepted and the repaint fails instead, outside the handling of single entries, so
    // the box names the enclosing step. The engine must still close its connection and become
    // idle.
    show("src/", {fileEntry("x.txt")});
    EXPECT_EQ(h.lastBox()->prompt,
              "Error number: 380\r\nDescription: Invalid property value\r\nLocation: Callback:FTP_EnumFiles");
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.openConnections.empty());
    // The observer is a local of this test and is destroyed before the fixture's list, which must
    // not keep a pointer to it.
    h.form.list.setObserver(nullptr);
}

TEST_F(Listing, SelectingANodeWhileBusyShowsTheBoxAndSelectsTheShownNodeAgain) {
    listTopDirectory();
    // Called directly rather than through show(), which would complete the connection and end the
    // busy state this test needs.
    h.engine.ShowDirectory(node("pub/"));
    ASSERT_EQ(h.state(), S::stListConnect);
    h.form.tree.setSelectedItem(node("src/"));   // the click moved the selection
    const auto connects = h.api.callsStartingWith("Connect").size();
    h.engine.ShowDirectory(node("src/"));
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "Connection is busy. Please wait.");
    EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Information);
    EXPECT_FALSE(h.lastBox()->title.has_value());
    // The refused click is undone: the selection returns to pub, whose listing is still running,
    // so tree and current node agree.
    EXPECT_EQ(h.form.tree.SelectedItem(), node("pub/"));
    EXPECT_EQ(h.engine.currentNode(), node("pub/"));
    EXPECT_EQ(h.api.callsStartingWith("Connect").size(), connects);
    EXPECT_EQ(h.state(), S::stListConnect);
    h.engine.ShowDirectory(nullptr);   // the root's parent: nothing, not even the busy box
    EXPECT_EQ(h.form.fakeServices.boxes.size(), 1u);
}

// FTP ends a command at a line break, so a password holding one can't travel as one command.
// Connect refuses it before any call is made.
TEST_F(Listing, ConnectRefusesLineBreaksWithoutShowingThePassword) {
    h.form.connectAnswers.push_back(confirmed("srv", "user", "pa\r\nss-word"));
    h.engine.Connect();
    ASSERT_NE(h.lastBox(), nullptr);
    // rfind with position 0 tests for a prefix. The rest of the message is left open, and the next
    // check makes sure that it does not quote the password.
    EXPECT_EQ(h.lastBox()->prompt.rfind("Error was occuring in frmMain\r\nProcedure: Connect\r\n5 : ", 0), 0u);
    EXPECT_EQ(h.lastBox()->prompt.find("ss-word"), std::string::npos);
    EXPECT_FALSE(h.lastBox()->title.has_value());
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());
    EXPECT_EQ(h.state(), S::stIdle);

    // A failure after the state is set but before the connection is asked for is
    // reported the same way, and leaves the engine idle rather than busy for good.
    h.form.failTitleWrites = 1;
    h.form.connectAnswers.push_back(confirmed("srv"));
    h.engine.Connect();
    EXPECT_EQ(h.lastBox()->prompt, "Error was occuring in frmMain\r\nProcedure: Connect\r\n380 : Invalid property value");
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());
    EXPECT_EQ(h.state(), S::stIdle);
    // Only one title write was set to fail, so this attempt gets through and shows that the engine
    // had become idle.
    h.form.connectAnswers.push_back(confirmed("srv"));
    h.engine.Connect();   // not refused as busy
    EXPECT_EQ(h.state(), S::stListConnect);
}

TEST_F(Listing, NameEncodingIsKeptPerServerAndTheServerIsListedAgainWithIt) {
    listTopDirectory();
    EXPECT_EQ(h.api.nameEncodings, (std::vector<std::string>{"auto"}));   // nothing kept yet: detected
    EXPECT_EQ(h.engine.NameEncoding(), "windows-1252");

    h.api.listings.push_back({dirEntry("pub"), fileEntry("readme.txt", 1024, kMay1st2024)});
    h.engine.ChangeNameEncoding("SHIFT_JIS");
    EXPECT_EQ(h.form.fakeServices.settings["ServerNameEncodings"]["srv"], "SHIFT_JIS");
    EXPECT_EQ(h.api.nameEncodings.back(), "SHIFT_JIS");
    EXPECT_EQ(h.state(), S::stListConnect);
    EXPECT_EQ(h.form.tree.Count(), 0);   // every name is shown anew
    EXPECT_EQ(h.engine.globals().colFileCache.Count(), 0);
    // While that listing runs, another change is refused and keeps the setting.
    h.engine.ChangeNameEncoding("GBK");
    EXPECT_EQ(h.form.fakeServices.settings["ServerNameEncodings"]["srv"], "SHIFT_JIS");
    h.connectCompletes();
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"readme.txt"}));
    EXPECT_EQ(h.engine.NameEncoding(), "SHIFT_JIS");

    // Connecting to the server again brings its code page; another server has its own.
    h.connectAndList({});
    EXPECT_EQ(h.api.nameEncodings.back(), "SHIFT_JIS");
    h.form.connectAnswers.push_back(confirmed("other"));
    h.api.listings.push_back({});
    h.engine.Connect();
    EXPECT_EQ(h.api.nameEncodings.back(), "auto");
}

// A code page the session told from a listing's names is named in the status text, kept
// for that server (the next login reads the names alike, as detected) and shown as the
// server's; a chosen one overrides it, and then the status text says nothing of it.
TEST_F(Listing, ADetectedNameEncodingIsNamedKeptAndOverriddenByAChosenOne) {
    h.api.listingNames = {"SHIFT_JIS", 1};
    h.api.unreadableLines = 2;
    h.connectAndList({fileEntry("a.txt")});
    EXPECT_EQ(h.form.panels[1], "Ready (2 listing lines could not be read; names read as SHIFT_JIS, detected)");
    h.api.unreadableLines = 0;
    h.connectAndList({fileEntry("a.txt")});
    EXPECT_EQ(h.form.panels[1], "Ready (names read as SHIFT_JIS, detected)");
    EXPECT_EQ(h.api.nameEncodings.back(), "auto");
    EXPECT_EQ(h.api.detectedNameEncodings.back(), "SHIFT_JIS");
    EXPECT_EQ(h.engine.NameEncoding(), "SHIFT_JIS");

    // Another server is detected anew.
    h.form.connectAnswers.push_back(confirmed("other"));
    h.api.listings.push_back({});
    h.engine.Connect();
    EXPECT_EQ(h.api.detectedNameEncodings.back(), "");
    h.connectCompletes();

    h.connectAndList({fileEntry("a.txt")});
    h.api.listings.push_back({fileEntry("a.txt")});
    h.engine.ChangeNameEncoding("EUC-JP");
    h.connectCompletes();
    EXPECT_EQ(h.api.nameEncodings.back(), "EUC-JP");
    EXPECT_EQ(h.form.panels[1], "Ready");
    EXPECT_EQ(h.engine.NameEncoding(), "EUC-JP");
}

// The kept login's idle time is the person's setting, in seconds, handed over with each
// Connect; 0 keeps none, and a text that is no whole number of seconds keeps the default.
TEST_F(Listing, TheKeptLoginsIdleTimeComesFromTheSettingsWithEachConnect) {
    struct Case {
        std::optional<std::string> setting;
        wininet::DWORD keepIdleMs;
    };
    // Seconds become milliseconds, so "5" gives 5,000, and the default is 60 seconds. The huge
    // number is cut to the most whole seconds a DWORD of milliseconds can hold: 4,294,967,295 /
    // 1000 gives 4,294,967, hence 4,294,967,000.
    const Case cases[] = {
        {std::nullopt, 60'000}, {"0", 0},           {"5", 5'000},        {"600", 600'000},
        {"", 60'000},           {"-5", 60'000},     {"1.5", 60'000},     {"soon", 60'000},
        {"99999999999", 4'294'967'000u},
    };
    // All cases share one harness and its settings stay, so the case without a setting has to come
    // first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(none)"));
        if (c.setting) h.form.fakeServices.settings["Settings"]["KeepLoginSeconds"] = *c.setting;
        h.connectAndList({});
        ASSERT_FALSE(h.api.keepIdleMs.empty());
        EXPECT_EQ(h.api.keepIdleMs.back(), c.keepIdleMs);
        // The engine's own answer must agree with the value that was handed over with Connect.
        EXPECT_EQ(h.engine.KeepLoginIdleMs(), c.keepIdleMs);
    }
}

// The transfer mode (the server's own before the default), the active ports and the speed
// limits are handed over with each Connect; a text that does not read leaves the default.
TEST_F(Listing, TransferModePortsAndSpeedLimitsComeFromTheSettings) {
    using Mode = wininet::DataConnectionMode;
    using Ports = std::pair<wininet::INTERNET_PORT, wininet::INTERNET_PORT>;
    struct Case {
        std::map<std::string, std::string> settings;
        std::optional<std::string> serverMode;
        Mode mode;
        Ports ports;
        std::uint64_t download, upload, transferDownload;
    };
    const Case cases[] = {
        {{}, std::nullopt, Mode::Passive, {0, 0}, 0, 0, 0},
        {{{"DefaultTransferMode", "active"}, {"ActivePortRange", "50000-50100"}, {"DownloadLimit", "1048576"},
          {"UploadLimit", "2048"}, {"TransferDownloadLimit", "4096"}},
         std::nullopt, Mode::Active, {50000, 50100}, 1048576, 2048, 4096},
        {{{"DefaultTransferMode", "active"}}, "passive-then-active", Mode::PassiveThenActive, {0, 0}, 0, 0, 0},
        {{{"DefaultTransferMode", "active"}}, "", Mode::Active, {0, 0}, 0, 0, 0},
        {{{"DefaultTransferMode", "ACTIVE"}, {"ActivePortRange", "50100-50000"}, {"DownloadLimit", "1M"},
          {"UploadLimit", "-5"}},
         std::nullopt, Mode::Passive, {0, 0}, 0, 0, 0},
        {{{"ActivePortRange", "0-10"}}, std::nullopt, Mode::Passive, {0, 0}, 0, 0, 0},
        {{{"ActivePortRange", "1-65536"}}, std::nullopt, Mode::Passive, {0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings.size() << " settings, server mode "
                                        << c.serverMode.value_or("(none)"));
        h.form.fakeServices.settings["Settings"] = c.settings;
        h.form.fakeServices.settings["ServerTransferModes"].clear();
        if (c.serverMode) h.form.fakeServices.settings["ServerTransferModes"]["srv"] = *c.serverMode;
        h.connectAndList({});
        const auto& o = h.api.lastOptions;
        EXPECT_EQ(o.dataConnections, c.mode);
        EXPECT_EQ(o.activePorts, c.ports);
        EXPECT_EQ(o.downloadLimit, c.download);
        EXPECT_EQ(o.uploadLimit, c.upload);
        EXPECT_EQ(o.transferDownloadLimit, c.transferDownload);
        EXPECT_EQ(o.transferUploadLimit, 0u);
    }
}

// The keep-alive interval the same way (240 s by default), and a server's own values, as a
// site writes them, before the general ones; an empty own value leaves the general one.
TEST_F(Listing, KeepAliveAndAServersOwnKeptTimeComeFromTheSettingsWithEachConnect) {
    struct Case {
        const char* name;
        std::map<std::string, std::map<std::string, std::string>> settings;
        wininet::DWORD keepIdleMs, keepAliveMs;
    };
    const Case cases[] = {
        {"defaults", {}, 60'000, 240'000},
        {"general", {{"Settings", {{"KeepLoginSeconds", "900"}, {"KeepAliveSeconds", "120"}}}}, 900'000, 120'000},
        {"general off", {{"Settings", {{"KeepAliveSeconds", "0"}}}}, 60'000, 0},
        {"the server's own",
         {{"Settings", {{"KeepLoginSeconds", "900"}, {"KeepAliveSeconds", "120"}}},
          {"ServerKeepLoginSeconds", {{"srv", "1800"}, {"other", "5"}}},
          {"ServerKeepAliveSeconds", {{"srv", "0"}}}},
         1'800'000, 0},
        {"an empty own value",
         {{"Settings", {{"KeepAliveSeconds", "120"}}}, {"ServerKeepAliveSeconds", {{"srv", ""}}}}, 60'000, 120'000},
        {"another server's", {{"ServerKeepAliveSeconds", {{"other", "0"}}}}, 60'000, 240'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.form.fakeServices.settings = c.settings;
        h.connectAndList({});
        ASSERT_FALSE(h.api.keepAliveMs.empty());
        EXPECT_EQ(h.api.keepIdleMs.back(), c.keepIdleMs);
        EXPECT_EQ(h.api.keepAliveMs.back(), c.keepAliveMs);
        EXPECT_EQ(h.engine.KeepLoginIdleMs(), c.keepIdleMs);
        EXPECT_EQ(h.engine.KeepAliveMs(), c.keepAliveMs);
    }
}

TEST_F(Listing, CommandsGoOneAtATimeWhenTheSettingsSaySo) {
    // "1" and "TRUE" switch it on; other text, an empty value or no setting leaves it off. The
    // missing setting comes first, since later cases leave theirs behind.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"1", true}, {"TRUE", true}, {"0", false}, {"yes please", false}, {"", false},
    };
    for (const auto& [setting, oneAtATime] : cases) {
        SCOPED_TRACE(setting.value_or("(none)"));
        if (setting) h.form.fakeServices.settings["Settings"]["SendCommandsOneAtATime"] = *setting;
        h.connectAndList({});
        ASSERT_FALSE(h.api.oneCommandAtATime.empty());
        EXPECT_EQ(h.api.oneCommandAtATime.back(), oneAtATime);
    }
}
