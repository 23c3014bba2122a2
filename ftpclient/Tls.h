// TLS for the control and data connections (RFC 4217): the client context, host-name
// checks, the description of a server certificate that a person is asked to trust, and
// the delegate that asks.
#pragma once

#include "ftpclient/Certificate.h"

#include <asio/ssl/context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

using SSL = struct ssl_st;
using SSL_SESSION = struct ssl_session_st;

namespace ftpclient {

// Decides about a certificate that did not verify. answer may be called later, on any
// thread; the request waits for it. A delegate that cannot ask answers Refuse.
class TrustDelegate {
public:
    virtual ~TrustDelegate() = default;
    virtual void decide(const CertificateInfo& info, std::function<void(TrustDecision)> answer) = 0;
};

// The client side SSL_CTX: TLS 1.2 or newer, the system trust store plus an optional CA
// file. One per session; data connections resume the control connection's session.
class TlsContext {
public:
    // nullptr and an error text when the CA file cannot be loaded.
    static std::shared_ptr<TlsContext> create(const std::string& caFile, std::string* why);
    asio::ssl::context& native() { return m_ctx; }

private:
    TlsContext();
    asio::ssl::context m_ctx;
};

// Before the handshake: SNI for host names, and the name or address the certificate
// must match (an IP SAN for literals).
void prepareClient(SSL* ssl, const std::string& host, bool ipLiteral);
// The key-exchange group a finished handshake used (an OpenSSL NID); 0 when unknown.
int negotiatedGroup(SSL* ssl);
// Before the handshake: offer `group` first, so that the ClientHello's key share is the
// one this server took before. A server that accepts only that group would otherwise
// answer with a HelloRetryRequest: a round trip more on every data connection. The set
// of groups offered stays the same; 0 changes nothing.
void preferGroup(SSL* ssl, int group);
// After the handshake.
bool peerVerified(SSL* ssl);
std::string peerFingerprint(SSL* ssl);          // "" without a certificate
CertificateInfo describePeer(SSL* ssl, const std::string& host, std::uint16_t port);
std::string protocolVersion(SSL* ssl);          // "TLSv1.3"

struct SessionFree {
    void operator()(SSL_SESSION* s) const;
};
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;
SessionPtr currentSession(SSL* ssl);
SessionPtr copySession(SSL_SESSION* s);   // nullptr for nullptr

}  // namespace ftpclient
