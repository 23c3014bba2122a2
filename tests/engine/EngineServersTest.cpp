// The engine end to end: through the real Internet boundary against real servers on
// loopback, with the window port's plain controls and scripted dialogs. Each operation
// runs to idle through the notification queue, as the GUI thread would run it, and
// leaves no connection open.
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

#include "model/ListingText.h"
#include "tests/engine/EngineFakes.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace enginetest;
using S = engine::OperationState;

namespace {

using testsupport::readFile;
using testsupport::uniqueName;

// The real boundary, counting the connections the engine opens and closes.
class CountingApi : public engine::InternetApi {
public:
    // Not owned, only referred to. A boundary method that this class does not override runs
    // InternetApi's own version, so a new one that must reach this object, or be recorded, needs
    // an override here.
    engine::InternetApi& real = engine::defaultInternetApi();
    // Holds connection handles only: InternetConnectA alone inserts, so session and search handles
    // never make runToIdle report a leak.
    std::set<DWORD> open;
    int opened = 0;
    // A high-water mark that is never lowered; 1 at the end of a test proves that each connection
    // was closed before the next was opened.
    std::size_t mostOpen = 0;   // connection handles open at one time
    std::vector<std::string> serverPaths;   // what the commands and searches sent

    HINTERNET InternetOpenA(const char* a, DWORD t, const char* p, const char* b, DWORD f) override {
        return real.InternetOpenA(a, t, p, b, f);
    }
    wininet::INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET h, wininet::INTERNET_STATUS_CALLBACK cb) override {
        return real.InternetSetStatusCallback(h, std::move(cb));
    }
    HINTERNET InternetConnectA(HINTERNET h, const char* s, wininet::INTERNET_PORT port, const char* u, const char* p,
                               DWORD service, DWORD flags, wininet::DWORD_PTR context) override {
        HINTERNET c = real.InternetConnectA(h, s, port, u, p, service, flags, context);
        // A null handle means that no connection was made, so it is neither counted nor expected
        // to be closed.
        if (c != HINTERNET::Null) {
            open.insert(static_cast<DWORD>(c));
            ++opened;
            mostOpen = std::max(mostOpen, open.size());
        }
        return c;
    }
    HINTERNET FtpFindFirstFileA(HINTERNET c, const char* pattern, wininet::WIN32_FIND_DATAA* d, DWORD f,
                                wininet::DWORD_PTR x) override {
        // Recorded before the call is forwarded, here and in the overrides below, so a command the
        // server refuses is in the list too. The path is joined to a std::string and therefore
        // must not be null.
        serverPaths.push_back(std::string("find ") + pattern);
        return real.FtpFindFirstFileA(c, pattern, d, f, x);
    }
    wininet::BOOL InternetFindNextFileA(HINTERNET h, void* d) override { return real.InternetFindNextFileA(h, d); }
    wininet::BOOL InternetCloseHandle(HINTERNET h) override {
        // Each handle the engine closes comes through here; erasing one that is no connection
        // changes nothing. The connection leaves the set whatever the real close returns.
        open.erase(static_cast<DWORD>(h));
        return real.InternetCloseHandle(h);
    }
    wininet::BOOL FtpGetFileA(HINTERNET c, const char* r, const char* l, wininet::BOOL f, DWORD a, DWORD fl,
                              wininet::DWORD_PTR x) override {
        serverPaths.push_back(std::string("get ") + r);
        return real.FtpGetFileA(c, r, l, f, a, fl, x);
    }
    wininet::BOOL FtpPutFileA(HINTERNET c, const char* l, const char* r, DWORD f, wininet::DWORD_PTR x) override {
        serverPaths.push_back(std::string("put ") + r);
        return real.FtpPutFileA(c, l, r, f, x);
    }
    wininet::BOOL FtpCreateDirectoryA(HINTERNET c, const char* d) override {
        serverPaths.push_back(std::string("mkdir ") + d);
        return real.FtpCreateDirectoryA(c, d);
    }
    wininet::BOOL FtpRemoveDirectoryA(HINTERNET c, const char* d) override {
        serverPaths.push_back(std::string("rmdir ") + d);
        return real.FtpRemoveDirectoryA(c, d);
    }
    wininet::BOOL FtpDeleteFileA(HINTERNET c, const char* f) override {
        serverPaths.push_back(std::string("delete ") + f);
        return real.FtpDeleteFileA(c, f);
    }
    wininet::BOOL FtpRenameFileA(HINTERNET c, const char* a, const char* b) override {
        serverPaths.push_back(std::string("rename ") + a + " " + b);
        return real.FtpRenameFileA(c, a, b);
    }
    wininet::BOOL InternetGetLastResponseInfoA(DWORD* e, char* b, DWORD* l) override {
        return real.InternetGetLastResponseInfoA(e, b, l);
    }
    DWORD GetLastError() override { return real.GetLastError(); }
    DWORD FormatErrorMessage(DWORD c, char* b, DWORD s) override { return real.FormatErrorMessage(c, b, s); }
    void SetThreadLastResponse(const std::string& t) override { real.SetThreadLastResponse(t); }
    void SetCertificateHandler(HINTERNET h, wininet::CERTIFICATE_HANDLER handler) override {
        real.SetCertificateHandler(h, std::move(handler));
    }
    wininet::BOOL AddTrustedCertificate(HINTERNET h, const char* host, wininet::INTERNET_PORT port,
                                        const char* sha256) override {
        return real.AddTrustedCertificate(h, host, port, sha256);
    }
    wininet::BOOL GetConnectionSecurity(HINTERNET c, wininet::CONNECTION_SECURITY* security) override {
        return real.GetConnectionSecurity(c, security);
    }
    void SetProtocolTrace(HINTERNET h, wininet::PROTOCOL_TRACE trace) override { real.SetProtocolTrace(h, std::move(trace)); }
};

// Runs each test against the server named by the parameter. Members are initialised in the order
// declared: address is built from server, and api and form come before engine because the engine
// is given both and must not outlive them.
class EngineOnServer : public ::testing::TestWithParam<const char*> {
protected:
    const testservers::Server& server = testservers::byName(GetParam());
    // Plain FTP: these tests are about the engine, not about TLS.
    const std::string address = "ftp://" + server.host + ":" + std::to_string(server.port);
    CountingApi api;
    FakeMainForm form;
    std::unique_ptr<engine::Engine> engine;
    fs::path local = fs::temp_directory_path() / uniqueName("tarnwick-engine-e2e");

    void SetUp() override {
        fs::create_directories(local);
        engine = std::make_unique<engine::Engine>(api);
        engine->setMainForm(&form);
        engine->InitInternet();
    }
    void TearDown() override {
        // The engine goes first, while api and form still exist and before the directory that its
        // downloads write into is deleted.
        engine.reset();
        fs::remove_all(local);
    }

    const engine::EngineGlobals& g() const { return engine->globals(); }
    const Box* lastBox() const { return form.fakeServices.boxes.empty() ? nullptr : &form.fakeServices.boxes.back(); }

    // Handles notifications as the GUI thread does until the operation has ended. Bounded:
    // an operation that does not end within the bound fails the test.
    ::testing::AssertionResult runToIdle() {
        // A steady clock, so that a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each round waits a limited time, so the deadline is checked again even when no
        // notification comes. An engine that is already idle, as after a directory shown from the
        // cache, skips the loop altogether.
        while (!engine->isIdle() && std::chrono::steady_clock::now() < deadline)
            engine->waitAndDispatch(std::chrono::milliseconds(200));
        if (!engine->isIdle()) return ::testing::AssertionFailure() << "still " << engine::stateName(g().nState);
        // Being idle is not enough: a connection handle still open fails the operation as well, so
        // every use of this helper is also a check for leaks.
        if (!api.open.empty()) return ::testing::AssertionFailure() << api.open.size() << " connection(s) left open";
        return ::testing::AssertionSuccess();
    }

    void connect(std::optional<std::string> user = std::nullopt, std::optional<std::string> password = std::nullopt) {
        // The answer has to be queued before Connect, because the scripted dialog counts as
        // cancelled when it has none. A user or password left out stays absent, which is not the
        // same as an empty one.
        form.connectAnswers.push_back(confirmed(address, std::move(user), std::move(password)));
        engine->Connect();
        // A fatal assertion in a void helper leaves only the helper; the calling test goes on with
        // its next line.
        ASSERT_TRUE(runToIdle());
    }
    void connectAsUser() { connect(testservers::ftpUser(), testservers::ftpPassword()); }

    runtime::Node* node(const std::string& key) { return form.tree.Item(key); }
    void show(const std::string& key) {
        ASSERT_NE(node(key), nullptr) << key;
        engine->ShowDirectory(node(key));
        ASSERT_TRUE(runToIdle());
    }
    runtime::ListItem* item(const std::string& text) {
        // The list counts from 1. With equal texts the first row wins, and a text that is not
        // listed gives null.
        for (std::int32_t i = 1; i <= form.list.Count(); ++i)
            if (form.list.Item(i).Text() == text) return &form.list.Item(i);
        return nullptr;
    }
    void click(const std::string& text) {
        ASSERT_NE(item(text), nullptr) << text;
        engine->ItemClick(item(text));
    }
    // Uploads a new local file of the given size into the directory shown.
    std::string upload(std::size_t size) {
        const std::string name = uniqueName("up") + ".bin";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written out and closed before the engine opens it.
        std::ofstream(local / name, std::ios::binary) << std::string(size, 'u');
        // The upload's file dialog is answered from the same queue as the download's save dialog,
        // so answers must be queued in the order in which the operations run.
        form.fakeServices.saveAnswers.push_back((local / name).string());
        engine->FTPUploadFile();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(runToIdle());
        return name;
    }
    std::vector<std::string> childKeys(const std::string& key) {
        std::vector<std::string> keys;
        for (const runtime::Node* child : node(key)->Children()) keys.push_back(child->Key());
        return keys;
    }
};

}  // namespace

TEST_P(EngineOnServer, ConnectListsAndBrowsesThenShowsFromTheCache) {
    connect();
    EXPECT_EQ(form.panels[1], "Ready");
    ASSERT_NE(node("root"), nullptr);
    EXPECT_EQ(node("root")->Text(), address);
    for (const char* key : {"pub/", "src/", "empty/", "dir with space/"})
        EXPECT_NE(node(key), nullptr) << key;
    ASSERT_NE(item("readme.txt"), nullptr);
    EXPECT_EQ(item("readme.txt")->SubItem(1),
              model::FormatSize(static_cast<std::int32_t>(fs::file_size(fs::path(server.anonRoot) / "readme.txt"))));
    EXPECT_EQ(item("readme.txt")->SubItem(2).size(), 10u);   // yyyy-MM-dd
    EXPECT_EQ(item("k1024.bin")->SubItem(1), "  1 KB");
    EXPECT_NE(item("file with space.txt"), nullptr);
    // The name in UTF-8, with é as c3 a9 and ü as c3 bc: names must come through the listing
    // undamaged.
    EXPECT_NE(item("caf\xc3\xa9-\xc3\xbc.txt"), nullptr);

    show("pub/");
    EXPECT_NE(node("pub/docs/"), nullptr);
    EXPECT_NE(node("pub/incoming/"), nullptr);
    ASSERT_NE(item("blob.bin"), nullptr);
    // The file has 3 << 20 = 3 145 728 bytes; divided by 1 024 that is 3 072, shown with a space
    // between the groups of three digits.
    EXPECT_EQ(item("blob.bin")->SubItem(1), " 3 072 KB");
    show("pub/docs/");
    EXPECT_EQ(form.listTexts(), std::vector<std::string>{"guide.txt"});
    show("src/");
    EXPECT_NE(node("src/docs/"), nullptr);
    show("empty/");
    EXPECT_EQ(form.list.Count(), 0);
    // A directory without entries ends with this text instead of the "Ready" that follows a
    // listing with entries.
    EXPECT_EQ(form.panels[1], "Request completed");
    EXPECT_EQ(api.serverPaths, (std::vector<std::string>{"find *.*", "find pub/*.*", "find pub/docs/*.*", "find src/*.*",
                                                         "find empty/*.*"}));

    const int connections = api.opened;
    show("root");
    EXPECT_NE(item("readme.txt"), nullptr);
    show("pub/");
    EXPECT_NE(item("blob.bin"), nullptr);
    EXPECT_EQ(api.opened, connections);   // both from the cache
    EXPECT_EQ(form.titles[1], address + "/pub");
}

TEST_P(EngineOnServer, DownloadWritesTheFileWithProgress) {
    connect();
    show("pub/");
    click("blob.bin");
    const fs::path target = local / "blob.bin";
    form.fakeServices.saveAnswers.push_back(target.string());
    engine->FTPDownloadFile();
    // Checked before any notification is handled: the bar appears with the request itself and is
    // hidden again once the transfer has ended.
    EXPECT_TRUE(form.progressShown);
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(form.panels[1], "Download complete");
    EXPECT_EQ(readFile(target), readFile(fs::path(server.anonRoot) / "pub/blob.bin"));
    EXPECT_EQ(g().lTransferSize, 3 << 20);
    EXPECT_FALSE(form.progressShown);
    // Hiding the bar leaves its value in place. The bound is loose, so the test does not depend on
    // the last progress step landing on exactly 100.
    EXPECT_GE(form.progress, 90);
    // Only the end of the text is fixed, since the rest varies. If the panel were still empty, the
    // subtraction would wrap round and substr would throw, which fails the test too.
    EXPECT_EQ(form.panels[6].substr(form.panels[6].size() - 2), "%)");
    // At least the file's size, as the counter may hold more than this one transfer. A float
    // represents 3 145 728 exactly, since it is below 2^24.
    EXPECT_GE(g().sngReceived, static_cast<float>(3 << 20));
    EXPECT_EQ(api.serverPaths.back(), "get pub/blob.bin");
}

TEST_P(EngineOnServer, UploadCreateRenameDeleteAndRemoveBelowTheLoginDirectory) {
    connectAsUser();
    const std::string dir = uniqueName("dir");
    // The prompt is answered with a full address; the engine takes the server part off and reports
    // only the directory's own name.
    form.fakeServices.inputAnswers.push_back(address + "/" + dir);
    engine->CreateRemoteDirectory();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt, "New directory \"" + dir + "\" was created!");
    EXPECT_TRUE(fs::is_directory(fs::path(server.userHome) / dir));

    connectAsUser();   // a new Connect lists the new directory
    show(dir + "/");
    const std::string name = upload(200'000);
    EXPECT_EQ(form.panels[1], "Upload complete");
    EXPECT_EQ(readFile(fs::path(server.userHome) / dir / name), std::string(200'000, 'u'));
    EXPECT_EQ(api.serverPaths.back(), "put " + dir + "/" + name);

    form.list.Add(name);   // the list shows the directory as listed; the new file by hand
    click(name);
    form.fakeServices.inputAnswers.push_back("renamed.bin");
    engine->RenameRemoteFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt, "File renamed.bin was renamed successfuly!");
    // Only the bare new name was typed. The engine puts the shown directory before both names, so
    // the file stays where it is.
    EXPECT_EQ(api.serverPaths.back(), "rename " + dir + "/" + name + " " + dir + "/renamed.bin");
    EXPECT_TRUE(fs::exists(fs::path(server.userHome) / dir / "renamed.bin"));
    EXPECT_NE(item("renamed.bin"), nullptr);

    // No new click is needed: the renamed row is still the chosen one, and the prompt below shows
    // that it goes by its new name.
    engine->DeleteRemoteFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt, "File " + dir + "/renamed.bin was deleted successfuly!");
    EXPECT_FALSE(fs::exists(fs::path(server.userHome) / dir / "renamed.bin"));

    // The file had to be deleted first, because a server refuses to remove a directory that is not
    // empty.
    engine->RemoveRemoteDirectory();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt, "Directory " + dir + " was removed successfuly!");
    EXPECT_FALSE(fs::exists(fs::path(server.userHome) / dir));
    EXPECT_EQ(node(dir + "/"), nullptr);
    // The node's key ends in a slash, but the path sent to the server does not.
    EXPECT_EQ(api.serverPaths.back(), "rmdir " + dir);
}

TEST_P(EngineOnServer, UploadAndDeleteAtTheLoginDirectory) {
    connectAsUser();
    const std::string name = upload(5000);
    // At the login directory there is nothing to put before the name, not even a slash.
    EXPECT_EQ(api.serverPaths.back(), "put " + name);
    EXPECT_EQ(fs::file_size(fs::path(server.userHome) / name), 5000u);
    EXPECT_EQ(form.panels[6].substr(form.panels[6].size() - 2), "%)");
    form.list.Add(name);
    click(name);
    engine->DeleteRemoteFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(api.serverPaths.back(), "delete " + name);
    EXPECT_FALSE(fs::exists(fs::path(server.userHome) / name));
}

TEST_P(EngineOnServer, ABrowseDownloadUploadRunLogsInOnceOverOneConnectionAtATime) {
    // The trace stays set until the engine is destroyed in TearDown, after this test's locals are
    // gone, so the lambda shares ownership of the counter. It is atomic so that the count holds
    // whichever thread runs the trace.
    auto logins = std::make_shared<std::atomic<int>>(0);
    wininet::SetProtocolTrace(g().hInternet, [logins](bool sent, const std::string& line) {
        // Counts only lines that were sent and that begin with "USER ", the command that opens an
        // FTP login.
        if (sent && line.rfind("USER ", 0) == 0) ++*logins;
    });
    connectAsUser();
    const std::string dir = uniqueName("dir");
    form.fakeServices.inputAnswers.push_back(address + "/" + dir);
    engine->CreateRemoteDirectory();
    ASSERT_TRUE(runToIdle());
    connectAsUser();
    show(dir + "/");
    const std::string name = upload(70'000);
    form.list.Add(name);
    click(name);
    const fs::path target = local / "back.bin";
    form.fakeServices.saveAnswers.push_back(target.string());
    engine->FTPDownloadFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(form.panels[1], "Download complete");
    EXPECT_EQ(readFile(target), std::string(70'000, 'u'));
    // One connection each for the first connect, the new directory, the second connect, the
    // listing, the upload and the download makes six.
    EXPECT_GE(api.opened, 6);
    EXPECT_EQ(api.mostOpen, 1u);
    // Six connection handles but a single USER: the boundary keeps the login when a handle is
    // closed and uses it again for the next.
    EXPECT_EQ(logins->load(), 1);
}

TEST_P(EngineOnServer, FailuresShowTheServerTextAndEndIdle) {
    // A refused login.
    connect(testservers::ftpUser(), std::string("wrong-password"));
    ASSERT_NE(lastBox(), nullptr);
    // The box starts with the server's own reply, and 530 is the FTP code for not being logged in.
    EXPECT_EQ(lastBox()->prompt.substr(0, 3), "530");
    EXPECT_EQ(lastBox()->title, "Tarnwick Client Error");
    EXPECT_EQ(lastBox()->prompt.find("wrong-password"), std::string::npos);
    EXPECT_EQ(form.tree.Count(), 0);

    connect();
    // A file that is not there: the server's 550, no local file, the bar hidden.
    form.list.Add("no-such-file.bin");
    click("no-such-file.bin");
    form.fakeServices.saveAnswers.push_back((local / "no-such-file.bin").string());
    engine->FTPDownloadFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt.substr(0, 3), "550");
    EXPECT_FALSE(fs::exists(local / "no-such-file.bin"));
    EXPECT_FALSE(form.progressShown);

    engine->DeleteRemoteFile();   // refused to anonymous, or not there
    ASSERT_TRUE(runToIdle());
    // Servers differ in the exact code, so only the first digit is compared; 5 marks a permanent
    // failure in FTP.
    EXPECT_EQ(lastBox()->prompt.substr(0, 1), "5");
    EXPECT_EQ(lastBox()->title, "Tarnwick Client Error");

    upload(10);   // anonymous may not write
    EXPECT_EQ(lastBox()->prompt.substr(0, 1), "5");
    EXPECT_NE(form.panels[1], "Upload complete");

    show("pub/");
    engine->RemoveRemoteDirectory();   // not empty, not ours
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt.substr(0, 1), "5");
    // A refused removal must leave the directory's node in the tree.
    EXPECT_NE(node("pub/"), nullptr);
    EXPECT_EQ(lastBox()->title, "Tarnwick Client Error");
}

TEST_P(EngineOnServer, CommandsMeetTheBusyRuleWhileATransferRuns) {
    connect();
    show("pub/");
    click("blob.bin");
    form.fakeServices.saveAnswers.push_back((local / "blob.bin").string());
    // Deliberately not run to idle. Notifications are handled only when the test dispatches them,
    // so the engine stays busy through the next three commands, however fast the transfer is.
    engine->FTPDownloadFile();
    const auto boxes = form.fakeServices.boxes.size();
    engine->DeleteRemoteFile();
    engine->Connect();
    engine->ShowDirectory(node("src/"));
    // Fatal, because the loop and the title check below index the three new boxes.
    ASSERT_EQ(form.fakeServices.boxes.size(), boxes + 3);
    for (std::size_t i = boxes; i < boxes + 3; ++i)
        EXPECT_EQ(form.fakeServices.boxes[i].prompt, "Connection is busy. Please wait.");
    // The third box is ShowDirectory's, which is shown without a title.
    EXPECT_EQ(form.fakeServices.boxes[boxes + 2].title, std::nullopt);
    EXPECT_EQ(form.tree.SelectedItem(), node("pub/"));
    // The one dialog is from the first connect; the refused Connect stopped before asking for an
    // address.
    EXPECT_EQ(form.connectDialogs, 1);
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(form.panels[1], "Download complete");
    EXPECT_EQ(fs::file_size(local / "blob.bin"), 3u << 20);
}

TEST(EngineWithoutServer, ARefusedConnectionIsReportedAndEndsIdle) {
    CountingApi api;
    FakeMainForm form;
    engine::Engine engine(api);
    engine.setMainForm(&form);
    engine.InitInternet();
    // Port 1 on loopback is expected to have no listener, so the connection is refused without any
    // server or outside network.
    form.connectAnswers.push_back(confirmed("ftp://127.0.0.1:1"));
    engine.Connect();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!engine.isIdle() && std::chrono::steady_clock::now() < deadline)
        engine.waitAndDispatch(std::chrono::milliseconds(200));
    ASSERT_TRUE(engine.isIdle());
    ASSERT_EQ(form.fakeServices.boxes.size(), 1u);
    // The wording comes from the boundary, so the test asks only that there is some text.
    EXPECT_FALSE(form.fakeServices.boxes[0].prompt.empty());
    EXPECT_EQ(form.fakeServices.boxes[0].title, "Tarnwick Client Error");
    EXPECT_TRUE(api.open.empty());
}

// Each test runs once per name, and the name replaces the index in the test's title. GoogleTest
// accepts only letters, digits and underscores there, so a server name with other characters would
// need mapping.
INSTANTIATE_TEST_SUITE_P(Servers, EngineOnServer, ::testing::Values("vsftpd", "pyftpdlib"),
                         [](const auto& info) { return std::string(info.param); });
