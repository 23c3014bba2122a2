// The control connection's exchange: one command out, its reply in.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"

#include <cstring>

namespace ftpclient {
namespace {

constexpr std::size_t kControlBuffer = 16 * 1024;

}  // namespace

asio::awaitable<std::error_code> Session::send(std::string_view verb, std::string_view arg)
{
    if (auto ec = checkArgument(arg))
        co_return ec;
    if (m_aborted)
        co_return Errc::cancelled;
    if (!m_control || m_broken)
        co_return Errc::not_connected;
    const std::string line = formatCommand(verb, arg);
    if (m_trace)
        m_trace(true, traceCommand(verb, arg));
    emit(Event::SendingRequest);
    if (auto ec = co_await m_control->write(line, m_stepTimeout)) {
        m_broken = true;
        co_return ec;
    }
    emit(Event::RequestSent, line.size());
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::readReply(Reply& out)
{
    if (m_aborted)
        co_return Errc::cancelled;
    if (!m_control || m_broken)
        co_return Errc::not_connected;
    if (m_readBuffer.empty())
        m_readBuffer.resize(kControlBuffer);
    emit(Event::ReceivingResponse);
    for (;;) {
        if (m_readBegin < m_readEnd) {
            m_readBegin += m_parser.feed(std::string_view(m_readBuffer.data() + m_readBegin, m_readEnd - m_readBegin));
            if (m_readBegin == m_readEnd)
                m_readBegin = m_readEnd = 0;
        }
        if (m_parser.error()) {
            m_broken = true;
            co_return m_parser.error();
        }
        if (m_parser.ready()) {
            const auto bytes = m_parser.bytes();
            out = m_parser.take();
            ++m_repliesRead;
            if (m_trace)
                for (const auto& l : out.lines)
                    m_trace(false, l);
            emit(Event::ResponseReceived, bytes);
            if (out.code == 421)   // RFC 959: the server is closing the connection
                m_broken = true;
            co_return std::error_code{};
        }
        if (m_readEnd == m_readBuffer.size()) {
            std::memmove(m_readBuffer.data(), m_readBuffer.data() + m_readBegin, m_readEnd - m_readBegin);
            m_readEnd -= m_readBegin;
            m_readBegin = 0;
        }
        std::size_t n = 0;
        auto ec = co_await m_control->readSome(m_readBuffer.data() + m_readEnd, m_readBuffer.size() - m_readEnd, n,
                                               m_stepTimeout);
        if (ec) {
            m_broken = true;
            co_return ec;
        }
        m_readEnd += n;
    }
}

asio::awaitable<std::error_code> Session::exchange(std::string_view verb, std::string_view arg, Reply& out)
{
    if (auto ec = co_await send(verb, arg))
        co_return ec;
    auto ec = co_await readReply(out);
    for (int i = 0; !ec && out.preliminary() && i < kMaxPreliminary; ++i)
        ec = co_await readReply(out);
    co_return ec;
}

asio::awaitable<std::error_code> Session::expect(std::string_view verb, std::string_view arg, Reply& out, int accept)
{
    if (auto ec = co_await exchange(verb, arg, out))
        co_return ec;
    if (out.positive() || (accept && out.code == accept))
        co_return std::error_code{};
    co_return refused(out);
}

}  // namespace ftpclient
