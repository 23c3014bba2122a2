// The library's worker: one io_context run by one thread. Every session lives on it, so
// there are no locks inside the protocol code; other threads hand work over with post().
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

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
};

}  // namespace ftpclient
