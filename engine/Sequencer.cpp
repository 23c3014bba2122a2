// The operation sequencer: the session, OpenConnection, the one state-changing function,
// the worker-side capture and GUI-side dispatch of notifications, the status callback
// with its texts and counters, and the routing of completed requests to their steps.
#include <algorithm>
#include <cstring>

#include "engine/Engine.h"
#include "engine/MainFormPort.h"
#include "engine/NotificationCapture.h"
#include "model/ListingText.h"

namespace engine {

using wininet::DWORD;
using wininet::HINTERNET;

namespace {

// Connections the engine closed itself are remembered for a while, so that their late
// notifications (closing, closed) are not taken for the next operation's.
constexpr std::size_t kClosedHandlesKept = 64;

}  // namespace

Engine::Engine(InternetApi& api) : m_api(api), m_queue(std::make_shared<NotificationQueue>()) {}

Engine::~Engine() {
    try {
        if (m_g.hInternet != HINTERNET::Null) Shutdown();
    } catch (...) {
    }
}

MainFormPort& Engine::form() const {
    if (!m_g.gMainForm) throw runtime::RuntimeError(runtime::ErrorNumber::NoObject, "Object variable not set");
    return *m_g.gMainForm;
}

void Engine::InitInternet() {
    m_g.hConnect = HINTERNET::Null;
    m_g.hInternet = m_api.InternetOpenA(runtime::ApplicationTitle, wininet::INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                        nullptr, wininet::INTERNET_FLAG_ASYNC);
    if (m_g.hInternet == HINTERNET::Null) {
        try {
            form().services().MsgBox("Init of internet session is failed", runtime::MsgButtons::Ok,
                                     runtime::MsgIcon::None);
        } catch (...) {
            logPassedOver("InitInternet");
        }
        return;
    }
    // Runs on the boundary's worker thread: take everything the GUI thread will need as a
    // value, including a failed request's reply (the boundary keeps it per thread), and
    // queue it. It shares only the queue with the engine.
    std::shared_ptr<NotificationQueue> queue = m_queue;
    InternetApi* api = &m_api;
    m_api.InternetSetStatusCallback(
        m_g.hInternet, [queue, api](HINTERNET handle, wininet::DWORD_PTR context, DWORD status, const void* info,
                                    DWORD infoLength) {
            try {
                Notification n = captureNotification(*api, handle, context, status, info, infoLength);
                queue->push(std::move(n));
            } catch (...) {
                // Nothing may travel back into the boundary's worker.
            }
        });
    // Also on the worker: a certificate that did not verify waits for the person. The
    // question takes its turn in the queue, so it is asked between notifications and
    // never from inside another box.
    m_api.SetCertificateHandler(
        m_g.hInternet, [queue](const wininet::CertificateInfo& info,
                               std::function<void(wininet::CertificateDecision)> answer) {
            Notification n;
            n.data = Notification::Data::Certificate;
            n.certificate = std::make_shared<CertificateQuestion>(info, std::move(answer));
            queue->push(std::move(n));
        });
    m_api.SetSshPromptHandler(m_g.hInternet, [queue](const wininet::SshPromptInfo& info,
                                                     std::function<void(std::optional<std::string>)> answer) {
        Notification n;
        n.data = Notification::Data::SshPrompt;
        n.sshPrompt = std::make_shared<SshPromptQuestion>(info, std::move(answer));
        queue->push(std::move(n));
    });
    loadTrustedCertificates();
    if (m_protocolTrace) m_api.SetProtocolTrace(m_g.hInternet, m_protocolTrace);
}

void Engine::setProtocolTrace(wininet::PROTOCOL_TRACE trace) {
    m_protocolTrace = std::move(trace);
    if (m_g.hInternet != HINTERNET::Null) m_api.SetProtocolTrace(m_g.hInternet, m_protocolTrace);
}

void Engine::Shutdown() {
    // Late notifications must find neither the engine nor the window.
    m_queue->setWakeUp(nullptr);
    m_heldQuestions.clear();   // each refuses as it goes
    if (m_g.hInternet != HINTERNET::Null) {
        m_api.InternetSetStatusCallback(m_g.hInternet, nullptr);
        m_api.SetCertificateHandler(m_g.hInternet, nullptr);
        m_api.SetSshPromptHandler(m_g.hInternet, nullptr);
        if (m_protocolTrace) m_api.SetProtocolTrace(m_g.hInternet, nullptr);
    }
    if (m_g.hConnect != HINTERNET::Null) m_api.InternetCloseHandle(m_g.hConnect);
    m_g.hConnect = HINTERNET::Null;
    if (m_g.hInternet != HINTERNET::Null) m_api.InternetCloseHandle(m_g.hInternet);
    m_g.hInternet = HINTERNET::Null;
}

void Engine::setState(OperationState state) {
    const OperationState from = m_g.nState;
    m_g.nState = state;
    if (m_stateTrace) m_stateTrace(from, state);
    if (state == OperationState::stIdle) {
        m_searchPending = false;   // a search still under way ends with its connection
        closeOperationConnection();
    }
    const bool idle = state == OperationState::stIdle;
    if ((from == OperationState::stIdle) != idle) {
        if (idle) endRefresh(false);   // a refresh that has not said it listed did not
        if (m_busyObserver) m_busyObserver(!idle);
    }
}

void Engine::closeOperationConnection() {
    if (m_g.hConnect == HINTERNET::Null) return;
    const HINTERNET connection = m_g.hConnect;
    m_g.hConnect = HINTERNET::Null;
    if (m_closedHandles.size() >= kClosedHandlesKept) m_closedHandles.erase(m_closedHandles.begin());
    m_closedHandles.push_back(connection);
    m_api.InternetCloseHandle(connection);
}

bool Engine::refuseWhenBusy(const std::optional<std::string>& title) {
    if (m_g.nState == OperationState::stIdle) return false;
    {
        // Notifications go on while the box is open; a certificate question that comes
        // meanwhile waits for it to close rather than open a second box on top.
        struct BoxOpen {
            int& count;
            explicit BoxOpen(int& c) : count(c) { ++count; }
            ~BoxOpen() { --count; }
        } open(m_boxesOpen);
        form().services().MsgBox("Connection is busy. Please wait.", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, title);
    }
    askHeldQuestions();
    return true;
}

void Engine::OpenConnection() {
    const char* user = m_g.sUserName ? m_g.sUserName->c_str() : nullptr;
    const char* password = m_g.sPassword ? m_g.sPassword->c_str() : nullptr;
    const HINTERNET connection =
        m_api.InternetConnectA(m_g.hInternet, m_g.sServer.c_str(), wininet::INTERNET_DEFAULT_FTP_PORT, user, password,
                               wininet::INTERNET_SERVICE_FTP, wininet::INTERNET_FLAG_PASSIVE, 1);
    if (connection == HINTERNET::Null) {
        // Failed at once: no notification will follow.
        abandonOperation();
        return;
    }
    // The handle-created notification announces the same handle; holding it from here on
    // means the connection is closed with its operation even if that notification is lost.
    m_g.hConnect = connection;
}

void Engine::abandonOperation() {
    if (isTransferState(m_g.nState)) endProgressDisplay();
    setState(OperationState::stIdle);
}

std::size_t Engine::drainNotifications() {
    return m_queue->drain([this](const Notification& n) { dispatch(n); });
}

std::size_t Engine::waitAndDispatch(std::chrono::milliseconds timeout) {
    return m_queue->waitAndDispatch(timeout, [this](const Notification& n) { dispatch(n); });
}

void Engine::dispatch(const Notification& n) {
    // The reply of a failed request travels with it; here it becomes this thread's last
    // response, which GetResponseText reads.
    if (n.reply) m_api.SetThreadLastResponse(*n.reply);
    switch (n.data) {
        case Notification::Data::Count:
            InternetCallback(n.handle, n.context, n.status, &n.count, sizeof n.count);
            break;
        case Notification::Data::Result:
            InternetCallback(n.handle, n.context, n.status, &n.result, sizeof n.result);
            break;
        case Notification::Data::None:
            InternetCallback(n.handle, n.context, n.status, nullptr, 0);
            break;
        case Notification::Data::Certificate:
            if (n.certificate) takeCertificateQuestion(n.certificate);
            break;
        case Notification::Data::SshPrompt:
            if (n.sshPrompt) takeSshPrompt(n.sshPrompt);
            break;
    }
}

void Engine::askOrHold(std::function<void()> ask) {
    if (m_boxesOpen > 0) {
        m_heldQuestions.push_back(std::move(ask));
        return;
    }
    ask();
}

void Engine::askHeldQuestions() {
    if (m_boxesOpen > 0) return;
    std::vector<std::function<void()>> held;
    held.swap(m_heldQuestions);
    for (const auto& ask : held) ask();
}

void Engine::InternetCallback(HINTERNET handle, wininet::DWORD_PTR /*context*/, DWORD status, const void* info,
                              DWORD infoLength) {
    try {
        handleNotification(handle, status, info, infoLength);
    } catch (...) {
        logPassedOver("InternetCallback");
        recoverFromCallbackFailure();
    }
}

void Engine::recoverFromCallbackFailure() noexcept {
    // The rest of the notification's work is lost; the engine must not stay busy.
    try {
        if (isTransferState(m_g.nState)) endProgressDisplay();
    } catch (...) {
        m_g.bProgressStarted = false;
    }
    try {
        setState(OperationState::stIdle);
    } catch (...) {
    }
}

void Engine::handleNotification(HINTERNET handle, DWORD status, const void* info, DWORD infoLength) {
    std::int32_t count = 0;
    if (info && infoLength >= sizeof(DWORD)) {
        DWORD raw = 0;
        std::memcpy(&raw, info, sizeof raw);
        count = static_cast<std::int32_t>(raw);
    }

    if (handle != HINTERNET::Null) {
        auto closed = std::find(m_closedHandles.begin(), m_closedHandles.end(), handle);
        if (closed != m_closedHandles.end()) {
            // A connection this engine has already closed belongs to no operation: its
            // goodbye still counts as traffic, but it neither runs a step nor replaces
            // the operation's final status text.
            if (status == wininet::INTERNET_STATUS_HANDLE_CLOSING) m_closedHandles.erase(closed);
            if (status == wininet::INTERNET_STATUS_REQUEST_SENT || status == wininet::INTERNET_STATUS_RESPONSE_RECEIVED) {
                float& counter = status == wininet::INTERNET_STATUS_REQUEST_SENT ? m_g.sngSent : m_g.sngReceived;
                counter = counter + static_cast<float>(count);
                form().setPanelText(3, model::singleToText(m_g.sngReceived));
                form().setPanelText(5, model::singleToText(m_g.sngSent));
            }
            return;
        }
    }
    wininet::INTERNET_ASYNC_RESULT record{};
    if (info && infoLength >= sizeof record) std::memcpy(&record, info, sizeof record);

    std::string text;
    switch (status) {
        case wininet::INTERNET_STATUS_RESOLVING_NAME: text = "Resolving name"; break;
        case wininet::INTERNET_STATUS_NAME_RESOLVED: text = "Name resolved"; break;
        case wininet::INTERNET_STATUS_CONNECTING_TO_SERVER: text = "Connecting ..."; break;
        case wininet::INTERNET_STATUS_CONNECTED_TO_SERVER: text = "Connected"; break;
        case wininet::INTERNET_STATUS_SENDING_REQUEST: text = "Sending request"; break;
        case wininet::INTERNET_STATUS_REQUEST_SENT:
            text = "Request sent";
            // Added in single precision: beyond 2^24 the counter no longer counts every byte.
            m_g.sngSent = m_g.sngSent + static_cast<float>(count);
            if (m_g.nState == OperationState::stPutting) UpdateProgressBar(count);
            break;
        case wininet::INTERNET_STATUS_RECEIVING_RESPONSE: text = "Receiving response"; break;
        case wininet::INTERNET_STATUS_RESPONSE_RECEIVED:
            text = "Response received";
            m_g.sngReceived = m_g.sngReceived + static_cast<float>(count);
            if (m_g.nState == OperationState::stGetting) UpdateProgressBar(count);
            break;
        case wininet::INTERNET_STATUS_CLOSING_CONNECTION: text = "Closing connection"; break;
        case wininet::INTERNET_STATUS_CONNECTION_CLOSED: text = "Connection closed"; break;
        case wininet::INTERNET_STATUS_HANDLE_CREATED:
            text = "Handle created";
            m_g.hConnect = static_cast<HINTERNET>(record.dwResult);
            break;
        case wininet::INTERNET_STATUS_HANDLE_CLOSING: text = "Handle closed"; break;
        case wininet::INTERNET_STATUS_REQUEST_COMPLETE:
            completeRequest(record);
            return;
        default: break;   // an unknown code empties the status text
    }
    UpdateStatusBar(text);
}

void Engine::completeRequest(const wininet::INTERNET_ASYNC_RESULT& record) {
    if (m_searchPending) {
        // The directory search of a listing, failed or not: its own endings, as if it
        // had completed at once.
        m_searchPending = false;
        m_finalStatusWritten = false;
        searchCompleted(record);
        if (!m_finalStatusWritten) UpdateStatusBar("Request completed");
        return;
    }
    if (record.dwError != 0) {
        const OperationState failed = m_g.nState;
        bool loginRefused = false;
        if (isTransferState(failed) && isLocalFileError(record.dwError)) {
            // The local side failed: the box names the file.
            const bool download = failed == OperationState::stGetConnect || failed == OperationState::stGetting;
            showLocalFileError(download, localFileReason(download, record.dwError));
        } else {
            const std::string text = GetErrorText(record.dwError);
            // The first login after a Connect refused: nothing is shown of the server yet.
            loginRefused = failed == OperationState::stListConnect &&
                           record.dwError == wininet::ERROR_INTERNET_EXTENDED_ERROR && text.starts_with("530") &&
                           form().tvTreeView().Count() == 0;
            form().services().MsgBox(text, runtime::MsgButtons::Ok, runtime::MsgIcon::Warning,
                                     std::string("Tarnwick Client Error"));
        }
        if (isTransferState(failed)) endProgressDisplay();
        setState(OperationState::stIdle);
        // A connect that failed must not leave "Connecting ..." standing; a request that
        // failed later keeps the text of the notification before.
        if (isConnectState(failed)) UpdateStatusBar("Connection failed");
        if (loginRefused) form().loginRefused();
        return;
    }
    // A connect state's completion means its connection is made; the step it runs next
    // may already close it.
    if (isConnectState(m_g.nState)) reportConnectionSecurity();
    m_finalStatusWritten = false;
    routeCompletion(record);
    if (!m_finalStatusWritten) UpdateStatusBar("Request completed");
}

void Engine::routeCompletion(const wininet::INTERNET_ASYNC_RESULT& record) {
    const auto lResult = static_cast<std::int32_t>(record.dwResult);
    // One row per state; no default, so a state without a row does not compile quietly.
    switch (m_g.nState) {
        case OperationState::stIdle: break;
        case OperationState::stListConnect: FTP_EnumFiles(static_cast<HINTERNET>(record.dwResult)); break;
        case OperationState::stGetConnect: StartDownload(); break;
        case OperationState::stGetting:
            UpdateStatusBar("Download complete");
            m_finalStatusWritten = true;
            EndTransfer();
            break;
        case OperationState::stPutConnect: StartUpload(); break;
        case OperationState::stPutting:
            UpdateStatusBar("Upload complete");
            m_finalStatusWritten = true;
            EndTransfer();
            showUploadedFile(m_g.sRemoteName.substr(m_g.sRemoteName.rfind('/') + 1), m_g.lTransferSize);
            break;
        case OperationState::stMkDirConnect: StartCreateDirectory(); break;
        case OperationState::stMkDir: EndCreateDirectory(lResult); break;
        case OperationState::stRmDirConnect: StartRemoveDirectory(); break;
        case OperationState::stRmDir: EndRemoveDirectory(lResult); break;
        case OperationState::stDeleteConnect: StartDeleteFile(); break;
        case OperationState::stDeleting: EndDeleteFile(lResult); break;
        case OperationState::stRenameConnect: StartRenameFile(); break;
        case OperationState::stRenaming: EndRenameFile(lResult); break;
    }
}

void Engine::UpdateStatusBar(const std::string& text) {
    MainFormPort& window = form();
    window.setPanelText(3, model::singleToText(m_g.sngReceived));
    window.setPanelText(5, model::singleToText(m_g.sngSent));
    window.setPanelText(1, text);
}

void Engine::ItemClick(runtime::ListItem* item) {
    try {
        m_g.itmCurrent = form().lvListView().ref(item);
    } catch (...) {
        m_g.itmCurrent.reset();
    }
}

}  // namespace engine
