// InternetConnectA: a connection handle, logged in on the worker (with TLS and the
// certificate decision when asked), and the security it ended up with.
#include "engine/wininet/Requests.h"

#include "ftpclient/Address.h"

#include <atomic>
#include <set>

namespace wininet {

using namespace detail;

namespace {

// Asks the session's certificate handler, after the pre-trusted fingerprints.
class TrustBridge final : public ftpclient::TrustDelegate {
public:
    TrustBridge(ConnectionObject* c) : m_connection(c) {}

    void decide(const ftpclient::CertificateInfo& info, std::function<void(ftpclient::TrustDecision)> answer) override
    {
        auto session = m_connection->session;
        m_connection->certHostMismatch = info.hostMismatch;
        const std::string host = lowerCase(info.host);
        std::shared_ptr<const CERTIFICATE_HANDLER> handler;
        std::set<std::string> known;
        {
            std::lock_guard lock(session->mutex);
            handler = session->certificateHandler;
            const auto it = session->trusted.find({host, info.port});
            if (it != session->trusted.end())
                known = it->second;
        }
        if (known.count(info.sha256)) {
            answer(ftpclient::TrustDecision::TrustOnce);
            return;
        }
        if (!handler || !*handler) {
            answer(ftpclient::TrustDecision::Refuse);
            return;
        }
        CertificateInfo out;
        out.host = host;
        out.port = info.port;
        out.subject = info.subject;
        out.issuer = info.issuer;
        out.validFrom = info.notBefore;
        out.validTo = info.notAfter;
        out.sha256 = info.sha256;
        out.reason = info.reason;
        out.hostMismatch = info.hostMismatch;
        out.changed = !known.empty();
        out.trustedBefore.assign(known.begin(), known.end());
        std::weak_ptr<SessionObject> weak = session;
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto reply = [weak, server = std::make_pair(host, INTERNET_PORT{info.port}), fp = info.sha256,
                      answer = std::move(answer), once](CertificateDecision d) {
            if (once->exchange(true))
                return;
            if (d == CertificateDecision::TrustAlways) {
                if (auto s = weak.lock()) {
                    std::lock_guard lock(s->mutex);
                    s->trusted[server].insert(fp);
                }
            }
            answer(d == CertificateDecision::Refuse ? ftpclient::TrustDecision::Refuse
                                                    : ftpclient::TrustDecision::TrustOnce);
        };
        try {
            (*handler)(out, reply);
        } catch (...) {
            reply(CertificateDecision::Refuse);
        }
    }

private:
    ConnectionObject* m_connection;
};

std::shared_ptr<ftpclient::TlsContext> tlsFor(SessionObject& s, std::string* why)
{
    std::lock_guard lock(s.mutex);
    if (!s.tls || s.tlsCaFile != s.options.ca_file) {
        s.tls = ftpclient::TlsContext::create(s.options.ca_file, why);
        s.tlsCaFile = s.options.ca_file;
    }
    return s.tls;
}

}  // namespace

HINTERNET InternetConnectA(HINTERNET hInternet, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, DWORD service, DWORD /*flags*/, DWORD_PTR context)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return failHandle(ERROR_INVALID_HANDLE);
    if (!serverName || service != INTERNET_SERVICE_FTP)
        return failHandle(ERROR_INVALID_PARAMETER);
    if (hasLineBreak(serverName) || (userName && hasLineBreak(userName)) || (password && hasLineBreak(password)))
        return failHandle(ERROR_INVALID_PARAMETER);

    // A malformed address is not refused here but ends the request at once with
    // ERROR_INTERNET_INVALID_URL, so the person sees why.
    auto address = ftpclient::parseServerAddress(lowerCase(serverName), port ? port : INTERNET_DEFAULT_FTP_PORT);
    ftpclient::Credentials credentials;
    if (userName)
        credentials.user = userName;
    if (password)
        credentials.password = password;

    auto c = std::make_shared<ConnectionObject>();
    c->session = s;
    c->context = context;
    const DWORD h = Runtime::instance().add(c);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    {
        std::lock_guard lock(s->mutex);
        s->connections.insert(h);
    }
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, context, address = std::move(address), credentials = std::move(credentials)]() -> asio::awaitable<void> {
            c->requestRunning = true;
            notifyResult(*c, context, INTERNET_STATUS_HANDLE_CREATED, c->handle, 0);
            std::error_code ec;
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else if (!address) {
                ec = ftpclient::Errc::bad_address;
            } else {
                try {
                    SessionObject& s = *c->session;
                    ftpclient::Options options;
                    std::shared_ptr<const PROTOCOL_TRACE> trace;
                    {
                        std::lock_guard lock(s.mutex);
                        options = s.options;
                        trace = s.trace;
                    }
                    std::shared_ptr<ftpclient::TlsContext> tls;
                    std::string why;
                    if (address->security != ftpclient::Security::Plain)
                        tls = tlsFor(s, &why);
                    if (address->security != ftpclient::Security::Plain && !tls) {
                        ec = ftpclient::Errc::tls_failed;
                    } else {
                        c->trust = std::make_unique<TrustBridge>(c.get());
                        c->ftp = std::make_unique<ftpclient::Session>(Runtime::instance().worker().executor(),
                                                                      options, tls, c->trust.get());
                        c->ftp->setEventSink(sinkFor(c.get(), context));
                        if (trace && *trace)
                            c->ftp->setTrace([trace](bool sent, const std::string& line) { (*trace)(sent, line); });
                        ec = co_await c->ftp->connect(*address, credentials);
                    }
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            c->requestRunning = false;
            co_await finish(c, context, ec, c->handle, LocalRole::DownloadTarget);
        },
        asio::detached);
    SetLastError(ERROR_IO_PENDING);
    return static_cast<HINTERNET>(h);
}

BOOL GetConnectionSecurity(HINTERNET hConnect, CONNECTION_SECURITY* security)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    if (!c)
        return fail(ERROR_INVALID_HANDLE);
    if (!security)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(c->securityMutex);
    security->encrypted = c->security.encrypted ? 1 : 0;
    security->tlsVersion = c->security.version;
    security->sha256 = c->security.fingerprint;
    switch (c->security.trust) {
    case ftpclient::TrustState::None: security->trust = CertificateTrust::None; break;
    case ftpclient::TrustState::Verified: security->trust = CertificateTrust::Verified; break;
    case ftpclient::TrustState::UserTrusted: security->trust = CertificateTrust::UserTrusted; break;
    }
    return 1;
}

}  // namespace wininet
