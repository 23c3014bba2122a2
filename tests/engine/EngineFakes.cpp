// The engine's test doubles.
#include "tests/engine/EngineFakes.h"

#include <algorithm>
#include <cstring>

#include "runtime/RuntimeError.h"

namespace enginetest {

namespace {
// Kept for each thread separately, as is the error code below: text set on one thread is not seen
// by a read on another, so a test must set it on the thread that will ask for it.
thread_local std::string tlsResponse;
// Calls that succeed leave this as it was, so it means something only right after a call that
// reported failure or pending.
thread_local DWORD tlsLastError = 0;

// A null pointer is logged as "<absent>", which keeps it distinct from an empty string in the
// recorded calls.
std::string text(const char* s) { return s ? std::string(s) : std::string("<absent>"); }
std::string handleText(HINTERNET h) { return std::to_string(static_cast<DWORD>(h)); }
}  // namespace

// The entry starts zeroed and at most the field size minus one is copied, so the name stays
// terminated; a longer name is cut without notice.
wininet::WIN32_FIND_DATAA dirEntry(const std::string& name, DWORD attributes) {
    wininet::WIN32_FIND_DATAA entry{};
    entry.dwFileAttributes = attributes;
    std::memcpy(entry.cFileName, name.data(), std::min(name.size(), sizeof entry.cFileName - 1));
    return entry;
}

// The 64-bit values are split into two 32-bit halves: a size of 0x100000005 gives nFileSizeLow 5
// and nFileSizeHigh 1.
wininet::WIN32_FIND_DATAA fileEntry(const std::string& name, std::uint64_t size, std::uint64_t fileTime) {
    wininet::WIN32_FIND_DATAA entry = dirEntry(name, wininet::FILE_ATTRIBUTE_NORMAL);
    entry.nFileSizeLow = static_cast<DWORD>(size);
    entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    entry.ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(fileTime);
    entry.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    return entry;
}

// Works on its own copy of the entry. No terminator is written, so the result relies on
// cListedName still being zeroed, as dirEntry leaves it.
wininet::WIN32_FIND_DATAA listedAs(wininet::WIN32_FIND_DATAA entry, const std::string& bytes) {
    std::memcpy(entry.cListedName, bytes.data(), std::min(bytes.size(), sizeof entry.cListedName - 1));
    return entry;
}

void FakeInternet::setThreadResponse(const std::string& t) { tlsResponse = t; }

// Matches only at the start of a recorded line and keeps call order. The prefix is plain text, not
// a whole word: "Close 1" also finds "Close 12".
std::vector<std::string> FakeInternet::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

HINTERNET FakeInternet::InternetOpenA(const char* agent, DWORD, const char*, const char*, DWORD flags) {
    calls.push_back("Open " + text(agent) + (flags & wininet::INTERNET_FLAG_ASYNC ? " async" : ""));
    return sessionResult;
}

// Hands back the callback that was set before, moved out first so that storing the new one does
// not overwrite it.
wininet::INTERNET_STATUS_CALLBACK FakeInternet::InternetSetStatusCallback(HINTERNET,
                                                                          wininet::INTERNET_STATUS_CALLBACK cb) {
    calls.push_back(cb ? "SetCallback" : "ClearCallback");
    auto old = std::move(callback);
    callback = std::move(cb);
    return old;
}

// The call is logged even when the session handle is null. Otherwise the handle is returned at
// once with ERROR_IO_PENDING, and the connect stays unfinished until the harness sends its
// notifications. The connection counts as open from here, so a connect that fails later must still
// be closed by the engine.
HINTERNET FakeInternet::InternetConnectA(HINTERNET hInternet, const char* serverName, wininet::INTERNET_PORT port,
                                         const char* userName, const char* password, DWORD, DWORD,
                                         wininet::DWORD_PTR) {
    calls.push_back("Connect " + text(serverName) + " " + std::to_string(port) + " " + text(userName) + " " +
                    text(password));
    if (hInternet == HINTERNET::Null) {
        tlsLastError = wininet::ERROR_INVALID_HANDLE;
        return HINTERNET::Null;
    }
    lastConnection = H(nextHandle++);
    openConnections.insert(static_cast<DWORD>(lastConnection));
    tlsLastError = wininet::ERROR_IO_PENDING;
    return lastConnection;
}

// Answers at once, unlike the transfers. Each call uses up one queued listing and replaces the
// search before it, so only one search is live at a time.
HINTERNET FakeInternet::FtpFindFirstFileA(HINTERNET hConnect, const char* searchFile,
                                          wininet::WIN32_FIND_DATAA* findData, DWORD, wininet::DWORD_PTR) {
    calls.push_back("FindFirst " + handleText(hConnect) + " " + text(searchFile));
    // The count is fixed at the time of the search and kept only for an open connection; later
    // changes to unreadableLines do not alter it.
    if (openConnections.count(static_cast<DWORD>(hConnect)))
        m_unreadableOf[static_cast<DWORD>(hConnect)] = unreadableLines;
    m_search.clear();
    m_searchNext = 0;
    if (!listings.empty()) {
        m_search = std::move(listings.front());
        listings.pop_front();
    }
    // An empty listing and an exhausted queue end the same way: a null handle and
    // emptySearchError.
    if (m_search.empty()) {
        tlsLastError = emptySearchError;
        return HINTERNET::Null;
    }
    *findData = m_search[0];
    // Entry 0 has just been handed out, so the next call continues at index 1.
    m_searchNext = 1;
    m_searchHandle = H(5000 + ++m_searches);
    return m_searchHandle;
}

// Ignores the handle and reads the current search. With two entries, the first call gives index 1
// and the second fails with listingEndError.
wininet::BOOL FakeInternet::InternetFindNextFileA(HINTERNET, void* findData) {
    if (m_searchNext < m_search.size()) {
        *static_cast<wininet::WIN32_FIND_DATAA*>(findData) = m_search[m_searchNext++];
        return 1;
    }
    tlsLastError = listingEndError;
    return 0;
}

// Serves session, connection and search handles alike, since erasing a number that is not held
// does nothing.
wininet::BOOL FakeInternet::InternetCloseHandle(HINTERNET handle) {
    calls.push_back("Close " + handleText(handle));
    openConnections.erase(static_cast<DWORD>(handle));
    m_unreadableOf.erase(static_cast<DWORD>(handle));
    return 1;
}

DWORD FakeInternet::GetUnreadableListLines(HINTERNET hConnect) {
    const auto it = m_unreadableOf.find(static_cast<DWORD>(hConnect));
    return it == m_unreadableOf.end() ? 0 : it->second;
}

// Returns 0 in both cases, so the caller must read GetLastError to tell a started operation
// (ERROR_IO_PENDING) from one that failed at once. A started one ends only when the harness calls
// complete().
wininet::BOOL FakeInternet::startAsync(const std::string& line) {
    calls.push_back(line);
    tlsLastError = callsFailAtOnce ? failAtOnceError : wininet::ERROR_IO_PENDING;
    return 0;
}

wininet::BOOL FakeInternet::FtpGetFileA(HINTERNET hConnect, const char* remoteFile, const char* newFile,
                                        wininet::BOOL, DWORD, DWORD, wininet::DWORD_PTR) {
    return startAsync("Get " + handleText(hConnect) + " " + text(remoteFile) + " " + text(newFile));
}

// Succeeds immediately, so no completion is to be expected for it.
wininet::BOOL FakeInternet::FtpSetListedSize(HINTERNET hConnect, std::uint64_t size) {
    calls.push_back("ListedSize " + handleText(hConnect) + " " + std::to_string(size));
    return 1;
}

wininet::BOOL FakeInternet::FtpPutFileA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD,
                                        wininet::DWORD_PTR) {
    return startAsync("Put " + handleText(hConnect) + " " + text(localFile) + " " + text(newRemoteFile));
}

wininet::BOOL FakeInternet::FtpCreateDirectoryA(HINTERNET hConnect, const char* directory) {
    return startAsync("MkDir " + handleText(hConnect) + " " + text(directory));
}

wininet::BOOL FakeInternet::FtpRemoveDirectoryA(HINTERNET hConnect, const char* directory) {
    return startAsync("RmDir " + handleText(hConnect) + " " + text(directory));
}

wininet::BOOL FakeInternet::FtpDeleteFileA(HINTERNET hConnect, const char* fileName) {
    return startAsync("Delete " + handleText(hConnect) + " " + text(fileName));
}

wininet::BOOL FakeInternet::FtpRenameFileA(HINTERNET hConnect, const char* existing, const char* newName) {
    return startAsync("Rename " + handleText(hConnect) + " " + text(existing) + " " + text(newName));
}

wininet::BOOL FakeInternet::InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength) {
    if (error) *error = 0;
    // A null buffer asks for the length, given without the terminator: "abcdef" reports 6, and a
    // caller needs 7 bytes to receive it whole. With 5 bytes it gets "abcd" and a length of 4.
    if (!buffer) {
        *bufferLength = static_cast<DWORD>(tlsResponse.size());
        return 1;
    }
    const std::size_t n = std::min<std::size_t>(tlsResponse.size(), *bufferLength ? *bufferLength - 1 : 0);
    std::memcpy(buffer, tlsResponse.data(), n);
    buffer[n] = '\0';
    *bufferLength = static_cast<DWORD>(n);
    return 1;
}

DWORD FakeInternet::GetLastError() { return tlsLastError; }

// Writes no terminator; the return value is the only sign of where the text ends. A code without a
// prepared message gives 0.
DWORD FakeInternet::FormatErrorMessage(DWORD code, char* buffer, DWORD size) {
    auto it = messages.find(code);
    if (it == messages.end()) return 0;
    const std::size_t n = std::min<std::size_t>(it->second.size(), size);
    std::memcpy(buffer, it->second.data(), n);
    return static_cast<DWORD>(n);
}

void FakeInternet::SetThreadLastResponse(const std::string& t) { tlsResponse = t; }

void FakeInternet::SetCertificateHandler(HINTERNET, wininet::CERTIFICATE_HANDLER handler) {
    // The handler is tested before it is moved from, because its state afterwards is not
    // specified.
    calls.push_back(handler ? "SetCertificateHandler" : "ClearCertificateHandler");
    certificateHandler = std::move(handler);
}

wininet::BOOL FakeInternet::AddTrustedCertificate(HINTERNET, const char* host, wininet::INTERNET_PORT port,
                                                 const char* sha256) {
    calls.push_back("Trust " + text(host) + " " + std::to_string(port) + " " + text(sha256));
    return 1;
}

wininet::BOOL FakeInternet::GetConnectionSecurity(HINTERNET, wininet::CONNECTION_SECURITY* out) {
    // An unset security stands for a connection whose state cannot be read; the call then fails
    // and leaves *out untouched.
    if (!security) {
        tlsLastError = wininet::ERROR_INVALID_HANDLE;
        return 0;
    }
    *out = *security;
    return 1;
}

// failTitleWrites counts down: at 2, the next two writes throw and leave the title as it was, and
// the third is stored.
void FakeMainForm::setTitleCaption(int index, const std::string& caption) {
    if (failTitleWrites > 0) {
        --failTitleWrites;
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    }
    titles[index] = caption;
}

void FakeMainForm::setPanelText(int panel, const std::string& t) {
    // The range is checked first, so a bad index does not use up one of the planned failures.
    if (panel < 1 || panel > 7) throw runtime::RuntimeError(runtime::ErrorNumber::OutOfRange, "Index out of bounds");
    if (failPanelWrites > 0) {
        --failPanelWrites;
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    }
    panels[panel] = t;
}

// Both bounds are allowed values; outside them the old progress is kept.
void FakeMainForm::setProgressValue(float value) {
    if (value < progressMinimum || value > progressMaximum)
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    progress = value;
}

// With no answer queued the result starts with 1 and carries no values, where confirmed() starts
// with 0.
engine::ConnectAnswer FakeMainForm::showConnectDialog() {
    ++connectDialogs;
    if (connectAnswers.empty()) return engine::ConnectAnswer{1, std::nullopt, std::nullopt, std::nullopt};
    auto answer = connectAnswers.front();
    connectAnswers.pop_front();
    return answer;
}

// Items are numbered from 1, so the loop includes Count() itself.
std::vector<std::string> FakeMainForm::listTexts() const {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= list.Count(); ++i) out.push_back(list.Item(i).Text());
    return out;
}

engine::ConnectAnswer confirmed(const std::string& url, std::optional<std::string> user,
                                std::optional<std::string> password) {
    return engine::ConnectAnswer{0, url, std::move(user), std::move(password)};
}

// The form comes first because InitInternet reads the stored certificates through it. Settings
// that a test adds afterwards are not loaded by this call, so a test of loading builds its own
// engine.
EngineHarness::EngineHarness() {
    engine.setMainForm(&form);
    engine.InitInternet();
}

void EngineHarness::notify(DWORD status) { engine.InternetCallback(api.lastConnection, 1, status, nullptr, 0); }

void EngineHarness::notifyCount(DWORD status, DWORD count) {
    engine.InternetCallback(api.lastConnection, 1, status, &count, sizeof count);
}

// A successful creation carries the connection's handle as the result, with error 0.
void EngineHarness::handleCreated() {
    wininet::INTERNET_ASYNC_RESULT record{static_cast<DWORD>(api.lastConnection), 0};
    engine.InternetCallback(api.lastConnection, 1, wininet::INTERNET_STATUS_HANDLE_CREATED, &record, sizeof record);
}

// A failure is sent as result 0 with the error code, as when a certificate is refused.
void EngineHarness::complete(DWORD dwResult, DWORD dwError) {
    wininet::INTERNET_ASYNC_RESULT record{dwResult, dwError};
    engine.InternetCallback(api.lastConnection, 1, wininet::INTERNET_STATUS_REQUEST_COMPLETE, &record, sizeof record);
}

// Keeps the order of a successful connect: first the handle, then the completion that carries the
// same handle.
void EngineHarness::connectCompletes() {
    handleCreated();
    complete(static_cast<DWORD>(api.lastConnection));
}

// Puts the engine in a connected-looking state without a connect, by filling the form and setting
// the globals directly. selectedKey should be one of the keys added here: "root", "pub/" or
// "pub/incoming/".
void EngineHarness::arrangeTree(const std::string& selectedKey) {
    auto& root = form.tree.Add(nullptr, runtime::Relationship::Last, "root", "srv", 1);
    auto& pub = form.tree.Add(&root, runtime::Relationship::Child, "pub/", "pub", 2, 3);
    form.tree.Add(&pub, runtime::Relationship::Child, "pub/incoming/", "incoming", 2, 3);
    auto& item = form.list.Add("readme.txt", 3, 3);
    auto& g = engine.globalsForTest();
    g.sServer = "srv";
    g.nodCurrent = form.tree.ref(form.tree.Item(selectedKey));
    g.itmCurrent = form.list.ref(&item);
}

// The answer and the listing are queued before the connect runs, since the engine takes them while
// it works; the listing is consumed once the connect completes.
void EngineHarness::connectAndList(std::vector<wininet::WIN32_FIND_DATAA> top) {
    form.connectAnswers.push_back(confirmed("srv"));
    api.listings.push_back(std::move(top));
    engine.Connect();
    connectCompletes();
}

// The answer is shared with the callback because the decision may come after this returns, for
// example when a busy box is open. The first decision is kept while every call is counted, so a
// test can detect a second answer.
std::shared_ptr<CertificateAnswer> EngineHarness::askCertificate(const wininet::CertificateInfo& info) {
    auto answer = std::make_shared<CertificateAnswer>();
    api.certificateHandler(info, [answer](wininet::CertificateDecision d) {
        if (!answer->decision) answer->decision = d;
        ++answer->answers;
    });
    // The question is only queued until the notifications are drained; this gives the engine its
    // chance to ask the person.
    engine.drainNotifications();
    return answer;
}

}  // namespace enginetest
