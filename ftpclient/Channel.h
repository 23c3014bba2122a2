// One TCP connection, optionally under TLS, with a deadline on every operation.
//
// The deadline is a single steady_timer per connection that is only moved, never
// restarted per operation: arm() writes the new deadline and the timer wakes at the
// earliest one, checks, and cancels the socket's operations when it has passed. So a
// transfer pays no timer operation per block. Errors come back in the library's category
// (timeout, connection_reset, connection_closed for EOF, tls_failed, cancelled).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ftpclient {

class Channel : public std::enable_shared_from_this<Channel> {
public:
    using Clock = std::chrono::steady_clock;
    using Tcp = asio::ip::tcp;

    static std::shared_ptr<Channel> create(const asio::any_io_executor& ex);
    ~Channel();

    // Tries the endpoints in order, each with the timeout.
    asio::awaitable<std::error_code> connect(const std::vector<Tcp::endpoint>& endpoints,
                                             std::chrono::milliseconds timeout);
    // Listens on address for one data connection the server makes (active mode), on a
    // port between first and last (both 0: any the system gives); the port taken in *port.
    // cannot_connect when no port of the range is free.
    std::error_code listen(const asio::ip::address& address, std::uint16_t first, std::uint16_t last,
                           std::uint16_t& port);
    // The first connection to the listener within timeout; the listener closes then.
    asio::awaitable<std::error_code> accept(std::chrono::milliseconds timeout);
    // Client handshake; resume is the session to offer (nullptr for a new one), group
    // the key-exchange group to offer first (preferGroup; 0 for the defaults).
    asio::awaitable<std::error_code> startTls(asio::ssl::context& ctx, const std::string& host, bool ipLiteral,
                                              SSL_SESSION* resume, std::chrono::milliseconds timeout,
                                              int group = 0);
    // The protocol version of the server's answer to the last startTls ("TLS 1.0"), empty
    // when it sent none; names what a tls_version_refused refused.
    std::string serverHelloVersionText() const;
    asio::awaitable<std::error_code> write(std::string_view data, std::chrono::milliseconds timeout);
    // Reads what is there (at least one byte); EOF is connection_closed with n == 0.
    // Under TLS, an EOF without the peer's close_notify is connection_closed as well,
    // and endedWithoutCloseNotify() tells it apart.
    asio::awaitable<std::error_code> readSome(char* buf, std::size_t size, std::size_t& n,
                                              std::chrono::milliseconds timeout);
    // Until bytes (or the end) can be read, without reading them; timeout when none come.
    asio::awaitable<std::error_code> waitReadable(std::chrono::milliseconds timeout);
    // The next segment that arrives is acknowledged at once, not after the delayed-ACK
    // wait (Linux TCP_QUICKACK, which the kernel clears again by itself): a server that
    // writes each reply apart, with Nagle's algorithm on, sends the second only then.
    void quickAck();
    // Moves the deadline of the operation under way to timeout from now.
    void expireAfter(std::chrono::milliseconds timeout) { arm(timeout); }
    bool endedWithoutCloseNotify() const { return m_truncated; }
    // TLS close_notify, bounded; errors are of no interest by then.
    asio::awaitable<void> shutdownTls(std::chrono::milliseconds timeout);

    // Ends pending operations with `cancelled` and makes later ones fail at once.
    void abort();
    void close();

    bool isOpen() const;

    bool tls() const { return m_tls != nullptr; }
    SSL* ssl();
    Tcp::socket& socket();
    Tcp::endpoint remoteEndpoint() const { return m_remote; }

private:
    static void noteServerHello(int write, int version, int type, const void* buf, std::size_t len, SSL* ssl,
                                void* arg);
    // The refusal of the system's TLS settings a failed handshake's error names, if any.
    std::error_code refusedByTlsSettings(const std::error_code& ec) const;
    explicit Channel(const asio::any_io_executor& ex);
    void arm(std::chrono::milliseconds timeout);
    void disarm() { m_deadline = Clock::time_point::max(); }
    void startWatch();
    std::error_code mapError(const std::error_code& ec) const;

    asio::any_io_executor m_ex;
    Tcp::socket m_socket;
    std::unique_ptr<asio::ssl::stream<Tcp::socket>> m_tls;
    std::unique_ptr<Tcp::acceptor> m_acceptor;   // while listening for the server
    asio::steady_timer m_timer;
    Clock::time_point m_deadline = Clock::time_point::max();
    Tcp::endpoint m_remote;
    bool m_watching = false;
    bool m_expired = false;
    bool m_aborted = false;
    bool m_truncated = false;
    int m_serverHelloVersion = 0;   // ServerHello's legacy_version in the last handshake
};

}  // namespace ftpclient
