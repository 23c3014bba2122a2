// Active mode: the client listens on the control connection's local address and tells
// the server where with EPRT (RFC 2428; IPv6 and IPv4) or PORT (RFC 959; IPv4 only).
// The server's connection is accepted beside the transfer command (startActiveData).
#include "ftpclient/Session.h"

#include "ftpclient/Error.h"

#include <string>

namespace ftpclient {
namespace {

// "|1|132.235.1.2|6275|" or "|2|1080::8:800:200c:417a|5282|".
std::string eprtArgument(const asio::ip::address& address, std::uint16_t port)
{
    return std::string(address.is_v6() ? "|2|" : "|1|") + address.to_string() + "|" + std::to_string(port) + "|";
}

// "132,235,1,2,24,131".
std::string portArgument(const asio::ip::address_v4& address, std::uint16_t port)
{
    std::string out;
    for (const unsigned char byte : address.to_bytes())
        out += std::to_string(byte) + ",";
    return out + std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
}

}  // namespace

asio::awaitable<std::error_code> Session::openActive(std::shared_ptr<Channel>& data, std::vector<Ahead> ahead)
{
    std::error_code failed;
    auto local = m_control->socket().local_endpoint(failed).address();
    if (failed)
        co_return Errc::not_connected;
    // An IPv4 peer reached over an IPv6 socket listens and is named as IPv4.
    if (local.is_v6() && local.to_v6().is_v4_mapped())
        local = asio::ip::make_address_v4(asio::ip::v4_mapped, local.to_v6());
    const bool v6 = local.is_v6();
    data = Channel::create(m_ex);
    m_data = data;
    std::uint16_t port = 0;
    if (data->listen(local, m_options.active_port_first, m_options.active_port_last, port)) {
        if (m_trace)
            m_trace(false, "(no port free to listen on for the data connection, between " +
                               std::to_string(m_options.active_port_first) + " and " +
                               std::to_string(m_options.active_port_last) + ")");
        co_return Errc::data_connection_failed;
    }
    const bool eprt = !m_eprtFailed && (v6 || !m_features.known || m_features.eprt);
    // Like EPSV, EPRT goes in one flight with the commands before it; the transfer
    // command waits for its answer, since a refused EPRT leaves no port named.
    ahead.push_back({eprt ? "EPRT" : "PORT", eprt ? eprtArgument(local, port) : portArgument(local.to_v4(), port),
                     nullptr});
    if (auto ec = co_await exchangeAll(ahead, 1))
        co_return ec;

    Reply r;
    if (eprt) {
        // Held until its answer is known: a refused EPRT counts into the PORT exchange.
        holdExchangeEvents(true);
        auto ec = co_await readFinalReply(r);
        const bool fallBack = !ec && !r.positive() && !v6 && r.code != 421;
        if (!fallBack)
            releaseHeldExchange();
        if (ec)
            co_return ec;
        if (!fallBack && !r.positive())
            co_return refused(r);
        holdExchangeEvents(false);
        if (r.positive())
            co_return std::error_code{};
        m_eprtFailed = true;
        if (auto e = co_await exchange("PORT", portArgument(local.to_v4(), port), r))
            co_return e;
    } else if (auto ec = co_await readFinalReply(r)) {
        co_return ec;
    }
    if (!r.positive())
        co_return refused(r);
    co_return std::error_code{};
}

}  // namespace ftpclient
