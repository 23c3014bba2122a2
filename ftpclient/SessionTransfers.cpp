// Data connections: EPSV or PASV, the transfer itself (TLS-protected when PROT P is
// in force), downloads and uploads.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace ftpclient {
namespace {

constexpr std::uint64_t kMaxDataEventBytes = 1ull << 30;   // one count must fit a signed 32-bit value

}  // namespace

// Sums data events so that a fast transfer reports at most one per progress interval.
class Session::DataMeter {
public:
    DataMeter(Session& s, Event e) : m_session(s), m_event(e) {}
    void add(std::uint64_t n)
    {
        m_pending += n;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last >= m_session.m_options.progress_interval || m_pending >= kMaxDataEventBytes) {
            m_last = now;
            flush();
        }
    }
    void flush()
    {
        if (m_pending)
            m_session.emit(m_event, m_pending);
        m_pending = 0;
    }

private:
    Session& m_session;
    Event m_event;
    std::uint64_t m_pending = 0;
    std::chrono::steady_clock::time_point m_last{};
};

asio::awaitable<std::error_code> Session::openData(std::shared_ptr<Channel>& data)
{
    const auto peer = m_control->remoteEndpoint().address();
    const bool v6 = peer.is_v6();
    std::optional<std::uint16_t> port;
    Reply r;
    // RFC 2428: EPSV carries only a port. PASV is IPv4 only.
    if (!m_epsvFailed && (v6 || !m_features.known || m_features.epsv)) {
        if (auto ec = co_await exchange("EPSV", "", r))
            co_return ec;
        if (r.code == 229) {
            port = parseEpsvPort(r);
            if (!port) {
                m_failed = r;
                co_return Errc::protocol_error;
            }
        } else if (v6) {
            co_return refused(r);
        } else {
            m_epsvFailed = true;
        }
    }
    if (!port) {
        if (auto ec = co_await exchange("PASV", "", r))
            co_return ec;
        if (r.code != 227)
            co_return refused(r);
        // The address in the reply is not used: a server (or someone in between) could
        // point it anywhere. The data connection goes to the control connection's peer.
        port = parsePasvPort(r);
        if (!port) {
            m_failed = r;
            co_return Errc::protocol_error;
        }
    }
    data = Channel::create(m_ex);
    m_data = data;
    const std::vector<Channel::Tcp::endpoint> endpoint{Channel::Tcp::endpoint(peer, *port)};
    if (auto ec = co_await data->connect(endpoint, m_options.connect_timeout))
        co_return ec == Errc::cannot_connect ? std::error_code(Errc::data_connection_failed) : ec;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::runTransfer(std::string_view verb, std::string_view arg, DataSink* sink,
                                                      DataSource* source, Event dataEvent)
{
    std::shared_ptr<Channel> data;
    if (auto ec = co_await openData(data)) {
        if (data)
            data->abort();
        m_data.reset();
        co_return ec;
    }
    Reply r;
    std::error_code ec;
    const std::uint64_t restartAt = m_restOffset;
    if (m_restOffset) {
        // RFC 3659: REST STREAM immediately before the transfer command.
        ec = co_await exchange("REST", std::to_string(m_restOffset), r);
        m_restOffset = 0;
        if (!ec && r.code != 350)
            ec = refused(r);
    }
    if (!ec)
        ec = co_await send(verb, arg);
    if (!ec)
        ec = co_await readReply(r);
    if (ec) {
        data->abort();
        m_data.reset();
        co_return ec;
    }
    if (!r.preliminary()) {
        data->abort();
        m_data.reset();
        // A 2xx without a 1xx: nothing to transfer (some servers answer so for an
        // empty listing).
        co_return r.positive() ? std::error_code{} : refused(r);
    }
    const auto announced = sink ? announcedSize(r) : std::nullopt;

    std::error_code dataError;   // the data connection failed
    std::error_code localError;  // the sink or source failed
    if (m_protectData) {
        // The handshake comes after the 1xx reply: servers start TLS on the data
        // connection only once the transfer command has arrived.
        dataError = ensureTlsContext();
        // Each data connection resumes its own copy of the session: OpenSSL marks a
        // session object that a connection ended uncleanly with as not resumable, and
        // that must not cost the next data connection its resumption.
        SessionPtr resume = copySession(m_tlsSession.get());
        if (!dataError)
            dataError = co_await data->startTls(m_tlsContext->native(), m_address.host, m_address.ipLiteral,
                                                resume.get(), m_options.reply_timeout);
        if (!dataError && peerFingerprint(data->ssl()) != m_security.fingerprint)
            dataError = Errc::tls_failed;   // not the server whose certificate was accepted
    }

    // The buffer starts on a page boundary: the kernel copies file pages into it, and a
    // destination at another offset within the page made read(2) about twice as slow.
    constexpr std::size_t kPage = 4096;
    if (m_transferBuffer.empty())
        m_transferBuffer.resize(std::max<std::size_t>(m_options.transfer_buffer, 64 * 1024) + kPage);
    const std::size_t bufSize = m_transferBuffer.size() - kPage;
    void* aligned = m_transferBuffer.data();
    std::size_t space = m_transferBuffer.size();
    char* buf = static_cast<char*>(std::align(kPage, bufSize, aligned, space));
    std::uint64_t total = 0;
    DataMeter meter(*this, dataEvent);

    if (!dataError && sink) {
        for (;;) {
            std::size_t n = 0;
            auto e = co_await data->readSome(buf, bufSize, n, m_options.data_timeout);
            if (e == Errc::connection_closed)
                break;   // end of data
            if (e) {
                dataError = e;
                break;
            }
            if ((localError = sink->write(buf, n)))
                break;
            total += n;
            meter.add(n);
        }
    } else if (!dataError && source) {
        // read(2) and write rather than sendfile(2): with sendfile the server copies every
        // byte out of our page cache, which made it the bottleneck on a fast link; our own
        // copy leaves it cache-warm socket buffers. Pieces of 64 KiB stay in the CPU caches.
        constexpr std::size_t kUploadPiece = 64 * 1024;
        const std::size_t piece = std::min(bufSize, kUploadPiece);
        for (;;) {
            std::size_t n = 0;
            if ((localError = source->read(buf, piece, n)) || n == 0)
                break;
            if ((dataError = co_await data->write(std::string_view(buf, n), m_options.data_timeout)))
                break;
            total += n;
            meter.add(n);
        }
    }
    // A TLS data connection ends with close_notify both ways. Servers drop a session from
    // their cache when a connection that used it ends without one, and the next data
    // connection then cannot resume it (vsftpd: 522, proftpd: 425).
    if (!dataError && !localError)
        co_await data->shutdownTls(m_options.data_timeout);
    meter.flush();
    if (dataError || localError)
        data->abort();   // a reset tells the server the transfer is incomplete
    else
        data->close();
    m_data.reset();
    if (m_aborted)
        co_return Errc::cancelled;

    // The final reply, also after a failure, so the control connection stays in step
    // and the server's own explanation can be shown.
    if (m_quietFinalReply && sink) {
        EventSink saved = std::exchange(m_sink, {});
        ec = co_await readReply(r);
        m_sink = std::move(saved);
    } else {
        ec = co_await readReply(r);
    }
    if (localError)
        co_return localError;
    if (ec)
        co_return ec;
    if (r.negative())
        co_return refused(r);
    if (dataError)
        co_return dataError;
    if (r.preliminary()) {
        m_broken = true;
        m_failed = r;
        co_return Errc::protocol_error;
    }
    // After REST some servers announce the whole file, others what is left of it.
    if (announced && restartAt + total < *announced)
        co_return Errc::connection_closed;   // the server announced more than arrived
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::retrieve(std::string path, DataSink& sink, std::uint64_t offset)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    path = fromLoginDirectory(path);
    if (auto ec = co_await setType('I', true))
        co_return ec;
    m_restOffset = offset;
    co_return co_await runTransfer("RETR", path, &sink, nullptr, Event::DataReceived);
}

asio::awaitable<std::error_code> Session::store(std::string path, DataSource& source)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    path = fromLoginDirectory(path);
    if (auto ec = co_await setType('I', true))
        co_return ec;
    co_return co_await runTransfer("STOR", path, nullptr, &source, Event::DataSent);
}

}  // namespace ftpclient
