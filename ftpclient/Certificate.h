// A server certificate (or SSH host key) that did not verify, as it travels from the
// session that met it up to the person asked to trust it, and the trust enums beside it.
// Plain values without Asio or OpenSSL, so that every layer on the way passes the same
// record on instead of copying it into one of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ftpclient {

struct CertificateInfo {
    std::string host;          // as connected to (the boundary hands it on in lower case)
    std::uint16_t port = 0;
    std::string subject;       // RFC 2253 form, "CN=localhost"
    std::string issuer;
    std::string validFrom;     // "2026-12-22 01:30:00 UTC"
    std::string validTo;
    std::string sha256;        // "AB:CD:..." (32 bytes in upper-case hex: the fingerprint to store)
    std::string reason;        // why it did not verify, in words
    bool hostMismatch = false; // the chain is fine, the name does not match
    // An SSH server's host key instead of a certificate: its type ("ED25519"), with sha256
    // in OpenSSH's form ("SHA256:..."); subject, issuer and validity are empty.
    std::string hostKeyType;
    // Filled by whoever keeps the trusted fingerprints: the server (host and port) has
    // some, and this is none of them, so the certificate changed. Such a one is refused
    // with a warning, never offered for trust.
    bool changed = false;
    std::vector<std::string> trustedBefore;
};

enum class TrustDecision { Refuse, TrustOnce, TrustAlways };

// How the connection's certificate came to be accepted.
enum class TrustState { None, Verified, UserTrusted };

}  // namespace ftpclient
