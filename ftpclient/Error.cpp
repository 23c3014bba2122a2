// The library's error category and its short texts (for traces and the command-line driver).
#include "ftpclient/Error.h"

#include <string>

namespace ftpclient {
namespace {

// Turns the library's numeric error codes into std::error_code values with readable texts.
// make_error_code pairs an enumerator's number with the one category object, and
// std::error_code::message() later comes back through that object to the switch here, which maps
// the number to its text. A new enumerator needs a case in that switch, or it reads as "unknown
// error".
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "ftp"; }
    std::string message(int value) const override
    {
        // The category receives a bare int, so it is cast back to the enum. For example, 3 is
        // Errc::timeout and gives "the server did not answer in time".
        switch (static_cast<Errc>(value)) {
        case Errc::ok: return "success";
        case Errc::invalid_argument: return "invalid argument";
        case Errc::bad_address: return "the server address is not valid";
        case Errc::timeout: return "the server did not answer in time";
        case Errc::name_not_resolved: return "the server name could not be resolved";
        case Errc::cannot_connect: return "the server could not be reached";
        case Errc::connection_reset: return "the connection was reset";
        case Errc::connection_closed: return "the server closed the connection";
        case Errc::server_reply: return "the server refused the request";
        case Errc::protocol_error: return "the server sent a reply that cannot be read";
        case Errc::reply_too_long: return "the server sent a reply that is too long";
        case Errc::listing_too_large: return "the directory listing is too large";
        case Errc::tls_not_offered: return "the server does not offer a secure connection";
        case Errc::tls_failed: return "the secure connection failed";
        case Errc::certificate_untrusted: return "the server's certificate is not trusted";
        case Errc::cancelled: return "the request was cancelled";
        case Errc::not_connected: return "not connected";
        case Errc::data_connection_failed: return "the data connection could not be opened";
        case Errc::data_truncated: return "the data connection ended before the whole file arrived";
        case Errc::data_too_long: return "the server sent more bytes than the file holds";
        case Errc::listed_size_differs: return "the file's size differs from the listed size";
        case Errc::listing_unreadable: return "no line of the directory listing could be read";
        case Errc::checksum_mismatch: return "the downloaded file's checksum differs from the server's";
        // These four texts name this system's TLS settings as the cause, unlike the general
        // tls_failed, so a user can tell a local policy from a broken handshake.
        case Errc::tls_version_refused: return "the server's TLS version is not allowed by this system's TLS settings";
        case Errc::tls_key_refused: return "the server's key is too short for this system's TLS settings";
        case Errc::tls_signature_refused: return "the server's signature algorithm is not allowed by this system's TLS settings";
        case Errc::tls_cipher_refused: return "the server offers no cipher this system's TLS settings allow";
        case Errc::remote_checksum_mismatch: return "the uploaded file's checksum on the server differs from the local one";
        case Errc::remote_size_differs: return "the uploaded file's size on the server differs from the local one";
        case Errc::data_peer_refused:
            return "the data connection came from another address than the server's and was refused";
        case Errc::checksum_unavailable: return "the server gives no checksum of the file";
        }
        // Reached for a number that matches no case, since an error_code can be built from any int
        // with this category.
        return "unknown error";
    }
};

}  // namespace

const std::error_category& category()
{
    // std::error_category compares by address, so every code must refer to this same object for
    // comparisons to hold. A function-local static is built on first use, with thread-safe
    // initialization, and is therefore ready even when another file's static initializer asks for
    // it.
    static const Category instance;
    return instance;
}

// std::error_code's converting constructor finds this by argument-dependent lookup, enabled by the
// is_error_code_enum specialization in the header, so an Errc can be returned directly where an
// error_code is expected. Errc::ok is 0 and thus tests false, like a default-constructed code.
std::error_code make_error_code(Errc e) { return {static_cast<int>(e), category()}; }

}  // namespace ftpclient
