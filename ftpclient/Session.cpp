// The FTP session's life: construction, connecting and logging in (TLS and the
// certificate decision included), QUIT and abort.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <openssl/ssl.h>

#include <utility>

namespace ftpclient {
namespace {

constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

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

Session::Session(asio::any_io_executor ex, Options options, std::shared_ptr<TlsContext> tls, TrustDelegate* trust)
    : m_ex(std::move(ex)),
      m_options(std::move(options)),
      m_tlsContext(std::move(tls)),
      m_trust(trust),
      m_parser(ReplyParser::Limits{m_options.max_reply_line, m_options.max_reply_bytes, 4096}),
      m_rateTimer(m_ex),
      m_oneAtATime(m_options.one_command_at_a_time)
{
}

Session::~Session() { abort(); }

std::error_code Session::refused(const Reply& r)
{
    m_failed = r;
    return Errc::server_reply;
}

bool Session::connected() const
{
    return m_loggedIn && !m_broken && !m_aborted && m_control && m_control->isOpen();
}

bool Session::idleAndOpen() { return connected() && !controlReadable(); }

void Session::abort()
{
    m_aborted = true;
    if (m_control)
        m_control->abort();
    if (m_data)
        m_data->abort();
    m_rateTimer.cancel();
    if (auto r = m_resolving.lock())
        r->resolver.cancel();
    if (auto w = m_trustWait.lock())
        w->timer.cancel();
}

std::error_code Session::ensureTlsContext()
{
    if (m_tlsContext)
        return {};
    m_failureReason.clear();
    m_tlsContext = TlsContext::create(m_options.ca_file, &m_failureReason);
    return m_tlsContext ? std::error_code{} : std::error_code(Errc::tls_failed);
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
    // Connecting and logging in have a bound as a whole, besides each step's own.
    m_loginDeadline = Clock::now() + m_options.login_timeout;
    struct EndLoginBound {
        Session& s;
        ~EndLoginBound() { s.m_loginDeadline = Clock::time_point::max(); }
    } endLoginBound{*this};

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

    // FEAT goes out with the command after it where FEAT's answer cannot change that
    // command: AUTH TLS when TLS is required, USER when no TLS is to be asked for
    // (plain, or already under implicit TLS). Only with TLS offered-if-listed does the
    // next command wait for the answer.
    const auto sec = m_address.security;
    const bool userAhead = sec == Security::Plain || sec == Security::Implicit;
    // A FEAT refused for want of a login is asked again after it; any other answer stands
    // for the whole login (a server without FEAT does not grow one by logging in).
    bool featuresAfterLogin = false;
    std::vector<Ahead> flight{{"FEAT", "", [this, &featuresAfterLogin](const Reply& feat) {
                                   m_features = parseFeatures(feat);
                                   featuresAfterLogin = feat.code == 530 || feat.code == 503;
                                   return std::error_code{};
                               }}};
    if (sec == Security::Explicit)
        flight.push_back({"AUTH", "TLS", nullptr});
    else if (userAhead)
        flight.push_back({"USER", userName(credentials), nullptr});
    if (auto e = co_await exchangeAll(flight, flight.size() - 1))
        co_return e;

    if (sec == Security::Explicit || (sec == Security::Auto && m_features.authTls)) {
        if (auto e = sec == Security::Explicit ? co_await readFinalReply(r) : co_await exchange("AUTH", "TLS", r))
            co_return e;
        if (r.code == 234) {
            if (auto e = co_await secureControl())
                co_return e;
        } else if (sec == Security::Explicit) {
            m_failed = r;
            co_return Errc::tls_not_offered;
        }
    }

    if (auto e = co_await login(credentials, userAhead, featuresAfterLogin))
        co_return e;

    bool utf8Asked = false;
    if (m_security.encrypted) {
        // RFC 4217: PBSZ 0 then PROT P protects the data connections too. They go out
        // together, with OPTS UTF8 after them, and the replies are read in order: two
        // round trips less for every TLS login. PROT's own answer decides.
        const bool strict = sec != Security::Auto;
        utf8Asked = m_features.utf8;
        Reply pbsz, prot;
        if (m_oneAtATime) {
            if (auto e = co_await exchange("PBSZ", "0", pbsz))
                co_return e;
            if (auto e = co_await exchange("PROT", "P", prot))
                co_return e;
            if (utf8Asked) {
                if (auto e = co_await exchange("OPTS", "UTF8 ON", r))
                    co_return e;
            }
        } else {
            if (auto e = co_await send("PBSZ", "0"))
                co_return e;
            if (auto e = co_await send("PROT", "P"))
                co_return e;
            if (utf8Asked) {
                if (auto e = co_await send("OPTS", "UTF8 ON"))
                    co_return e;
            }
            if (auto e = co_await readFinalReply(pbsz))
                co_return e;
            if (auto e = co_await readFinalReply(prot))
                co_return e;
            if (utf8Asked) {
                if (auto e = co_await readFinalReply(r))
                    co_return e;
            }
        }
        if (prot.positive())
            m_protectData = true;
        else if (strict)
            co_return refused(pbsz.positive() ? prot : pbsz);
    }
    if (m_features.utf8 && !utf8Asked) {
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

asio::awaitable<std::error_code> Session::readFinalReply(Reply& out)
{
    if (!m_aheadBytes.empty()) {
        // A command sent ahead: its request events come now, before its reply's.
        const std::size_t bytes = m_aheadBytes.front();
        m_aheadBytes.pop_front();
        emit(Event::SendingRequest);
        emit(Event::RequestSent, bytes);
    }
    co_return co_await readAnswer(out, true, nullptr);
}

asio::awaitable<std::error_code> Session::secureControl()
{
    if (auto ec = ensureTlsContext())
        co_return ec;
    if (m_readBegin < m_readEnd) {
        // Bytes after the 234 came in the clear: anyone on the path could have put them
        // there, and read after the handshake they would pass for the server's replies.
        m_broken = true;
        co_return Errc::protocol_error;
    }
    if (auto ec = co_await m_control->startTls(m_tlsContext->native(), m_address.host, m_address.ipLiteral,
                                               m_resume.get(), std::min(m_options.reply_timeout, timeLeftToLogIn()),
                                               m_resumeGroup)) {
        m_broken = true;
        if (ec == Errc::tls_version_refused && m_trace) {
            const auto version = m_control->serverHelloVersionText();
            m_trace(false, "(TLS: the server offers only " + (version.empty() ? "versions" : version) +
                               " this system's TLS settings do not allow)");
        }
        co_return ec;
    }
    if (auto ec = co_await checkCertificate()) {
        m_broken = true;
        co_return ec;
    }
    m_security.encrypted = true;
    m_tlsGroup = negotiatedGroup(m_control->ssl());
    m_security.version = protocolVersion(m_control->ssl());
    m_security.resumed = SSL_session_reused(m_control->ssl()) == 1;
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
    // No deadline here: a person is deciding. Closing the handle ends the wait, and the
    // login bound is moved on by the time the decision took.
    const auto asked = Clock::now();
    while (!wait->decision && !m_aborted)
        co_await wait->timer.async_wait(nothrow);
    if (m_loginDeadline != Clock::time_point::max())
        m_loginDeadline += Clock::now() - asked;
    if (m_aborted)
        co_return Errc::cancelled;
    if (*wait->decision == TrustDecision::Refuse)
        co_return Errc::certificate_untrusted;
    m_security.trust = TrustState::UserTrusted;
    co_return std::error_code{};
}

std::string Session::userName(const Credentials& c) { return c.user ? *c.user : std::string("anonymous"); }

asio::awaitable<std::error_code> Session::login(const Credentials& c, bool userSent, bool askFeatures)
{
    const std::string pass = c.password ? *c.password : (c.user ? std::string() : m_options.anonymous_password);
    const Ahead feat{"FEAT", "", [this](const Reply& r) {
                         m_features = parseFeatures(r);
                         return std::error_code{};
                     }};
    Reply r;
    if (auto ec = userSent ? co_await readFinalReply(r) : co_await exchange("USER", userName(c), r))
        co_return ec;
    std::vector<Ahead> flight;
    if (r.code == 230) {   // no password needed (some servers for anonymous users)
        if (askFeatures)
            flight.push_back(feat);
        co_return co_await exchangeAll(flight);
    }
    if (r.code != 331 && r.code != 332)
        co_return refused(r);
    // FEAT, when asked again, goes behind PASS: a refused PASS just leaves it refused too.
    flight.push_back({"PASS", pass, [this](const Reply& p) {
                          // 332 (an account is needed) included: not supported
                          return p.code == 230 || p.code == 202 ? std::error_code{} : refused(p);
                      }});
    if (askFeatures)
        flight.push_back(feat);
    co_return co_await exchangeAll(flight);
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
