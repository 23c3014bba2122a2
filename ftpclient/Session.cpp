// The FTP session: login, commands, listings and transfers as coroutines.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"
#include "ftpclient/ListingParser.h"
#include "ftpclient/SearchPattern.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace ftpclient {
namespace {

constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kControlBuffer = 16 * 1024;
constexpr std::uint64_t kMaxDataEventBytes = 1ull << 30;   // one count must fit a signed 32-bit value
constexpr int kMaxPreliminary = 8;

bool isRelative(std::string_view path) { return path.empty() || path.front() != '/'; }

bool unusableName(std::string_view name)
{
    return name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
           name.find('\r') != std::string_view::npos;
}

// A listing held in memory, with a ceiling.
class ListingSink final : public DataSink {
public:
    ListingSink(std::string& out, std::uint64_t limit) : m_out(out), m_limit(limit) {}
    std::error_code write(const char* data, std::size_t n) override
    {
        if (m_out.size() + n > m_limit)
            return Errc::listing_too_large;
        m_out.append(data, n);
        return {};
    }

private:
    std::string& m_out;
    std::uint64_t m_limit;
};

}  // namespace

struct Session::ResolveState {
    explicit ResolveState(const asio::any_io_executor& ex) : resolver(ex), timer(ex) {}
    asio::ip::tcp::resolver resolver;
    asio::steady_timer timer;
    bool expired = false;
};

struct Session::TrustWait {
    explicit TrustWait(const asio::any_io_executor& ex) : timer(ex, asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    std::optional<TrustDecision> decision;
};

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

Session::Session(asio::any_io_executor ex, Options options, std::shared_ptr<TlsContext> tls, TrustDelegate* trust)
    : m_ex(std::move(ex)),
      m_options(std::move(options)),
      m_tlsContext(std::move(tls)),
      m_trust(trust),
      m_parser(ReplyParser::Limits{m_options.max_reply_line, m_options.max_reply_bytes, 4096})
{
}

Session::~Session() { abort(); }

void Session::emit(Event e, std::uint64_t bytes)
{
    if (m_sink)
        m_sink(e, bytes);
}

std::error_code Session::refused(const Reply& r)
{
    m_failed = r;
    return Errc::server_reply;
}

bool Session::connected() const
{
    return m_loggedIn && !m_broken && !m_aborted && m_control && m_control->isOpen();
}

void Session::abort()
{
    m_aborted = true;
    if (m_control)
        m_control->abort();
    if (m_data)
        m_data->abort();
    if (auto r = m_resolving.lock())
        r->resolver.cancel();
    if (auto w = m_trustWait.lock())
        w->timer.cancel();
}

std::error_code Session::ensureTlsContext()
{
    if (m_tlsContext)
        return {};
    std::string why;
    m_tlsContext = TlsContext::create(m_options.ca_file, &why);
    return m_tlsContext ? std::error_code{} : std::error_code(Errc::tls_failed);
}

// ---- control connection -------------------------------------------------------------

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

asio::awaitable<std::error_code> Session::resolve(std::vector<Channel::Tcp::endpoint>& out)
{
    emit(Event::ResolvingName);
    if (m_address.ipLiteral) {
        std::error_code ec;
        const auto addr = asio::ip::make_address(m_address.host, ec);
        if (ec)
            co_return Errc::bad_address;
        out.emplace_back(addr, m_address.port);
        emit(Event::NameResolved);
        co_return std::error_code{};
    }
    auto st = std::make_shared<ResolveState>(m_ex);
    m_resolving = st;
    st->timer.expires_after(m_options.connect_timeout);
    st->timer.async_wait([st](const std::error_code& ec) {
        if (!ec) {
            st->expired = true;
            st->resolver.cancel();
        }
    });
    auto [ec, results] =
        co_await st->resolver.async_resolve(m_address.host, std::to_string(m_address.port), nothrow);
    st->timer.cancel();
    if (m_aborted)
        co_return Errc::cancelled;
    if (ec || results.empty())
        co_return st->expired ? Errc::timeout : Errc::name_not_resolved;
    for (const auto& r : results)
        out.push_back(r.endpoint());
    emit(Event::NameResolved);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::connect(ServerAddress address, Credentials credentials)
{
    m_failed = Reply{};
    if (m_control)
        co_return Errc::invalid_argument;   // one connect per session
    for (const auto* text : {&credentials.user, &credentials.password}) {
        if (*text)
            if (auto ec = checkArgument(**text))
                co_return ec;
    }
    if (auto ec = checkArgument(address.host))
        co_return ec;
    m_address = std::move(address);
    m_stepTimeout = m_options.reply_timeout;

    std::vector<Channel::Tcp::endpoint> endpoints;
    if (auto ec = co_await resolve(endpoints))
        co_return ec;
    emit(Event::Connecting);
    m_control = Channel::create(m_ex);
    if (auto ec = co_await m_control->connect(endpoints, m_options.connect_timeout)) {
        m_broken = true;
        co_return ec;
    }
    emit(Event::Connected);
    if (m_aborted)
        co_return Errc::cancelled;

    if (m_address.security == Security::Implicit)
        if (auto ec = co_await secureControl())
            co_return ec;

    Reply r;
    auto ec = co_await readReply(r);
    for (int i = 0; !ec && r.code == 120 && i < kMaxPreliminary; ++i)   // "ready in n minutes"
        ec = co_await readReply(r);
    if (ec)
        co_return ec;
    if (r.code != 220) {
        m_broken = true;
        co_return refused(r);
    }

    if (auto e = co_await exchange("FEAT", "", r))
        co_return e;
    m_features = parseFeatures(r);

    const auto sec = m_address.security;
    if (sec == Security::Explicit || (sec == Security::Auto && m_features.authTls)) {
        if (auto e = co_await exchange("AUTH", "TLS", r))
            co_return e;
        if (r.code == 234) {
            if (auto e = co_await secureControl())
                co_return e;
        } else if (sec == Security::Explicit) {
            m_failed = r;
            co_return Errc::tls_not_offered;
        }
    }

    if (auto e = co_await login(credentials))
        co_return e;
    if (!m_features.known) {
        // Some servers answer FEAT only after login.
        if (auto e = co_await exchange("FEAT", "", r))
            co_return e;
        m_features = parseFeatures(r);
    }

    if (m_security.encrypted) {
        // RFC 4217: PBSZ 0 then PROT P protects the data connections too.
        const bool strict = sec != Security::Auto;
        if (auto e = co_await exchange("PBSZ", "0", r))
            co_return e;
        if (r.positive()) {
            if (auto e = co_await exchange("PROT", "P", r))
                co_return e;
        }
        if (r.positive())
            m_protectData = true;
        else if (strict)
            co_return refused(r);
    }
    if (m_features.utf8) {
        // RFC 2640; servers answer 200, 501 or 504 and all of them go on working.
        if (auto e = co_await exchange("OPTS", "UTF8 ON", r))
            co_return e;
    }
    if (m_security.encrypted) {
        // Taken after login, once TLS 1.3 tickets have arrived, for the data connections.
        m_tlsSession = currentSession(m_control->ssl());
    }
    m_loggedIn = true;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::secureControl()
{
    if (auto ec = ensureTlsContext())
        co_return ec;
    if (auto ec = co_await m_control->startTls(m_tlsContext->native(), m_address.host, m_address.ipLiteral, nullptr,
                                               m_options.reply_timeout)) {
        m_broken = true;
        co_return ec;
    }
    if (auto ec = co_await checkCertificate()) {
        m_broken = true;
        co_return ec;
    }
    m_security.encrypted = true;
    m_security.version = protocolVersion(m_control->ssl());
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::checkCertificate()
{
    SSL* ssl = m_control->ssl();
    m_security.fingerprint = peerFingerprint(ssl);
    if (peerVerified(ssl)) {
        m_security.trust = TrustState::Verified;
        co_return std::error_code{};
    }
    if (!m_trust || m_security.fingerprint.empty())
        co_return Errc::certificate_untrusted;
    auto wait = std::make_shared<TrustWait>(m_ex);
    m_trustWait = wait;
    m_trust->decide(describePeer(ssl, m_address.host, m_address.port),
                    [wait, ex = m_ex](TrustDecision d) {
                        asio::post(ex, [wait, d] {
                            if (!wait->decision) {
                                wait->decision = d;
                                wait->timer.cancel();
                            }
                        });
                    });
    // No deadline here: a person is deciding. Closing the handle ends the wait.
    while (!wait->decision && !m_aborted)
        co_await wait->timer.async_wait(nothrow);
    if (m_aborted)
        co_return Errc::cancelled;
    if (*wait->decision == TrustDecision::Refuse)
        co_return Errc::certificate_untrusted;
    m_security.trust = TrustState::UserTrusted;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::login(const Credentials& c)
{
    const std::string user = c.user ? *c.user : std::string("anonymous");
    const std::string pass = c.password ? *c.password : (c.user ? std::string() : m_options.anonymous_password);
    Reply r;
    if (auto ec = co_await exchange("USER", user, r))
        co_return ec;
    if (r.code == 230)   // no password needed (some servers for anonymous users)
        co_return std::error_code{};
    if (r.code != 331 && r.code != 332)
        co_return refused(r);
    if (auto ec = co_await exchange("PASS", pass, r))
        co_return ec;
    if (r.code == 230 || r.code == 202)
        co_return std::error_code{};
    co_return refused(r);   // 332 (an account is needed) included: not supported
}

// ---- simple commands ----------------------------------------------------------------

asio::awaitable<std::error_code> Session::setType(char type, bool always)
{
    if (!always && m_type == type)
        co_return std::error_code{};
    Reply r;
    const char arg[2] = {type, 0};
    if (auto ec = co_await expect("TYPE", arg, r))
        co_return ec;
    m_type = type;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::printDirectory(std::string& out)
{
    Reply r;
    if (auto ec = co_await expect("PWD", "", r))
        co_return ec;
    auto dir = parsePwd(r);
    if (!dir) {
        m_failed = r;
        co_return Errc::protocol_error;
    }
    out = std::move(*dir);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::prepareRelative(std::string_view path)
{
    // Relative paths mean the login directory; go back there if a listing moved away.
    if (!isRelative(path) || !m_cwdMoved || m_home.empty())
        co_return std::error_code{};
    Reply r;
    if (auto ec = co_await expect("CWD", m_home, r))
        co_return ec;
    m_cwdMoved = false;
    co_return std::error_code{};
}

std::error_code Session::precheck(std::string_view path)
{
    m_failed = Reply{};
    if (m_aborted)
        return Errc::cancelled;
    if (!connected())
        return Errc::not_connected;
    return checkArgument(path);
}

asio::awaitable<std::error_code> Session::changeDirectory(std::string path)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    if (m_home.empty() && !m_cwdMoved) {
        // Learn the login directory first, so that later relative paths can find it.
        if (auto ec = co_await printDirectory(m_home); ec && ec != Errc::server_reply && ec != Errc::protocol_error)
            co_return ec;
    }
    Reply r;
    if (auto ec = co_await expect("CWD", path, r))
        co_return ec;
    m_cwdMoved = true;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::pathCommand(std::string_view verb, std::string path)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    Reply r;
    co_return co_await expect(verb, path, r);
}

asio::awaitable<std::error_code> Session::makeDirectory(std::string path)
{
    return pathCommand("MKD", std::move(path));
}

asio::awaitable<std::error_code> Session::removeDirectory(std::string path)
{
    return pathCommand("RMD", std::move(path));
}

asio::awaitable<std::error_code> Session::deleteFile(std::string path)
{
    return pathCommand("DELE", std::move(path));
}

asio::awaitable<std::error_code> Session::rename(std::string from, std::string to)
{
    if (auto ec = precheck(from))
        co_return ec;
    if (auto ec = checkArgument(to))
        co_return ec;
    if (from.empty() || to.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(isRelative(from) ? from : to))
        co_return ec;
    Reply r;
    if (auto ec = co_await exchange("RNFR", from, r))
        co_return ec;
    if (r.code != 350)
        co_return refused(r);
    co_return co_await expect("RNTO", to, r);
}

// ---- data connections ---------------------------------------------------------------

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
    if (announced && total < *announced)
        co_return Errc::connection_closed;   // the server announced more than arrived
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::readListing(bool mlsd, std::string& raw)
{
    ListingSink sink(raw, m_options.max_listing_bytes);
    co_return co_await runTransfer(mlsd ? "MLSD" : "LIST", "", &sink, nullptr, Event::DataReceived);
}

asio::awaitable<std::error_code> Session::list(std::string directory, std::string mask, std::vector<FileEntry>& out)
{
    if (auto ec = precheck(directory))
        co_return ec;
    out.clear();
    if (!directory.empty()) {
        if (auto ec = co_await changeDirectory(directory))
            co_return ec;
    } else if (auto ec = co_await prepareRelative(directory)) {
        co_return ec;
    }
    if (auto ec = co_await setType('A', false))
        co_return ec;

    bool mlsd = m_mlsd == Mlsd::Works ||
                (m_mlsd == Mlsd::Unknown && (m_features.mlsd || m_features.mlst || !m_features.known));
    std::string raw;
    if (mlsd) {
        auto ec = co_await readListing(true, raw);
        const int code = m_failed.code;
        if (ec == Errc::server_reply && (code == 500 || code == 501 || code == 502 || code == 504)) {
            m_mlsd = Mlsd::Fails;
            mlsd = false;
            raw.clear();
        } else if (ec) {
            co_return ec;
        } else {
            m_mlsd = Mlsd::Works;
        }
    }
    if (!mlsd) {
        if (auto ec = co_await readListing(false, raw))
            co_return ec;
    }

    const ListingClock clock{std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()};
    std::vector<std::size_t> links;
    std::string_view rest = raw;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        auto e = mlsd ? parseMlsdLine(line) : parseListLine(line, clock);
        if (!e || e->kind == EntryKind::Cdir || e->kind == EntryKind::Pdir || unusableName(e->name))
            continue;
        if (!matchesMask(mask, e->name))
            continue;
        if (e->kind == EntryKind::Link)
            links.push_back(out.size());
        out.push_back(FileEntry{std::move(e->name), e->kind == EntryKind::Directory, e->size.value_or(0), e->mtime});
    }

    // A link to a directory browses as a directory: ask the server by changing into it
    // (a bounded number of times), then come back.
    if (!links.empty() && m_options.max_link_probes > 0) {
        std::string here;
        if (auto ec = co_await printDirectory(here)) {
            if (ec != Errc::server_reply && ec != Errc::protocol_error)
                co_return ec;
            co_return std::error_code{};   // links stay files
        }
        if (m_home.empty() && !m_cwdMoved)
            m_home = here;   // still in the login directory: remember it before moving
        const std::size_t probes = std::min(links.size(), m_options.max_link_probes);
        for (std::size_t i = 0; i < probes; ++i) {
            FileEntry& fe = out[links[i]];
            if (checkArgument(fe.name))
                continue;
            Reply r;
            if (auto ec = co_await exchange("CWD", fe.name, r))
                co_return ec;
            if (!r.positive())
                continue;
            fe.directory = true;
            m_cwdMoved = true;
            if (auto ec = co_await exchange("CWD", here, r))
                co_return ec;
            if (!r.positive())
                break;   // cannot come back; the remaining links stay files
        }
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::retrieve(std::string path, DataSink& sink, std::uint64_t offset)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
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
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    if (auto ec = co_await setType('I', true))
        co_return ec;
    co_return co_await runTransfer("STOR", path, nullptr, &source, Event::DataSent);
}

asio::awaitable<void> Session::quit()
{
    if (!m_control || m_aborted)
        co_return;
    if (!m_broken && m_control->isOpen()) {
        m_stepTimeout = m_options.quit_timeout;
        Reply r;
        co_await exchange("QUIT", "", r);
    }
    m_control->close();
    m_broken = true;
}

}  // namespace ftpclient
