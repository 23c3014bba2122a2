// The remote file and directory commands: the server paths they send (always relative
// to the login directory), their End steps' messages and window changes, the busy rule
// for every command, and what they refuse.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using S = engine::OperationState;

namespace {

using Command = void (engine::Engine::*)();

// One row of the path table: which directory is selected in the tree, what the user types, and the
// exact text the fake boundary must record. The text includes the connection handle, 1000 in each
// row.
struct PathCase {
    const char* name;
    Command command;
    const char* nodeKey;
    const char* answer;   // the input box's answer; "" takes the default
    const char* call;     // what reaches the boundary
};

// GoogleTest finds this overload through the namespace of PathCase, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes rather than by its name.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }


class ServerPaths : public ::testing::TestWithParam<PathCase> {};

// Each case builds its own harness, so no queued answer or recorded call carries over from one row
// to the next.
TEST_P(ServerPaths, AreRelativeToTheLoginDirectory) {
    const PathCase& c = GetParam();
    EngineHarness h;
    h.arrangeTree(c.nodeKey);
    // An empty answer in the row queues nothing, so the input box returns its proposed default.
    // Queuing "" instead would mean a cancelled box, and the command would never start.
    if (*c.answer) h.form.fakeServices.inputAnswers.push_back(c.answer);
    (h.engine.*c.command)();
    // The command itself only starts the connect. Its own request goes out when the connect
    // completes, so the last recorded call can be checked only after this.
    h.connectCompletes();
    EXPECT_EQ(h.api.calls.back(), c.call);
}

// The create rows fix how a typed name becomes a server path. With pub/ selected, "srv/src/new"
// starts with the root's text and a slash, so it counts from the root and becomes src/new. "/top"
// also counts from the root and becomes top. Any other name goes inside the selected directory:
// "x" gives pub/x, and even "srv" without its slash gives pub/srv. A trailing slash is dropped, so
// "a/b/" below pub/incoming/ ends as pub/incoming/a/b.
INSTANTIATE_TEST_SUITE_P(
    Commands, ServerPaths,
    ::testing::Values(
        PathCase{"DeleteAtRoot", &engine::Engine::DeleteRemoteFile, "root", "", "Delete 1000 readme.txt"},
        PathCase{"DeleteBelowRoot", &engine::Engine::DeleteRemoteFile, "pub/", "", "Delete 1000 pub/readme.txt"},
        PathCase{"RenameAtRoot", &engine::Engine::RenameRemoteFile, "root", "notes.txt",
                 "Rename 1000 readme.txt notes.txt"},
        PathCase{"RenameBelowRoot", &engine::Engine::RenameRemoteFile, "pub/", "notes.txt",
                 "Rename 1000 pub/readme.txt pub/notes.txt"},
        PathCase{"RenameTwoLevelsDown", &engine::Engine::RenameRemoteFile, "pub/incoming/", "n.txt",
                 "Rename 1000 pub/incoming/readme.txt pub/incoming/n.txt"},
        PathCase{"CreateAtRoot", &engine::Engine::CreateRemoteDirectory, "root", "", "MkDir 1000 NewDirectory"},
        PathCase{"CreateBelowRoot", &engine::Engine::CreateRemoteDirectory, "pub/", "", "MkDir 1000 pub/NewDirectory"},
        PathCase{"CreateTreePathFromTheRoot", &engine::Engine::CreateRemoteDirectory, "pub/", "srv/src/new",
                 "MkDir 1000 src/new"},
        PathCase{"CreatePlainNameInsideTheSelected", &engine::Engine::CreateRemoteDirectory, "pub/", "abcdefgh",
                 "MkDir 1000 pub/abcdefgh"},
        PathCase{"CreateShortNameInsideTheSelected", &engine::Engine::CreateRemoteDirectory, "pub/", "x",
                 "MkDir 1000 pub/x"},
        PathCase{"CreateRelativePathInsideTheSelected", &engine::Engine::CreateRemoteDirectory, "pub/incoming/",
                 "a/b/", "MkDir 1000 pub/incoming/a/b"},
        PathCase{"CreatePlainNameAtRoot", &engine::Engine::CreateRemoteDirectory, "root", "x", "MkDir 1000 x"},
        PathCase{"CreatePathFromTheTop", &engine::Engine::CreateRemoteDirectory, "pub/", "/top", "MkDir 1000 top"},
        PathCase{"CreateRootTextAloneIsAPlainName", &engine::Engine::CreateRemoteDirectory, "pub/", "srv",
                 "MkDir 1000 pub/srv"},
        PathCase{"RemoveBelowRoot", &engine::Engine::RemoveRemoteDirectory, "pub/", "", "RmDir 1000 pub"},
        PathCase{"RemoveTwoLevelsDown", &engine::Engine::RemoveRemoteDirectory, "pub/incoming/", "",
                 "RmDir 1000 pub/incoming"},
        PathCase{"RemoveAtRootSendsNoName", &engine::Engine::RemoveRemoteDirectory, "root", "", "RmDir 1000 "}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts each test with pub/ selected and both it and the root marked as already listed. The tests
// drive a command through run() and then look at the message boxes, the tree and the list.
class RemoteCommands : public ::testing::Test {
protected:
    EngineHarness h;
    // A reference to the live globals, not a copy, so each check sees the values left by the
    // latest step.
    const engine::EngineGlobals& g = h.engine.globals();
    void SetUp() override {
        h.arrangeTree("pub/");
        // Removing pub/ makes the engine show its parent. With the root marked as visited it comes
        // from the cache; otherwise a new listing would start and run() would not find the engine
        // idle.
        for (const char* key : {"root", "pub/"}) h.engine.globalsForTest().colVisited.Add(key);
    }
    // Runs the command to its End step with the given result.
    void run(Command command, DWORD lResult = 1) {
        (h.engine.*command)();
        // Stops here if the command refused to start. A fatal assertion in a helper leaves only
        // the helper, so the calling test still goes on to its own checks.
        ASSERT_NE(h.state(), S::stIdle);
        h.connectCompletes();
        h.complete(lResult);
        EXPECT_EQ(h.state(), S::stIdle);
        // The remote name is cleared and the connection closed whether the result was 1 or 0, so
        // nothing is left for the next command to pick up.
        EXPECT_EQ(g.sRemoteName, "");
        EXPECT_TRUE(h.api.openConnections.empty());
    }
};

}  // namespace

TEST_F(RemoteCommands, CreateReportsAndAddsTheNode) {
    run(&engine::Engine::CreateRemoteDirectory);
    // The proposed name is a tree path that starts with the root's text "srv", while the message
    // checked next names the path sent to the server, without it.
    EXPECT_EQ(h.form.fakeServices.inputDefaults.back(), "srv/pub/NewDirectory");
    EXPECT_EQ(h.lastBox()->prompt, "New directory \"pub/NewDirectory\" was created!");
    EXPECT_EQ(h.lastBox()->title, "Directory created");
    // A directory node's key is its server path plus a slash, and the new node must hang below the
    // selected one, not below the root.
    ASSERT_NE(h.form.tree.Item("pub/NewDirectory/"), nullptr);
    EXPECT_EQ(h.form.tree.Item("pub/NewDirectory/")->Parent(), h.form.tree.Item("pub/"));
    EXPECT_EQ(h.form.panels[1], "Request completed");
}

TEST_F(RemoteCommands, RemoveReportsTakesTheSubtreeAndShowsTheParent) {
    run(&engine::Engine::RemoveRemoteDirectory);
    EXPECT_EQ(h.lastBox()->prompt, "Directory pub was removed successfuly!");
    EXPECT_EQ(h.lastBox()->title, "Remove directory");
    // The tree held three nodes before the removal. Taking pub/ also takes pub/incoming/ below it,
    // which leaves one.
    EXPECT_EQ(h.form.tree.Count(), 1);
    EXPECT_EQ(h.form.tree.Item("pub/incoming/"), nullptr);
    EXPECT_EQ(h.form.panels[1], "Request completed");
}

TEST_F(RemoteCommands, DeleteAsksWithTheTreePathAndTakesTheListItem) {
    run(&engine::Engine::DeleteRemoteFile);
    const auto& boxes = h.form.fakeServices.boxes;
    // This must be a fatal assertion, because the lines below index both boxes: first the
    // question, then the report.
    ASSERT_EQ(boxes.size(), 2u);
    // The question shows the tree path with "srv/" in front, while the report afterwards shows the
    // server path pub/readme.txt.
    EXPECT_EQ(boxes[0].prompt, "Do you really want to delete file:\r\nsrv/pub/readme.txt");
    EXPECT_EQ(boxes[0].buttons, runtime::MsgButtons::YesNo);
    EXPECT_EQ(boxes[0].icon, runtime::MsgIcon::Question);
    EXPECT_EQ(boxes[0].title, "Delete File");
    EXPECT_EQ(boxes[1].prompt, "File pub/readme.txt was deleted successfuly!");
    EXPECT_EQ(boxes[1].title, "Delete File");
    EXPECT_TRUE(h.form.listTexts().empty());
}

TEST_F(RemoteCommands, RenameShowsTheNewNameInTheList) {
    h.form.fakeServices.inputAnswers.push_back("notes.txt");
    run(&engine::Engine::RenameRemoteFile);
    EXPECT_EQ(h.form.fakeServices.inputDefaults.back(), "readme.txt");
    // The report names the new file name alone, without its directory, unlike the delete report,
    // which gives the whole path.
    EXPECT_EQ(h.lastBox()->prompt, "File notes.txt was renamed successfuly!");
    EXPECT_EQ(h.lastBox()->title, "Rename file");
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"notes.txt"});
}

// The second command also shows that a zero result leaves the engine ready for another. Neither
// one may open a box, and the list and the three tree nodes must stay as they were.
TEST_F(RemoteCommands, AZeroResultChangesNothingAndShowsNothing) {
    h.form.fakeServices.inputAnswers.push_back("notes.txt");
    run(&engine::Engine::RenameRemoteFile, 0);
    run(&engine::Engine::RemoveRemoteDirectory, 0);
    EXPECT_TRUE(h.form.fakeServices.boxes.empty());
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"readme.txt"});
    EXPECT_EQ(h.form.tree.Count(), 3);
}

TEST_F(RemoteCommands, AServerRefusalShowsItsReplyAndSkipsTheEndStep) {
    h.engine.RemoveRemoteDirectory();
    h.connectCompletes();
    // The reply text belongs to the calling thread and is read while the failure is handled, so it
    // must be set before the completion is delivered.
    FakeInternet::setThreadResponse("550 Remove directory operation failed.\r\n");
    h.complete(0, wininet::ERROR_INTERNET_EXTENDED_ERROR);
    // Cleared again because the reply outlives this harness, and a later test on the same thread
    // would otherwise see it.
    FakeInternet::setThreadResponse("");
    EXPECT_EQ(h.lastBox()->prompt, "550 Remove directory operation failed.\r\n");
    EXPECT_EQ(h.form.tree.Count(), 3);
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_TRUE(h.api.openConnections.empty());
}

// The requests fail when they are issued, so no completion will ever arrive for them. The engine
// has to return to idle and close the connection by itself, within the step that follows the
// connect.
TEST_F(RemoteCommands, StartCallsThatFailAtOnceReturnToIdleSilently) {
    h.api.callsFailAtOnce = true;
    for (Command command : {&engine::Engine::CreateRemoteDirectory, &engine::Engine::RemoveRemoteDirectory,
                            &engine::Engine::DeleteRemoteFile}) {
        (h.engine.*command)();
        h.connectCompletes();
        EXPECT_EQ(h.state(), S::stIdle);
    }
    EXPECT_EQ(h.form.fakeServices.boxes.size(), 1u);   // only the delete confirmation
    EXPECT_TRUE(h.api.openConnections.empty());
}

TEST_F(RemoteCommands, EmptyShortOrDeclinedAnswersStartNothing) {
    h.form.fakeServices.inputAnswers = {"", "srv/", ""};   // create: cancelled, the root itself; rename: cancelled
    // The queued answers are used up in order: the two creates take "" and "srv/", and the rename
    // below takes the last "".
    h.engine.CreateRemoteDirectory();
    h.engine.CreateRemoteDirectory();
    h.engine.RenameRemoteFile();
    h.form.fakeServices.msgAnswers.push_back(runtime::MsgResult::No);
    h.engine.DeleteRemoteFile();
    h.form.list.Clear();   // no item: delete and rename do nothing
    h.engine.DeleteRemoteFile();
    h.engine.RenameRemoteFile();
    // Two creates and one rename asked for a name. The second rename had no list item and must not
    // open a fourth box; the one message box is the declined delete question.
    EXPECT_EQ(h.form.fakeServices.inputDefaults.size(), 3u);
    EXPECT_EQ(h.form.fakeServices.boxes.size(), 1u);
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());
    EXPECT_EQ(h.state(), S::stIdle);
}

// FTP commands end at a line break, so a name holding one would be read by the server as the end
// of one command and the start of another. Both "\r\n" and a lone "\n" are refused, before any
// connect is started.
TEST_F(RemoteCommands, NamesWithLineBreaksNeverReachTheServer) {
    h.form.fakeServices.inputAnswers = {"notes.txt\r\nDELE important", "srv/pub/x\ny"};
    h.engine.RenameRemoteFile();
    h.engine.CreateRemoteDirectory();
    const auto& boxes = h.form.fakeServices.boxes;
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.prompt, "Names sent to the server cannot contain line breaks or NUL characters.");
        EXPECT_EQ(box.icon, runtime::MsgIcon::Warning);
    }
    EXPECT_TRUE(h.api.callsStartingWith("Connect").empty());
    EXPECT_EQ(h.state(), S::stIdle);
}

// Tries seven commands in four running states, 28 combinations. The states cover both phases of an
// operation: waiting for the connect and waiting for the request itself.
TEST(BusyRule, EveryCommandRefusesWhileAnOperationRuns) {
    const std::pair<const char*, Command> commands[] = {
        {"Connect", &engine::Engine::Connect},
        {"Download", &engine::Engine::FTPDownloadFile},
        {"Upload", &engine::Engine::FTPUploadFile},
        {"Create", &engine::Engine::CreateRemoteDirectory},
        {"Remove", &engine::Engine::RemoveRemoteDirectory},
        {"Delete", &engine::Engine::DeleteRemoteFile},
        {"Rename", &engine::Engine::RenameRemoteFile},
    };
    for (S running : {S::stListConnect, S::stGetting, S::stPutConnect, S::stRenaming}) {
        for (auto [name, command] : commands) {
            EngineHarness h;
            h.arrangeTree("pub/");
            // The state is set directly, without a real operation behind it, because the busy
            // check depends on the state alone.
            h.engine.setState(running);
            // Building the harness already records the calls that open the session, so they are
            // dropped to let the check below demand an empty list.
            h.api.calls.clear();
            (h.engine.*command)();
            SCOPED_TRACE(std::string(name) + " in " + engine::stateName(running));
            ASSERT_EQ(h.form.fakeServices.boxes.size(), 1u);
            EXPECT_EQ(h.lastBox()->prompt, "Connection is busy. Please wait.");
            EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Information);
            EXPECT_EQ(h.lastBox()->title, "Busy");
            EXPECT_EQ(h.state(), running);
            EXPECT_TRUE(h.api.calls.empty());
            // The refusal has to come before any dialog, so the user is not asked for a server, a
            // name or a save path that would then be thrown away.
            EXPECT_EQ(h.form.connectDialogs, 0);
            EXPECT_TRUE(h.form.fakeServices.inputDefaults.empty());
            EXPECT_TRUE(h.form.fakeServices.saveCalls.empty());
        }
    }
}

// Names shown decoded from the server's code page go to the boundary as the bytes it
// listed, so a login that never listed them (the kept one closed meanwhile) names them
// too; a new name goes in that code page, and on a server that lists UTF-8, as typed.
TEST(RemoteCommandsOnListedBytes, NameTheBytesTheServerListedForDecodedNames) {
    EngineHarness h;
    // The last call without its connection handle.
    const auto lastCall = [&](const std::string& verb) {
        // The search starts just behind the verb and its space, at the handle, and finds the space
        // after it. "Rename 1000 a b" becomes "Rename a b", so the checks do not depend on which
        // handle each connect received.
        const std::string call = h.api.callsStartingWith(verb).back();
        return verb + call.substr(call.find(' ', verb.size() + 1));
    };
    // Each entry pairs the shown text with the bytes the server listed, where \xE9 is a single
    // byte. A \x escape swallows every hex digit that follows, so a name with a letter from a to f
    // right after it needs a split literal.
    h.connectAndList({listedAs(dirEntry("r\u00e9sum\u00e9"), "r\xE9sum\xE9"),
                      listedAs(fileEntry("caf\u00e9.txt"), "caf\xE9.txt")});
    h.engine.ItemClick(&h.form.list.Item(1));
    h.form.fakeServices.inputAnswers.push_back("caf\u00e9 neu.txt");
    h.engine.RenameRemoteFile();
    h.connectCompletes();
    EXPECT_EQ(lastCall("Rename"), "Rename caf\xE9.txt caf\xE9 neu.txt");
    // The rename must finish here; otherwise the next command would meet the busy rule instead of
    // starting.
    h.complete(1);

    h.api.listings.push_back({});
    h.engine.ShowDirectory(h.form.tree.Item("r\u00e9sum\u00e9/"));
    h.connectCompletes();
    EXPECT_EQ(lastCall("FindFirst"), "FindFirst r\xE9sum\xE9/*.*");
    h.form.fakeServices.inputAnswers.push_back("Ordner \u00e4");
    // The typed name is a plain one, so it goes inside the directory now shown. The path then
    // mixes the listed bytes of the directory with the new name in the same code page.
    h.engine.CreateRemoteDirectory();
    h.connectCompletes();
    EXPECT_EQ(lastCall("MkDir"), "MkDir r\xE9sum\xE9/Ordner \xE4");
    h.complete(1);
    h.engine.RemoveRemoteDirectory();
    h.connectCompletes();
    EXPECT_EQ(lastCall("RmDir"), "RmDir r\xE9sum\xE9");
    h.complete(1);

    // A server that lists UTF-8 names: every name goes as it is.
    h.connectAndList({fileEntry("na\u00efve.txt")});
    h.engine.ItemClick(&h.form.list.Item(1));
    h.form.fakeServices.inputAnswers.push_back("caf\u00e9.txt");
    h.engine.RenameRemoteFile();
    h.connectCompletes();
    // The same shown name was sent with the byte E9 on the first connection. Here it goes as
    // UTF-8, so what the earlier listing taught the engine must not survive a new connect.
    EXPECT_EQ(lastCall("Rename"), "Rename na\u00efve.txt caf\u00e9.txt");
}
