// What every call of the boundary shares: handle look-up, failure returns, the status
// notifications, and the life of one asynchronous request on the worker.
//
// Every asynchronous request runs as one coroutine on the worker. Its notifications go
// to the session's callback on the worker, in order, only when the request's context is
// nonzero. The connection leaves the busy state before the request-complete notification
// is delivered, so the callback may start the next request right away.
#pragma once

#include "engine/wininet/Boundary.h"
#include "engine/wininet/Errors.h"
#include "engine/wininet/Objects.h"

#include "ftpclient/Error.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace wininet::detail {

using Awaitable = asio::awaitable<std::error_code>;

template <class T>
std::shared_ptr<T> lookup(HINTERNET h, Kind kind)
{
    auto o = Runtime::instance().find(static_cast<DWORD>(h));
    if (!o || o->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}

// CR or LF (a C string cannot hold a NUL).
bool hasLineBreak(const char* s);
std::string lowerCase(std::string s);

BOOL fail(DWORD code);
HINTERNET failHandle(DWORD code);

void notify(ConnectionObject& c, DWORD_PTR context, DWORD status, const void* info, DWORD length);
void notifyResult(ConnectionObject& c, DWORD_PTR context, DWORD status, DWORD result, DWORD error);
// The library's events as notifications. A raw pointer: the connection owns the session
// that calls this, so it outlives every call.
ftpclient::EventSink sinkFor(ConnectionObject* c, DWORD_PTR context);

void recordSecurity(ConnectionObject& c);
// QUIT when still logged in, then the handle-closing notification.
asio::awaitable<void> closeSequence(std::shared_ptr<ConnectionObject> c);
// Completes a request: last error and response, state, request-complete notification,
// and the close that was asked for while it ran.
asio::awaitable<void> finish(std::shared_ptr<ConnectionObject> c, DWORD_PTR ctx, std::error_code ec,
                             DWORD successResult, LocalRole role);

// The end of every request once its code is known (the last response already set):
// state, request-complete notification, and a close asked for meanwhile.
asio::awaitable<void> complete(std::shared_ptr<ConnectionObject> c, DWORD_PTR ctx, DWORD result, DWORD code);

// The connection for a new request, now marked busy; nullptr with the last error set.
std::shared_ptr<ConnectionObject> beginRequest(HINTERNET h);

// beginRequest for a transfer between remote and local whose local file is opened first
// (file->open(local, args...)): a missing or unsendable name, or a file that cannot be
// opened, ends the request before anything is sent, the connection idle again.
// nullptr with the last error set.
template <class File, class... Args>
std::shared_ptr<ConnectionObject> beginFileRequest(HINTERNET h, const char* remote, const char* local,
                                                   std::shared_ptr<File>& file, LocalRole role, Args&&... args)
{
    if (!remote || !local || !*remote || !*local || hasLineBreak(remote)) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto c = beginRequest(h);
    if (!c)
        return nullptr;
    file = std::make_shared<File>();
    if (auto ec = file->open(local, std::forward<Args>(args)...)) {
        c->state = ConnState::Idle;
        fail(codeFor(ec, role));
        return nullptr;
    }
    return c;
}

// Runs call on the connection's login. When that login was kept from an earlier
// connection and turns out to have died while it waited, logs in again once, silently,
// and runs call again. call sets the session's event sink itself.
using SessionCall = std::function<Awaitable(RemoteSession&)>;
// call is held by reference: a named object of the caller's (GCC 12 mishandles
// temporaries in a co_await expression).
Awaitable onLogin(ConnectionObject& c, const SessionCall& call);

// After an upload: the remote file gets the local file's modification time where the
// server offers a way. The upload stands whatever happens here (Transfers.cpp).
asio::awaitable<void> giveRemoteTime(RemoteSession& s, const std::string& remote,
                                     const ftpclient::UploadFile& file);

// Runs body(connection) on the worker and completes the request with its result.
template <class Body>
void startRequest(std::shared_ptr<ConnectionObject> c, DWORD_PTR ctx, DWORD successResult, LocalRole role,
                  Body body)
{
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, ctx, successResult, role, body = std::move(body)]() -> asio::awaitable<void> {
            c->requestRunning = true;
            std::error_code ec;
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else {
                try {
                    ec = co_await body(*c);
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            c->requestRunning = false;
            co_await finish(c, ctx, ec, successResult, role);
        },
        asio::detached);
}

}  // namespace wininet::detail
