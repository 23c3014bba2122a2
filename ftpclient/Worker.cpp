// The worker thread.
#include "ftpclient/Worker.h"

#include <openssl/ssl.h>

namespace ftpclient {

Worker::OpenSslInit::OpenSslInit() { OPENSSL_init_ssl(0, nullptr); }

Worker::Worker() : m_guard(asio::make_work_guard(m_io)), m_thread([this] { m_io.run(); }) {}

Worker::~Worker()
{
    shutdown();
}

void Worker::shutdown()
{
    // Without the guard and after stop(), run() returns and leaves queued handlers unrun. The I/O
    // thread is joined before the disk stops.
    m_guard.reset();
    m_io.stop();
    if (m_thread.joinable())
        m_thread.join();
    m_disk.stop();
    m_disk.join();
}

}  // namespace ftpclient
