// Notifications and the life of a request on the worker.
#include "engine/wininet/Requests.h"

#include <utility>

namespace wininet::detail {

// Carries a request from claiming its connection to reporting its end. beginRequest moves the
// state from idle to busy; finish turns the error into a code and a last response, and complete
// then sets the new state, notifies and runs closeSequence if a close was asked for. closeSequence
// either hands the login to the pool or quits it, and then removes the handle. Everything the
// application hears goes through notify, which reads the callback from the session under its
// mutex.
bool hasLineBreak(const char* s)
{
    for (; *s; ++s) {
        if (*s == '\r' || *s == '\n')
            return true;
    }
    return false;
}

std::string lowerCase(std::string s)
{
    // Only ASCII letters change, whatever the locale: 'Q' (81) becomes 81 - 65 + 97 = 113, 'q',
    // while bytes of 128 and above stay as they are.
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

HINTERNET failHandle(DWORD code)
{
    SetLastError(code);
    return HINTERNET::Null;
}

void notify(ConnectionObject& c, DWORD_PTR context, DWORD status, const void* info, DWORD length)
{
    if (!context)
        return;
    // The shared pointer is copied under the lock and called after it is released: the callback
    // can then enter code that takes the same mutex, and it stays alive if another one is
    // installed while it runs.
    std::shared_ptr<const INTERNET_STATUS_CALLBACK> cb;
    {
        std::lock_guard lock(c.session->mutex);
        cb = c.session->callback;
    }
    if (cb && *cb) {
        try {
            (*cb)(static_cast<HINTERNET>(c.handle), context, status, info, length);
        } catch (...) {
            // A callback's failure must not end the request.
        }
    }
}

void notifyCount(ConnectionObject& c, DWORD_PTR context, DWORD status, std::uint64_t bytes)
{
    // Keeps the low 32 bits, so 5,000,000,000 bytes are reported as 705,032,704. The callback gets
    // a pointer to this local, good only until it returns.
    const DWORD count = static_cast<DWORD>(bytes);
    notify(c, context, status, &count, sizeof count);
}

void notifyResult(ConnectionObject& c, DWORD_PTR context, DWORD status, DWORD result, DWORD error)
{
    const INTERNET_ASYNC_RESULT r{result, error};
    notify(c, context, status, &r, sizeof r);
}

// The library's events as notifications. A raw pointer: the connection owns the session
// that calls this, so it outlives every call.
ftpclient::EventSink sinkFor(ConnectionObject* c, DWORD_PTR context)
{
    if (!context)
        return {};
    return [c, context](ftpclient::Event e, std::uint64_t bytes) {
        using ftpclient::Event;
        switch (e) {
        case Event::ResolvingName: notify(*c, context, INTERNET_STATUS_RESOLVING_NAME, nullptr, 0); break;
        case Event::NameResolved: notify(*c, context, INTERNET_STATUS_NAME_RESOLVED, nullptr, 0); break;
        case Event::Connecting: notify(*c, context, INTERNET_STATUS_CONNECTING_TO_SERVER, nullptr, 0); break;
        case Event::Connected: notify(*c, context, INTERNET_STATUS_CONNECTED_TO_SERVER, nullptr, 0); break;
        case Event::SendingRequest: notify(*c, context, INTERNET_STATUS_SENDING_REQUEST, nullptr, 0); break;
        case Event::RequestSent:
        case Event::DataSent: notifyCount(*c, context, INTERNET_STATUS_REQUEST_SENT, bytes); break;
        case Event::ReceivingResponse: notify(*c, context, INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0); break;
        case Event::ResponseReceived:
        case Event::DataReceived: notifyCount(*c, context, INTERNET_STATUS_RESPONSE_RECEIVED, bytes); break;
        }
    };
}

void recordSecurity(ConnectionObject& c)
{
    // Without a session the facts recorded last stay in place.
    if (!c.ftp)
        return;
    std::lock_guard lock(c.securityMutex);
    c.security = c.ftp->security();
}

asio::awaitable<void> closeSequence(std::shared_ptr<ConnectionObject> c)
{
    const DWORD_PTR ctx = c->context;
    SessionObject& s = *c->session;
    std::chrono::milliseconds idle, keepAlive;
    {
        std::lock_guard lock(s.mutex);
        idle = s.keepIdle;
        keepAlive = s.keepAlive;
    }
    // A kept login outlives this connection, so its sink, which holds a raw pointer to it, and its
    // trust delegate are cleared before the hand-over. The move leaves c->ftp null, which skips
    // the QUIT below and its two notifications.
    if (c->ftp && c->address && c->ftp->connected() && !s.closing && idle.count() > 0) {
        // The login stays for the next connection to the same place; this handle is gone.
        c->ftp->setEventSink({});
        c->ftp->setTrustDelegate(nullptr);
        s.pool->keep(c->key, std::move(c->ftp), idle, keepAlive);
    }
    if (c->ftp) {
        if (c->ftp->connected()) {
            notify(*c, ctx, INTERNET_STATUS_CLOSING_CONNECTION, nullptr, 0);
            c->ftp->setEventSink(sinkFor(c.get(), ctx));
            co_await c->ftp->quit();
            notify(*c, ctx, INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
        }
        c->ftp->abort();
        c->ftp.reset();
    }
    c->state = ConnState::Closed;
    notify(*c, ctx, INTERNET_STATUS_HANDLE_CLOSING, nullptr, 0);
    // Locked only after the last notification, because notify takes this mutex itself. The
    // coroutine's own pointer keeps the connection alive past the erase.
    std::lock_guard lock(c->session->mutex);
    c->session->connections.erase(c->handle);
}

asio::awaitable<void> finish(std::shared_ptr<ConnectionObject> c, DWORD_PTR ctx, std::error_code ec,
                             DWORD successResult, LocalRole role)
{
    DWORD code = ERROR_SUCCESS;
    if (ec) {
        code = codeFor(ec, role, c->certHostMismatch);
        // The reply that explains the failure, for InternetGetLastResponseInfoA on this
        // thread (the engine takes it over with the notification); empty when the server
        // said nothing about it.
        const ftpclient::Reply* reply = c->ftp ? &c->ftp->failedReply() : nullptr;
        // Taken out and cleared, so that a later failure does not report this reason again. It
        // comes before the session's own reason, and either is used only for the error kinds
        // tested below; others report the server's reply and its code.
        std::string reason = std::exchange(c->failureReason, std::string());
        const bool sessionReason = ec == ftpclient::Errc::tls_failed || ec == ftpclient::Errc::data_peer_refused;
        if (reason.empty() && sessionReason && c->ftp)
            reason = c->ftp->failureReason();
        if (!reason.empty() && (ec == ftpclient::Errc::bad_address || sessionReason))
            setLastResponse(reason + "\r\n", 0);
        else
            setLastResponse(reply ? reply->text() : std::string(), reply ? static_cast<DWORD>(reply->code) : 0);
    }
    // The last response is set before this call, because the callback runs inside it and may ask
    // for the response. On success the previous one is left as it was.
    co_await complete(c, ctx, ec ? 0 : successResult, code);
}

asio::awaitable<void> complete(std::shared_ptr<ConnectionObject> c, DWORD_PTR ctx, DWORD result, DWORD code)
{
    recordSecurity(*c);
    // Set before the notification, since a callback that starts the next request needs to find the
    // connection idle. When a close is pending the state is left alone, so no new request gets in
    // before closeSequence.
    if (!c->closeRequested)
        c->state = (c->ftp && c->ftp->connected()) ? ConnState::Idle : ConnState::Dead;
    notifyResult(*c, ctx, INTERNET_STATUS_REQUEST_COMPLETE, result, code);
    // Read again after the callback, so a close asked for from within it counts too.
    if (c->closeRequested)
        co_await closeSequence(c);
}


// The connection for a new request, now marked busy; nullptr with the last error set.
std::shared_ptr<ConnectionObject> beginRequest(HINTERNET h)
{
    auto c = lookup<ConnectionObject>(h, Kind::Connection);
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ConnState expected = ConnState::Idle;
    // On failure expected receives the actual state, which the switch turns into an error. The
    // strong form matters: a spurious failure would leave Idle there and report an invalid handle.
    if (!c->state.compare_exchange_strong(expected, ConnState::Busy)) {
        switch (expected) {
        case ConnState::Connecting:
        case ConnState::Busy: SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS); break;
        case ConnState::Dead: SetLastError(ERROR_FTP_DROPPED); break;
        default: SetLastError(ERROR_INVALID_HANDLE); break;
        }
        return nullptr;
    }
    // The listed size and time move to this one request and are cleared, so a later request cannot
    // pick up facts about another file.
    c->requestListedSize = std::exchange(c->listedSize, std::nullopt);
    c->requestListedTime = std::exchange(c->listedTime, std::nullopt);
    return c;
}

}  // namespace wininet::detail
