// OpenSSL glue: context set-up, certificate facts, session handles.
#include "ftpclient/Tls.h"

#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace ftpclient {
namespace {

// Prints an X.509 name as one line of text, through a memory BIO. The result is empty when the
// name is null or no BIO can be had.
std::string nameText(const X509_NAME* name)
{
    if (!name)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    // The RFC 2253 flags convert to UTF-8 but also escape each byte above 127. With that one flag
    // removed, a name such as "Müller" stays readable, while control characters are still escaped.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text is copied before BIO_free.
    std::string out(data ? data : "", n > 0 ? static_cast<std::size_t>(n) : 0);
    BIO_free(bio);
    return out;
}

std::string timeText(const ASN1_TIME* t)
{
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    char buf[40];
    // tm_year counts from 1900 and tm_mon from 0: 130 and 0 print as 2030-01.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string fingerprintOf(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        if (i)
            out += ':';
        // The high four bits come first, so byte 0xA5 gives "A5". A SHA-256 digest of 32 bytes
        // becomes 64 digits and 31 colons, 95 characters.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace

// From a context of OpenSSL's own, which starts from the system's TLS settings: asio's
// tls_client constructor would lower their minimum protocol version to TLS 1.0.
TlsContext::TlsContext() : m_ctx(SSL_CTX_new(TLS_client_method())) {}

// The CA file is the one step that makes this return nullptr, and why, if given, is set only then.
std::shared_ptr<TlsContext> TlsContext::create(const std::string& caFile, std::string* why)
{
    std::shared_ptr<TlsContext> ctx(new TlsContext());
    SSL_CTX* native = ctx->m_ctx.native_handle();
    // TLS 1.2 at least, or what the system's TLS settings ask for where that is more.
    const long systemMinimum = SSL_CTX_get_min_proto_version(native);
    // OpenSSL reports 0 when no minimum is set, which is below TLS 1.2 and so gets raised; a
    // system minimum of TLS 1.3 is left alone.
    if (systemMinimum < TLS1_2_VERSION)
        SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // The chain is checked during the handshake and the result read afterwards, so that a
    // certificate that does not verify can still be shown to a person.
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(native);
    ERR_clear_error();   // a missing system directory is not an error here
    if (!caFile.empty() && SSL_CTX_load_verify_locations(native, caFile.c_str(), nullptr) != 1) {
        // The error queue belongs to the thread. An entry left here could make a later
        // SSL_get_error on the same thread report a failure for an unrelated connection.
        ERR_clear_error();
        if (why)
            *why = "The CA file " + caFile + " cannot be read.";
        return nullptr;
    }
    // Sessions are handed from the control to the data connections by hand.
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    return ctx;
}

void prepareClient(SSL* ssl, const std::string& host, bool ipLiteral)
{
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (ipLiteral) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        // SNI carries DNS names only, so an address literal sends none.
        SSL_set_tlsext_host_name(ssl, host.c_str());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The name is checked along with the chain, so a mismatch shows up in
        // SSL_get_verify_result, which peerVerified and describePeer read.
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
}

int negotiatedGroup(SSL* ssl)
{
    if (!ssl)
        return 0;
    const int nid = SSL_get_negotiated_group(ssl);
    // For a group it has no NID for, OpenSSL returns the group's id with the TLSEXT_nid_unknown
    // bit set. That becomes 0, which preferGroup ignores.
    return nid > 0 && !(nid & TLSEXT_nid_unknown) ? nid : 0;
}

void preferGroup(SSL* ssl, int group)
{
    if (!ssl || !group)
        return;
    // The groups this connection offers: those configured, else the library's defaults.
    std::vector<int> groups(static_cast<std::size_t>(std::max(SSL_get1_groups(ssl, nullptr), 0L)));
    // The first call, with a null array, only counted the groups; this one fills the vector sized
    // from that count.
    if (!groups.empty())
        SSL_get1_groups(ssl, groups.data());
    else
        groups = {NID_X25519,   NID_X9_62_prime256v1, NID_X448,     NID_secp521r1, NID_secp384r1,
                  NID_ffdhe2048, NID_ffdhe3072,        NID_ffdhe4096, NID_ffdhe6144, NID_ffdhe8192};
    const auto it = std::find(groups.begin(), groups.end(), group);
    if (it == groups.end() || it == groups.begin())
        return;   // not one we offer, or first already
    // Moves the one group to the front and keeps the others in order: A B C D with C preferred
    // becomes C A B D.
    std::rotate(groups.begin(), it, it + 1);
    if (SSL_set1_groups(ssl, groups.data(), static_cast<long>(groups.size())) != 1)
        ERR_clear_error();   // the defaults stay
}

bool peerVerified(SSL* ssl)
{
    // The verify result is also X509_V_OK when the peer sent no certificate, so its presence has
    // to be tested too.
    return SSL_get0_peer_certificate(ssl) != nullptr && SSL_get_verify_result(ssl) == X509_V_OK;
}

std::string peerFingerprint(SSL* ssl) { return fingerprintOf(SSL_get0_peer_certificate(ssl)); }

CertificateInfo describePeer(SSL* ssl, const std::string& host, std::uint16_t port)
{
    CertificateInfo info;
    info.host = host;
    info.port = port;
    // A get0 pointer is borrowed from the connection and must not be freed here.
    X509* cert = SSL_get0_peer_certificate(ssl);
    if (!cert) {
        info.reason = "The server sent no certificate.";
        return info;
    }
    info.subject = nameText(X509_get_subject_name(cert));
    info.issuer = nameText(X509_get_issuer_name(cert));
    info.validFrom = timeText(X509_get0_notBefore(cert));
    info.validTo = timeText(X509_get0_notAfter(cert));
    info.sha256 = fingerprintOf(cert);
    const long result = SSL_get_verify_result(ssl);
    // The result holds a single code, so false means only that another code was reported, not that
    // the name matched.
    info.hostMismatch = result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH;
    switch (result) {
    // An empty reason therefore means that a certificate was there and verified.
    case X509_V_OK: info.reason.clear(); break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        info.reason = "The certificate was issued for another host than " + host + ".";
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        info.reason = "The certificate is self-signed.";
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED: info.reason = "The certificate has expired."; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: info.reason = "The certificate is not valid yet."; break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        info.reason = "The certificate was issued by an unknown authority.";
        break;
    default: info.reason = std::string("The certificate does not verify: ") + X509_verify_cert_error_string(result) + ".";
    }
    return info;
}

std::string protocolVersion(SSL* ssl) { return SSL_get_version(ssl); }

void SessionFree::operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); }

// Takes a reference of its own, so the session can outlive the connection. With TLS 1.3 the
// tickets arrive after the handshake, so a session taken too early may not be resumable.
SessionPtr currentSession(SSL* ssl) { return SessionPtr(SSL_get1_session(ssl)); }

// Makes a separate object, where currentSession shares the connection's.
SessionPtr copySession(SSL_SESSION* s) { return SessionPtr(s ? SSL_SESSION_dup(s) : nullptr); }

}  // namespace ftpclient
