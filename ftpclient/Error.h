// Error codes of the FTP library: one std::error_category for everything the protocol,
// the network and TLS can go wrong with. Local file errors stay in std::generic_category.
#pragma once

#include <system_error>

namespace ftpclient {

enum class Errc {
    ok = 0,
    invalid_argument = 1,     // CR, LF or NUL in an argument, or an empty one where a name is needed
    bad_address,              // the server address text is malformed
    timeout,                  // a step passed its deadline
    name_not_resolved,
    cannot_connect,
    connection_reset,
    connection_closed,        // the server closed the control or data connection early
    server_reply,             // a negative or unexpected reply: the reply explains it
    protocol_error,           // a reply that does not parse, or a bad EPSV/PASV reply
    reply_too_long,           // a reply line or a whole reply passed its size limit
    listing_too_large,        // a listing passed its size limit
    tls_not_offered,          // TLS was required and the server does not offer it
    tls_failed,               // the TLS handshake or a TLS record failed
    certificate_untrusted,    // verification failed and nobody trusted the certificate
    cancelled,                // the request was abandoned (its handle closed)
    not_connected,            // no usable control connection
    data_connection_failed,   // the data connection could not be opened
    data_truncated,           // fewer bytes than the file's known size, or TLS data ended without close_notify
    data_too_long,            // more bytes than the file's known size
    listing_unreadable,       // a listing whose every line failed to parse
    checksum_mismatch,        // a continued download's bytes differ from the server's file
    remote_checksum_mismatch, // the server's file after a continued upload differs from the local one
    listed_size_differs,      // fewer or more bytes than the size a listing gave (no SIZE)
    // The TLS handshake failed because this system's TLS settings (openssl.cnf, a crypto
    // policy) refuse what the server offers:
    tls_version_refused,      // its protocol version
    tls_key_refused,          // its key, or its key exchange's, as too short
    tls_signature_refused,    // its signature algorithm (SHA-1, say)
    tls_cipher_refused,       // every cipher it offers
    remote_size_differs,      // the server's file after an upload has a size other than the local one
    data_peer_refused,        // an active-mode data connection came from another address than the server's
    checksum_unavailable,     // the server offers no checksum command, or gave no checksum of the file
};

const std::error_category& category();
std::error_code make_error_code(Errc e);

}  // namespace ftpclient

template <>
struct std::is_error_code_enum<ftpclient::Errc> : std::true_type {};
