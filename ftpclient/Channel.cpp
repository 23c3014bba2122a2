// Channel: sockets, TLS handshakes and the per-connection deadline.
#include "ftpclient/Channel.h"

#include "ftpclient/Error.h"
#include "ftpclient/Tls.h"

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl/error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <random>
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ftpclient {
namespace {

// Carries one TCP connection, plain or under TLS, through coroutines that hand errors back as
// values instead of throwing. The socket comes from connect, or from listen and then accept;
// startTls moves it into a TLS stream, and later calls use whichever of the two is in place.
// Network waits are bracketed by arm and disarm, which share one timer and one deadline per
// channel. When the deadline passes, the timer handler cancels the pending operation, and mapError
// tells that timeout from a cancellation. abort ends the channel from outside, and the waiting
// coroutine then returns cancelled.
constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

// The channel must be owned by a shared_ptr: startWatch takes weak_from_this(), and without an
// owner that pointer is empty and no deadline would take effect.
std::shared_ptr<Channel> Channel::create(const asio::any_io_executor& ex)
{
    return std::shared_ptr<Channel>(new Channel(ex));
}

Channel::Channel(const asio::any_io_executor& ex) : m_ex(ex), m_socket(ex), m_timer(ex) {}

Channel::~Channel() = default;

// After startTls the socket lives inside the TLS stream and m_socket is only a moved-from shell,
// so code that must work in both modes goes through here.
Channel::Tcp::socket& Channel::socket() { return m_tls ? m_tls->next_layer() : m_socket; }

SSL* Channel::ssl() { return m_tls ? m_tls->native_handle() : nullptr; }

bool Channel::isOpen() const { return !m_aborted && (m_tls ? m_tls->next_layer().is_open() : m_socket.is_open()); }

// A later deadline leaves the running timer alone. If the timer is due in 10 seconds and the new
// deadline is in 30, the handler wakes at 10, finds time left and waits for the other 20. This
// saves cancelling and restarting the timer for each read and write.
void Channel::arm(std::chrono::milliseconds timeout)
{
    m_expired = false;
    m_deadline = Clock::now() + timeout;
    if (!m_watching) {
        startWatch();
    } else if (m_timer.expiry() > m_deadline) {
        // Wakes the waiting handler, which waits again for the nearer deadline.
        m_timer.expires_at(m_deadline);
    }
}

void Channel::startWatch()
{
    m_watching = true;
    m_timer.expires_at(m_deadline);
    // The weak pointer keeps a waiting timer from holding the channel alive. The error code is
    // ignored because a wait cut short by arm() arrives as an error too; the deadline alone
    // decides what happens.
    m_timer.async_wait([weak = weak_from_this()](const std::error_code&) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_watching = false;
        if (self->m_aborted)
            return;
        if (self->m_deadline == Clock::time_point::max())
            return;   // nothing pending; the next arm() starts watching again
        if (Clock::now() >= self->m_deadline) {
            // Must be set before the cancel: the cancelled operation ends with operation_aborted,
            // and this flag is what makes mapError call it a timeout.
            self->m_expired = true;
            self->m_deadline = Clock::time_point::max();
            std::error_code ignored;
            self->socket().cancel(ignored);
            if (self->m_acceptor)
                self->m_acceptor->cancel(ignored);
            return;
        }
        self->startWatch();
    });
}

std::error_code Channel::mapError(const std::error_code& ec) const
{
    if (!ec)
        return {};
    if (ec == asio::error::operation_aborted)
        return m_expired ? Errc::timeout : Errc::cancelled;
    // Once aborted, an operation may also fail with some other error, such as one for the closed
    // socket. That still counts as cancelled, not as a lost connection.
    if (m_aborted)
        return Errc::cancelled;
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return Errc::connection_closed;
    if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
        ec == asio::error::connection_aborted)
        return Errc::connection_reset;
    if (ec == asio::error::connection_refused || ec == asio::error::host_unreachable ||
        ec == asio::error::network_unreachable || ec == asio::error::timed_out)
        return Errc::cannot_connect;
    if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category())
        return Errc::tls_failed;
    return Errc::connection_reset;
}

// Tries the endpoints in order until one connects. Each has the full timeout, so three silent
// addresses at 10 seconds take 30. A timeout or refusal moves on to the next, a cancellation ends
// the loop, and otherwise the last error is returned. An empty list gives cannot_connect.
asio::awaitable<std::error_code> Channel::connect(const std::vector<Tcp::endpoint>& endpoints,
                                                  std::chrono::milliseconds timeout)
{
    std::error_code last = Errc::cannot_connect;
    for (const auto& ep : endpoints) {
        if (m_aborted)
            co_return Errc::cancelled;
        std::error_code ignored;
        // A closed socket is opened again by async_connect with the endpoint's own protocol, which
        // lets an IPv6 attempt be followed by an IPv4 one.
        m_socket.close(ignored);
        arm(timeout);
        auto [ec] = co_await m_socket.async_connect(ep, nothrow);
        disarm();
        if (!ec) {
            m_remote = ep;
            m_socket.set_option(Tcp::no_delay(true), ignored);
            co_return std::error_code{};
        }
        last = mapError(ec);
        if (last == Errc::cancelled)
            co_return last;
        // connection_reset is also mapError's answer for unlisted errors, and no connection
        // existed yet that could have been reset.
        if (last == Errc::connection_reset)
            last = Errc::cannot_connect;
    }
    co_return last;
}

std::error_code Channel::listen(const asio::ip::address& address, std::uint16_t first, std::uint16_t last,
                                std::uint16_t& port)
{
    if (first > last)
        std::swap(first, last);
    // Both ends zero means one try with port 0, where the system picks. Otherwise port 0 is left
    // out: 0 to 5 counts as 5 ports, 1 to 5.
    const std::uint32_t count = first == 0 && last == 0 ? 1 : std::uint32_t(last) - std::max<std::uint16_t>(first, 1) + 1;
    if (first == 0 && last != 0)
        first = 1;
    // A random start, so that logins side by side do not race for the same ports.
    std::uint32_t start = 0;
    if (count > 1) {
        std::random_device random;
        start = random() % count;
    }
    std::error_code ec;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto acceptor = std::make_unique<Tcp::acceptor>(m_ex);
        // The modulo wraps round, so each port is tried once: for 50000 to 50009 with start 7, the
        // order is 50007, 50008, 50009, 50000 and on to 50006.
        const auto candidate = count == 1 && first == 0 ? 0 : static_cast<std::uint16_t>(first + (start + i) % count);
        acceptor->open(address.is_v6() ? Tcp::v6() : Tcp::v4(), ec);
        if (ec)
            break;
        acceptor->set_option(Tcp::acceptor::reuse_address(true), ec);   // a port left in TIME_WAIT
        if (!ec)
            acceptor->bind(Tcp::endpoint(address, candidate), ec);
        if (!ec)
            acceptor->listen(1, ec);
        // Read back from the socket, because with candidate 0 only the system knows the port it
        // chose.
        if (!ec)
            port = acceptor->local_endpoint(ec).port();
        if (!ec) {
            m_acceptor = std::move(acceptor);
            return {};
        }
    }
    return Errc::cannot_connect;
}

asio::awaitable<std::error_code> Channel::accept(std::chrono::milliseconds timeout)
{
    if (m_aborted)
        co_return Errc::cancelled;
    if (!m_acceptor)
        co_return Errc::cannot_connect;
    arm(timeout);
    auto [ec] = co_await m_acceptor->async_accept(m_socket, nothrow);
    disarm();
    std::error_code ignored;
    // One listen serves one accept, whether it succeeded or not; another accept needs a new listen
    // first.
    m_acceptor->close(ignored);
    m_acceptor.reset();
    if (ec) {
        const auto mapped = mapError(ec);
        co_return mapped == Errc::connection_reset ? std::error_code(Errc::cannot_connect) : mapped;
    }
    m_remote = m_socket.remote_endpoint(ignored);
    m_socket.set_option(Tcp::no_delay(true), ignored);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Channel::startTls(asio::ssl::context& ctx, const std::string& host, bool ipLiteral,
                                                   SSL_SESSION* resume, std::chrono::milliseconds timeout,
                                                   int group)
{
    if (m_aborted)
        co_return Errc::cancelled;
    // From here socket() means the stream's inner socket. A failed handshake does not move it
    // back, so the channel cannot go on in plain text.
    m_tls = std::make_unique<asio::ssl::stream<Tcp::socket>>(std::move(m_socket), ctx);
    SSL* native = m_tls->native_handle();
    prepareClient(native, host, ipLiteral);
    preferGroup(native, group);
    // The session to resume has to be set before the handshake, as it is offered in the
    // ClientHello.
    if (resume)
        SSL_set_session(native, resume);
    m_serverHelloVersion = 0;
    SSL_set_msg_callback(native, &Channel::noteServerHello);
    SSL_set_msg_callback_arg(native, this);
    arm(timeout);
    auto [ec] = co_await m_tls->async_handshake(asio::ssl::stream_base::client, nothrow);
    disarm();
    SSL_set_msg_callback(native, nullptr);   // it would run for every record from here on
    if (ec) {
        // Asked before mapError, which would turn each of these causes into a plain tls_failed.
        if (const auto refused = refusedByTlsSettings(ec))
            co_return refused;
        const auto mapped = mapError(ec);
        // A peer that hangs up during the handshake is reported as a TLS failure; timeout and
        // cancelled keep their own codes.
        co_return mapped == Errc::connection_closed || mapped == Errc::connection_reset ? Errc::tls_failed : mapped;
    }
    co_return std::error_code{};
}

void Channel::noteServerHello(int write, int, int type, const void* buf, std::size_t len, SSL*, void* arg)
{
    // A handshake message: type (1 byte), length (3), then ServerHello's legacy_version,
    // the real one for every version before TLS 1.3.
    const auto* p = static_cast<const unsigned char*>(buf);
    // Only received messages count. Bytes 4 and 5 hold the version: 3 and 1 give 0x0301, TLS 1.0.
    // A TLS 1.3 server puts 0x0303 there, which reads as TLS 1.2.
    if (!write && type == SSL3_RT_HANDSHAKE && len >= 6 && p[0] == SSL3_MT_SERVER_HELLO)
        static_cast<Channel*>(arg)->m_serverHelloVersion = (p[4] << 8) | p[5];
}

std::error_code Channel::refusedByTlsSettings(const std::error_code& ec) const
{
    // Reason numbers are unique only within one OpenSSL library, so the library is checked first.
    // An empty result means no cause listed here, and the caller falls back on mapError.
    if (ec.category() != asio::error::get_ssl_category() || ERR_GET_LIB(static_cast<unsigned long>(ec.value())) != ERR_LIB_SSL)
        return {};
    switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_WRONG_SSL_VERSION:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE: return Errc::tls_version_refused;
    case SSL_R_DH_KEY_TOO_SMALL:
    case SSL_R_EE_KEY_TOO_SMALL:
    case SSL_R_CA_KEY_TOO_SMALL:
    case SSL_R_BAD_DH_VALUE: return Errc::tls_key_refused;
    case SSL_R_WRONG_SIGNATURE_TYPE:
    case SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM:
    case SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS:
    case SSL_R_CA_MD_TOO_WEAK:
    case SSL_R_UNKNOWN_DIGEST: return Errc::tls_signature_refused;
    case SSL_R_NO_CIPHERS_AVAILABLE:
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_WRONG_CIPHER_RETURNED: return Errc::tls_cipher_refused;
    default: return {};
    }
}

std::string Channel::serverHelloVersionText() const
{
    switch (m_serverHelloVersion) {
    case 0: return {};
    case SSL3_VERSION: return "SSL 3.0";
    case TLS1_VERSION: return "TLS 1.0";
    case TLS1_1_VERSION: return "TLS 1.1";
    case TLS1_2_VERSION: return "TLS 1.2";
    // An unlisted value is shown as its two bytes: 0x0305 becomes "version 3.5".
    default: return "version " + std::to_string(m_serverHelloVersion >> 8) + "." + std::to_string(m_serverHelloVersion & 0xff);
    }
}

asio::awaitable<std::error_code> Channel::write(std::string_view data, std::chrono::milliseconds timeout)
{
    if (m_aborted)
        co_return Errc::cancelled;
    // One deadline covers the whole of data, not each piece sent. The bytes are not copied, so
    // they must stay valid until the coroutine ends.
    arm(timeout);
    std::error_code ec;
    if (m_tls)
        std::tie(ec, std::ignore) = co_await asio::async_write(*m_tls, asio::buffer(data), nothrow);
    else
        std::tie(ec, std::ignore) = co_await asio::async_write(m_socket, asio::buffer(data), nothrow);
    disarm();
    co_return mapError(ec);
}

asio::awaitable<std::error_code> Channel::readSome(char* buf, std::size_t size, std::size_t& n,
                                                   std::chrono::milliseconds timeout)
{
    n = 0;
    if (m_aborted)
        co_return Errc::cancelled;
    arm(timeout);
    std::error_code ec;
    if (m_tls)
        std::tie(ec, n) = co_await m_tls->async_read_some(asio::buffer(buf, size), nothrow);
    else
        std::tie(ec, n) = co_await m_socket.async_read_some(asio::buffer(buf, size), nothrow);
    disarm();
    // Bytes that arrived win over an error that came with them. With no bytes and no error the
    // result is connection_closed, so size must not be zero.
    if (n > 0)
        co_return std::error_code{};
    // The peer ended the connection without TLS's close_notify. mapError gives this the same code
    // as an orderly end, so the difference is kept in the flag.
    if (ec == asio::ssl::error::stream_truncated)
        m_truncated = true;
    co_return ec ? mapError(ec) : std::error_code(Errc::connection_closed);
}

asio::awaitable<std::error_code> Channel::waitReadable(std::chrono::milliseconds timeout)
{
    if (m_aborted)
        co_return Errc::cancelled;
    // Bytes already decrypted no longer show on the socket; waiting there could run into the
    // timeout with data at hand.
    if (m_tls && SSL_pending(m_tls->native_handle()) > 0)
        co_return std::error_code{};
    arm(timeout);
    auto [ec] = co_await socket().async_wait(Tcp::socket::wait_read, nothrow);
    disarm();
    co_return mapError(ec);
}

void Channel::quickAck()
{
#ifdef TCP_QUICKACK
    // Linux does not keep this option set for good, so it has to be requested again whenever a
    // quick acknowledgement is wanted.
    const int on = 1;
    ::setsockopt(socket().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

asio::awaitable<void> Channel::shutdownTls(std::chrono::milliseconds timeout)
{
    if (!m_tls || m_aborted)
        co_return;
    arm(timeout);
    // Sends close_notify and waits for the peer's, for no longer than the deadline. The result is
    // dropped, as the connection is ending anyway.
    co_await m_tls->async_shutdown(nothrow);
    disarm();
}

void Channel::abort()
{
    // Set first, so that the timer handler and the coroutines woken by the calls below find it.
    // connect, accept, startTls, reads and writes test it before they start.
    m_aborted = true;
    std::error_code ignored;
    if (m_acceptor)
        m_acceptor->close(ignored);
    socket().cancel(ignored);
    socket().close(ignored);
    m_timer.cancel();
}

// Unlike abort, this leaves m_aborted unset and does not touch a listening acceptor.
void Channel::close()
{
    std::error_code ignored;
    socket().shutdown(Tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    m_timer.cancel();
}

}  // namespace ftpclient
