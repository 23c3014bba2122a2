// Downloads and uploads: what the commands store and send, the progress accounting, the
// end of a transfer, and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "model/ListingText.h"
#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using S = engine::OperationState;

namespace {

// Fixture for the transfer tests: googletest builds a new one for each test, so harness, engine
// state and recorded calls start afresh. Tests that loop over cases create a further EngineHarness
// per round for the same reason, as one case's calls and dialog answers would otherwise carry over
// into the next.
class Transfers : public ::testing::Test {
protected:
    EngineHarness h;
    // Bound to the engine inside h, so it must stay declared after h: members are initialised in
    // declaration order.
    engine::EngineGlobals& g = h.engine.globalsForTest();

    // Download of readme.txt from the selected node; size: the cache record's, if any.
    void startDownload(const std::string& nodeKey, std::optional<std::int64_t> cachedSize) {
        h.arrangeTree(nodeKey);
        // The record must be in the cache before the command runs, because FTPDownloadFile takes
        // lTransferSize from it. It is filed under the node's full path, such as "srv/pub", not
        // under the tree key "pub/".
        if (cachedSize) g.colFileCache.Add(h.form.tree.Item(nodeKey)->FullPath(), "readme.txt", *cachedSize, "");
        // The answer is queued before the command, since a save dialog without one counts as
        // cancelled. The temp folder exists, so the check of the local side lets the download go
        // on to connect.
        h.form.fakeServices.saveAnswers.push_back((std::filesystem::temp_directory_path() / "readme.txt").string());
        h.engine.FTPDownloadFile();
    }
};

// One row of the progress table: a transfer size, the byte counts notified one after the other,
// and what the panel, the bar and the running total must hold after the last of them.
struct ProgressCase {
    const char* name;
    std::optional<std::int64_t> size;   // the cache record's size; none: no record
    std::vector<DWORD> counts;          // 41 notifications while downloading
    const char* panel6;
    float bar;
    // Checked apart from the panel, because the total goes on counting when the display no longer
    // changes.
    std::int64_t total;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProgressCase. Without it a failure message would dump the parameter as raw bytes.
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }


class Progress : public Transfers, public ::testing::WithParamInterface<ProgressCase> {};

// The first three notifications are neither shown nor added to the total. With size 1000 and
// counts 100, 100, 100, 100 the total is therefore 100, not 400, and the panel reads "100 (10%)".
TEST_P(Progress, CountsFromTheFourthNotificationAgainstTheTransferSize) {
    const ProgressCase& c = GetParam();
    startDownload("pub/", c.size);
    h.connectCompletes();
    // Only a transfer that has left the connecting state is measured here, so a wrong state ends
    // the test before the counts are sent.
    ASSERT_EQ(h.state(), S::stGetting);
    for (DWORD count : c.counts) h.notifyCount(wininet::INTERNET_STATUS_RESPONSE_RECEIVED, count);
    EXPECT_EQ(h.form.panels[6], c.panel6);
    EXPECT_EQ(h.form.progress, c.bar);
    EXPECT_EQ(g.tProgress.lTotal, c.total);
    EXPECT_EQ(h.lastBox(), nullptr);
    EXPECT_TRUE(h.form.progressShown);
}

// Percentages are cut, not rounded: 100 of 150 is 66.67 and shows 66. A further 100 makes 200 of
// 150, above 100 %, so panel and bar keep their last values while the total moves on to 200. The 2
// GiB row ends at 500 + 2147483647 = 2147484147, which a signed 32-bit total could not hold. With
// no size, or size 0, there is nothing to divide by: the panel shows bare bytes and the bar stays
// at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Progress,
    ::testing::Values(ProgressCase{"FirstThreeShowNothing", 1000, {100, 100, 100}, "", 0, 0},
                      ProgressCase{"FourthShowsTenPercent", 1000, {100, 100, 100, 100}, "100 (10%)", 10, 100},
                      ProgressCase{"WholeFileOfSevenGives99", 7, {3, 3, 3, 7}, "7 (99%)", 99, 7},
                      ProgressCase{"FortyPercent", 130, {1, 1, 1, 52}, "52 (40%)", 40, 52},
                      ProgressCase{"AboveHundredKeepsTheDisplay", 150, {1, 1, 1, 100, 100}, "100 (66%)", 66, 200},
                      ProgressCase{"TotalPast2GiBCountsOnAboveHundred", 1000, {1, 1, 1, 500, 0x7FFFFFFF},
                                   "500 (50%)", 50, 2147484147},
                      ProgressCase{"FileOf3GiBAThird", 3ll << 30, {1, 1, 1, 1u << 30}, "1073741824 (33%)", 33, 1ll << 30},
                      ProgressCase{"FileOf3GiBWhole", 3ll << 30, {1, 1, 1, 1u << 30, 1u << 30, 1u << 30},
                                   "3221225472 (100%)", 100, 3ll << 30},
                      ProgressCase{"UnknownSizeShowsBytesOnly", std::nullopt, {1, 1, 1, 100, 100}, "200", 0, 200},
                      ProgressCase{"ZeroSizeShowsBytesOnly", 0, {1, 1, 1, 100}, "100", 0, 100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(Transfers, DownloadStoresItsPathsAndShowsTheBar) {
    // The root node adds no directory, so the remote name is the bare file name and sCurrentDir is
    // empty; "pub/" goes in front of the name and is stored as the directory.
    for (auto [key, remote, dir] : {std::tuple{"root", "readme.txt", ""}, std::tuple{"pub/", "pub/readme.txt", "pub/"}}) {
        EngineHarness fresh;
        fresh.arrangeTree(key);
        // A leftover value, so that the 0 expected below proves the command resets the bar.
        fresh.form.progress = 42;
        fresh.form.fakeServices.saveAnswers.push_back(std::string("chosen.txt"));
        fresh.engine.FTPDownloadFile();
        const auto& fg = fresh.engine.globals();
        EXPECT_EQ(fg.nState, S::stGetConnect);
        EXPECT_EQ(fg.sRemoteName, remote);
        EXPECT_EQ(fg.sCurrentDir, dir);
        EXPECT_EQ(fg.sLocalFile, "chosen.txt");
        // The flag is true for a download's dialog and false for an upload's, as the upload test
        // below expects.
        EXPECT_EQ(fresh.form.fakeServices.saveCalls.back(), (std::pair<std::string, bool>{"readme.txt", true}));
        EXPECT_EQ(fresh.form.progress, 0);
        EXPECT_EQ(fresh.form.progressMaximum, 100);
        EXPECT_TRUE(fresh.form.progressShown);
        // At this point only the connect has been issued. The Get follows once the connect
        // completes, with the names stored by the command.
        EXPECT_EQ(fresh.api.calls.back(), "Connect srv 21 <absent> <absent>");
        fresh.connectCompletes();
        EXPECT_EQ(fresh.api.calls.back(), std::string("Get 1000 ") + remote + " chosen.txt");
    }
}

// The listing's size goes with the download only when it is exact bytes: then it checks
// a download the server cannot measure itself.
TEST_F(Transfers, ADownloadCarriesTheListedSizeOnlyWhenItIsExact) {
    for (const bool exact : {true, false}) {
        EngineHarness fresh;
        fresh.arrangeTree("pub/");
        fresh.engine.globalsForTest().colFileCache.Add(fresh.form.tree.Item("pub/")->FullPath(), "readme.txt", 1234, "",
                                                       {}, exact);
        fresh.form.fakeServices.saveAnswers.push_back(std::string("chosen.txt"));
        fresh.engine.FTPDownloadFile();
        fresh.connectCompletes();
        // An inexact size leaves no ListedSize call at all, rather than one with a doubtful
        // number. When the call is made it comes before the Get, which is still the last call
        // recorded.
        EXPECT_EQ(fresh.api.callsStartingWith("ListedSize"),
                  exact ? std::vector<std::string>{"ListedSize 1000 1234"} : std::vector<std::string>{});
        EXPECT_EQ(fresh.api.calls.back(), "Get 1000 pub/readme.txt chosen.txt");
    }
}

// Only what follows the last slash is suggested, and a name of ".." or one ending in a slash
// suggests nothing. A listed "../../.profile" thus cannot lead the dialog out of its folder: it
// offers ".profile".
TEST_F(Transfers, TheSaveDialogStartsWithTheListedNameWithoutItsDirectoryParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"notes 1.txt", "notes 1.txt"}, {"../../.profile", ".profile"}, {"a/b.bin", "b.bin"}, {"..", ""}, {"x/", ""}};
    for (auto [listed, suggested] : cases) {
        EngineHarness fresh;
        fresh.arrangeTree("pub/");
        // The name is replaced after arrangeTree has filled the list, and before the command reads
        // it.
        fresh.form.list.Item(1).setText(listed);
        fresh.form.fakeServices.saveAnswers.push_back(std::string("chosen"));
        fresh.engine.FTPDownloadFile();
        EXPECT_EQ(fresh.form.fakeServices.saveCalls.back().first, suggested) << listed;
        // The cut applies to the local suggestion alone. The remote name is still built from the
        // whole listed name, or the request would ask for a different file.
        EXPECT_EQ(fresh.engine.globals().sRemoteName, model::serverPath(std::string("pub/") + listed)) << listed;
    }
}

TEST_F(Transfers, TheSaveDialogOpensInTheFolderOfTheLastDownloadKeptInTheSettings) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("tarnwick-dl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    h.arrangeTree("pub/");
    h.form.fakeServices.saveAnswers.push_back((folder / "chosen.txt").string());
    h.engine.FTPDownloadFile();
    EXPECT_EQ(h.form.fakeServices.saveCalls.back().first, "readme.txt");   // nothing kept yet
    // The folder is kept as soon as the command has run, before the transfer's outcome is known;
    // the failure on the next line comes later.
    EXPECT_EQ(h.form.fakeServices.settings["Settings"]["DownloadFolder"], folder.string());
    h.complete(0, wininet::ERROR_INTERNET_NAME_NOT_RESOLVED);
    // The next run, with the same settings store, starts there.
    EngineHarness next;
    next.arrangeTree("pub/");
    next.form.fakeServices.settings = h.form.fakeServices.settings;
    // The upload dialog's last path must not leak into the download's suggestion.
    next.form.cd.FileName = "an/upload/path.bin";
    // No answer is queued, so the engine stays idle and the same harness can open the dialog again
    // further down.
    next.engine.FTPDownloadFile();   // cancelled
    EXPECT_EQ(next.form.fakeServices.saveCalls.back().first, (folder / "readme.txt").string());
    // A folder that has gone since is not offered.
    std::filesystem::remove_all(folder);
    next.engine.FTPDownloadFile();
    EXPECT_EQ(next.form.fakeServices.saveCalls.back().first, "readme.txt");
}

// Without a record lTransferSize is left alone, so the 555 set beforehand survives the command.
// With two records for the same name the first one counts: 1000, not 2000.
TEST_F(Transfers, DownloadWithoutCacheRecordKeepsThePreviousSize) {
    g.lTransferSize = 555;
    startDownload("pub/", std::nullopt);
    EXPECT_EQ(g.lTransferSize, 555);
    EngineHarness other;
    other.arrangeTree("pub/");
    other.engine.globalsForTest().colFileCache.Add("srv/pub", "readme.txt", 1000, "");
    other.engine.globalsForTest().colFileCache.Add("srv/pub", "readme.txt", 2000, "");
    other.form.fakeServices.saveAnswers.push_back(std::string("x"));
    other.engine.FTPDownloadFile();
    EXPECT_EQ(other.engine.globals().lTransferSize, 1000);   // the first record
}

TEST_F(Transfers, ACancelledDialogStartsNothingAndAMissingSelectionIsReported) {
    h.arrangeTree("pub/");
    h.engine.FTPDownloadFile();   // the dialog is cancelled
    h.engine.FTPUploadFile();
    // Both dialogs did open; cancelling them is not an error, so no box appears.
    EXPECT_EQ(h.form.fakeServices.saveCalls.size(), 2u);
    EXPECT_EQ(h.lastBox(), nullptr);
    // No file (the list was emptied), then no directory either (nothing connected).
    h.form.list.Clear();
    // With no file selected the command fails before it opens the dialog, which is why the count
    // of dialogs is still 2 at the end.
    h.engine.FTPDownloadFile();
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "Error was occuring in frmMain\r\nProcedure: FTPDownloadFile\r\n91 : Object variable not set");
    // An upload needs only a directory, not a selected file, so the tree has to be emptied as well
    // before it fails.
    h.form.tree.Clear();
    h.engine.FTPUploadFile();
    EXPECT_EQ(h.lastBox()->prompt, "Error was occuring in frmMain\r\nProcedure: FTPUploadFile\r\n91 : Object variable not set");
    EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Warning);
    EXPECT_EQ(h.form.fakeServices.saveCalls.size(), 2u);
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());
}

TEST_F(Transfers, UploadNamesTheFileAfterTheLocalOneInTheSelectedDirectory) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto local = dir / "report.txt";
    std::ofstream(local, std::ios::binary) << std::string(1000, 'x');
    h.arrangeTree("pub/incoming/");
    h.form.cd.FileName = "previous/choice.bin";
    h.form.fakeServices.saveAnswers.push_back(local.string());
    h.engine.FTPUploadFile();
    // Unlike a download, an upload opens its dialog with the path chosen last.
    EXPECT_EQ(h.form.fakeServices.saveCalls.back(), (std::pair<std::string, bool>{"previous/choice.bin", false}));
    EXPECT_EQ(g.sRemoteName, "pub/incoming/report.txt");
    EXPECT_EQ(g.sLocalFile, local.string());
    // The size comes from the local file itself; no cache record is involved.
    EXPECT_EQ(g.lTransferSize, 1000);
    EXPECT_EQ(h.state(), S::stPutConnect);
    EXPECT_TRUE(h.form.progressShown);
    h.connectCompletes();
    EXPECT_EQ(h.api.calls.back(), "Put 1000 " + local.string() + " pub/incoming/report.txt");
    // Uploads are counted on the request-sent status, downloads on response-received. The first
    // three are skipped here too, so 250 of 1000 gives 25 %.
    for (DWORD count : {1u, 1u, 1u, 250u}) h.notifyCount(wininet::INTERNET_STATUS_REQUEST_SENT, count);
    EXPECT_EQ(h.form.panels[6], "250 (25%)");
    h.complete(1);
    EXPECT_EQ(h.form.panels[1], "Upload complete");
    std::filesystem::remove_all(dir);
}

// The size 5 GiB does not fit in 32 bits. After the three skipped counts, two of 1 GiB each make
// 2147483648 bytes, 2 of 5 GiB, hence 40 %.
TEST_F(Transfers, UploadOfALocalFileBeyond4GiBScalesItsProgress) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-upload-big-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto local = dir / "disk.img";
    std::ofstream(local, std::ios::binary).close();
    std::filesystem::resize_file(local, 5ll << 30);   // sparse: no disk space taken
    h.arrangeTree("pub/");
    h.form.fakeServices.saveAnswers.push_back(local.string());
    h.engine.FTPUploadFile();
    EXPECT_EQ(g.lTransferSize, 5ll << 30);
    h.connectCompletes();
    for (DWORD count : {1u, 1u, 1u, 1u << 30, 1u << 30}) h.notifyCount(wininet::INTERNET_STATUS_REQUEST_SENT, count);
    EXPECT_EQ(h.form.panels[6], "2147483648 (40%)");
    EXPECT_EQ(h.form.progress, 40);
    std::filesystem::remove_all(dir);
}

TEST_F(Transfers, CompletedTransferHidesTheBarKeepsTheTextAndClosesItsConnection) {
    startDownload("pub/", 1000);
    h.connectCompletes();
    for (DWORD count : {1u, 1u, 1u, 1000u}) h.notifyCount(41, count);
    h.complete(1);
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.panels[1], "Download complete");
    EXPECT_EQ(h.form.panels[6], "1000 (100%)");
    EXPECT_EQ(h.form.progress, 100);
    EXPECT_FALSE(h.form.progressShown);
    // Cleared at the end so that the next transfer again skips its first three notifications and
    // starts its total at 0. Otherwise the second download below would not show "100 (10%)".
    EXPECT_FALSE(g.bProgressStarted);
    EXPECT_TRUE(h.api.openConnections.empty());
    // The next transfer starts its accounting afresh.
    h.form.fakeServices.saveAnswers.push_back(std::string("again"));
    h.engine.FTPDownloadFile();
    h.connectCompletes();
    for (DWORD count : {1u, 1u, 1u, 100u}) h.notifyCount(41, count);
    EXPECT_EQ(h.form.panels[6], "100 (10%)");
}

// Covers a refusal at both steps. In the first half the connection opens and the transfer call
// fails, so the connection must be closed again; in the second there is no session to connect
// with. Both must return to idle with the bar hidden, since no completion will arrive to do it.
TEST_F(Transfers, CallsThatFailAtOnceEndTheTransferWithoutAMessage) {
    h.api.callsFailAtOnce = true;
    startDownload("pub/", 1000);
    h.connectCompletes();
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_FALSE(h.form.progressShown);
    EXPECT_TRUE(h.api.openConnections.empty());
    EXPECT_EQ(h.lastBox(), nullptr);

    FakeInternet api;   // a connect that fails at once: no session
    // Set before InitInternet, which opens the session.
    api.sessionResult = HINTERNET::Null;
    FakeMainForm form;
    // Declared after api and form, so it is destroyed before the two objects it refers to.
    engine::Engine e(api);
    e.setMainForm(&form);
    e.InitInternet();
    // Selects a node and a file by hand, as the harness would; without them the command would stop
    // with error 91 before reaching the connect.
    e.globalsForTest().nodCurrent = form.tree.ref(&form.tree.Add(nullptr, runtime::Relationship::Last, "root", "srv", 1));
    e.globalsForTest().itmCurrent = form.list.ref(&form.list.Add("a.bin"));
    form.fakeServices.saveAnswers.push_back(std::string("a.bin"));
    e.FTPDownloadFile();
    EXPECT_EQ(e.globals().nState, S::stIdle);
    EXPECT_FALSE(form.progressShown);
}

// One unusable local path and the reason the user must be given for it.
struct LocalCase {
    const char* name;
    bool download;
    const char* path;     // below the test's folder, which holds the file a.txt and the folder sub
    const char* reason;   // "@" stands for the test's folder
};

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalSide : public Transfers, public ::testing::WithParamInterface<LocalCase> {
protected:
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tarnwick-local-" + std::to_string(::getpid()));
    // The folder and its contents must exist before a test runs the command, since the check looks
    // at the real file system.
    void SetUp() override {
        std::filesystem::create_directories(dir / "sub");
        std::ofstream(dir / "a.txt") << "a";
        h.arrangeTree("pub/");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Puts the real folder in place of each "@", as the table is written before the folder's path
    // is known: "@/nowhere" becomes that path followed by "/nowhere".
    std::string expand(std::string text) const {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.string());
        return text;
    }
};

// The check comes before any other effect: no connect, no bar, the status panel still "Ready" and
// the engine idle, so the user can choose again at once.
TEST_P(LocalSide, IsCheckedBeforeConnectingWithOneBoxNamingThePathAndTheReason) {
    const LocalCase& c = GetParam();
    const std::string path = (dir / c.path).string();
    h.form.panels[1] = "Ready";
    h.form.fakeServices.saveAnswers.push_back(path);
    if (c.download)
        h.engine.FTPDownloadFile();
    else
        h.engine.FTPUploadFile();
    ASSERT_EQ(h.form.fakeServices.boxes.size(), 1u);
    EXPECT_EQ(h.lastBox()->prompt, std::string(c.download ? "Cannot write" : "Cannot read") + " the local file \"" +
                                       path + "\": " + expand(c.reason) + ".");
    EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Warning);
    EXPECT_EQ(h.lastBox()->title, "Tarnwick Client Error");
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_FALSE(h.form.progressShown);
    EXPECT_EQ(h.form.panels[1], "Ready");
    // A refused command must leave the files already there in place.
    EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalSide,
    ::testing::Values(LocalCase{"UploadOfAMissingFile", false, "missing.bin", "it does not exist"},
                      LocalCase{"UploadOfAFolder", false, "sub", "it is a folder"},
                      LocalCase{"UploadBelowAFile", false, "a.txt/x", "not a directory"},
                      LocalCase{"DownloadIntoAMissingFolder", true, "nowhere/x.bin",
                                "the folder \"@/nowhere\" does not exist"},
                      LocalCase{"DownloadOntoAFolder", true, "sub", "it is a folder"},
                      LocalCase{"DownloadBelowAFile", true, "a.txt/x.bin", "\"@/a.txt\" is not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfers, ALocalFileThatFailsAfterTheCheckIsStillNamedInOneBox) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-late-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string local = (dir / "gone.bin").string();
    std::ofstream(local) << "data";
    h.arrangeTree("pub/");
    // The file goes between the command and its transfer call, which fails at once.
    h.form.fakeServices.saveAnswers.push_back(local);
    h.engine.FTPUploadFile();
    // The order matters: removed earlier, the file would be caught by the check before connecting;
    // removed after connectCompletes, the transfer call would already have been made.
    std::filesystem::remove(local);
    h.api.callsFailAtOnce = true;
    h.api.failAtOnceError = wininet::ERROR_FILE_NOT_FOUND;
    h.connectCompletes();
    EXPECT_EQ(h.lastBox()->prompt, "Cannot read the local file \"" + local + "\": it does not exist.");
    EXPECT_EQ(h.form.panels[1], "Request failed");
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_FALSE(h.form.progressShown);
    // A download whose disk fills up during the transfer: the boundary's words, the path named.
    h.api.callsFailAtOnce = false;
    h.api.messages[wininet::ERROR_DISK_FULL] = "The local disk is full.\r\n";
    h.form.fakeServices.saveAnswers.push_back((dir / "full.bin").string());
    h.engine.FTPDownloadFile();
    h.connectCompletes();
    h.complete(0, wininet::ERROR_DISK_FULL);
    // The system's text is fitted into the sentence: its first letter becomes small and its line
    // break is dropped, leaving a single full stop.
    EXPECT_EQ(h.lastBox()->prompt, "Cannot write the local file \"" + (dir / "full.bin").string() +
                                       "\": the local disk is full.");
    EXPECT_EQ(h.state(), S::stIdle);
    // One box for each of the two failures, not a second one for the same error.
    EXPECT_EQ(h.form.fakeServices.boxes.size(), 2u);
    std::filesystem::remove_all(dir);
}

TEST_F(Transfers, FailuresInsideTheCommandAndTheProgressAreReported) {
    // The command sets the bar to 0, which now lies below its minimum and raises error 380. That
    // happens before the connect, so the command ends idle with nothing sent.
    h.form.progressMinimum = 10;   // the bar refuses the command's value 0
    startDownload("pub/", 1000);
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "Error was occuring in frmMain\r\nProcedure: FTPDownloadFile\r\n380 : Invalid property value");
    EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Warning);
    EXPECT_FALSE(h.lastBox()->title.has_value());
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());

    h.form.progressMinimum = 0;
    h.form.fakeServices.saveAnswers.push_back(std::string("x"));
    h.engine.FTPDownloadFile();
    h.connectCompletes();
    // Set only after the command has run, because the command itself puts the maximum back to 100.
    // The 600 of 1000 bytes then ask for 60, above 50.
    h.form.progressMaximum = 50;   // now 60 % is refused
    for (DWORD count : {1u, 1u, 1u, 600u}) h.notifyCount(41, count);
    EXPECT_EQ(h.lastBox()->prompt, "Error was occuring in Callback\r\nProcedure: UpdateProgressBar\r\n380 : Invalid property value");
    // A failure in the display is reported but does not end the transfer, unlike the same error
    // raised inside the command.
    EXPECT_EQ(h.state(), S::stGetting);   // the transfer goes on
    EXPECT_EQ(h.form.panels[1], "Response received");
}
