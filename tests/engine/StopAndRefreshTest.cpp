// Stop ends whatever operation runs, at once and idle, its connection closed; Refresh lists
// the shown directory from the server again in place of what the cache held for it.
#include <gtest/gtest.h>

#include <functional>

#include "model/ListingText.h"
#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using S = engine::OperationState;

namespace {

// Starts with the root listed from the server and the engine idle. The members are public because
// the start functions in StopCase receive the fixture from outside the class.
class StopAndRefresh : public ::testing::Test {
public:
    EngineHarness h;
    std::vector<bool> busy;   // what the busy observer was told

    void SetUp() override {
        h.engine.setBusyObserver([this](bool b) { busy.push_back(b); });
        h.connectAndList({dirEntry("pub"), dirEntry("old"), fileEntry("top.txt", 5)});
        // The first listing has already told the observer about itself. Clearing leaves only what
        // the tested operation reports.
        busy.clear();
    }
    // Lists only the direct children of the root, in tree order, so the checks also notice a node
    // that has moved.
    std::vector<std::string> treeKeys() const {
        std::vector<std::string> keys;
        for (const runtime::Node* node : h.form.tree.Item("root")->Children()) keys.push_back(node->Key());
        return keys;
    }
    // List items count from 1 and only files are shown in the list, so after the setup this
    // selects top.txt.
    void clickFirstItem() { h.engine.ItemClick(&h.form.list.Item(1)); }
};

// One way to make the engine busy, with the state it must have reached when start returns.
struct StopCase {
    const char* name;
    std::function<void(StopAndRefresh&)> start;   // leaves the engine busy
    S running;
};

// Shares the setup of the plain tests and adds the parameter, which a fixture that is not itself
// derived from TestWithParam gets through this interface.
class StopDuring : public StopAndRefresh, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuring, EndsIdleWithTheConnectionClosedAndTheNextCommandStartsAtOnce) {
    GetParam().start(*this);
    ASSERT_EQ(h.state(), GetParam().running);
    // Kept before the stop, because the late completion below has to arrive under the handle that
    // was closed.
    const wininet::HINTERNET connection = h.api.lastConnection;

    h.engine.Stop();
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.openConnections.empty()) << "closing the handle cancels the request below";
    EXPECT_EQ(h.form.panels[1], "Stopped");
    EXPECT_FALSE(h.form.progressVisible());
    // One true and one false for the whole operation. A download that has already moved from
    // connecting to transferring must not report busy a second time.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));

    // The cancelled request's late completion belongs to a closed handle: no box, no step.
    const std::size_t boxes = h.form.fakeServices.boxes.size();
    wininet::INTERNET_ASYNC_RESULT cancelled{0, wininet::ERROR_INTERNET_OPERATION_CANCELLED};
    h.engine.InternetCallback(connection, 1, wininet::INTERNET_STATUS_REQUEST_COMPLETE, &cancelled, sizeof cancelled);
    EXPECT_EQ(h.form.fakeServices.boxes.size(), boxes);
    EXPECT_EQ(h.form.panels[1], "Stopped");

    // pub/ has not been listed yet, so showing it needs the server. Reaching the connect state
    // proves that nothing of the stopped operation still blocks the engine.
    h.engine.ShowDirectory(h.form.tree.Item("pub/"));
    EXPECT_EQ(h.state(), S::stListConnect);
}

// The cases stop an operation in both of its phases: two while the connect is pending, and two
// after connectCompletes, with the request itself under way.
INSTANTIATE_TEST_SUITE_P(
    Operations, StopDuring,
    ::testing::Values(
        StopCase{"Listing", [](StopAndRefresh& t) { t.h.engine.ShowDirectory(t.h.form.tree.Item("old/")); },
                 S::stListConnect},
        StopCase{"DownloadConnecting",
                 [](StopAndRefresh& t) {
                     t.clickFirstItem();
                     // The save box needs an answer or the download would not start. The transfer
                     // is stopped before it completes.
                     t.h.form.fakeServices.saveAnswers.push_back(std::string("/tmp/never-written.txt"));
                     t.h.engine.FTPDownloadFile();
                 },
                 S::stGetConnect},
        StopCase{"Downloading",
                 [](StopAndRefresh& t) {
                     t.clickFirstItem();
                     t.h.form.fakeServices.saveAnswers.push_back(std::string("/tmp/never-written.txt"));
                     t.h.engine.FTPDownloadFile();
                     t.h.connectCompletes();
                 },
                 S::stGetting},
        StopCase{"CreatingDirectory",
                 [](StopAndRefresh& t) {
                     t.h.engine.CreateRemoteDirectory();
                     t.h.connectCompletes();
                 },
                 S::stMkDir}),
    [](const auto& info) { return std::string(info.param.name); });

// Stop is the person's doing: the message log says what it ended, beside the trace.
TEST_F(StopAndRefresh, StopIsWrittenToTheMessageLogWithWhatItEnded) {
    std::vector<std::pair<bool, std::string>> lines;
    h.engine.setProtocolTrace([&](bool sent, const std::string& line) { lines.emplace_back(sent, line); });
    h.engine.ShowDirectory(h.form.tree.Item("old/"));
    h.engine.Stop();
    h.engine.Stop();   // idle: nothing to stop, nothing written
    EXPECT_EQ(lines, (std::vector<std::pair<bool, std::string>>{{false, "Stopped by the user: the listing of old/"}}));
}

// A listing after a transfer does not show the transfer's last progress as its own.
TEST_F(StopAndRefresh, AListingStartsWithoutTheLastTransfersProgressText) {
    h.form.panels[6] = "100 (100%)";
    h.engine.ShowDirectory(h.form.tree.Item("old/"));
    EXPECT_EQ(h.form.panels[6], "");
}

// With nothing to end, Stop must neither write "Stopped" over the panel text nor tell the observer
// about a change.
TEST_F(StopAndRefresh, StopWhenIdleChangesNothing) {
    h.form.panels[1] = "Ready";
    h.engine.Stop();
    EXPECT_EQ(h.form.panels[1], "Ready");
    EXPECT_TRUE(busy.empty());
}

TEST_F(StopAndRefresh, RefreshListsAgainReplacingTheCacheAndTheSubdirectoriesThatWent) {
    const auto& g = h.engine.globals();
    h.engine.ShowDirectory(h.form.tree.Item("root"));
    EXPECT_EQ(h.state(), S::stIdle) << "listed before: shown from the cache";
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"top.txt"});

    h.engine.RefreshDirectory();
    ASSERT_EQ(h.state(), S::stListConnect) << "from the server, not the cache";
    // The new listing drops old, adds new and added.txt, and changes the size of top.txt from 5 to
    // 7, so a record kept from the old cache would show up in the checks.
    h.api.listings.push_back({dirEntry("pub"), dirEntry("new"), fileEntry("top.txt", 7), fileEntry("added.txt", 1)});
    h.connectCompletes();
    ASSERT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"top.txt", "added.txt"}));
    EXPECT_EQ(treeKeys(), (std::vector<std::string>{"pub/", "new/"})) << "old/ is gone from the server";
    std::vector<std::string> cached;
    // The size is part of the text compared, since the name alone could not tell a refreshed
    // record from a stale one.
    for (const auto& record : g.colFileCache) cached.push_back(record->sFile + " " + std::to_string(record->sSize));
    EXPECT_EQ(cached, (std::vector<std::string>{"top.txt 7", "added.txt 1"})) << "no record twice";

    // Shown again: from the refreshed cache.
    h.engine.ShowDirectory(h.form.tree.Item("root"));
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.listTexts(), (std::vector<std::string>{"top.txt", "added.txt"}));
}

// The tree, and the list with the cache behind it, as they were: the directory does not
// look empty under its own name.
TEST_F(StopAndRefresh, ARefreshThatFailsOrIsStoppedKeepsTheTreeAndTheList) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "failed");
        h.engine.RefreshDirectory();
        ASSERT_EQ(h.state(), S::stListConnect);
        EXPECT_TRUE(h.form.listTexts().empty()) << "emptied while the listing comes";
        if (stop) {
            h.engine.Stop();
        } else {
            h.handleCreated();
            h.complete(0, wininet::ERROR_INTERNET_TIMEOUT);
        }
        EXPECT_EQ(h.state(), S::stIdle);
        EXPECT_EQ(treeKeys(), (std::vector<std::string>{"pub/", "old/"}));
        EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"top.txt"});
        EXPECT_EQ(h.form.list.Item(1).SubItem(1), model::FormatSize(5));
        ASSERT_EQ(h.engine.globals().colFileCache.Count(), 1);
        const std::size_t connects = h.api.callsStartingWith("Connect").size();
        h.engine.ShowDirectory(h.form.tree.Item("root"));
        EXPECT_EQ(h.state(), S::stIdle) << "still listed: shown from the cache";
        EXPECT_EQ(h.api.callsStartingWith("Connect").size(), connects);
        EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"top.txt"});
    }
    // A later ordinary listing prunes nothing: only a refresh does.
    h.api.listings.push_back({});
    h.engine.ShowDirectory(h.form.tree.Item("pub/"));
    h.connectCompletes();
    EXPECT_EQ(treeKeys(), (std::vector<std::string>{"pub/", "old/"}));
}

TEST_F(StopAndRefresh, RefreshWhileBusySaysSoAndListsNothing) {
    h.engine.ShowDirectory(h.form.tree.Item("pub/"));
    ASSERT_EQ(h.state(), S::stListConnect);
    h.engine.RefreshDirectory();
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "Connection is busy. Please wait.");
    // One connect comes from the setup and one from ShowDirectory. The refused refresh adds none.
    EXPECT_EQ(h.api.callsStartingWith("Connect").size(), 2u);
}

TEST_F(StopAndRefresh, ItemUrlNamesServerUserAndPathButNeverThePassword) {
    auto& g = h.engine.globalsForTest();
    g.sServer = "ftps://files.example:990";
    g.sUserName = "ann";
    g.sPassword = "secret";
    runtime::Node* pub = h.form.tree.Item("pub/");
    // The user name goes between the scheme and the host, and the port stays. Without a list item
    // the address is that of the directory itself, with the slash at the end of its key dropped.
    EXPECT_EQ(h.engine.ItemUrl(*pub, nullptr), "ftps://ann@files.example:990/pub");
    EXPECT_EQ(h.engine.ItemUrl(*h.form.tree.Item("root"), &h.form.list.Item(1)), "ftps://ann@files.example:990/top.txt");
}

// Names a server lists in its code page are shown decoded; their address carries the
// bytes the server listed, each part of the path on its own, so it names the server's file.
TEST_F(StopAndRefresh, ItemUrlEncodesTheBytesTheServerListedForDecodedNames) {
    // The four names test the bytes one by one: in the second file name, 日本 was listed as 93 FA 96
    // 7B, and even 7B, a plain ASCII character, must come out as %7B. Letters and the dot stay as
    // they are.
    h.connectAndList({listedAs(dirEntry("r\u00e9sum\u00e9"), "r\xE9sum\xE9"),
                      listedAs(fileEntry("caf\u00e9 \u20ac.txt"), "caf\xE9 \x80.txt"),
                      listedAs(fileEntry("\u65e5\u672c.txt"), "\x93\xfa\x96\x7b.txt"),
                      fileEntry("na\u00efve.txt")});   // listed in UTF-8
    runtime::Node* root = h.form.tree.Item("root");
    runtime::Node* resume = h.form.tree.Item("r\u00e9sum\u00e9/");
    ASSERT_NE(resume, nullptr);
    // Finds the row by its shown text, counting from 1. A name missing from the list gives a
    // readable mismatch instead of an invalid index.
    const auto urlOf = [&](runtime::Node& node, const std::string& name) {
        for (std::int32_t i = 1; i <= h.form.list.Count(); ++i)
            if (h.form.list.Item(i).Text() == name) return h.engine.ItemUrl(node, &h.form.list.Item(i));
        return std::string("(not listed)");
    };
    EXPECT_EQ(urlOf(*root, "caf\u00e9 \u20ac.txt"), "ftp://srv/caf%E9%20%80.txt");
    EXPECT_EQ(urlOf(*root, "\u65e5\u672c.txt"), "ftp://srv/%93%FA%96%7B.txt");
    EXPECT_EQ(urlOf(*root, "na\u00efve.txt"), "ftp://srv/na%C3%AFve.txt");
    EXPECT_EQ(h.engine.ItemUrl(*resume, nullptr), "ftp://srv/r%E9sum%E9");

    h.api.listings.push_back({listedAs(fileEntry("d\u00e9j\u00e0.txt"), "d\xE9j\xE0.txt")});
    h.engine.ShowDirectory(resume);
    h.connectCompletes();
    // The directory's bytes come from the listing of the root and the file's from the listing just
    // made, and both must end up in one address.
    EXPECT_EQ(urlOf(*resume, "d\u00e9j\u00e0.txt"), "ftp://srv/r%E9sum%E9/d%E9j%E0.txt");

    // Another Connect shows every name anew: what the last listing said no longer counts.
    h.connectAndList({fileEntry("caf\u00e9 \u20ac.txt")});
    // The first listing gave this same shown name the bytes E9 and 80. Now é becomes C3 A9 and the
    // euro sign E2 82 AC, its UTF-8 form.
    EXPECT_EQ(urlOf(*h.form.tree.Item("root"), "caf\u00e9 \u20ac.txt"), "ftp://srv/caf%C3%A9%20%E2%82%AC.txt");
}

// The same shown name listed in the code page in one directory and in UTF-8 in another:
// each address names its own directory's file, whichever directory was listed last.
TEST_F(StopAndRefresh, ASameShownNameInTwoDirectoriesKeepsEachDirectorysBytes) {
    h.connectAndList({dirEntry("latin"), dirEntry("utf")});
    const std::string shown = "caf\u00e9.txt";
    // The entries are queued before the connect completes, because that completion is what reads
    // them.
    const auto listDirectory = [&](const std::string& key, std::vector<wininet::WIN32_FIND_DATAA> entries) {
        h.api.listings.push_back(std::move(entries));
        h.engine.ShowDirectory(h.form.tree.Item(key));
        h.connectCompletes();
    };
    listDirectory("latin/", {listedAs(fileEntry(shown), "caf\xE9.txt")});
    listDirectory("utf/", {fileEntry(shown)});
    const std::pair<std::string, std::string> rows[] = {{"latin/", "ftp://srv/latin/caf%E9.txt"},
                                                        {"utf/", "ftp://srv/utf/caf%C3%A9.txt"}};
    // latin/ is checked first although utf/ was listed last, so remembering only the latest bytes
    // for a shown name would fail on the first row.
    for (const auto& [key, url] : rows) {
        runtime::Node* node = h.form.tree.Item(key);
        ASSERT_NE(node, nullptr) << key;
        h.engine.ShowDirectory(node);   // listed before: shown from the cache
        ASSERT_EQ(h.form.list.Count(), 1) << key;
        EXPECT_EQ(h.engine.ItemUrl(*node, &h.form.list.Item(1)), url);
    }
}

}  // namespace
