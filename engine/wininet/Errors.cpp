// Error codes and texts of the boundary, and the per-thread last error and response.
#include "engine/wininet/Errors.h"

#include "ftpclient/Error.h"

#include <cerrno>
#include <cstring>

namespace wininet {
namespace {

// Each thread has its own values: an error set on the worker is not visible to the thread that
// started the request, and the reverse.
thread_local DWORD t_lastError = ERROR_SUCCESS;
// Set together with the code below by setLastResponse, so text and number belong to the same
// response.
thread_local std::string t_lastResponse;
thread_local DWORD t_lastResponseCode = 0;

// The texts are string literals, so a pointer to one stays valid for the whole run and is never
// freed.
struct Message {
    DWORD code;
    const char* text;
};

// One table of texts, in our own words. Each ends with CR LF, as callers show them as
// they come.
constexpr Message kMessages[] = {
    {ERROR_FILE_NOT_FOUND, "The local file was not found.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The local folder was not found.\r\n"},
    {ERROR_ACCESS_DENIED, "Access to the local file was denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory to complete the request.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more entries.\r\n"},
    {ERROR_WRITE_FAULT, "The local file could not be written.\r\n"},
    {ERROR_READ_FAULT, "The local file could not be read.\r\n"},
    {ERROR_FILE_EXISTS, "The local file exists already.\r\n"},
    {ERROR_INVALID_PARAMETER,
     "A name, path, user name or password is empty or contains a line break or NUL character.\r\n"},
    {ERROR_DISK_FULL, "The local disk is full.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small.\r\n"},
    {ERROR_IO_PENDING, "The request is under way.\r\n"},
    {ERROR_INTERNET_OUT_OF_HANDLES, "No more handles can be opened.\r\n"},
    {ERROR_INTERNET_TIMEOUT, "The server did not answer in time.\r\n"},
    {ERROR_INTERNET_EXTENDED_ERROR, "The server refused the request.\r\n"},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred in the FTP client.\r\n"},
    {ERROR_INTERNET_INVALID_URL,
     "The server address is not valid. Write it as host, host:port or [IPv6 address]:port, optionally "
     "after ftp://, ftpes:// or ftps://.\r\n"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name could not be found.\r\n"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The request was cancelled.\r\n"},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "The handle is of the wrong kind for this request.\r\n"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The connection cannot take this request now.\r\n"},
    {ERROR_INTERNET_CANNOT_CONNECT, "No connection to the server could be made.\r\n"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The server ended the connection.\r\n"},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection to the server was reset.\r\n"},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "The server's certificate was issued for another host name.\r\n"},
    {ERROR_INTERNET_INVALID_CA, "The server's certificate is not trusted.\r\n"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "The secure connection to the server failed.\r\n"},
    {ERROR_FTP_TRANSFER_IN_PROGRESS, "Another request is under way on this connection.\r\n"},
    {ERROR_FTP_DROPPED, "The connection to the server was lost.\r\n"},
    {ERROR_FTP_NO_PASSIVE_MODE, "The data connection to the server could not be opened.\r\n"},
    {ERROR_FTP_LISTING_TOO_LARGE, "The directory listing is too large.\r\n"},
    {ERROR_FTP_TLS_NOT_OFFERED, "The server does not offer secure connections (FTP over TLS).\r\n"},
    {ERROR_FTP_BAD_REPLY, "The server sent a reply that cannot be understood.\r\n"},
    {ERROR_FTP_REPLY_TOO_LONG, "The server sent a reply that is too long.\r\n"},
    {ERROR_FTP_TRANSFER_INCOMPLETE,
     "The transfer ended before the whole file arrived; the local file was left as it was.\r\n"},
    {ERROR_FTP_TRANSFER_TOO_LONG,
     "The server sent more bytes than the file holds; the local file was left as it was.\r\n"},
    {ERROR_FTP_LISTING_UNREADABLE, "No line of the directory listing could be read.\r\n"},
    {ERROR_FTP_CHECKSUM_MISMATCH,
     "The continued download does not match the server's checksum; it was discarded and the local file "
     "was left as it was. The next try starts over.\r\n"},
    {ERROR_FTP_REMOTE_CHECKSUM_MISMATCH,
     "The continued upload does not match the local file's checksum: the file on the server is wrong.\r\n"},
    {ERROR_FTP_TLS_VERSION_REFUSED,
     "The server offers only an older TLS version, which this system's TLS settings do not allow.\r\n"},
    {ERROR_FTP_TLS_KEY_REFUSED, "The server's key is too short for this system's TLS settings.\r\n"},
    {ERROR_FTP_TLS_SIGNATURE_REFUSED,
     "The server signs with an algorithm (such as SHA-1) that this system's TLS settings do not allow.\r\n"},
    {ERROR_FTP_TLS_CIPHER_REFUSED, "The server offers no cipher that this system's TLS settings allow.\r\n"},
    {ERROR_FTP_LISTED_SIZE_DIFFERS,
     "The file's size differs from the listed size; refresh the listing and try again. The local file was "
     "left as it was.\r\n"},
    {ERROR_FTP_REMOTE_SIZE_DIFFERS,
     "The file on the server does not have the local file's size after the upload: the file on the server is "
     "wrong.\r\n"},
    {ERROR_FTP_DATA_PEER_REFUSED,
     "A data connection that did not come from the server was refused; nothing was transferred.\r\n"},
    {ERROR_FTP_NO_CHECKSUM,
     "The server gives no checksum of the file (it offers none of HASH, XSHA256, XSHA1 and XMD5, or refused "
     "it).\r\n"},
};

}  // namespace

namespace detail {

// Gives a null pointer for a code that has no text; FormatErrorMessage turns that into a length of
// 0. With two entries for one code the first would win.
const char* messageFor(DWORD code)
{
    for (const auto& m : kMessages) {
        if (m.code == code)
            return m.text;
    }
    return nullptr;
}

// Translates by category: the FTP library's own codes one by one, then system errors with the help
// of role, since the same errno means different things for a file being read and one being
// written. Whatever fits neither becomes ERROR_INTERNET_INTERNAL_ERROR.
DWORD codeFor(const std::error_code& ec, LocalRole role, bool certHostMismatch)
{
    using ftpclient::Errc;
    if (!ec)
        return ERROR_SUCCESS;
    if (ec.category() == ftpclient::category()) {
        // There is no default, so a compiler can warn when a new Errc has no case here. A value
        // without a case falls through to the internal error below.
        switch (static_cast<Errc>(ec.value())) {
        case Errc::ok: return ERROR_SUCCESS;
        case Errc::invalid_argument: return ERROR_INVALID_PARAMETER;
        case Errc::bad_address: return ERROR_INTERNET_INVALID_URL;
        case Errc::timeout: return ERROR_INTERNET_TIMEOUT;
        case Errc::name_not_resolved: return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case Errc::cannot_connect: return ERROR_INTERNET_CANNOT_CONNECT;
        case Errc::connection_reset: return ERROR_INTERNET_CONNECTION_RESET;
        case Errc::connection_closed: return ERROR_INTERNET_CONNECTION_ABORTED;
        // This code tells ErrorText to show the server's own words instead of a text from the
        // table.
        case Errc::server_reply: return ERROR_INTERNET_EXTENDED_ERROR;
        case Errc::protocol_error: return ERROR_FTP_BAD_REPLY;
        case Errc::reply_too_long: return ERROR_FTP_REPLY_TOO_LONG;
        case Errc::listing_too_large: return ERROR_FTP_LISTING_TOO_LARGE;
        case Errc::tls_not_offered: return ERROR_FTP_TLS_NOT_OFFERED;
        case Errc::tls_failed: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        // A wrong host name takes precedence over an unknown issuer: with the flag set, the caller
        // is told only about the name.
        case Errc::certificate_untrusted:
            return certHostMismatch ? ERROR_INTERNET_SEC_CERT_CN_INVALID : ERROR_INTERNET_INVALID_CA;
        case Errc::cancelled: return ERROR_INTERNET_OPERATION_CANCELLED;
        case Errc::not_connected: return ERROR_FTP_DROPPED;
        case Errc::data_connection_failed: return ERROR_FTP_NO_PASSIVE_MODE;
        case Errc::data_truncated: return ERROR_FTP_TRANSFER_INCOMPLETE;
        case Errc::data_too_long: return ERROR_FTP_TRANSFER_TOO_LONG;
        case Errc::listing_unreadable: return ERROR_FTP_LISTING_UNREADABLE;
        case Errc::checksum_mismatch: return ERROR_FTP_CHECKSUM_MISMATCH;
        case Errc::remote_checksum_mismatch: return ERROR_FTP_REMOTE_CHECKSUM_MISMATCH;
        case Errc::listed_size_differs: return ERROR_FTP_LISTED_SIZE_DIFFERS;
        case Errc::tls_version_refused: return ERROR_FTP_TLS_VERSION_REFUSED;
        case Errc::tls_key_refused: return ERROR_FTP_TLS_KEY_REFUSED;
        case Errc::tls_signature_refused: return ERROR_FTP_TLS_SIGNATURE_REFUSED;
        case Errc::tls_cipher_refused: return ERROR_FTP_TLS_CIPHER_REFUSED;
        case Errc::remote_size_differs: return ERROR_FTP_REMOTE_SIZE_DIFFERS;
        case Errc::data_peer_refused: return ERROR_FTP_DATA_PEER_REFUSED;
        case Errc::checksum_unavailable: return ERROR_FTP_NO_CHECKSUM;
        }
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
    // Both categories carry errno numbers on POSIX systems. The out-of-memory error that
    // InternetConnectA makes from std::errc is generic, for example, and arrives here as ENOMEM.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        switch (ec.value()) {
        case ENOENT:
        // An upload source that is not there is a missing file. A download target need not exist
        // beforehand, so for it the same ENOENT means that its folder is missing.
        case ENOTDIR: return role == LocalRole::UploadSource ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        // The path names a folder where a file was needed; it is reported like a lack of
        // permission.
        case EISDIR: return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        // The role picks the direction: EIO gives ERROR_READ_FAULT for an upload source and
        // ERROR_WRITE_FAULT otherwise.
        default: return role == LocalRole::UploadSource ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
        }
    }
    return ERROR_INTERNET_INTERNAL_ERROR;
}

// Replaces text and code of the calling thread only, so it must run on the thread that will later
// ask for them.
void setLastResponse(const std::string& text, DWORD replyCode)
{
    t_lastResponse = text;
    t_lastResponseCode = replyCode;
}

}  // namespace detail

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

// The code is set to 0, so a reply number from an earlier response does not stay beside the new
// text.
void SetThreadLastResponse(const std::string& text) { detail::setLastResponse(text, 0); }

// Call it with a null buffer to learn the length, then again with room for the text. The length
// given back never counts the terminating NUL, and a failed call leaves the stored response in
// place for the next try.
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength)
{
    if (!bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Filled in before the size check, so the caller gets the code even when the buffer is too
    // small.
    if (error)
        *error = t_lastResponseCode;
    const auto needed = static_cast<DWORD>(t_lastResponse.size());
    // A null buffer ends here even for an empty response, with a needed length of 0.
    if (!buffer || *bufferLength < needed) {
        *bufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, t_lastResponse.data(), needed);
    // The NUL is written only if there is room beyond the text. For a text of 10 bytes, a buffer
    // of 10 succeeds without a terminator and one of 11 gets it; both report 10.
    if (*bufferLength > needed)
        buffer[needed] = '\0';
    *bufferLength = needed;
    return 1;
}

// Reads the response through the given function in two calls, first for the length and then for
// the text. Both must see the same response, so they run back to back on one thread.
std::string LastResponseText(const LastResponseReader& read)
{
    DWORD error = 0;
    DWORD length = 0;
    // With InternetGetLastResponseInfoA as the reader this call fails by design and sets the last
    // error to ERROR_INSUFFICIENT_BUFFER. A caller who needs the earlier error must fetch it
    // first.
    read(&error, nullptr, &length);
    // One byte more than the text, so that the reader adds the NUL searched for below: a length of
    // 10 gives a buffer of 11. An empty response gives a single NUL and so an empty string.
    std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
    DWORD size = length + 1;
    read(&error, buffer.data(), &size);
    // Cuts at the first NUL, which drops the extra byte; a response with a NUL inside would end
    // there.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

namespace {

// Failures whose reason the boundary gives itself, in the last response.
bool explainedByResponse(DWORD code)
{
    // For these codes ErrorText appends the response to the general text. A failed TLS setup, for
    // instance, has a more exact reason than the table can give.
    return code == ERROR_INTERNET_INVALID_URL || code == ERROR_INTERNET_SECURITY_CHANNEL_ERROR ||
           code == ERROR_FTP_DATA_PEER_REFUSED;
}

// Removes line ends and spaces at the end only, so that a number can follow on the same line;
// breaks inside a reply of several lines remain.
std::string withoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

// Builds the text shown for a code. The numbered form is trimmed and normally ends with the code
// in brackets; the other form keeps the line ends. The message source is passed in as lookup,
// which takes the same arguments as FormatErrorMessage.
std::string ErrorText(DWORD code, const std::string& response, ErrorTextForm form, const ErrorMessageLookup& lookup)
{
    const bool numbered = form == ErrorTextForm::Numbered;
    // The server's reply stands alone here, without a number even in the numbered form. If it is
    // empty, the numbered form goes on to the general text, while the other form returns the empty
    // string.
    if (code == ERROR_INTERNET_EXTENDED_ERROR && (!numbered || !response.empty()))
        return numbered ? withoutLineEnd(response) : response;
    char buffer[512];
    const DWORD n = lookup(code, buffer, 256);
    // The result is held to the 256 bytes offered, so a lookup that returns a larger length cannot
    // make the string read beyond them. A result of 0 means no text.
    std::string text = n ? std::string(buffer, n > 256 ? 256 : n) : std::string();
    // The table's texts end with CR LF, so the reason starts on a line of its own. Without a
    // general text the reason is left out as well.
    if (!text.empty() && explainedByResponse(code) && !response.empty())
        text += response;
    if (!numbered)
        return text;
    // A code 9999 without a text gives "Error (9999)". A known one gives its sentence with CR LF
    // removed, then a space and the number.
    return (text.empty() ? std::string("Error") : withoutLineEnd(text)) + " (" + std::to_string(code) + ")";
}

// Returns the length without the NUL, or 0 if the code has no text or the buffer cannot take it.
// Nothing is written in the failing cases, so the buffer must not be read after a 0.
DWORD FormatErrorMessage(DWORD code, char* buffer, DWORD size)
{
    const char* text = detail::messageFor(code);
    if (!text || !buffer || size == 0)
        return 0;
    const auto len = static_cast<DWORD>(std::strlen(text));
    // A text is copied whole or not at all. "There are no more entries." with its CR LF has 28
    // bytes and needs a size of at least 29.
    if (len + 1 > size)
        return 0;
    std::memcpy(buffer, text, len + 1);
    return len;
}

}  // namespace wininet
