// The sequencer and status callback: routing of completions over every state, the status
// texts and counters, the hand-over from the worker thread, error texts, the session and
// the connection held by an operation.
#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using engine::OperationState;
using S = engine::OperationState;

namespace {

// One row is one state at the moment its completion arrives. An empty call only skips the check,
// while an empty box asserts that no message appears. The status text is compared in every row.
struct RouteCase {
    OperationState state;
    OperationState after;
    const char* status;   // panel 1 afterwards
    const char* call;     // the boundary call the step made, or ""
    const char* box;      // the End step's message, or ""
};

// GoogleTest finds this overload through the argument's namespace, so a failing row is reported by
// its state name and not as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << engine::stateName(c.state); }


// The result becomes part of the test name, so it must be unique within the suite and a valid name
// part. A second row for the same state would clash.
std::string caseName(const ::testing::TestParamInfo<RouteCase>& info) { return engine::stateName(info.param.state); }

// Puts the engine in the middle of the operation named by the row, so that each test only has to
// deliver the completion.
class RoutingTest : public ::testing::TestWithParam<RouteCase> {
protected:
    EngineHarness h;
    void SetUp() override {
        h.arrangeTree("pub/");
        auto& g = h.engine.globalsForTest();
        // The expected calls are built from these values. In the rename row, for example, itemName
        // and sRemoteName each follow the directory "pub/", giving "Rename 77 pub/readme.txt
        // pub/notes.txt".
        g.sRemoteName = "notes.txt";
        g.sLocalFile = "local.bin";
        g.sNodeKey = "pub/incoming/";
        g.itemName = "readme.txt";
        g.colVisited.Add("pub/");   // the removed directory's parent is shown from the cache
        h.form.progressShown = true;
        h.engine.setState(GetParam().state);
        // Must be set before handleCreated(), which hands this handle to the engine as the
        // connection of the operation.
        h.api.lastConnection = H(77);
        // An idle engine holds no connection, so its row starts without handle 77.
        if (GetParam().state != S::stIdle) {
            h.api.openConnections.insert(77);
            h.handleCreated();
        }
        // Leaves "Receiving response" in panel 1. The failure test relies on it to tell a text
        // that was left alone from one that was written.
        h.notify(wininet::INTERNET_STATUS_RECEIVING_RESPONSE);
        // Forgets the calls made by the setup, so that the front of the list is the first call
        // caused by the completion.
        h.api.calls.clear();
    }
};

TEST_P(RoutingTest, CompletionRunsTheStateStepAndLeavesItsStatusText) {
    const RouteCase& c = GetParam();
    h.complete(1);
    EXPECT_EQ(h.state(), c.after);
    EXPECT_EQ(h.form.panels[1], c.status);
    // Only the first call is pinned. A step may make more: the list row starts with FindFirst, yet
    // must also have released connection 77 by the time it is idle.
    if (*c.call) {
        ASSERT_FALSE(h.api.calls.empty());
        EXPECT_EQ(h.api.calls.front(), c.call);
    }
    if (*c.box) {
        ASSERT_NE(h.lastBox(), nullptr);
        EXPECT_EQ(h.lastBox()->prompt, c.box);
        EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Information);
    } else {
        EXPECT_EQ(h.lastBox(), nullptr);
    }
    // The idle row is left out because the setup opened no connection for it.
    if (c.state != S::stIdle) {
        // The operation's connection is held exactly while the operation runs.
        EXPECT_EQ(h.api.openConnections.count(77), c.after == S::stIdle ? 0u : 1u);
        EXPECT_EQ(h.engine.globals().hConnect == H(77), c.after != S::stIdle);
    }
    // Only the two running transfers hide the progress display when they complete. A connect step
    // such as stGetConnect leaves it shown, as the setup put it.
    const bool transferEnded = c.state == S::stGetting || c.state == S::stPutting;
    EXPECT_EQ(h.form.progressShown, !transferEnded);
}

TEST_P(RoutingTest, FailedCompletionShowsTheErrorAndReturnsToIdle) {
    const RouteCase& c = GetParam();
    // A result of 0 marks the request as failed, and the second argument is the error code that
    // the message text is looked up from.
    h.complete(0, wininet::ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_EQ(h.state(), S::stIdle);
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "The server name could not be resolved.\r\n");
    EXPECT_EQ(h.lastBox()->icon, runtime::MsgIcon::Warning);
    EXPECT_EQ(h.lastBox()->title, "Tarnwick Client Error");
    // A failed connect says so; a later failure leaves the text of the notification before.
    EXPECT_EQ(h.form.panels[1], engine::isConnectState(c.state) ? "Connection failed" : "Receiving response");
    // A failed connect must not go on to its next step, so neither a download nor a listing may
    // have been started.
    EXPECT_TRUE(h.api.callsStartingWith("Get").empty() && h.api.callsStartingWith("FindFirst").empty());
    EXPECT_EQ(h.form.progressShown, !engine::isTransferState(c.state));
    EXPECT_EQ(h.api.openConnections.count(77), 0u);
}

// Both tests run for each row. Chained operations appear as two rows: stGetConnect ends in
// stGetting, and the stGetting row then ends in stIdle.
INSTANTIATE_TEST_SUITE_P(
    States, RoutingTest,
    ::testing::Values(
        RouteCase{S::stIdle, S::stIdle, "Request completed", "", ""},
        RouteCase{S::stListConnect, S::stIdle, "Request completed", "FindFirst 1 *.*", ""},   // empty directory
        RouteCase{S::stGetConnect, S::stGetting, "Request completed", "Get 77 notes.txt local.bin", ""},
        RouteCase{S::stGetting, S::stIdle, "Download complete", "Close 77", ""},
        RouteCase{S::stPutConnect, S::stPutting, "Request completed", "Put 77 local.bin notes.txt", ""},
        RouteCase{S::stPutting, S::stIdle, "Upload complete", "Close 77", ""},
        RouteCase{S::stMkDirConnect, S::stMkDir, "Request completed", "MkDir 77 notes.txt", ""},
        RouteCase{S::stMkDir, S::stIdle, "Request completed", "Close 77", "New directory \"notes.txt\" was created!"},
        RouteCase{S::stRmDirConnect, S::stRmDir, "Request completed", "RmDir 77 notes.txt", ""},
        RouteCase{S::stRmDir, S::stIdle, "Request completed", "Close 77", "Directory notes.txt was removed successfuly!"},
        RouteCase{S::stDeleteConnect, S::stDeleting, "Request completed", "Delete 77 notes.txt", ""},
        RouteCase{S::stDeleting, S::stIdle, "Request completed", "Close 77", "File notes.txt was deleted successfuly!"},
        RouteCase{S::stRenameConnect, S::stRenaming, "Request completed", "Rename 77 pub/readme.txt pub/notes.txt", ""},
        RouteCase{S::stRenaming, S::stIdle, "Request completed", "Close 77", "File notes.txt was renamed successfuly!"}),
    caseName);

}  // namespace

TEST(StatusCallback, EachCodeWritesItsTextAndBothCounters) {
    // Code 100, the completion, is absent because its effect depends on the state; the routing
    // tests cover it. The last three codes have no text and must blank the panel.
    const std::pair<DWORD, const char*> cases[] = {
        {10, "Resolving name"},     {11, "Name resolved"},     {20, "Connecting ..."},   {21, "Connected"},
        {30, "Sending request"},    {31, "Request sent"},      {40, "Receiving response"}, {41, "Response received"},
        {50, "Closing connection"}, {51, "Connection closed"}, {60, "Handle created"},   {70, "Handle closed"},
        {99, ""},                   {0, ""},                   {101, ""},
    };
    for (auto [code, text] : cases) {
        // A new harness for each code keeps texts and counters of one case from reaching the next.
        EngineHarness h;
        h.form.panels[1] = "before";
        // This code goes through the helper that also delivers a connection handle, instead of a
        // bare notification.
        if (code == 60)
            h.handleCreated();
        else
            h.notify(code);
        EXPECT_EQ(h.form.panels[1], text) << code;
        EXPECT_EQ(h.form.panels[3], "0") << code;
        EXPECT_EQ(h.form.panels[5], "0") << code;
    }
}

TEST(StatusCallback, CountersAddInSinglePrecisionAndLeaveProgressAloneOutsideTheirTransfer) {
    EngineHarness h;
    // This is 2 to the power of 24, where neighbouring floats are 2 apart. Adding 1 gives a tie
    // that rounds back to the same value.
    h.notifyCount(41, 16'777'216);
    h.notifyCount(41, 1);   // lost in single precision, never wraps
    EXPECT_EQ(h.engine.globals().sngReceived, 16'777'216.0f);
    EXPECT_EQ(h.form.panels[3], "1.677722E+07");
    h.notifyCount(31, 1536);
    // As a signed number this is -1, so the counter goes from 1536 to 1535.
    h.notifyCount(31, 0xFFFFFFFFu);   // the count is taken as signed
    EXPECT_EQ(h.form.panels[5], "1535");
    // 31 while downloading and 41 while uploading count, but are not progress.
    for (auto [state, code] : {std::pair{S::stGetting, 31u}, std::pair{S::stPutting, 41u}, std::pair{S::stIdle, 41u}}) {
        h.engine.setState(state);
        for (int i = 0; i < 5; ++i) h.notifyCount(code, 100);
        EXPECT_FALSE(h.engine.globals().bProgressStarted) << engine::stateName(state);
        EXPECT_EQ(h.form.panels[6], "") << engine::stateName(state);
    }
    // Code 31 is sent in one of the three cases, five times 100 bytes, so 500 is added to the
    // earlier 1535.
    EXPECT_EQ(h.engine.globals().sngSent, 1535.0f + 500.0f);
}

TEST(StatusCallback, HandleCreatedStoresTheConnection) {
    EngineHarness h;
    h.api.lastConnection = H(4242);
    h.handleCreated();
    EXPECT_EQ(h.engine.globals().hConnect, H(4242));
}

TEST(StatusCallback, AFailureWhileHandlingANotificationReturnsToIdleAndEndsTheProgressDisplay) {
    EngineHarness h;
    h.api.lastConnection = H(9);
    h.api.openConnections.insert(9);
    h.engine.setState(S::stGetting);
    h.handleCreated();
    h.form.progressShown = true;
    // Makes one panel write fail, so that the error arises while the engine is handling the
    // notification below.
    h.form.failPanelWrites = 1;
    h.notifyCount(41, 100);
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_FALSE(h.form.progressShown);
    EXPECT_FALSE(h.engine.globals().bProgressStarted);
    EXPECT_TRUE(h.api.openConnections.empty());
    EXPECT_EQ(h.lastBox(), nullptr);   // dropped without a message
}

TEST(StatusCallback, LateNotificationsOfAClosedConnectionDoNotReachTheNextOperation) {
    EngineHarness h;
    h.api.lastConnection = H(9);
    h.engine.setState(S::stGetting);
    h.handleCreated();
    // Ends the download and its connection, so whatever still arrives for handle 9 is late.
    h.complete(1);
    ASSERT_EQ(h.form.panels[1], "Download complete");
    for (DWORD code : {50u, 30u}) h.notify(code);
    h.notifyCount(41, 14);   // the reply to QUIT still counts as traffic
    for (DWORD code : {51u, 100u, 70u}) h.notify(code);
    EXPECT_EQ(h.form.panels[1], "Download complete");
    EXPECT_EQ(h.form.panels[3], "14");
    // Code 50 was ignored above for handle 9. With a different handle the same code writes its
    // text again.
    h.api.lastConnection = H(10);   // another connection's notifications count again
    h.notify(50);
    EXPECT_EQ(h.form.panels[1], "Closing connection");
}

TEST(HandOver, TheReplyOfAFailedRequestIsTakenOnTheDeliveringThread) {
    EngineHarness h;
    int wakeUps = 0;
    h.engine.setWakeUp([&] { ++wakeUps; });
    h.engine.setState(S::stDeleting);
    FakeInternet::setThreadResponse("");   // the GUI thread has no reply of its own
    std::thread worker([&] {
        FakeInternet::setThreadResponse("550 Delete operation failed.\r\n");
        // The record lives on the worker's stack and is gone before the queue is drained, so the
        // callback has to take what it needs before it returns.
        wininet::INTERNET_ASYNC_RESULT record{0, wininet::ERROR_INTERNET_EXTENDED_ERROR};
        h.api.callback(H(5), 1, wininet::INTERNET_STATUS_REQUEST_COMPLETE, &record, sizeof record);
    });
    // Joining first makes it safe to read wakeUps, a plain int, and shows that the message appears
    // only once this thread drains.
    worker.join();
    EXPECT_EQ(h.lastBox(), nullptr);   // nothing handled on the worker
    EXPECT_EQ(h.engine.drainNotifications(), 1u);
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "550 Delete operation failed.\r\n");
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(wakeUps, 1);
}

TEST(HandOver, NotificationsArriveInOrderAndNeverNestInsideABox) {
    EngineHarness h;
    int wakeUps = 0;
    h.engine.setWakeUp([&] { ++wakeUps; });
    // Completing this state shows a message box, which is what gives the hook below a chance to
    // run.
    h.engine.setState(S::stMkDir);
    // Neither 99 nor the -1 below can result from a correct run, so a hook that was never called
    // makes the test fail.
    std::size_t nested = 99;
    float receivedInsideBox = -1;
    h.form.fakeServices.duringBox = [&] {
        nested = h.engine.drainNotifications();   // the modal box's own event loop
        receivedInsideBox = h.engine.globals().sngReceived;
    };
    std::thread worker([&] {
        for (DWORD i = 0; i < 1000; ++i) {
            DWORD one = 1;
            h.api.callback(H(5), 1, 41, &one, sizeof one);
        }
        wininet::INTERNET_ASYNC_RESULT record{1, 0};
        h.api.callback(H(5), 1, 100, &record, sizeof record);
        // Queued behind the completion, this count must wait until the box is closed: 1000 is seen
        // inside the box and 1005 after the drain.
        DWORD five = 5;
        h.api.callback(H(5), 1, 41, &five, sizeof five);
    });
    worker.join();
    EXPECT_EQ(wakeUps, 1);   // one wake-up for the whole batch
    // A thousand counts, the completion and the last count make 1002.
    EXPECT_EQ(h.engine.drainNotifications(), 1002u);
    // The nested drain returns 0 although the last count is still waiting, because the outer drain
    // is still busy with the completion.
    EXPECT_EQ(nested, 0u);
    EXPECT_EQ(receivedInsideBox, 1000.0f);
    EXPECT_EQ(h.engine.globals().sngReceived, 1005.0f);
    EXPECT_EQ(h.state(), S::stIdle);
}

TEST(ErrorTexts, UnknownCodesGiveNoTextAndServerRepliesReplaceCode12003) {
    EngineHarness h;
    h.api.messages[12029] = "The connection to the server could not be made.\r\n";
    FakeInternet::setThreadResponse("");
    EXPECT_EQ(h.engine.GetErrorText(12029), "The connection to the server could not be made.\r\n");   // not trimmed
    EXPECT_EQ(h.engine.GetErrorText(4711), "");
    EXPECT_EQ(h.engine.GetErrorText(12003), "");   // no reply from the server
    FakeInternet::setThreadResponse("530 Login incorrect.\r\n");
    EXPECT_EQ(h.engine.GetErrorText(12003), "530 Login incorrect.\r\n");
    h.engine.setState(S::stGetConnect);
    h.complete(0, 4711);
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "");   // the box shows no text under its title
    // The reply belongs to the thread and not to the harness, so it is cleared here to keep it
    // from later tests on this thread.
    FakeInternet::setThreadResponse("");
}

// A command's failure that its handling passes over still reaches the message log.
TEST(PassedOver, ACommandsFailureIsWrittenToTheMessageLog) {
    FakeInternet api;
    // Built without the harness so that no main form is set. Each command below then fails with
    // error 91 when it needs the window.
    engine::Engine e(api);
    std::vector<std::pair<bool, std::string>> lines;
    e.setProtocolTrace([&](bool sent, const std::string& line) { lines.emplace_back(sent, line); });
    e.Connect();   // no window to ask, nor to show the report in
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              std::make_pair(false, std::string("Passed over in frmMain:Connect: 91 : Object variable not set")));
    EXPECT_TRUE(e.isIdle());

    // Stop goes on past a status bar it cannot write, and says so.
    lines.clear();
    e.setState(S::stGetConnect);
    e.Stop();
    EXPECT_TRUE(e.isIdle());
    ASSERT_EQ(lines.size(), 2u);
    // A search limited to position 0 tests for a prefix, so the rest of the line is not pinned.
    EXPECT_EQ(lines[0].second.rfind("Stopped by the user: ", 0), 0u) << lines[0].second;
    EXPECT_EQ(lines[1], std::make_pair(false, std::string("Passed over in Stop: 91 : Object variable not set")));

    // A session that cannot open, with no window to say so in.
    lines.clear();
    api.sessionResult = HINTERNET::Null;
    e.InitInternet();
    EXPECT_EQ(lines, (std::vector<std::pair<bool, std::string>>{
                         {false, "Passed over in InitInternet: 91 : Object variable not set"}}));
}

TEST(Session, WithoutASessionCommandsReturnToIdleAtOnce) {
    FakeInternet api;
    // Has to be set before InitInternet(), which opens the session.
    api.sessionResult = HINTERNET::Null;
    FakeMainForm form;
    engine::Engine e(api);
    e.setMainForm(&form);
    e.InitInternet();
    ASSERT_EQ(form.fakeServices.boxes.size(), 1u);
    const Box& box = form.fakeServices.boxes[0];
    EXPECT_EQ(box.prompt, "Init of internet session is failed");
    EXPECT_EQ(box.icon, runtime::MsgIcon::None);
    EXPECT_FALSE(box.title.has_value());
    EXPECT_TRUE(api.callsStartingWith("SetCallback").empty());
    form.connectAnswers.push_back(confirmed("srv"));
    e.Connect();
    EXPECT_EQ(e.globals().nState, S::stIdle);
    // The connect is still attempted once without a session, and its failure adds no second box to
    // the one from InitInternet().
    EXPECT_EQ(api.callsStartingWith("Connect").size(), 1u);
    EXPECT_EQ(form.fakeServices.boxes.size(), 1u);
}

TEST(Session, ShutdownClosesTheConnectionThenTheSession) {
    EngineHarness h;
    // The harness has already opened the session and registered both handlers when its constructor
    // returns.
    EXPECT_EQ(h.api.calls,
              (std::vector<std::string>{"Open Tarnwick_Client async", "SetCallback", "SetCertificateHandler"}));
    h.api.lastConnection = H(77);
    h.engine.setState(S::stGetting);
    h.handleCreated();
    h.api.calls.clear();
    h.engine.Shutdown();
    // The order matters: the callbacks are removed first, so that closing the handles cannot
    // notify an engine that is shutting down, and the connection is closed before the session it
    // was opened from.
    EXPECT_EQ(h.api.calls,
              (std::vector<std::string>{"ClearCallback", "ClearCertificateHandler", "Close 77", "Close 1"}));
}
