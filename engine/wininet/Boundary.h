// The Internet client boundary: the asynchronous session, connection, directory search,
// transfer and command calls, status notifications, result records and error codes that
// the engine relies on. Our own declarations, implemented on ftpclient/.
//
// Threads: asynchronous calls return at once; their notifications are delivered through
// the registered callback on the library's worker thread, in order. FtpFindFirstFileA and
// InternetFindNextFileA complete before they return (bounded in time). The last error and
// the last server response are kept per thread.
#pragma once

#include "ftpclient/Certificate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wininet {

using DWORD = std::uint32_t;
using BOOL = int;
using DWORD_PTR = std::uintptr_t;
using INTERNET_PORT = std::uint16_t;

// Opaque, nonzero handles; 0 is "no handle". 32 bits wide, since a handle travels as the
// dwResult of a result record.
enum class HINTERNET : DWORD { Null = 0 };

struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// One directory entry of a search.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    FILETIME ftLastWriteTime{};   // 100-ns intervals since 1601-01-01, UTC; 0 when unknown
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    char cFileName[260] = {};     // NUL-terminated; UTF-8, decoded when the server's names are not
    // Our own: the size is the file's exact byte count as listed (not blocks or a rounded
    // figure), so FtpSetListedSize may check a download against it.
    BOOL bSizeExact = 0;
    // Our own: the bytes the server listed, NUL-terminated, when cFileName shows them
    // decoded from the server's code page; empty when they are cFileName's own.
    char cListedName[260] = {};
};

inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
// A listed entry that is neither file nor folder (a device, pipe, socket, door); it has
// no size and is not fetched.
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Result record of the handle-created and request-complete notifications.
struct INTERNET_ASYNC_RESULT {
    DWORD dwResult = 0;
    DWORD dwError = 0;
};

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;
inline constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
inline constexpr DWORD INTERNET_SERVICE_FTP = 1;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
inline constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 2;

// Status codes of the notifications.
inline constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;
inline constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;
inline constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
inline constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
inline constexpr DWORD INTERNET_STATUS_SENDING_REQUEST = 30;
inline constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;        // data: DWORD byte count
inline constexpr DWORD INTERNET_STATUS_RECEIVING_RESPONSE = 40;
inline constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;   // data: DWORD byte count
inline constexpr DWORD INTERNET_STATUS_CLOSING_CONNECTION = 50;
inline constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;
inline constexpr DWORD INTERNET_STATUS_HANDLE_CREATED = 60;      // data: INTERNET_ASYNC_RESULT
inline constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;
inline constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;   // data: INTERNET_ASYNC_RESULT

// Error codes (last error and dwError). 18 and the 12xxx block keep the platform's numbers.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;
inline constexpr DWORD ERROR_FTP_DROPPED = 12111;
inline constexpr DWORD ERROR_FTP_NO_PASSIVE_MODE = 12112;
// Our own codes, for failures the platform has no number for.
inline constexpr DWORD ERROR_FTP_LISTING_TOO_LARGE = 12901;
inline constexpr DWORD ERROR_FTP_TLS_NOT_OFFERED = 12902;
inline constexpr DWORD ERROR_FTP_BAD_REPLY = 12903;
inline constexpr DWORD ERROR_FTP_REPLY_TOO_LONG = 12904;
inline constexpr DWORD ERROR_FTP_TRANSFER_INCOMPLETE = 12905;
inline constexpr DWORD ERROR_FTP_TRANSFER_TOO_LONG = 12906;
inline constexpr DWORD ERROR_FTP_LISTING_UNREADABLE = 12907;
inline constexpr DWORD ERROR_FTP_CHECKSUM_MISMATCH = 12908;
inline constexpr DWORD ERROR_FTP_REMOTE_CHECKSUM_MISMATCH = 12909;
inline constexpr DWORD ERROR_FTP_LISTED_SIZE_DIFFERS = 12910;
// The system's TLS settings refuse what the server offers.
inline constexpr DWORD ERROR_FTP_TLS_VERSION_REFUSED = 12920;
inline constexpr DWORD ERROR_FTP_TLS_KEY_REFUSED = 12921;
inline constexpr DWORD ERROR_FTP_TLS_SIGNATURE_REFUSED = 12922;
inline constexpr DWORD ERROR_FTP_TLS_CIPHER_REFUSED = 12923;
inline constexpr DWORD ERROR_FTP_REMOTE_SIZE_DIFFERS = 12911;
// An active-mode data connection came from another address than the server's.
inline constexpr DWORD ERROR_FTP_DATA_PEER_REFUSED = 12912;
inline constexpr DWORD ERROR_FTP_NO_CHECKSUM = 12913;

// The status callback: handle, context, status code, data, data length.
using INTERNET_STATUS_CALLBACK =
    std::function<void(HINTERNET handle, DWORD_PTR context, DWORD status, const void* info, DWORD infoLength)>;

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass,
                        DWORD flags);
// Registers the session's callback; returns the one it replaces.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK callback);

// Starts a connection and login (user nullptr: anonymous with a guest address as password).
// Returns the new handle, with ERROR_IO_PENDING as last error; 60 announces the handle and
// 100 ends the request. Returns Null when it cannot start (no notification follows).
HINTERNET InternetConnectA(HINTERNET hInternet, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, DWORD service, DWORD flags, DWORD_PTR context);

// Completes before it returns: the search handle and the first entry, or Null with the last
// error set (ERROR_NO_MORE_FILES for an empty directory). pattern = directory part + mask.
HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const char* searchFile, WIN32_FIND_DATAA* findData, DWORD flags,
                            DWORD_PTR context);
// Next entry; FALSE at the end with last error ERROR_NO_MORE_FILES, or another code on failure.
BOOL InternetFindNextFileA(HINTERNET hFind, void* findData);
BOOL InternetCloseHandle(HINTERNET handle);

// Asynchronous: FALSE with ERROR_IO_PENDING means started; the outcome comes with 100.
// Any other FALSE means it could not start (no notification follows).
BOOL FtpGetFileA(HINTERNET hConnect, const char* remoteFile, const char* newFile, BOOL failIfExists,
                 DWORD flagsAndAttributes, DWORD flags, DWORD_PTR context);
BOOL FtpPutFileA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD flags,
                 DWORD_PTR context);
BOOL FtpCreateDirectoryA(HINTERNET hConnect, const char* directory);
BOOL FtpRemoveDirectoryA(HINTERNET hConnect, const char* directory);
BOOL FtpDeleteFileA(HINTERNET hConnect, const char* fileName);
BOOL FtpRenameFileA(HINTERNET hConnect, const char* existing, const char* newName);
// Our own: the file's modification time as the server tells it (MDTM; seconds since 1970
// UTC), written to *mtime before the request completes. Asynchronous like the four above.
BOOL FtpGetFileTime(HINTERNET hConnect, const char* fileName, std::int64_t* mtime);
// Our own: the digest of a whole file as the server computes it, by the strongest algorithm
// its FEAT offers (HASH with that algorithm selected, else XSHA256, XSHA1, XMD5), written
// to *out before the request completes: the algorithm by HASH's name ("SHA-256"), the
// digest in lower-case hex. ERROR_FTP_NO_CHECKSUM where the server offers none, or refuses
// or garbles the file's. Asynchronous like FtpGetFileTime.
struct FILE_CHECKSUM {
    std::string algorithm;
    std::string digest;
};
BOOL FtpGetFileChecksum(HINTERNET hConnect, const char* fileName, FILE_CHECKSUM* out);
// Our own: the algorithm FtpGetFileChecksum uses on this login (logged in first where it
// is not), into *algorithm; ERROR_FTP_NO_CHECKSUM where the server offers none.
BOOL FtpGetChecksumAlgorithm(HINTERNET hConnect, std::string* algorithm);

// The server's last response for the last failed request of the calling thread.
// buffer nullptr: *bufferLength receives the length needed (without the NUL).
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength);

// Per-thread last error.
DWORD GetLastError();
void SetLastError(DWORD code);

// The message text of an error code, ending in CR LF, into buffer (at most size chars);
// the number of chars written, 0 for an unknown code.
DWORD FormatErrorMessage(DWORD code, char* buffer, DWORD size);

// Hands a captured response text to the calling thread's last response (used when a
// notification is taken over from the worker thread, so the reply travels with it).
void SetThreadLastResponse(const std::string& text);

// The two readings every caller makes of a failure, done once here. The readers take the
// call to read through, so that an engine running on a stand-in boundary reads the same way.
using LastResponseReader = std::function<BOOL(DWORD* error, char* buffer, DWORD* bufferLength)>;
using ErrorMessageLookup = std::function<DWORD(DWORD code, char* buffer, DWORD size)>;

// The calling thread's last response, up to its first NUL and with its line ends ("" when
// there is none).
std::string LastResponseText(const LastResponseReader& read = InternetGetLastResponseInfoA);

enum class ErrorTextForm {
    // The code's text as it stands, ending in CR LF ("" for an unknown code); for
    // ERROR_INTERNET_EXTENDED_ERROR the response instead, even an empty one.
    Message,
    // One reason with its code, for a list or a terminal: the text without its closing
    // line end and " (code)" behind it ("Error (code)" for an unknown code); for
    // ERROR_INTERNET_EXTENDED_ERROR the server's reply as it came, when there is one.
    Numbered,
};

// The reason for a failure with code, told with response, the last response taken with
// the failure. For a malformed address, a TLS set-up that failed and a refused active-mode
// data connection, the boundary writes its own reason there (why the address is malformed,
// which CA file cannot be read, where the connection came from); it follows the code's text.
std::string ErrorText(DWORD code, const std::string& response, ErrorTextForm form,
                      const ErrorMessageLookup& lookup = FormatErrorMessage);

// ---- Beyond the platform's set: deadlines, FTPS trust, connection security ----------

// Deadlines and limits of a session; a 0 or an empty text leaves a setting as it is
// (keepIdleMs: unset).
// Applies to connections made afterwards. Defaults: connect 20 s, each reply 30 s, data inactivity 30 s, QUIT on
// close 1 s, a whole FtpFindFirstFileA 120 s, data notifications summed over 20 ms.
enum class UnknownHostKeyPolicy { Ask, Refuse, AcceptNew };

enum class DataConnectionMode { Passive, Active, PassiveThenActive };

struct SessionOptions {
    DWORD connectTimeoutMs = 0;
    DWORD replyTimeoutMs = 0;
    DWORD dataTimeoutMs = 0;
    DWORD quitTimeoutMs = 0;
    DWORD loginTimeoutMs = 0;   // connecting and logging in as a whole
    DWORD findTimeoutMs = 0;
    // How long the login of a closed connection is kept for the next one to the same
    // server, user and password; the default is 60 s. Unset leaves it as it is; 0 keeps
    // no login: closing a connection handle quits at once.
    std::optional<DWORD> keepIdleMs;
    // While a login is kept, a NOOP this often keeps the server's own idle timeout from
    // closing it; only within the kept time (none when that is shorter). The default is
    // 240 s, a little under the 300 s after which common servers close an idle login.
    // Unset leaves it as it is; 0 sends none.
    std::optional<DWORD> keepAliveMs;
    // Each command waits for the reply to the one before it, for a server (or something
    // on the path) that loses commands sent ahead of a reply; unset leaves it as it is,
    // the default is off (commands that cannot change each other go out together).
    std::optional<bool> oneCommandAtATime;
    // How FTP data connections are made; unset leaves it as it is, the default is passive.
    std::optional<DataConnectionMode> dataConnections;
    // The ports active mode listens on (first, last); {0, 0}: any the system gives. Unset
    // leaves it as it is.
    std::optional<std::pair<INTERNET_PORT, INTERNET_PORT>> activePorts;
    // Speed limits of FTP file transfers in bytes per second, 0 for none; unset leaves a
    // limit as it is. The session's limits hold for all its transfers together and change
    // those under way at once; a transfer's own limit holds for each one, from its next login.
    std::optional<std::uint64_t> downloadLimit;
    std::optional<std::uint64_t> uploadLimit;
    std::optional<std::uint64_t> transferDownloadLimit;
    std::optional<std::uint64_t> transferUploadLimit;
    DWORD progressIntervalMs = 0;
    std::uint64_t maxListingBytes = 0;
    std::uint64_t maxListingEntries = 0;
    std::string caFile;   // extra trusted CA certificates (PEM) for FTPS
    // The password of an anonymous login (an e-mail address by convention); the
    // default is "guest@example.com".
    std::string anonymousPassword;
    // The code page (an iconv name such as "windows-1252" or "SHIFT_JIS") of the names of
    // a server that does not speak UTF-8, or "auto" (the default): told from the first
    // listing whose names are not UTF-8, windows-1252 when that is not sure. "" leaves it
    // as it is.
    std::string nameEncoding;
    // With "auto": the code page detected before for the server (GetListingNameEncoding),
    // used as detected without asking again; "" detects anew. Unset leaves it as it is.
    std::optional<std::string> detectedNameEncoding;
    // sftp:// only: the ssh configuration file to read instead of ~/.ssh/config, and what
    // to do with a host key no known_hosts file lists (the default asks the certificate
    // handler, as for a certificate; without a handler it is refused).
    std::string sshConfigFile;
    std::optional<UnknownHostKeyPolicy> unknownHostKeys;
};
BOOL SetSessionOptions(HINTERNET hInternet, const SessionOptions& options);

// A server certificate that did not verify against the trust store and the host name,
// with the fingerprints the session trusted before for that server (host and port).
using CertificateInfo = ftpclient::CertificateInfo;
using CertificateDecision = ftpclient::TrustDecision;

// Called on the worker thread while the connect waits; answer (any thread, once) lets
// it go on or fail with ERROR_INTERNET_INVALID_CA / ERROR_INTERNET_SEC_CERT_CN_INVALID.
// TrustAlways also adds the fingerprint to the session's trusted set. Without a handler
// such a certificate fails the connect.
using CERTIFICATE_HANDLER =
    std::function<void(const CertificateInfo& info, std::function<void(CertificateDecision)> answer)>;
void SetCertificateHandler(HINTERNET hInternet, CERTIFICATE_HANDLER handler);
// What ssh asks during an sftp:// login that the connection's own password cannot
// answer: a password, a key's passphrase, a keyboard-interactive prompt, in ssh's words.
struct SshPromptInfo {
    std::string host;     // as connected to
    INTERNET_PORT port = 0;
    std::string prompt;
};
// Called on the worker thread while the login waits; answer (any thread, once) with the
// text, or nothing to refuse (the login then fails as ssh reports). Without a handler
// every such prompt is refused.
using SSH_PROMPT_HANDLER =
    std::function<void(const SshPromptInfo& info, std::function<void(std::optional<std::string>)> answer)>;
void SetSshPromptHandler(HINTERNET hInternet, SSH_PROMPT_HANDLER handler);
// Pre-trusts a fingerprint for a server, host and port (as stored by the caller from an
// earlier TrustAlways). Two servers on one host may hold different certificates.
BOOL AddTrustedCertificate(HINTERNET hInternet, const char* host, INTERNET_PORT port, const char* sha256);

using CertificateTrust = ftpclient::TrustState;

struct CONNECTION_SECURITY {
    BOOL encrypted = 0;
    std::string tlsVersion;    // "TLSv1.3"; "" when plain
    CertificateTrust trust = CertificateTrust::None;
    std::string sha256;
    BOOL resumed = 0;          // the control connection resumed an earlier TLS session
};
// The security of an established connection.
BOOL GetConnectionSecurity(HINTERNET hConnect, CONNECTION_SECURITY* security);

// ---- Transfers that continue where an earlier try stopped (the transfer queue's) ------

// flags: without FTP_RESUME_CONTINUE a transfer starts afresh (a download still keeps its
// part for a later try); with it, it continues when it safely can, else starts afresh.
inline constexpr DWORD FTP_RESUME_CONTINUE = 0x1;
// With FTP_RESUME_CONTINUE and no part: a shorter newFile itself is taken as the part
// (the person chose to continue it), so its bytes are kept and the rest is appended.
inline constexpr DWORD FTP_RESUME_ADOPT_TARGET = 0x2;

struct TRANSFER_INFO {
    std::uint64_t resumedFrom = 0;   // the offset it continued from; 0 for a whole transfer
    std::uint64_t size = 0;          // the file's size at the end
    BOOL restarted = 0;              // asked to continue, but had to start afresh
    BOOL verified = 0;               // the server's size was compared and matched
};

// A download into "<dir>/.<name>.tarnwick-part" beside newFile, with a record of the
// server's SIZE and MDTM; a failure keeps both. Continuing needs REST STREAM in FEAT, the
// same size and time, and a shorter part; the part then grows from its end (REST). The
// result is checked against SIZE and, after a continued download where the server offers
// HASH, XSHA256, XSHA1 or XMD5, against its checksum, and only then moved over newFile; a
// checksum that differs discards the part (ERROR_FTP_CHECKSUM_MISMATCH). Completion as FtpGetFileA.
BOOL FtpGetFileResumableA(HINTERNET hConnect, const char* remoteFile, const char* newFile, DWORD flags,
                          DWORD_PTR context);
// An upload that, continuing, sends only what the server's shorter file lacks (REST +
// STOR, or APPE; nothing when it has the whole size), then compares the server's SIZE
// with the local size and, after a continued upload, the server's checksum (as the
// download) with the local file's (ERROR_FTP_REMOTE_CHECKSUM_MISMATCH).
BOOL FtpPutFileResumableA(HINTERNET hConnect, const char* localFile, const char* newRemoteFile, DWORD flags,
                          DWORD_PTR context);
// The outcome of the connection's last continuable transfer (after its completion).
// While one runs: nothing (ERROR_INVALID_HANDLE) until it has decided where it goes on
// from, then that resumedFrom (size 0), so its progress can count from there.
BOOL FtpGetTransferInfo(HINTERNET hConnect, TRANSFER_INFO* info);
// The listing lines that the connection's last search could not read (or whose names no
// find record can hold): they are not among the entries, and the caller says so. A
// listing of such lines only fails with ERROR_FTP_LISTING_UNREADABLE.
DWORD GetUnreadableListLines(HINTERNET hConnect);

// The code page the names of the connection's last search were decoded from: charset is
// empty when every name was UTF-8 (or the server speaks UTF-8); detected is set when the
// session told it from the names' bytes (nameEncoding "auto") rather than being given it.
struct LISTING_NAME_ENCODING {
    std::string charset;
    BOOL detected = 0;
};
BOOL GetListingNameEncoding(HINTERNET hConnect, LISTING_NAME_ENCODING* out);

// The exact size a listing gave (bSizeExact) for the file the next request on hConnect
// downloads. Used only when the server cannot tell the size (no SIZE); fewer or more
// bytes then fail with ERROR_FTP_LISTED_SIZE_DIFFERS and the local file stays as it was.
// The next request takes it, whatever it is.
BOOL FtpSetListedSize(HINTERNET hConnect, std::uint64_t size);

// Downloaded files get the server's modification time: its MDTM where it offers one, else
// the time a listing gave, set here (seconds since 1970 UTC) for the file the next
// request on hConnect downloads. Uploaded files give the server theirs (MFMT, SITE UTIME
// or MDTM with two arguments, as FEAT offers; nothing where it offers none). A time that
// cannot be set fails nothing.
BOOL FtpSetListedTime(HINTERNET hConnect, std::int64_t mtime);

// A line-by-line trace of the control connections of a session (commands as sent, with
// the password masked, and replies), for diagnosing a server. nullptr turns it off.
using PROTOCOL_TRACE = std::function<void(bool sent, const std::string& line)>;
void SetProtocolTrace(HINTERNET hInternet, PROTOCOL_TRACE trace);

}  // namespace wininet
