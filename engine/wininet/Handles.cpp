// The session handle: opening it, its callback and settings, and closing any handle.
#include "engine/wininet/Requests.h"

#include <asio/post.hpp>

#include <algorithm>

namespace wininet {

using namespace detail;

// Opens sessions, stores their settings and handlers, and closes handles of every kind. The
// setters look the session up by handle and write under its mutex, because the worker reads the
// same fields. A close takes the handle out of the table on the caller's thread, then posts the
// work on logins and the pool to the worker, which alone touches that state. The pool is made
// before the session is added, since other calls can reach the session as soon as it has a handle.
HINTERNET InternetOpenA(const char* /*agent*/, DWORD /*accessType*/, const char* /*proxy*/,
                        const char* /*proxyBypass*/, DWORD /*flags*/)
{
    // Every request of this implementation is asynchronous, with or without the flag.
    auto s = std::make_shared<SessionObject>();
    s->pool = std::make_shared<ConnectionPool>(Runtime::instance().worker().executor());
    const DWORD h = Runtime::instance().add(s);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    SetLastError(ERROR_SUCCESS);
    return static_cast<HINTERNET>(h);
}

// Returns the callback that was set before, or an empty one if there was none or the handle is no
// session; only the second case sets the last error.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK callback)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    // Built before the lock is taken, to keep the locked part short. The callback is replaced as a
    // whole object and never edited, so whoever still holds the old pointer keeps an intact
    // callback.
    auto next = std::make_shared<const INTERNET_STATUS_CALLBACK>(std::move(callback));
    std::lock_guard lock(s->mutex);
    auto previous = std::move(s->callback);
    s->callback = std::move(next);
    return previous ? *previous : INTERNET_STATUS_CALLBACK{};
}

// The handle is invalid from the removal on, so a second close of it fails with
// ERROR_INVALID_HANDLE. The object itself lives on through the shared pointers held here and in
// the posted handlers.
BOOL InternetCloseHandle(HINTERNET handle)
{
    auto o = Runtime::instance().remove(static_cast<DWORD>(handle));
    if (!o)
        return fail(ERROR_INVALID_HANDLE);
    switch (o->kind) {
    // Nothing to stop: the entries go with the last reference, and an InternetFindNextFileA under
    // way holds its own.
    case Kind::Find: break;
    case Kind::Connection: {
        auto c = std::static_pointer_cast<ConnectionObject>(o);
        // Quick for the caller: the QUIT (or keeping the login) and the close run on the
        // worker.
        asio::post(Runtime::instance().worker().executor(), [c, hold = Runtime::instance().holdExit()] {
            if (c->closeRequested)
                return;
            c->closeRequested = true;
            // A running request still uses the login, so closing here would pull it away. The
            // abort makes the request end early, and the request's own coroutine sees
            // closeRequested and runs the close sequence.
            if (c->requestRunning) {
                if (c->ftp)
                    c->ftp->abort();   // the request ends as cancelled, then closes
                return;
            }
            asio::co_spawn(
                Runtime::instance().worker().executor(),
                [c, hold]() -> asio::awaitable<void> { co_await closeSequence(c); }, asio::detached);
        });
        break;
    }
    case Kind::Session: {
        auto s = std::static_pointer_cast<SessionObject>(o);
        std::set<DWORD> connections;
        {
            // Copied so that the mutex is free again before the nested closes run.
            std::lock_guard lock(s->mutex);
            connections = s->connections;
        }
        for (DWORD h : connections)
            InternetCloseHandle(static_cast<HINTERNET>(h));
        // After the connections' closes, which may still hand their logins to the pool.
        asio::post(Runtime::instance().worker().executor(), [s, hold = Runtime::instance().holdExit()] {
            // Set on the worker, where the pool is used, so a login given back later is not kept.
            s->closing = true;
            s->pool->closeAll();
        });
        break;
    }
    }
    // Also clears the error a nested close leaves when its connection was already closed.
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// Changes only what the caller filled in: a plain number of 0 or an empty string leaves the
// setting as it was. Settings where 0 or false is a real choice are optionals, and there only an
// absent value means no change.
BOOL SetSessionOptions(HINTERNET hInternet, const SessionOptions& o)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return fail(ERROR_INVALID_HANDLE);
    using ms = std::chrono::milliseconds;
    std::lock_guard lock(s->mutex);
    auto& opt = s->options;
    ++s->optionsGeneration;
    if (o.connectTimeoutMs)
        opt.connect_timeout = ms(o.connectTimeoutMs);
    if (o.replyTimeoutMs)
        opt.reply_timeout = ms(o.replyTimeoutMs);
    if (o.dataTimeoutMs)
        opt.data_timeout = ms(o.dataTimeoutMs);
    if (o.quitTimeoutMs)
        opt.quit_timeout = ms(o.quitTimeoutMs);
    if (o.loginTimeoutMs)
        opt.login_timeout = ms(o.loginTimeoutMs);
    if (o.progressIntervalMs)
        opt.progress_interval = ms(o.progressIntervalMs);
    if (o.findTimeoutMs)
        s->findTimeout = ms(o.findTimeoutMs);
    if (!o.sshConfigFile.empty())
        s->ssh.config_file = o.sshConfigFile;
    if (o.unknownHostKeys) {
        switch (*o.unknownHostKeys) {
        case UnknownHostKeyPolicy::Ask: s->ssh.unknown_host_keys = sftpclient::UnknownHostKeys::Ask; break;
        case UnknownHostKeyPolicy::Refuse: s->ssh.unknown_host_keys = sftpclient::UnknownHostKeys::Refuse; break;
        case UnknownHostKeyPolicy::AcceptNew: s->ssh.unknown_host_keys = sftpclient::UnknownHostKeys::AcceptNew; break;
        }
    }
    if (o.keepIdleMs)
        s->keepIdle = ms(*o.keepIdleMs);
    if (o.keepAliveMs)
        s->keepAlive = ms(*o.keepAliveMs);
    if (o.oneCommandAtATime)
        opt.one_command_at_a_time = *o.oneCommandAtATime;
    if (o.dataConnections) {
        switch (*o.dataConnections) {
        case DataConnectionMode::Passive: opt.data_connections = ftpclient::DataConnections::Passive; break;
        case DataConnectionMode::Active: opt.data_connections = ftpclient::DataConnections::Active; break;
        case DataConnectionMode::PassiveThenActive:
            opt.data_connections = ftpclient::DataConnections::PassiveThenActive;
            break;
        }
    }
    // The session-wide limits are changed inside the shared RateLimit objects, so logins that
    // already hold them follow at once. Replacing the pointers would leave those logins on the old
    // limit.
    if (o.downloadLimit)
        opt.shared_download_limit->setRate(*o.downloadLimit);
    if (o.uploadLimit)
        opt.shared_upload_limit->setRate(*o.uploadLimit);
    if (o.transferDownloadLimit)
        opt.download_limit = *o.transferDownloadLimit;
    if (o.transferUploadLimit)
        opt.upload_limit = *o.transferUploadLimit;
    if (o.activePorts) {
        // The ports may come in either order: 50100 and 50000 are stored as first 50000, last
        // 50100.
        opt.active_port_first = std::min(o.activePorts->first, o.activePorts->second);
        opt.active_port_last = std::max(o.activePorts->first, o.activePorts->second);
    }
    if (o.maxListingBytes)
        opt.max_listing_bytes = o.maxListingBytes;
    if (o.maxListingEntries)
        opt.max_listing_entries = static_cast<std::size_t>(o.maxListingEntries);
    if (!o.caFile.empty())
        opt.ca_file = o.caFile;
    // An empty name already means no change, so "auto" is the way to clear an encoding set
    // earlier.
    if (!o.nameEncoding.empty())
        opt.name_encoding = o.nameEncoding == "auto" ? std::string() : o.nameEncoding;
    if (o.detectedNameEncoding)
        opt.detected_name_encoding = *o.detectedNameEncoding;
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
    auto next = std::make_shared<const CERTIFICATE_HANDLER>(std::move(handler));
    std::lock_guard lock(s->mutex);
    s->certificateHandler = std::move(next);
}

void SetSshPromptHandler(HINTERNET hInternet, SSH_PROMPT_HANDLER handler)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    auto next = std::make_shared<const SSH_PROMPT_HANDLER>(std::move(handler));
    std::lock_guard lock(s->mutex);
    s->sshPromptHandler = std::move(next);
}

BOOL AddTrustedCertificate(HINTERNET hInternet, const char* host, INTERNET_PORT port, const char* sha256)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return fail(ERROR_INVALID_HANDLE);
    if (!host || !sha256 || !*host || !*sha256 || port == 0)
        return fail(ERROR_INVALID_PARAMETER);
    std::string fp = sha256;
    // Only the letters a to f change and separators stay, so "ab:1c" is stored as "AB:1C". With
    // the host in lower case too, one certificate given in different letter case makes a single
    // entry.
    for (char& ch : fp) {
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    std::lock_guard lock(s->mutex);
    s->trusted[{lowerCase(host), port}].insert(fp);
    return 1;
}

void SetProtocolTrace(HINTERNET hInternet, PROTOCOL_TRACE trace)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    auto next = std::make_shared<const PROTOCOL_TRACE>(std::move(trace));
    std::lock_guard lock(s->mutex);
    s->trace = std::move(next);
}

}  // namespace wininet
