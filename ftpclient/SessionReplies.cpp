// The control connection's exchange: one command out, its reply in.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"
#include "ftpclient/ReplyPairing.h"

#include <openssl/ssl.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ftpclient {
namespace {

constexpr std::size_t kControlBuffer = 16 * 1024;
// Replies in a row that answer no command sent before the login counts as out of step.
constexpr int kMaxStrayReplies = 4;

}  // namespace

// While m_holding is set, the four exchange events are swallowed and only their byte counts add
// up; other events pass through. The next RequestSent or ResponseReceived after the hold carries
// the held bytes as well: 6 held and 30 new are reported as 36, and the held count returns to
// zero.
void Session::emit(Event e, std::uint64_t bytes)
{
    if (m_holding) {
        if (e == Event::RequestSent)
            m_heldSent += bytes;
        else if (e == Event::ResponseReceived)
            m_heldReceived += bytes;
        if (e == Event::SendingRequest || e == Event::RequestSent || e == Event::ReceivingResponse ||
            e == Event::ResponseReceived)
            return;
    }
    if (e == Event::RequestSent)
        bytes += std::exchange(m_heldSent, 0);
    else if (e == Event::ResponseReceived)
        bytes += std::exchange(m_heldReceived, 0);
    if (m_sink)
        m_sink(e, bytes);
}

// Reports the held exchange as one of its own. The flag must drop first, or emit would swallow
// these events again; the zero counts pick up the held totals inside emit.
void Session::releaseHeldExchange()
{
    m_holding = false;
    emit(Event::SendingRequest);
    emit(Event::RequestSent, 0);
    emit(Event::ReceivingResponse);
    emit(Event::ResponseReceived, 0);
}

// The earlier of the step's timeout and the login deadline: with a 30 s step and 10 s left to log
// in, the step gets 10 s.
Session::Clock::time_point Session::stepDeadline() const
{
    return std::min(Clock::now() + m_stepTimeout, m_loginDeadline);
}

namespace {

// What is left until deadline, for one socket operation (at least 1 ms; a day at most,
// for the deadlines that wait on the end of a transfer).
std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    if (deadline <= now)
        return std::chrono::milliseconds(0);
    // Rounded up, since callers take zero to mean the deadline has passed: 0.3 ms left gives 1 ms,
    // not a timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return std::min<std::chrono::milliseconds>(left, std::chrono::hours(24));
}

}  // namespace

std::chrono::milliseconds Session::timeLeftToLogIn() const
{
    // Unlike until, this never returns zero: a login deadline already past still yields 1 ms.
    const auto left = until(m_loginDeadline);
    return left.count() ? left : std::chrono::milliseconds(1);
}

// Within the step's deadline; a write that fails or cannot start leaves the connection
// out of step, so it is marked broken.
asio::awaitable<std::error_code> Session::writeControl(const std::string& bytes)
{
    const auto left = until(stepDeadline());
    if (left.count() == 0) {
        m_broken = true;
        co_return Errc::timeout;
    }
    if (auto ec = co_await m_control->write(bytes, left)) {
        m_broken = true;
        co_return ec;
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::send(std::string_view verb, std::string_view arg)
{
    if (auto ec = checkArgument(arg))
        co_return ec;
    if (m_aborted)
        co_return Errc::cancelled;
    if (!m_control || m_broken)
        co_return Errc::not_connected;
    if (auto ec = co_await dropUnaskedReplies())
        co_return ec;
    const std::string line = formatCommand(verb, arg);
    if (m_trace)
        m_trace(true, traceCommand(verb, arg));
    emit(Event::SendingRequest);
    if (auto ec = co_await writeControl(line))
        co_return ec;
    m_awaited.push_back({std::string(verb), std::string(arg), false});
    emit(Event::RequestSent, line.size());
    co_return std::error_code{};
}

bool Session::controlReadable(bool socketToo) const
{
    if (m_readBegin < m_readEnd)
        return true;
    if (SSL* ssl = m_control->ssl(); ssl && SSL_pending(ssl) > 0)
        return true;
    if (!socketToo)
        return false;
    pollfd p{m_control->socket().native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;   // data, or the end of the connection
}

asio::awaitable<std::error_code> Session::dropUnaskedReplies()
{
    // With no command awaiting its reply, whatever the server has said since answers
    // nothing sent: a late second answer to an earlier command. Read as the reply to the
    // command about to go out it would put every later reply one command off.
    // Under TLS a readable socket may hold records without a reply (session tickets), so
    // only bytes already decrypted count there.
    while (m_awaited.empty() && controlReadable(!m_control->tls())) {
        Reply r;
        std::size_t bytes = 0;
        const auto deadline = stepDeadline();
        if (auto ec = co_await readReplyBy(r, &deadline, false, &bytes))
            co_return ec;
        if (r.code == 421)
            co_return refused(r);   // the server is leaving
        if (m_trace)
            m_trace(false, "(that reply answers no command sent; dropped)");
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::sendAll(const std::vector<Ahead>& commands)
{
    m_aheadBytes.clear();
    if (m_aborted)
        co_return Errc::cancelled;
    if (!m_control || m_broken)
        co_return Errc::not_connected;
    std::string lines;
    for (const auto& c : commands)
        if (auto ec = checkArgument(c.arg))
            co_return ec;
    if (auto ec = co_await dropUnaskedReplies())
        co_return ec;
    for (const auto& c : commands) {
        const std::string line = formatCommand(c.verb, c.arg);
        if (m_trace)
            m_trace(true, traceCommand(c.verb, c.arg));
        lines += line;
        m_aheadBytes.push_back(line.size());
    }
    if (auto ec = co_await writeControl(lines))
        co_return ec;
    for (std::size_t i = 0; i < commands.size(); ++i)
        m_awaited.push_back({commands[i].verb, commands[i].arg, i > 0});
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::discardReply()
{
    if (!m_aheadBytes.empty())
        m_aheadBytes.pop_front();
    if (!m_awaited.empty() && m_awaited.front().unsent) {
        m_awaited.pop_front();   // dropped by the server and not worth sending again
        co_return std::error_code{};
    }
    Reply r;
    std::size_t bytes = 0;
    co_return co_await readAnswer(r, false, &bytes);
}

asio::awaitable<std::error_code> Session::resendFront()
{
    Awaited& a = m_awaited.front();
    a.unsent = false;
    a.behind = false;
    if (m_trace)
        m_trace(true, traceCommand(a.verb, a.arg));
    co_return co_await writeControl(formatCommand(a.verb, a.arg));
}

asio::awaitable<std::error_code> Session::readAnswer(Reply& out, bool report, std::size_t* bytes)
{
    if (!m_awaited.empty() && m_awaited.front().unsent)
        if (auto ec = co_await resendFront())
            co_return ec;
    const auto deadline = stepDeadline();
    if (m_flights == Flights::Unknown && !m_awaited.empty() && m_awaited.front().behind && !m_control->tls()) {
        // The first reply to a command sent behind another in one write. A server answers
        // the two in one go, so this one follows the last within a moment; one that does
        // not start to come was dropped, and waiting the reply deadline for it would cost
        // the login. It goes again, as do the rest of its flight, one at a time. (Not under
        // TLS, where records without a reply make the socket readable.)
        const auto bound = std::min(until(deadline), m_options.flight_reply_bound);
        if (!controlReadable()) {
            const auto ec = co_await m_control->waitReadable(bound);
            if (ec && ec != Errc::timeout) {
                m_broken = true;
                co_return ec;
            }
            if (ec) {
                m_flights = Flights::Dropped;
                m_oneAtATime = true;   // the boundary's message log says so, once per server
                for (auto& a : m_awaited)
                    a.unsent = true;
                if (auto e = co_await resendFront())
                    co_return e;
            }
        }
        if (m_flights == Flights::Unknown)
            m_flights = Flights::Answered;
    }
    auto ec = co_await readReplyBy(out, &deadline, report, bytes);
    for (int i = 0; !ec && out.preliminary() && i < kMaxPreliminary; ++i)
        ec = co_await readReplyBy(out, &deadline, report, bytes);
    co_return ec;
}

asio::awaitable<std::error_code> Session::exchangeAll(const std::vector<Ahead>& commands, std::size_t leaveUnread)
{
    if (commands.empty())
        co_return std::error_code{};
    const std::size_t checked = commands.size() - std::min(leaveUnread, commands.size());
    if (m_oneAtATime)
        co_return co_await exchangeEach(commands, checked);
    if (auto ec = co_await sendAll(commands))
        co_return ec;
    // After a refusal the rest of the flight is read past. Should that fail, the session
    // is marked broken by the read and the refusal is still what the request reports.
    std::error_code refusal;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (refusal) {
            if (co_await discardReply())
                break;
            continue;
        }
        if (i >= checked)
            break;
        if (auto ec = co_await readAndCheck(commands[i], refusal))
            co_return ec;
    }
    co_return refusal;
}

asio::awaitable<std::error_code> Session::exchangeAnnounced(const std::vector<Ahead>& commands, bool announced)
{
    if (announced)
        co_return co_await exchangeAll(commands);
    co_return co_await exchangeEach(commands, commands.size());
}

// The same exchanges with each command sent only once the one before it is answered; a
// refusal ends the flight before the rest is sent.
asio::awaitable<std::error_code> Session::exchangeEach(const std::vector<Ahead>& commands, std::size_t checked)
{
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // A flight of one, so m_aheadBytes, which sendAll clears each time, holds just this
        // command's length.
        std::vector<Ahead> one;
        one.push_back(commands[i]);
        if (auto ec = co_await sendAll(one))
            co_return ec;
        if (i >= checked)
            continue;   // left for the caller to read
        std::error_code refusal;
        if (auto ec = co_await readAndCheck(commands[i], refusal))
            co_return ec;
        if (refusal)
            co_return refusal;
    }
    co_return std::error_code{};
}

// Two results: the returned error means that no reply could be read, while refusal is the verdict
// on a reply that came. A command without a check accepts any reply but 421.
asio::awaitable<std::error_code> Session::readAndCheck(const Ahead& c, std::error_code& refusal)
{
    Reply r;
    holdExchangeEvents(c.held);
    auto ec = co_await readFinalReply(r);
    // Ended before the error is looked at, so a failed read cannot leave later exchanges held.
    holdExchangeEvents(false);
    if (ec)
        co_return ec;
    if (r.code == 421)
        refusal = refused(r);   // the server is leaving, whatever the command was
    else if (c.check)
        refusal = c.check(r);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::readReply(Reply& out)
{
    const auto deadline = stepDeadline();
    co_return co_await readReplyBy(out, &deadline, true, nullptr);
}

asio::awaitable<std::error_code> Session::readReplyBy(Reply& out, const Clock::time_point* deadline, bool report,
                                                      std::size_t* bytes)
{
    if (m_aborted)
        co_return Errc::cancelled;
    if (!m_control || m_broken)
        co_return Errc::not_connected;
    if (m_readBuffer.empty())
        m_readBuffer.resize(kControlBuffer);
    if (report)
        emit(Event::ReceivingResponse);
    int strays = 0;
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
            const auto size = m_parser.bytes();
            out = m_parser.take();
            if (m_trace)
                for (const auto& l : out.lines)
                    m_trace(false, l);
            if (!m_awaited.empty() && !canAnswer(m_awaited.front().verb, out.code)) {
                // Not an answer to the command first in line. At the head of a write it is
                // one the server sent on its own (a second answer to an earlier command),
                // ahead of those to the commands it had not read yet: dropped. Behind an
                // answered command of the same write, the server answers out of order
                // (one answers unknown commands before the known ones before them): the
                // pairing cannot be trusted, so the login ends, and the server is served
                // one command at a time from its next login on.
                if (m_awaited.front().behind) {
                    if (m_trace)
                        m_trace(false, "(that reply cannot answer " + m_awaited.front().verb +
                                           ": the server answers commands sent together out of order)");
                    m_flights = Flights::Dropped;
                    m_broken = true;
                    m_failed = out;
                    co_return Errc::protocol_error;
                }
                if (m_trace)
                    m_trace(false, "(that reply cannot answer " + m_awaited.front().verb + "; dropped)");
                if (++strays > kMaxStrayReplies) {
                    m_broken = true;
                    m_failed = out;
                    co_return Errc::protocol_error;
                }
                continue;
            }
            ++m_repliesRead;
            if (!out.preliminary() && !m_awaited.empty())
                m_awaited.pop_front();
            if (report)
                emit(Event::ResponseReceived, size);
            if (bytes)
                *bytes = size;
            if (out.code == 421)   // RFC 959: the server is closing the connection
                m_broken = true;
            co_return std::error_code{};
        }
        if (m_readEnd == m_readBuffer.size()) {
            std::memmove(m_readBuffer.data(), m_readBuffer.data() + m_readBegin, m_readEnd - m_readBegin);
            m_readEnd -= m_readBegin;
            m_readBegin = 0;
        }
        // The deadline is the whole reply's: bytes that trickle in do not extend it.
        const auto left = until(*deadline);
        if (left.count() == 0) {
            m_broken = true;
            co_return Errc::timeout;
        }
        std::size_t n = 0;
        m_control->quickAck();
        auto ec = co_await m_control->readSome(m_readBuffer.data() + m_readEnd, m_readBuffer.size() - m_readEnd, n,
                                               left);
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
    // Each preliminary reply is reported and the next one gets a new step deadline, unlike in
    // discardReply.
    for (int i = 0; !ec && out.preliminary() && i < kMaxPreliminary; ++i)
        ec = co_await readReply(out);
    co_return ec;
}

asio::awaitable<std::error_code> Session::noop()
{
    m_failed = Reply{};
    if (m_aborted)
        co_return Errc::cancelled;
    if (!connected())
        co_return Errc::not_connected;
    Reply r;
    co_return co_await expect("NOOP", "", r);
}

asio::awaitable<std::error_code> Session::expect(std::string_view verb, std::string_view arg, Reply& out, int accept)
{
    if (auto ec = co_await exchange(verb, arg, out))
        co_return ec;
    // accept names one more code that counts as success, such as 350; zero adds none.
    if (out.positive() || (accept && out.code == accept))
        co_return std::error_code{};
    co_return refused(out);
}

}  // namespace ftpclient
