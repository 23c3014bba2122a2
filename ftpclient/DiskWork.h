// Blocking file work (writes of downloaded bytes, whole-file hashing, loading a CA file)
// runs on a small pool of threads of its own, so that the network thread never waits on
// a disk: a slow target or a long checksum then holds up only the transfer it belongs to.
// Completion comes back to the awaiting coroutine's own executor through Asio.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace ftpclient {

// Runs fn on disk (inline when disk is empty: no pool given, as for a bare session) and
// resumes the caller on its own executor with fn's result.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> onDisk(const asio::any_io_executor& disk, F fn)
{
    using R = std::invoke_result_t<F&>;
    if (!disk)
        co_return fn();
    co_return co_await asio::co_spawn(
        disk, [fn = std::move(fn)]() mutable -> asio::awaitable<R> { co_return fn(); }, asio::use_awaitable);
}

}  // namespace ftpclient
