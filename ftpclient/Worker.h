// The library's worker: one io_context run by one thread. Every session lives on it, so
// there are no locks inside the protocol code; other threads hand work over with post().
// Beside it a small pool for blocking file work (DiskWork.h), so the network thread never
// waits on a disk.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <thread>

namespace ftpclient {

class Worker {
public:
    Worker();
    ~Worker();   // shutdown()
    // Stops the loop and joins the thread; the Worker object stays valid, so a handler
    // that is running meanwhile may still reach it. Idempotent.
    void shutdown();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    asio::io_context& context() { return m_io; }
    asio::any_io_executor executor() { return m_io.get_executor(); }
    asio::any_io_executor diskExecutor() { return m_disk.get_executor(); }
    bool onWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    // OpenSSL is set up before the thread starts, so that its clean-up at exit comes after
    // ours (atexit order) and the thread's OpenSSL state is freed when the thread ends.
    struct OpenSslInit {
        OpenSslInit();
    };
    OpenSslInit m_openssl;
    asio::io_context m_io{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    std::thread m_thread;
    // Destroyed first: file work still running ends before the sessions' frames go.
    // Four threads: four transfers to slow targets do not wait on one another.
    asio::thread_pool m_disk{4};
};

}  // namespace ftpclient
