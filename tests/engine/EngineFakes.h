// Test doubles for the engine: a recording Internet boundary that scripts results and
// lets a test deliver notifications, and a window port whose controls are the real plain
// controls and whose dialogs answer from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/InternetApi.h"
#include "engine/MainFormPort.h"
#include "tests/support/ScriptedServices.h"

namespace enginetest {

using wininet::DWORD;
using wininet::HINTERNET;

inline HINTERNET H(DWORD value) { return static_cast<HINTERNET>(value); }

wininet::WIN32_FIND_DATAA dirEntry(const std::string& name, DWORD attributes = wininet::FILE_ATTRIBUTE_DIRECTORY);
wininet::WIN32_FIND_DATAA fileEntry(const std::string& name, std::uint64_t size = 10, std::uint64_t fileTime = 0);
// entry as a server in a code page lists it: its name shown decoded, bytes as it listed them.
wininet::WIN32_FIND_DATAA listedAs(wininet::WIN32_FIND_DATAA entry, const std::string& bytes);

class FakeInternet : public engine::InternetApi {
public:
    // What the engine called, one line per call ("Connect srv 21 anonymous <absent>", ...).
    std::vector<std::string> calls;
    HINTERNET sessionResult = H(1);
    DWORD nextHandle = 1000;
    std::set<DWORD> openConnections;   // connections made and not yet closed
    HINTERNET lastConnection = HINTERNET::Null;
    // One listing per FtpFindFirstFileA, in order; an empty one finds nothing.
    std::deque<std::vector<wininet::WIN32_FIND_DATAA>> listings;
    DWORD listingEndError = wininet::ERROR_NO_MORE_FILES;
    DWORD emptySearchError = wininet::ERROR_NO_MORE_FILES;   // last error of a search that finds nothing
    bool callsFailAtOnce = false;   // transfer and command calls refuse to start
    DWORD failAtOnceError = wininet::ERROR_INVALID_PARAMETER;   // with this last error
    std::map<DWORD, std::string> messages{{wininet::ERROR_INTERNET_NAME_NOT_RESOLVED,
                                           "The server name could not be resolved.\r\n"}};
    wininet::INTERNET_STATUS_CALLBACK callback;

    // The calling thread's last response (as the boundary keeps it).
    static void setThreadResponse(const std::string& text);

    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    HINTERNET InternetOpenA(const char*, DWORD, const char*, const char*, DWORD) override;
    wininet::INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET,
                                                                wininet::INTERNET_STATUS_CALLBACK callback) override;
    HINTERNET InternetConnectA(HINTERNET hInternet, const char* serverName, wininet::INTERNET_PORT port,
                               const char* userName, const char* password, DWORD, DWORD, wininet::DWORD_PTR) override;
    HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const char* searchFile, wininet::WIN32_FIND_DATAA* findData, DWORD,
                                wininet::DWORD_PTR) override;
    wininet::BOOL InternetFindNextFileA(HINTERNET hFind, void* findData) override;
    wininet::BOOL InternetCloseHandle(HINTERNET handle) override;
    wininet::BOOL FtpGetFileA(HINTERNET hConnect, const char* remoteFile, const char* newFile, wininet::BOOL, DWORD,
                              DWORD, wininet::DWORD_PTR) override;
    wininet::BOOL FtpPutFileA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD,
                              wininet::DWORD_PTR) override;
    wininet::BOOL FtpCreateDirectoryA(HINTERNET hConnect, const char* directory) override;
    wininet::BOOL FtpRemoveDirectoryA(HINTERNET hConnect, const char* directory) override;
    wininet::BOOL FtpDeleteFileA(HINTERNET hConnect, const char* fileName) override;
    wininet::BOOL FtpRenameFileA(HINTERNET hConnect, const char* existing, const char* newName) override;
    wininet::BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength) override;
    DWORD GetLastError() override;
    DWORD FormatErrorMessage(DWORD code, char* buffer, DWORD size) override;
    void SetThreadLastResponse(const std::string& text) override;
    void SetCertificateHandler(HINTERNET, wininet::CERTIFICATE_HANDLER handler) override;
    wininet::BOOL AddTrustedCertificate(HINTERNET, const char* host, wininet::INTERNET_PORT port,
                                        const char* sha256) override;
    wininet::BOOL GetConnectionSecurity(HINTERNET hConnect, wininet::CONNECTION_SECURITY* security) override;
    void SetProtocolTrace(HINTERNET, wininet::PROTOCOL_TRACE trace) override {
        calls.push_back(trace ? "SetProtocolTrace" : "ClearProtocolTrace");
        protocolTrace = std::move(trace);
    }
    wininet::PROTOCOL_TRACE protocolTrace;
    wininet::BOOL SetSessionOptions(HINTERNET, const wininet::SessionOptions& options) override {
        nameEncodings.push_back(options.nameEncoding);
        detectedNameEncodings.push_back(options.detectedNameEncoding);
        keepIdleMs.push_back(options.keepIdleMs);
        keepAliveMs.push_back(options.keepAliveMs);
        oneCommandAtATime.push_back(options.oneCommandAtATime);
        lastOptions = options;
        return 1;
    }
    wininet::SessionOptions lastOptions;      // of the last SetSessionOptions call
    std::vector<std::string> nameEncodings;   // SetSessionOptions' nameEncoding, per call
    std::vector<std::optional<std::string>> detectedNameEncodings;   // and its detectedNameEncoding
    std::vector<std::optional<DWORD>> keepIdleMs;   // and its keepIdleMs
    std::vector<std::optional<DWORD>> keepAliveMs;  // and its keepAliveMs
    std::vector<std::optional<bool>> oneCommandAtATime;   // and its oneCommandAtATime

    // As the boundary: the count of the last search on an open connection, else 0.
    DWORD GetUnreadableListLines(HINTERNET hConnect) override;
    wininet::BOOL FtpSetListedSize(HINTERNET hConnect, std::uint64_t size) override;
    DWORD unreadableLines = 0;   // what every search reports as not read
    wininet::LISTING_NAME_ENCODING GetListingNameEncoding(HINTERNET) override { return listingNames; }
    wininet::LISTING_NAME_ENCODING listingNames;   // what every search reports of its names

    wininet::CERTIFICATE_HANDLER certificateHandler;
    // What GetConnectionSecurity reports for every connection; none: it fails.
    std::optional<wininet::CONNECTION_SECURITY> security;

private:
    wininet::BOOL startAsync(const std::string& line);
    std::vector<wininet::WIN32_FIND_DATAA> m_search;
    std::size_t m_searchNext = 0;
    HINTERNET m_searchHandle = HINTERNET::Null;
    DWORD m_searches = 0;
    std::map<DWORD, DWORD> m_unreadableOf;   // by open connection that ran a search
};

// The scripted runtime services, shared with the window's tests.
using testsupport::Box;
using FakeServices = testsupport::ScriptedServices;

class FakeMainForm : public engine::MainFormPort {
public:
    runtime::TreeView tree;
    runtime::ListView list;
    runtime::CommonDialog cd;
    FakeServices fakeServices;
    std::string titles[2];
    std::string panels[8] = {"", "Status", "Received:", "", "Sent:", "", "", ""};
    float progressMinimum = 0, progressMaximum = 100, progress = 0;
    bool progressShown = false;
    std::deque<engine::ConnectAnswer> connectAnswers;   // default: cancelled
    int connectDialogs = 0;
    int failPanelWrites = 0;   // the next n status-panel writes fail

    runtime::TreeView& tvTreeView() override { return tree; }
    runtime::ListView& lvListView() override { return list; }
    runtime::Services& services() override { return fakeServices; }
    runtime::CommonDialog& CD() override { return cd; }
    int failTitleWrites = 0;   // the next n title captions fail
    void setTitleCaption(int index, const std::string& caption) override;
    void setPanelText(int panel, const std::string& text) override;
    std::string panelText(int panel) const override { return panels[panel]; }
    void setProgressMin(float value) override { progressMinimum = value; }
    void setProgressMax(float value) override { progressMaximum = value; }
    void setProgressValue(float value) override;
    void setProgressVisible(bool visible) override { progressShown = visible; }
    float progressValue() const override { return progress; }
    bool progressVisible() const override { return progressShown; }
    engine::ConnectAnswer showConnectDialog() override;
    std::vector<std::optional<engine::ConnectionSecurity>> securityShown;
    void setConnectionSecurity(const std::optional<engine::ConnectionSecurity>& security) override {
        securityShown.push_back(security);
    }

    std::vector<std::string> listTexts() const;
};

engine::ConnectAnswer confirmed(const std::string& url, std::optional<std::string> user = std::nullopt,
                                std::optional<std::string> password = std::nullopt);

// The answers a certificate question got: the first decision, and how many came.
struct CertificateAnswer {
    std::optional<wininet::CertificateDecision> decision;
    int answers = 0;
};

// An engine with a session, a window and the fakes, plus short ways to feed it.
class EngineHarness {
public:
    FakeInternet api;
    FakeMainForm form;
    engine::Engine engine{api};

    EngineHarness();

    // The GUI-thread callback, as the boundary's notifications reach it for the current
    // connection.
    void notify(DWORD status);
    void notifyCount(DWORD status, DWORD count);
    void handleCreated();
    void complete(DWORD dwResult = 1, DWORD dwError = 0);
    // 60 then 100 for the connection the engine has just asked for.
    void connectCompletes();

    engine::OperationState state() const { return engine.globals().nState; }
    const Box* lastBox() const { return form.fakeServices.boxes.empty() ? nullptr : &form.fakeServices.boxes.back(); }

    // A tree "srv" with pub/ and pub/incoming/, and the list item readme.txt, as after
    // listing; selected is the node by key.
    void arrangeTree(const std::string& selectedKey);
    // Connect to "srv" and list the given top directory.
    void connectAndList(std::vector<wininet::WIN32_FIND_DATAA> top);
    // The boundary's certificate question, asked as its worker would; the GUI thread's
    // drain then handles it. What came back so far.
    std::shared_ptr<CertificateAnswer> askCertificate(const wininet::CertificateInfo& info);
};

}  // namespace enginetest
