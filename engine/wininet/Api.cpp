// The boundary's calls on the protocol library: handles, requests as coroutines on the
// library's worker, and their status notifications.
//
// Every asynchronous request runs as one coroutine on the worker. Its notifications go
// to the session's callback on the worker, in order, only when the request's context is
// nonzero. The connection leaves the busy state before the request-complete notification
// is delivered, so the callback may start the next request right away.
#include "engine/wininet.h"
#include "engine/wininet/Errors.h"
#include "engine/wininet/Objects.h"

#include "ftpclient/Address.h"
#include "ftpclient/Error.h"
#include "ftpclient/ListingParser.h"
#include "ftpclient/LocalFile.h"
#include "ftpclient/SearchPattern.h"

#include <asio/co_spawn.hpp>
#include <cctype>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <condition_variable>
#include <cstring>
#include <future>

namespace wininet {

using namespace detail;

namespace detail {

// Turns handle-based calls into work on one worker thread. A process-wide table maps each handle
// to a shared object: a session, a connection or a finished search. A request looks its connection
// up, moves it atomically from idle to busy and spawns a coroutine there; finish then records the
// outcome, sets the next state and notifies. The protocol session inside a connection is touched
// on the worker alone, while callbacks, options and trust live in the session object under its
// mutex. A caller opens a session, connects, and waits for the completion before its next request,
// since a busy connection refuses one.
Runtime& Runtime::instance()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime() : m_worker(std::make_unique<ftpclient::Worker>()) {}

Runtime::~Runtime()
{
    // The worker stops first, so no coroutine runs while the objects are destroyed; it is
    // destroyed last, because a handler still running during the join reaches it through
    // instance().
    m_worker->shutdown();
    // Protocol sessions held by the connections were built on the worker's executor, so they go
    // while the worker object still exists.
    m_objects.clear();
    m_worker.reset();
}

// Gives the object a number and takes shared ownership of it. Returns 0 when no free number turned
// up, which callers report as ERROR_INTERNET_OUT_OF_HANDLES.
DWORD Runtime::add(const std::shared_ptr<Object>& object)
{
    std::lock_guard lock(m_mutex);
    // The search is bounded at 1048576 attempts so that a crowded table cannot hold the lock
    // forever.
    for (int tries = 0; tries < 1 << 20; ++tries) {
        const DWORD h = m_next++;
        // After the counter wraps it meets 0, which means "no handle", and numbers still in use;
        // both are passed over. With 1 and 2 open and the counter at 0, the object gets 3.
        if (h == 0 || m_objects.count(h))
            continue;
        object->handle = h;
        m_objects.emplace(h, object);
        return h;
    }
    return 0;
}

// The returned pointer is a share of the object, so it stays alive for the caller even if another
// thread closes the handle a moment later.
std::shared_ptr<Object> Runtime::find(DWORD handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second;
}

// Takes the handle out of the table and passes the table's share to the caller. If that was the
// last share, the object is destroyed after the lock is released.
std::shared_ptr<Object> Runtime::remove(DWORD handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(handle);
    if (it == m_objects.end())
        return nullptr;
    auto out = std::move(it->second);
    m_objects.erase(it);
    return out;
}

}  // namespace detail

namespace {

using Awaitable = asio::awaitable<std::error_code>;

// Finds an object by handle and checks its kind before the cast, because static_pointer_cast
// itself checks nothing. An unknown handle and one of another kind both give nullptr, so callers
// answer ERROR_INVALID_HANDLE for either.
template <class T>
std::shared_ptr<T> lookup(HINTERNET h, Kind kind)
{
    auto o = Runtime::instance().find(static_cast<DWORD>(h));
    if (!o || o->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}

// CR or LF (a C string cannot hold a NUL).
// Some servers answer the listing of an empty directory with "450 No files found" or
// "550 No files found." instead of an empty listing: that is an empty directory, not a
// failure.
bool meansNoFiles(DWORD code, const std::string& reply)
{
    // Both the code and the words must match: "550 No Files Found" counts as empty, while "550
    // Permission denied" stays a failure.
    if (code != 450 && code != 550)
        return false;
    std::string lower(reply);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find("no files found") != std::string::npos;
}

// FTP commands are lines ended by CR LF, so a break inside a path or name would end the command
// early and the rest would be read as another command. s must not be null.
bool hasLineBreak(const char* s)
{
    for (; *s; ++s) {
        if (*s == '\r' || *s == '\n')
            return true;
    }
    return false;
}

// Changes ASCII letters only, independent of the locale, so host names used as keys compare the
// same everywhere.
std::string lowerCase(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Lets a call set the last error and return FALSE in one statement.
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

// Delivers one notification on the thread that calls it. info points at the sender's memory and is
// valid just for the duration of the callback, so a receiver that needs it later must copy it.
void notify(ConnectionObject& c, DWORD_PTR context, DWORD status, const void* info, DWORD length)
{
    if (!context)
        return;
    std::shared_ptr<const INTERNET_STATUS_CALLBACK> cb;
    {
        // The lock covers only the copy of the pointer. The callback runs without it, so it may
        // call InternetSetStatusCallback, which takes the same mutex, and the copy keeps the
        // function alive if it is replaced meanwhile.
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
    const DWORD count = static_cast<DWORD>(bytes);
    notify(c, context, status, &count, sizeof count);
}

// Packs result and error into the record that statuses 60 and 100 carry. The record is a local,
// gone once the callback has returned.
void notifyResult(ConnectionObject& c, DWORD_PTR context, DWORD status, DWORD result, DWORD error)
{
    const INTERNET_ASYNC_RESULT r{result, error};
    notify(c, context, status, &r, sizeof r);
}

// The library's events as notifications. A raw pointer: the connection owns the session
// that calls this, so it outlives every call.
ftpclient::EventSink sinkFor(ConnectionObject* c, DWORD_PTR context)
{
    // Without a context notify would drop everything, so the library gets an empty sink.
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
        // Command bytes and file bytes share one status code, so a receiver that sums the counts
        // for progress also sums those of the commands. The same holds for the two receiving
        // events below.
        case Event::RequestSent:
        case Event::DataSent: notifyCount(*c, context, INTERNET_STATUS_REQUEST_SENT, bytes); break;
        case Event::ReceivingResponse: notify(*c, context, INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0); break;
        case Event::ResponseReceived:
        case Event::DataReceived: notifyCount(*c, context, INTERNET_STATUS_RESPONSE_RECEIVED, bytes); break;
        }
    };
}

// Asks the session's certificate handler, after the pre-trusted fingerprints.
class TrustBridge final : public ftpclient::TrustDelegate {
public:
    TrustBridge(ConnectionObject* c) : m_connection(c) {}

    // Decides in three steps: a fingerprint already trusted for the host is accepted without
    // asking, a missing handler refuses, and otherwise the handler is asked and may answer later
    // from another thread.
    void decide(const ftpclient::CertificateInfo& info, std::function<void(ftpclient::TrustDecision)> answer) override
    {
        auto session = m_connection->session;
        // Noted before any decision, because finish passes it to codeFor when the refused connect
        // is turned into an error code.
        m_connection->certHostMismatch = info.hostMismatch;
        // AddTrustedCertificate lowers the host too, so both sides use the same key.
        const std::string host = lowerCase(info.host);
        std::shared_ptr<const CERTIFICATE_HANDLER> handler;
        std::set<std::string> known;
        {
            // Handler and fingerprints are copied so that the mutex is free while the handler
            // runs. The handler may answer at once with TrustAlways, and that answer locks the
            // same mutex.
            std::lock_guard lock(session->mutex);
            handler = session->certificateHandler;
            const auto it = session->trusted.find(host);
            if (it != session->trusted.end())
                known = it->second;
        }
        if (known.count(info.sha256)) {
            answer(ftpclient::TrustDecision::TrustOnce);
            return;
        }
        if (!handler || !*handler) {
            answer(ftpclient::TrustDecision::Refuse);
            return;
        }
        CertificateInfo out;
        out.host = host;
        out.port = info.port;
        out.subject = info.subject;
        out.issuer = info.issuer;
        out.validFrom = info.notBefore;
        out.validTo = info.notAfter;
        out.sha256 = info.sha256;
        out.reason = info.reason;
        out.hostMismatch = info.hostMismatch;
        // This point is reached only with a fingerprint that is not among the known ones, so any
        // known one means a change. Known {AA} and presented BB gives changed with AA in
        // trustedBefore; an empty set means a first meeting.
        out.changed = !known.empty();
        out.trustedBefore.assign(known.begin(), known.end());
        // The answer may come long after this call, so it holds the session weakly. If the session
        // is gone, the fingerprint is not stored but the answer is still passed on.
        std::weak_ptr<SessionObject> weak = session;
        // Copies of the reply share this flag, so the first answer counts and later ones do
        // nothing, whichever threads they come from.
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto reply = [weak, host, fp = info.sha256, answer = std::move(answer), once](CertificateDecision d) {
            if (once->exchange(true))
                return;
            // Remembering is done here, in the session's set. The library is then told TrustOnce
            // for both kinds of acceptance, and later connections find the fingerprint in the set.
            if (d == CertificateDecision::TrustAlways) {
                if (auto s = weak.lock()) {
                    std::lock_guard lock(s->mutex);
                    s->trusted[host].insert(fp);
                }
            }
            answer(d == CertificateDecision::Refuse ? ftpclient::TrustDecision::Refuse
                                                    : ftpclient::TrustDecision::TrustOnce);
        };
        try {
            (*handler)(out, reply);
        } catch (...) {
            // A handler that throws counts as a refusal, so the connect does not wait for an
            // answer that will not come. Had it answered before throwing, the flag makes this call
            // do nothing.
            reply(CertificateDecision::Refuse);
        }
    }

private:
    // Not owned: the connection owns this bridge through its trust member.
    ConnectionObject* m_connection;
};

// Copies the security state out of the protocol session, which belongs to the worker, so that
// GetConnectionSecurity can read it from another thread. Without a protocol session, as after a
// malformed address, the previous record stays.
void recordSecurity(ConnectionObject& c)
{
    if (!c.ftp)
        return;
    std::lock_guard lock(c.securityMutex);
    c.security = c.ftp->security();
}

// Ends a connection on the worker. The pointer is taken by value because the handle has already
// left the table, so the coroutine's own share may be the last one. The notifications carry the
// context given at connect, not that of the last request.
asio::awaitable<void> closeSequence(std::shared_ptr<ConnectionObject> c)
{
    const DWORD_PTR ctx = c->context;
    if (c->ftp) {
        // A connection already lost has nobody to say QUIT to, so it skips the two closing
        // notifications and reports just the closing of the handle.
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
    // Taken after the last notification, since notify locks this mutex as well. The session keeps
    // plain handle numbers while the connection owns a share of the session, so the two do not
    // keep each other alive.
    std::lock_guard lock(c->session->mutex);
    c->session->connections.erase(c->handle);
}

// Common end of connects, transfers and remote commands. The order matters: the last response, the
// security record and the state must be in place before the notification, because the callback may
// read them or start the next request from inside it.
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
        setLastResponse(reply ? reply->text() : std::string(), reply ? static_cast<DWORD>(reply->code) : 0);
    }
    recordSecurity(*c);
    // A failed command need not cost the connection: after a refused path it is still connected
    // and becomes Idle again. A lost one becomes Dead, and beginRequest then answers
    // ERROR_FTP_DROPPED. When a close is pending the state is left alone, so no new request slips
    // in.
    if (!c->closeRequested)
        c->state = (c->ftp && c->ftp->connected()) ? ConnState::Idle : ConnState::Dead;
    notifyResult(*c, ctx, INTERNET_STATUS_REQUEST_COMPLETE, ec ? 0 : successResult, code);
    // Checked after the notification, so the owner sees the request complete before the handle
    // closes.
    if (c->closeRequested)
        co_await closeSequence(c);
}

// Runs body(connection) on the worker and completes the request with its result.
template <class Body>
void startRequest(std::shared_ptr<ConnectionObject> c, DWORD_PTR ctx, DWORD successResult, LocalRole role,
                  Body body)
{
    // The coroutine holds its own share of the connection, so closing the handle in the middle of
    // a request does not destroy what it works on.
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, ctx, successResult, role, body = std::move(body)]() -> asio::awaitable<void> {
            c->requestRunning = true;
            std::error_code ec;
            // The close came before the request got its turn, so it ends as cancelled without
            // using the connection.
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else {
                // Exceptions become error codes here. The coroutine is detached, so nobody else
                // would turn one into the completion that the caller waits for.
                try {
                    ec = co_await body(*c);
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            // Must be cleared before finish. If the callback closes the handle, the posted close
            // runs after finish has tested closeRequested; were this still true, it would leave
            // the closing to a request that has already ended.
            c->requestRunning = false;
            co_await finish(c, ctx, ec, successResult, role);
        },
        asio::detached);
}

// The connection for a new request, now marked busy; nullptr with the last error set.
std::shared_ptr<ConnectionObject> beginRequest(HINTERNET h)
{
    // A caller that gets a connection from here must either start a request or set the state back
    // to Idle; otherwise later requests are refused as in progress.
    auto c = lookup<ConnectionObject>(h, Kind::Connection);
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ConnState expected = ConnState::Idle;
    // Test and change are one atomic step, so of two threads that both see Idle only one goes on.
    // On failure, expected receives the state actually found, which the switch turns into an
    // error. The strong form does not fail spuriously, which would reach the switch with Idle.
    if (!c->state.compare_exchange_strong(expected, ConnState::Busy)) {
        switch (expected) {
        case ConnState::Connecting:
        case ConnState::Busy: SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS); break;
        case ConnState::Dead: SetLastError(ERROR_FTP_DROPPED); break;
        default: SetLastError(ERROR_INVALID_HANDLE); break;
        }
        return nullptr;
    }
    return c;
}

std::shared_ptr<ftpclient::TlsContext> tlsFor(SessionObject& s, std::string* why)
{
    std::lock_guard lock(s.mutex);
    // One context serves the session's connections until the CA file changes. A failed creation
    // leaves a null pointer, so the next secured connection tries again.
    if (!s.tls || s.tlsCaFile != s.options.ca_file) {
        s.tls = ftpclient::TlsContext::create(s.options.ca_file, why);
        s.tlsCaFile = s.options.ca_file;
    }
    return s.tls;
}

// The name must be shorter than cFileName, 259 bytes at most, or the copy and the terminator would
// run past the array. FtpFindFirstFileA drops longer names before they get here.
void fillFindData(const FindEntry& e, WIN32_FIND_DATAA& out)
{
    // Callers reuse one record for a whole search, so what the previous entry left is wiped first.
    out = WIN32_FIND_DATAA{};
    out.dwFileAttributes = e.attributes;
    out.ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(e.fileTime & 0xFFFFFFFFu);
    out.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(e.fileTime >> 32);
    // A 64-bit size is split into halves: 5368709120 bytes gives high 1 and low 1073741824.
    out.nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    out.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    std::memcpy(out.cFileName, e.name.data(), e.name.size());
    out.cFileName[e.name.size()] = '\0';
}

}  // namespace

HINTERNET InternetOpenA(const char* /*agent*/, DWORD /*accessType*/, const char* /*proxy*/,
                        const char* /*proxyBypass*/, DWORD /*flags*/)
{
    // Every request of this implementation is asynchronous, with or without the flag.
    auto s = std::make_shared<SessionObject>();
    const DWORD h = Runtime::instance().add(s);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    SetLastError(ERROR_SUCCESS);
    return static_cast<HINTERNET>(h);
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK callback)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    // Built before the lock is taken, so that allocating does not hold up the worker in notify.
    auto next = std::make_shared<const INTERNET_STATUS_CALLBACK>(std::move(callback));
    std::lock_guard lock(s->mutex);
    auto previous = std::move(s->callback);
    s->callback = std::move(next);
    // A session that had no callback yet holds a null pointer, which becomes an empty function.
    return previous ? *previous : INTERNET_STATUS_CALLBACK{};
}

// Checks the arguments, registers the connection and leaves the rest to a coroutine. Problems
// found here return Null with no notification to follow; later ones arrive with the completion.
HINTERNET InternetConnectA(HINTERNET hInternet, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, DWORD service, DWORD /*flags*/, DWORD_PTR context)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return failHandle(ERROR_INVALID_HANDLE);
    if (!serverName || service != INTERNET_SERVICE_FTP)
        return failHandle(ERROR_INVALID_PARAMETER);
    if (hasLineBreak(serverName) || (userName && hasLineBreak(userName)) || (password && hasLineBreak(password)))
        return failHandle(ERROR_INVALID_PARAMETER);

    // A malformed address is not refused here but ends the request at once with
    // ERROR_INTERNET_INVALID_URL, so the person sees why.
    auto address = ftpclient::parseServerAddress(lowerCase(serverName), port ? port : INTERNET_DEFAULT_FTP_PORT);
    ftpclient::Credentials credentials;
    if (userName)
        credentials.user = userName;
    if (password)
        credentials.password = password;

    auto c = std::make_shared<ConnectionObject>();
    c->session = s;
    c->context = context;
    // Registered before the coroutine starts, because the first notification carries the handle.
    const DWORD h = Runtime::instance().add(c);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    {
        std::lock_guard lock(s->mutex);
        // InternetCloseHandle on the session goes through this set to close its connections.
        s->connections.insert(h);
    }
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, context, address = std::move(address), credentials = std::move(credentials)]() -> asio::awaitable<void> {
            c->requestRunning = true;
            // Sent first, even for a malformed address. The worker may get here before
            // InternetConnectA has returned, so the callback can learn the handle from this
            // notification earlier than the caller does.
            notifyResult(*c, context, INTERNET_STATUS_HANDLE_CREATED, c->handle, 0);
            std::error_code ec;
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else if (!address) {
                ec = ftpclient::Errc::bad_address;
            } else {
                try {
                    SessionObject& s = *c->session;
                    ftpclient::Options options;
                    std::shared_ptr<const PROTOCOL_TRACE> trace;
                    {
                        // The connection works with its own copy of the options, so a later
                        // SetSessionOptions does not change them halfway through.
                        std::lock_guard lock(s.mutex);
                        options = s.options;
                        trace = s.trace;
                    }
                    std::shared_ptr<ftpclient::TlsContext> tls;
                    std::string why;
                    if (address->security != ftpclient::Security::Plain)
                        tls = tlsFor(s, &why);
                    if (address->security != ftpclient::Security::Plain && !tls) {
                        ec = ftpclient::Errc::tls_failed;
                    } else {
                        // Comes before the protocol session, which is given a plain pointer to it.
                        c->trust = std::make_unique<TrustBridge>(c.get());
                        c->ftp = std::make_unique<ftpclient::Session>(Runtime::instance().worker().executor(),
                                                                      options, tls, c->trust.get());
                        c->ftp->setEventSink(sinkFor(c.get(), context));
                        // The lambda holds a share of the trace function, so this connection goes
                        // on using it after SetProtocolTrace has installed another.
                        if (trace && *trace)
                            c->ftp->setTrace([trace](bool sent, const std::string& line) { (*trace)(sent, line); });
                        ec = co_await c->ftp->connect(*address, credentials);
                    }
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            c->requestRunning = false;
            // A connect reports its handle as the result, where transfers and commands report 1.
            co_await finish(c, context, ec, c->handle, LocalRole::DownloadTarget);
        },
        asio::detached);
    SetLastError(ERROR_IO_PENDING);
    return static_cast<HINTERNET>(h);
}

// Runs the listing on the worker and blocks the calling thread until it is done or the session's
// bound has passed. The whole listing is collected first; InternetFindNextFileA then walks it
// without the network.
HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const char* searchFile, WIN32_FIND_DATAA* findData, DWORD /*flags*/,
                            DWORD_PTR /*context*/)
{
    // Completes before it returns, so it must not be called on the worker itself.
    if (Runtime::instance().worker().onWorkerThread())
        return failHandle(ERROR_INTERNET_INTERNAL_ERROR);
    const char* pattern = searchFile ? searchFile : "*.*";
    if (hasLineBreak(pattern) || !findData)
        return failHandle(ERROR_INVALID_PARAMETER);
    auto c = beginRequest(hConnect);
    if (!c)
        return HINTERNET::Null;
    const auto split = ftpclient::splitSearchPattern(pattern);

    // Shared between the caller and the coroutine, since after a timeout the caller can leave
    // while the coroutine still has its result to write.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::error_code ec;
        std::string response;
        DWORD responseCode = 0;
        std::vector<FindEntry> entries;
    };
    auto out = std::make_shared<Outcome>();
    std::chrono::milliseconds bound;
    {
        std::lock_guard lock(c->session->mutex);
        bound = c->session->findTimeout;
    }
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, out, split]() -> asio::awaitable<void> {
            c->requestRunning = true;
            std::error_code ec;
            std::vector<FindEntry> entries;
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else {
                try {
                    std::vector<ftpclient::FileEntry> files;
                    c->ftp->setEventSink({});   // a search reports nothing
                    ec = co_await c->ftp->list(split.directory, split.mask, files);
                    entries.reserve(files.size());
                    for (auto& f : files) {
                        // The array has 260 bytes with the terminator, so a name of 259 bytes is
                        // kept and one of 260 is left out.
                        if (f.name.size() >= sizeof(WIN32_FIND_DATAA{}.cFileName))
                            continue;   // cannot be named in a find record without losing bytes
                        FindEntry e;
                        e.attributes = f.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
                        e.size = f.size;
                        // A listing without a time gives 0, the record's value for unknown.
                        e.fileTime = f.mtime ? ftpclient::unixToFileTime(*f.mtime) : 0;
                        e.name = std::move(f.name);
                        entries.push_back(std::move(e));
                    }
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            c->requestRunning = false;
            recordSecurity(*c);
            std::lock_guard lock(out->mutex);
            out->ec = ec;
            if (ec && c->ftp) {
                // The last response is kept per thread, so the worker hands over text and code,
                // and the caller stores them on its own thread below.
                out->response = c->ftp->failedReply().text();
                out->responseCode = static_cast<DWORD>(c->ftp->failedReply().code);
            }
            out->entries = std::move(entries);
            // Set before finished, so that a caller woken by the result can start its next request
            // at once.
            if (!c->closeRequested)
                c->state = (c->ftp && c->ftp->connected()) ? ConnState::Idle : ConnState::Dead;
            out->finished = true;
            out->done.notify_all();
            if (c->closeRequested)
                co_await closeSequence(c);
        },
        asio::detached);

    std::unique_lock lock(out->mutex);
    // The condition is tested before and during the wait, so neither a listing that finishes early
    // nor a spurious wake-up goes wrong.
    if (!out->done.wait_for(lock, bound, [&] { return out->finished; })) {
        // Past the bound: end the listing and report a timeout.
        lock.unlock();
        // Posted because the protocol session belongs to the worker; the lambda's share keeps the
        // connection alive until it runs.
        asio::post(Runtime::instance().worker().executor(), [c] {
            if (c->ftp)
                c->ftp->abort();
        });
        lock.lock();
        // Gives the aborted listing up to five more seconds to unwind, so that the connection has
        // normally left the busy state on return. The call reports a timeout even if the result
        // arrives in this interval.
        out->done.wait_for(lock, std::chrono::seconds(5), [&] { return out->finished; });
        setLastResponse(std::string(), 0);
        return failHandle(ERROR_INTERNET_TIMEOUT);
    }
    // With the error cleared, the empty entry list leads to ERROR_NO_MORE_FILES below, the same
    // answer as for a listing that succeeds with no entries.
    if (out->ec && meansNoFiles(out->responseCode, out->response))
        out->ec = {};
    if (out->ec) {
        setLastResponse(out->response, out->responseCode);
        return failHandle(codeFor(out->ec, LocalRole::DownloadTarget, c->certHostMismatch));
    }
    if (out->entries.empty())
        return failHandle(ERROR_NO_MORE_FILES);
    auto f = std::make_shared<FindObject>();
    f->entries = std::move(out->entries);
    lock.unlock();
    const DWORD h = Runtime::instance().add(f);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    fillFindData(f->entries[0], *findData);
    // Entry 0 has just been handed out. With three entries, two more calls give 1 and 2, and the
    // one after reports the end.
    f->next = 1;
    SetLastError(ERROR_SUCCESS);
    return static_cast<HINTERNET>(h);
}

BOOL InternetFindNextFileA(HINTERNET hFind, void* findData)
{
    auto f = lookup<FindObject>(hFind, Kind::Find);
    if (!f)
        return fail(ERROR_INVALID_HANDLE);
    if (!findData)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(f->mutex);
    // At the end next no longer moves, so further calls keep answering ERROR_NO_MORE_FILES.
    if (f->next >= f->entries.size())
        return fail(ERROR_NO_MORE_FILES);
    fillFindData(f->entries[f->next++], *static_cast<WIN32_FIND_DATAA*>(findData));
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    // The handle leaves the table first, so a second close or a new request on it fails with
    // ERROR_INVALID_HANDLE. A search needs nothing more: its entries go with the last share.
    auto o = Runtime::instance().remove(static_cast<DWORD>(handle));
    if (!o)
        return fail(ERROR_INVALID_HANDLE);
    switch (o->kind) {
    case Kind::Find: break;
    case Kind::Connection: {
        auto c = std::static_pointer_cast<ConnectionObject>(o);
        // Quick for the caller: the QUIT and the close run on the worker.
        asio::post(Runtime::instance().worker().executor(), [c] {
            if (c->closeRequested)
                return;
            c->closeRequested = true;
            // A running request must unwind before the connection closes. It finds closeRequested
            // at its end and runs closeSequence itself, so starting one here as well would close
            // twice.
            if (c->requestRunning) {
                if (c->ftp)
                    c->ftp->abort();   // the request ends as cancelled, then closes
                return;
            }
            asio::co_spawn(Runtime::instance().worker().executor(), closeSequence(c), asio::detached);
        });
        break;
    }
    case Kind::Session: {
        auto s = std::static_pointer_cast<SessionObject>(o);
        std::set<DWORD> connections;
        {
            std::lock_guard lock(s->mutex);
            // Copied, because the worker removes handles from the set as connections finish
            // closing. The session object outlives this call for as long as a connection still
            // holds it, so their closing notifications can reach the callback.
            connections = s->connections;
        }
        for (DWORD h : connections)
            InternetCloseHandle(static_cast<HINTERNET>(h));
        break;
    }
    }
    // Also clears the error left by a connection in the copied set that had already been closed on
    // its own.
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// Opens the local file on the calling thread, then transfers on the worker. A local problem is
// therefore returned at once as a plain failure, with no notification.
BOOL FtpGetFileA(HINTERNET hConnect, const char* remoteFile, const char* newFile, BOOL failIfExists,
                 DWORD /*flagsAndAttributes*/, DWORD /*flags*/, DWORD_PTR context)
{
    if (!remoteFile || !newFile || !*remoteFile || !*newFile || hasLineBreak(remoteFile))
        return fail(ERROR_INVALID_PARAMETER);
    auto c = beginRequest(hConnect);
    if (!c)
        return 0;
    auto file = std::make_shared<ftpclient::DownloadFile>();
    if (auto ec = file->open(newFile, failIfExists != 0)) {
        // No request was started, so nothing else would take the connection out of Busy.
        c->state = ConnState::Idle;
        return fail(codeFor(ec, LocalRole::DownloadTarget));
    }
    startRequest(c, context, 1, LocalRole::DownloadTarget,
                 [file, remote = std::string(remoteFile), context](ConnectionObject& conn) -> Awaitable {
                     conn.ftp->setEventSink(sinkFor(&conn, context));
                     conn.ftp->setQuietFinalReply(true);
                     auto ec = co_await conn.ftp->retrieve(remote, *file);
                     conn.ftp->setQuietFinalReply(false);
                     // The commit's own error replaces the result, so a download that arrived
                     // whole but could not be put in place still completes as failed.
                     if (!ec)
                         ec = file->commit();   // only after the server's final reply
                     else
                         file->discard();
                     co_return ec;
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

BOOL FtpPutFileA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD /*flags*/,
                 DWORD_PTR context)
{
    if (!localFile || !newRemoteFile || !*localFile || !*newRemoteFile || hasLineBreak(newRemoteFile))
        return fail(ERROR_INVALID_PARAMETER);
    auto c = beginRequest(hConnect);
    if (!c)
        return 0;
    // Opened before anything is sent, so an unreadable source does not touch the server. The
    // coroutine's share keeps the file open until the upload ends.
    auto file = std::make_shared<ftpclient::UploadFile>();
    if (auto ec = file->open(localFile)) {
        c->state = ConnState::Idle;
        return fail(codeFor(ec, LocalRole::UploadSource));
    }
    startRequest(c, context, 1, LocalRole::UploadSource,
                 [file, remote = std::string(newRemoteFile), context](ConnectionObject& conn) -> Awaitable {
                     conn.ftp->setEventSink(sinkFor(&conn, context));
                     co_return co_await conn.ftp->store(remote, *file);
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

namespace {

// The four remote commands: one path (two for rename), under the connection's context.
template <class Call>
BOOL remoteCommand(HINTERNET hConnect, std::initializer_list<const char*> args, Call call)
{
    // Checked before the connection is marked busy, so a bad argument leaves it free for the next
    // request.
    for (const char* a : args) {
        if (!a || !*a || hasLineBreak(a))
            return fail(ERROR_INVALID_PARAMETER);
    }
    auto c = beginRequest(hConnect);
    if (!c)
        return 0;
    // These calls take no context of their own, so their notifications carry the one given at
    // connect.
    const DWORD_PTR context = c->context;
    startRequest(c, context, 1, LocalRole::DownloadTarget,
                 [call = std::move(call), context](ConnectionObject& conn) -> Awaitable {
                     conn.ftp->setEventSink(sinkFor(&conn, context));
                     co_return co_await call(*conn.ftp);
                 });
    SetLastError(ERROR_IO_PENDING);
    return 0;
}

}  // namespace

BOOL FtpCreateDirectoryA(HINTERNET hConnect, const char* directory)
{
    // The path is copied because the request runs after this call has returned. A null becomes ""
    // here, since a std::string cannot be built from null and the lambda exists before
    // remoteCommand checks the arguments; the check still sees the null itself and refuses it.
    return remoteCommand(hConnect, {directory}, [d = std::string(directory ? directory : "")](
                                                    ftpclient::Session& s) { return s.makeDirectory(d); });
}

BOOL FtpRemoveDirectoryA(HINTERNET hConnect, const char* directory)
{
    return remoteCommand(hConnect, {directory}, [d = std::string(directory ? directory : "")](
                                                    ftpclient::Session& s) { return s.removeDirectory(d); });
}

BOOL FtpDeleteFileA(HINTERNET hConnect, const char* fileName)
{
    return remoteCommand(hConnect, {fileName}, [f = std::string(fileName ? fileName : "")](
                                                   ftpclient::Session& s) { return s.deleteFile(f); });
}

BOOL FtpRenameFileA(HINTERNET hConnect, const char* existing, const char* newName)
{
    // Both names are checked by remoteCommand before either is sent.
    return remoteCommand(hConnect, {existing, newName},
                         [from = std::string(existing ? existing : ""), to = std::string(newName ? newName : "")](
                             ftpclient::Session& s) { return s.rename(from, to); });
}

// Connections copy options when they start, so changes to those reach later connections. The
// search bound is read from the session at each FtpFindFirstFileA, so it also applies to
// connections already open.
BOOL SetSessionOptions(HINTERNET hInternet, const SessionOptions& o)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return fail(ERROR_INVALID_HANDLE);
    using ms = std::chrono::milliseconds;
    std::lock_guard lock(s->mutex);
    auto& opt = s->options;
    if (o.connectTimeoutMs)
        opt.connect_timeout = ms(o.connectTimeoutMs);
    if (o.replyTimeoutMs)
        opt.reply_timeout = ms(o.replyTimeoutMs);
    if (o.dataTimeoutMs)
        opt.data_timeout = ms(o.dataTimeoutMs);
    if (o.quitTimeoutMs)
        opt.quit_timeout = ms(o.quitTimeoutMs);
    if (o.progressIntervalMs)
        opt.progress_interval = ms(o.progressIntervalMs);
    if (o.findTimeoutMs)
        s->findTimeout = ms(o.findTimeoutMs);
    if (o.maxListingBytes)
        opt.max_listing_bytes = o.maxListingBytes;
    if (!o.caFile.empty())
        opt.ca_file = o.caFile;
    if (!o.anonymousPassword.empty()) {
        if (hasLineBreak(o.anonymousPassword.c_str()))
            return fail(ERROR_INVALID_PARAMETER);
        opt.anonymous_password = o.anonymousPassword;
    }
    return 1;
}

void SetCertificateHandler(HINTERNET hInternet, CERTIFICATE_HANDLER handler)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    // Held through a shared pointer, so a decision under way keeps the handler it copied while a
    // new one takes its place.
    auto next = std::make_shared<const CERTIFICATE_HANDLER>(std::move(handler));
    std::lock_guard lock(s->mutex);
    s->certificateHandler = std::move(next);
}

BOOL AddTrustedCertificate(HINTERNET hInternet, const char* host, const char* sha256)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return fail(ERROR_INVALID_HANDLE);
    if (!host || !sha256 || !*host || !*sha256)
        return fail(ERROR_INVALID_PARAMETER);
    std::string fp = sha256;
    // TrustBridge looks fingerprints up by exact text, so the hex letters are brought to upper
    // case: "ab:0c" is stored as "AB:0C".
    for (char& ch : fp) {
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    std::lock_guard lock(s->mutex);
    s->trusted[lowerCase(host)].insert(fp);
    return 1;
}

// Answers from the copy that recordSecurity made when the last request ended, so it neither waits
// for the worker nor disturbs a transfer under way.
BOOL GetConnectionSecurity(HINTERNET hConnect, CONNECTION_SECURITY* security)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    if (!c)
        return fail(ERROR_INVALID_HANDLE);
    if (!security)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(c->securityMutex);
    security->encrypted = c->security.encrypted ? 1 : 0;
    security->tlsVersion = c->security.version;
    security->sha256 = c->security.fingerprint;
    switch (c->security.trust) {
    case ftpclient::TrustState::None: security->trust = CertificateTrust::None; break;
    case ftpclient::TrustState::Verified: security->trust = CertificateTrust::Verified; break;
    case ftpclient::TrustState::UserTrusted: security->trust = CertificateTrust::UserTrusted; break;
    }
    return 1;
}

void SetProtocolTrace(HINTERNET hInternet, PROTOCOL_TRACE trace)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    // An empty function is stored like any other; the connect tests for it and then sets no trace.
    // Connections that already started keep what they had.
    auto next = std::make_shared<const PROTOCOL_TRACE>(std::move(trace));
    std::lock_guard lock(s->mutex);
    s->trace = std::move(next);
}

}  // namespace wininet
