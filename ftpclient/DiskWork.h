// Blocking file work (writes of downloaded bytes, whole-file hashing, loading a CA file)
// runs on a small pool of threads of its own, so that the network thread never waits on
// a disk: a slow target or a long checksum then holds up only the transfer it belongs to.
// Completion comes back to the awaiting coroutine's own executor through Asio.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <tuple>
#include <type_traits>
#include <utility>

namespace ftpclient {

// Runs fn on disk (inline when disk is empty: no pool given, as for a bare session) and
// resumes the caller on its own executor with fn's result. fn stays in the caller's frame,
// which waits for it.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> onDisk(const asio::any_io_executor& disk, F fn)
{
    using R = std::invoke_result_t<F&>;
    if (!disk)
        co_return fn();
    const asio::any_io_executor back = co_await asio::this_coro::executor;
    if constexpr (std::is_void_v<R>) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [&](auto handler) {
                asio::post(disk, [&fn, back, handler = std::move(handler)]() mutable {
                    fn();
                    asio::post(back, std::move(handler));
                });
            },
            asio::use_awaitable);
    } else {
        // In a tuple: a bare error_code as the result would be taken for the operation's own.
        auto [result] = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::tuple<R>)>(
            [&](auto handler) {
                asio::post(disk, [&fn, back, handler = std::move(handler)]() mutable {
                    asio::post(back, [result = std::tuple<R>(fn()), handler = std::move(handler)]() mutable {
                        std::move(handler)(std::move(result));
                    });
                });
            },
            asio::use_awaitable);
        co_return std::move(result);
    }
}

}  // namespace ftpclient
