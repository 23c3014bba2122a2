// Test doubles for the window: runtime services that answer from a script and record
// every box, commands that record what the window started, the Connect dialog filled in
// as a person would, and settings helpers.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainwindow/DirectSave.h"
#include "mainwindow/FormCommands.h"
#include "mainwindow/frmMain.h"
#include "runtime/Services.h"
#include "tests/support/ScriptedServices.h"

namespace guitest {

// The scripted runtime services, shared with the engine's tests, whose message boxes may
// also open for real.
using testsupport::Box;
class ScriptedServices : public testsupport::ScriptedServices {
public:
    // Message boxes open for real, modal with a loop of their own, to be answered by the
    // test (answerNextBox); the scripted answer is not used then.
    bool realBoxes = false;

    runtime::MsgResult MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon icon,
                              const std::optional<std::string>& title) override;
};

// The drag source window of a direct save, played by the test as the drop target would:
// it records the offered name and returns what the test wrote as the target's answer.
class FakeDragWindow : public mainwindow::DirectSave::Window {
public:
    std::string offered;
    std::optional<std::string> written;
    int cleared = 0;
    void offer(const std::string& name) override {
        offered = name;
        written = name;
    }
    std::optional<std::string> destination() override { return written; }
    void clear() override {
        ++cleared;
        written.reset();
    }
};

class RecordingCommands : public mainwindow::FormCommands {
public:
    std::vector<std::string> calls;
    runtime::Node* current = nullptr;
    std::vector<runtime::Node*> shown;
    std::vector<runtime::ListItem*> clicked;

    void InitInternet() override { calls.push_back("InitInternet"); }
    void CloseInternetHandles() override { calls.push_back("CloseInternetHandles"); }
    void Connect() override { calls.push_back("Connect"); }
    void ShowDirectory(runtime::Node* node) override;
    void FTPDownloadFile() override { calls.push_back("FTPDownloadFile"); }
    void FTPUploadFile() override { calls.push_back("FTPUploadFile"); }
    void CreateRemoteDirectory() override { calls.push_back("CreateRemoteDirectory"); }
    void RemoveRemoteDirectory() override { calls.push_back("RemoveRemoteDirectory"); }
    void DeleteRemoteFile() override { calls.push_back("DeleteRemoteFile"); }
    void RenameRemoteFile() override { calls.push_back("RenameRemoteFile"); }
    void Stop() override { calls.push_back("Stop"); }
    void RefreshDirectory() override { calls.push_back("RefreshDirectory"); }
    void ItemClick(runtime::ListItem* item) override;
    runtime::Node* nodCurrent() const override { return current; }
    std::string itemUrl(const runtime::Node& node, const runtime::ListItem* item) const override {
        return "ftp://srv/" + node.Key() + (item ? item->Text() : std::string());
    }
    void setBusyObserver(std::function<void(bool)> observer) override { busyObserver = std::move(observer); }
    std::function<void(bool)> busyObserver;
    void setProtocolTrace(std::function<void(bool, const std::string&)> trace) override { protocolTrace = std::move(trace); }
    std::function<void(bool, const std::string&)> protocolTrace;
    bool followShown = false;   // ShowDirectory makes the node current, as the engine does
    std::string serverKey;
    std::vector<model::sync::SyncEntry> shownEntries;
    std::string ServerKey() const override { return serverKey; }
    std::vector<model::sync::SyncEntry> ShownEntries() const override { return shownEntries; }
    std::vector<std::string> NameEncodings() override { return {"UTF-8", "windows-1252", "SHIFT_JIS"}; }
    std::string NameEncoding() override { return "windows-1252"; }
    void ChangeNameEncoding(const std::string& charset) override { calls.push_back("ChangeNameEncoding " + charset); }
};

// Answers the modal message box that is about to open, from the event loop it runs.
void answerNextBox(std::function<void(QMessageBox&)> answer);

// Fills the Connect dialog in and confirms it as a person would: the address, and with a
// user that user and password instead of the anonymous login. Fails the test for
// another dialog.
void confirmConnect(QDialog& dialog, const std::string& address, const std::optional<std::string>& user = {},
                    const std::string& password = {});

// Clicks the row of the tree's node with the key, as a person would; fails the test when
// the tree has no such node.
void clickTreeNode(mainwindow::frmMain& form, const std::string& key);

// The window's settings store ("Tarnwick_Client", section "Settings").
void clearSettings();
void storeSetting(const QString& key, const QString& value);
std::optional<QString> storedSetting(const QString& key);

// A main window loaded and shown over scripted services and recorded commands, on an
// empty settings store. beforeLoad() runs between construction and Form_Load.
struct ShownWindow : ::testing::Test {
    ScriptedServices services;
    RecordingCommands commands;
    std::unique_ptr<mainwindow::frmMain> form;

    void SetUp() override {
        clearSettings();
        form = std::make_unique<mainwindow::frmMain>(&commands, &services);
        beforeLoad();
        form->Form_Load();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    virtual void beforeLoad() {}
};

}  // namespace guitest
