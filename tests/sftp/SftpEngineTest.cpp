// The window's operations on an sftp:// server, through the engine and the real boundary
// against each SFTP server (OpenSSH's sshd, ProFTPD's mod_sftp): browsing, links shown as what they point to, download with
// progress, upload and the remote commands on one kept login; the unknown host key asked
// in the window, and a refused or changed key ending idle with the reason shown.
#include "tests/engine/EngineFakes.h"
#include "tests/sftp/SftpServer.h"

#include "engine/wininet/Boundary.h"
#include "sftpclient/HostKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace enginetest;
using sftptest::ClientFolder;
using sftptest::Login;
using sftptest::server;

namespace {

// The key is text of the form "type blob", as in a known_hosts line without its host name. From
// "ssh-ed25519 AAAA" the part after the first space, "AAAA", is hashed. Without a space, find
// gives npos, npos + 1 wraps to 0, and the whole text is taken as the blob.
std::string fingerprint(const std::string& key)
{
    return sftpclient::fingerprintOfBlob(key.substr(key.find(' ') + 1));
}

class SftpInTheWindow : public ::testing::Test {
protected:
    const sftptest::Server* srv = &server();
    // Kept apart from srv->port, since the keyboard-interactive case connects to another port of
    // the same server. address() builds on this field, so setting it before connect() is enough.
    std::uint16_t port = srv->port;
    std::string address() const { return "sftp://" + srv->host + ":" + std::to_string(port); }
    FakeMainForm form;
    std::unique_ptr<engine::Engine> engine;
    // The process number keeps test processes running side by side out of each other's downloads.
    fs::path local = fs::temp_directory_path() / ("tarnwick-sftp-engine-" + std::to_string(::getpid()));
    // Shared with the trace callback set in start(), which holds its own reference, so the counter
    // stays valid for as long as the callback is kept.
    std::shared_ptr<std::atomic<int>> logins = std::make_shared<std::atomic<int>>(0);

    // Needs a client folder that is already written, because its config path is handed to the
    // session here. It can be called again in one test, which replaces the engine while form and
    // logins carry on.
    void start(const ClientFolder& client)
    {
        fs::create_directories(local);
        engine = std::make_unique<engine::Engine>(engine::defaultInternetApi());
        engine->setMainForm(&form);
        // This comes before the options and the trace, as both are set on the hInternet handle
        // taken from the engine's globals.
        engine->InitInternet();
        wininet::SessionOptions o;
        o.sshConfigFile = client.config();
        o.unknownHostKeys = wininet::UnknownHostKeyPolicy::Ask;
        wininet::SetSessionOptions(engine->globals().hInternet, o);
        wininet::SetProtocolTrace(engine->globals().hInternet, [logins = logins](bool sent, const std::string& line) {
            // An SFTP session opens with one INIT packet carrying the protocol version, so
            // counting the sent "INIT 3" lines counts the sessions opened. A second one would mean
            // that the kept login was not used again.
            if (sent && line == "INIT 3")
                ++*logins;
            if (std::getenv("SFTP_TEST_TRACE"))
                std::fprintf(stderr, "%s %s\n", sent ? ">" : "<", line.c_str());
        });
    }
    void TearDown() override
    {
        // The engine holds a pointer to form and may have files open under local, so it goes
        // before the folder is removed.
        engine.reset();
        fs::remove_all(local);
    }
    ::testing::AssertionResult runToIdle()
    {
        // Bounds the whole wait at 60 s on a clock that system time changes do not move. Each turn
        // waits 200 ms at most, so the deadline is looked at even when nothing arrives, and a hang
        // is reported with the name of the state it stuck in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!engine->isIdle() && std::chrono::steady_clock::now() < deadline)
            engine->waitAndDispatch(std::chrono::milliseconds(200));
        if (!engine->isIdle())
            return ::testing::AssertionFailure() << "still " << engine::stateName(engine->globals().nState);
        return ::testing::AssertionSuccess();
    }
    // Without a password the Connect dialog leaves it unset, and the key or a later prompt has to
    // do the login. The helper returns nothing because ASSERT_ macros compile only in void
    // functions.
    void connect(std::optional<std::string> password = std::nullopt)
    {
        form.connectAnswers.push_back(confirmed(address(), srv->user, std::move(password)));
        engine->Connect();
        ASSERT_TRUE(runToIdle());
    }
    // Folder keys are paths from the login's root with a closing slash, such as
    // "pub/link-to-sub/".
    runtime::Node* node(const std::string& key) { return form.tree.Item(key); }
    void show(const std::string& key)
    {
        ASSERT_NE(node(key), nullptr) << key;
        engine->ShowDirectory(node(key));
        ASSERT_TRUE(runToIdle());
    }
    // List items count from 1, so the loop runs up to and including Count(). With equal texts the
    // first one wins, and nullptr means that the text is not listed.
    runtime::ListItem* item(const std::string& text)
    {
        for (std::int32_t i = 1; i <= form.list.Count(); ++i)
            if (form.list.Item(i).Text() == text)
                return &form.list.Item(i);
        return nullptr;
    }
    void click(const std::string& text)
    {
        ASSERT_NE(item(text), nullptr) << text;
        engine->ItemClick(item(text));
    }
    // The newest message box, or nullptr while none has been recorded.
    const Box* lastBox() const
    {
        return form.fakeServices.boxes.empty() ? nullptr : &form.fakeServices.boxes.back();
    }
};

// The parameter names the server (the description is read when the test runs).
class SftpWindowOn : public SftpInTheWindow, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        // srv starts out as the default server, so a name that matches nothing leaves it there and
        // the assertion below fails for a name other than "sshd".
        for (const auto& s : sftptest::servers())
            if (s.name == GetParam())
                srv = &s;
        ASSERT_EQ(srv->name, GetParam());
        // The field was initialised from the default server before SetUp ran, so it has to be
        // taken again from the chosen one.
        port = srv->port;
    }
};

TEST_P(SftpWindowOn, EveryOperationOnOneLoginAfterTheHostKeyWasTrustedOnce)
{
    // The empty known_hosts makes the server's key unknown, which is what brings up the question
    // answered in advance below.
    ClientFolder client(Login::KeyOnly, "");
    start(client);
    form.fakeServices.certificateAnswers.push_back(runtime::CertificateChoice::TrustOnce);
    connect();
    ASSERT_EQ(form.fakeServices.certificatePrompts.size(), 1u);
    EXPECT_EQ(form.fakeServices.certificatePrompts[0].sha256, fingerprint(srv->hostKey));
    EXPECT_EQ(form.fakeServices.certificatePrompts[0].hostKeyType, "ED25519");
    EXPECT_EQ(client.knownHosts(), "");   // once: not recorded
    EXPECT_EQ(form.panels[1], "Ready");
    ASSERT_NE(node("pub/"), nullptr);
    ASSERT_NE(node("upload/"), nullptr);

    show("pub/");
    EXPECT_NE(node("pub/link-to-sub/"), nullptr);   // a link to a folder browses as one
    ASSERT_NE(item("hello.txt"), nullptr);
    EXPECT_NE(item("link-to-hello"), nullptr);
    show("pub/link-to-sub/");
    EXPECT_EQ(form.listTexts(), std::vector<std::string>{"inner.txt"});

    show("pub/");
    click("one-mib.bin");
    const fs::path target = local / "one.bin";
    form.fakeServices.saveAnswers.push_back(target.string());
    engine->FTPDownloadFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(form.panels[1], "Download complete");
    // Compared inside EXPECT_TRUE, since a failing EXPECT_EQ would print both binary files.
    EXPECT_TRUE(sftptest::readFile(target.string()) == sftptest::readFile(srv->home + "/pub/one-mib.bin"));
    EXPECT_GE(form.progress, 90);
    // 1048576 is 1024 * 1024, the length of a 1 MiB file, and a float holds this power of two
    // exactly.
    EXPECT_GE(engine->globals().sngReceived, 1048576.0f);

    // A folder made beforehand: the window lists it with the rest.
    const std::string dir = "window-" + std::to_string(::getpid());
    const std::string made = dir + "-made";
    // Clears what an earlier run with the same process number may have left, as both names are
    // created anew below.
    for (const auto& d : {dir, made})
        fs::remove_all(srv->home + "/upload/" + d);
    fs::create_directory(srv->home + "/upload/" + dir);
    // Lets the server write into the folder even if it acts under another account than the test.
    fs::permissions(srv->home + "/upload/" + dir, fs::perms::all);
    // show() needs the folder's node in the tree, and listing the parent is what puts it there.
    show("upload/");
    show("upload/" + dir + "/");
    // The unnamed stream closes at the end of the statement, so all 100,000 bytes are on disk
    // before the upload reads them.
    std::ofstream(local / "up.bin", std::ios::binary) << std::string(100'000, 'u');
    // The upload takes its local path from the same queue of answers as the download.
    form.fakeServices.saveAnswers.push_back((local / "up.bin").string());
    engine->FTPUploadFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(form.panels[1], "Upload complete");
    EXPECT_TRUE(sftptest::readFile(srv->home + "/upload/" + dir + "/up.bin") == std::string(100'000, 'u'));
    EXPECT_GE(form.progress, 90);

    // Puts a row for the uploaded file into the list by hand, so that click() finds one to select.
    form.list.Add("up.bin");
    click("up.bin");
    form.fakeServices.inputAnswers.push_back("renamed.bin");
    engine->RenameRemoteFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_TRUE(fs::exists(srv->home + "/upload/" + dir + "/renamed.bin"));
    // Nothing is clicked again: the deletion has to act on the selected item under the name it got
    // from the rename.
    engine->DeleteRemoteFile();
    ASSERT_TRUE(runToIdle());
    EXPECT_FALSE(fs::exists(srv->home + "/upload/" + dir + "/renamed.bin"));
    // The folder the window stands in is the one removed. It is empty by now, since its single
    // file was deleted in the step before.
    engine->RemoveRemoteDirectory();
    ASSERT_TRUE(runToIdle());
    EXPECT_FALSE(fs::exists(srv->home + "/upload/" + dir));

    form.fakeServices.inputAnswers.push_back(address() + "/upload/" + made);
    engine->CreateRemoteDirectory();
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(lastBox()->prompt, "New directory \"upload/" + made + "\" was created!");
    EXPECT_TRUE(fs::is_directory(srv->home + "/upload/" + made));
    fs::remove_all(srv->home + "/upload/" + made);

    EXPECT_EQ(form.fakeServices.certificatePrompts.size(), 1u);   // once is for the whole run
    EXPECT_EQ(logins->load(), 1);                                  // the kept login served all
}

// Looks at both places where a lasting trust could be kept: the key must be in the client's
// known_hosts, and the window's own list of trusted certificates must stay empty.
TEST_F(SftpInTheWindow, AHostKeyTrustedAlwaysGoesToKnownHostsAndNotToTheSettings)
{
    ClientFolder client(Login::KeyOnly, "");
    start(client);
    form.fakeServices.certificateAnswers.push_back(runtime::CertificateChoice::TrustAlways);
    connect();
    EXPECT_EQ(form.panels[1], "Ready");
    ASSERT_EQ(form.fakeServices.certificatePrompts.size(), 1u);
    EXPECT_NE(client.knownHosts().find(server().hostKey), std::string::npos) << client.knownHosts();
    EXPECT_TRUE(form.fakeServices.settings["TrustedCertificates"].empty());
}

TEST_F(SftpInTheWindow, WhatSshAsksIsAskedInTheWindowAsItIsWorded)
{
    // One row per secret ssh can ask for, with the answer given and whether the login then
    // succeeds.
    struct Case {
        const char* name;
        Login login;
        bool keyboardInteractive;
        std::optional<std::string> dialogPassword;   // typed in the Connect dialog
        std::optional<std::string> typed;            // typed in the prompt (nothing: cancelled)
        const char* promptHas;
        bool connects;
    };
    const Case cases[] = {
        {"password", Login::PasswordOnly, false, std::nullopt, server().password, "password:", true},
        {"passphrase", Login::PassphraseKey, false, std::nullopt, server().passphrase, "Enter passphrase for key", true},
        {"keyboard-interactive", Login::KeyboardInteractive, true, std::nullopt, server().password, "Password:", true},
        // The dialog's password was wrong: ssh asks again, and that goes to the person.
        {"wrong dialog password", Login::PasswordOnly, false, std::string("wrong"), server().password, "password:",
         true},
        {"cancelled", Login::PasswordOnly, false, std::nullopt, std::nullopt, "password:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port = c.keyboardInteractive ? server().kbdPort : server().port;
        // Written out here because the port can be the keyboard-interactive one. With the host key
        // known beforehand, no host key question mixes with the secret prompt under test.
        ClientFolder client(c.login, "[" + server().host + "]:" + std::to_string(port) + " " + server().hostKey + "\n");
        // Drops the prompts, boxes and answers of the case before, so that the count of one prompt
        // below is this case's own.
        form.fakeServices = {};
        start(client);
        form.fakeServices.secretAnswers.push_back(c.typed);
        connect(c.dialogPassword);
        ASSERT_EQ(form.fakeServices.secretPrompts.size(), 1u);
        const auto& asked = form.fakeServices.secretPrompts[0];
        EXPECT_NE(asked.prompt.find(c.promptHas), std::string::npos) << asked.prompt;
        EXPECT_EQ(asked.host, server().host);
        EXPECT_EQ(asked.port, port);
        // form itself is not renewed between cases. In the cancelled case, which follows connected
        // ones, the "pub/" node of an earlier connection must be gone as well.
        EXPECT_EQ(node("pub/") != nullptr, c.connects);
        if (!c.connects) {
            ASSERT_NE(lastBox(), nullptr);
            EXPECT_NE(lastBox()->prompt.find("Permission denied"), std::string::npos) << lastBox()->prompt;
        }
        // Ends the engine before the client folder, with the config it was given, is removed at
        // the end of the turn.
        engine.reset();
    }
}

TEST_F(SftpInTheWindow, ARefusedOrChangedHostKeyEndsIdleWithTheReason)
{
    {
        ClientFolder client(Login::KeyOnly, "");
        start(client);
        // No answer was queued for the question. The box must then show the fingerprint of the key
        // that was turned down.
        connect();   // the question is answered Refuse
        ASSERT_NE(lastBox(), nullptr);
        EXPECT_NE(lastBox()->prompt.find(fingerprint(server().hostKey)), std::string::npos) << lastBox()->prompt;
        EXPECT_EQ(node("pub/"), nullptr);
        engine.reset();
    }
    // known_hosts now holds a different key for the same host and port, which ssh treats as a
    // changed key and not as an unknown one.
    ClientFolder changed(Login::KeyOnly, sftptest::knownHostsLine(false));
    start(changed);
    // A willing answer lies ready, so the connection must fail because nobody was asked and not
    // because someone refused.
    form.fakeServices.certificateAnswers.push_back(runtime::CertificateChoice::TrustAlways);
    connect();
    ASSERT_NE(lastBox(), nullptr);
    // The reason has to name both keys, the one the server offered and the one on record, so that
    // a person can compare them.
    EXPECT_NE(lastBox()->prompt.find(fingerprint(server().hostKey)), std::string::npos) << lastBox()->prompt;
    EXPECT_NE(lastBox()->prompt.find(fingerprint(server().otherHostKey)), std::string::npos) << lastBox()->prompt;
    // fakeServices was not reset between the halves, so the count covers both: one prompt from the
    // first and none from the second.
    EXPECT_EQ(form.fakeServices.certificatePrompts.size(), 1u);   // only the refused unknown key asked
    EXPECT_EQ(changed.knownHosts(), sftptest::knownHostsLine(false));
}

// The values must match the names given in servers(). They also serve as test name suffixes, for
// which GoogleTest takes letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, SftpWindowOn, ::testing::Values("sshd", "mod_sftp"),
                         [](const auto& info) { return info.param; });

}  // namespace
