// A scriptable FTP server for tests, in-process on 127.0.0.1 (port chosen by the system),
// for the faults that real servers will not produce on demand: a reply replaced for a
// number of uses, a delayed reply, a reply that never comes, a control or data connection
// cut after some bytes, a passive reply pointing elsewhere, an endless reply line,
// malformed replies, a refusing greeting.
//
// It answers USER PASS SYST FEAT OPTS PWD CWD CDUP TYPE EPSV PASV LIST MLSD NLST RETR STOR
// SIZE MDTM REST MKD RMD DELE RNFR RNTO NOOP ABOR QUIT PORT EPRT (and the checksum commands of
// Options::checksums) from an in-memory tree, in passive and active mode; FTPS (explicit AUTH TLS, PROT P) when Options::tls. After QUIT it reads on until the client closes, to tell an orderly
// close from a reset (clientCloses). It records every command line exactly as received and the bytes of
// every STOR.
//
// It runs its own io_context on its own thread; every public member is thread-safe. Every
// wait inside is bounded: a write or a data accept by Options::ioTimeout, the next command
// by six times that, a delay by its length; a stall lasts until the client closes, an hour
// passes or the server is destroyed. The destructor stops the thread and closes every
// connection.
//
// Faults are keyed by verb, upper case ("RETR"); kGreeting stands for the greeting. A
// fault with uses = kAlways never runs out; otherwise it applies to that many commands
// (counted over all connections) and is then gone. When several faults match a command,
// the first of: close at command n, stall, delay, endless line, replaced reply, applies
// (a delay is followed by the rest).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakeftp {

enum class ListingStyle {
    Unix,  // "drwxr-xr-x    2 ftp      ftp          4096 Jun 15  2023 name"
    Dos,   // "06-15-23  12:34PM       <DIR>          name"
};

// How a data connection is cut (cutDataAfter).
enum class DataCut {
    Close,  // an orderly close: the client sees the end of the data early
    Reset,  // an abortive close (RST)
    Stall,  // the data connection stays open and silent, and so does the control
            // connection, until the client gives up (controlReply is not sent)
};

// When the server does the TLS handshake of a data connection (Options::tls).
enum class TlsData {
    AfterPreliminary,   // 150 first, then the handshake (most servers)
    BeforePreliminary,  // the handshake first: the 150 waits for the client's ClientHello
};

// The checksum commands the server offers (and lists in FEAT).
enum class Checksums {
    None,
    Hash,     // HASH with OPTS HASH: "HASH SHA-1*;SHA-256;MD5" (SHA-1 selected at login)
    XSha256,  // XSHA256 and XSHA1: "213 <hex>"
    XMd5,     // XMD5: "213 <HEX> <path>"
};

struct Options {
    std::string user = "user";
    std::string password = "secret";
    bool allowAnonymous = true;   // "anonymous" or "ftp" with any password
    bool mlsd = true;             // off: MLSD is an unknown command and FEAT omits MLST
    bool size = true;             // off: SIZE is an unknown command and FEAT omits it
    Checksums checksums = Checksums::None;
    ListingStyle listing = ListingStyle::Unix;
    std::string greeting = "220 Fake FTP server ready.";
    // AUTH TLS, PBSZ and PROT on a self-signed certificate for 127.0.0.1 made at start
    // (certificateSha256()); off: AUTH is not implemented.
    bool tls = false;
    TlsData tlsData = TlsData::AfterPreliminary;
    // The key-exchange groups the server accepts ("P-256"); empty: the library's. A
    // ClientHello without a key share for one of them gets a HelloRetryRequest.
    std::string tlsGroups{};
    // The newest protocol version the server speaks (TLS1_VERSION for an old server, with
    // the security level lowered so that it may); 0: the library's.
    int tlsMaxVersion = 0;
    std::chrono::milliseconds ioTimeout{10000};  // per read, write and data accept
    // Answers only the first of the commands that arrive together: a line that came with
    // the one before it is logged and dropped unanswered.
    bool answerOnlyFirstSentTogether = false;
    // Off: EPSV and PASV are refused (502), as by a server that allows active mode only.
    bool passive = true;
    // The address active-mode data connections come from (another one of 127/8 than the
    // control connection's stands for someone else connecting to the client's port).
    std::string activeSource = "127.0.0.1";
    // The answer to MKD of a directory or file that exists.
    std::string mkdExistsReply = "550 Create directory operation failed.";
};

// How the client ended a control connection.
enum class ClientClose {
    Open,    // not ended yet (or the server ended it first)
    Fin,          // an orderly close (FIN) after the reply to QUIT
    Reset,        // an abortive close (RST) after the reply to QUIT
    BeforeReply,  // closed before the reply to QUIT was sent (it did not wait for it)
};

// What one TLS ClientHello offered, as TLS group code points (0x001d X25519, 0x0017 P-256,
// 0x0018 P-384, ...), in the client's order.
struct ClientHello {
    std::vector<int> supportedGroups;  // the supported_groups extension
    std::vector<int> keyShares;        // the groups of the key_share extension's entries
};

// The name OpenSSL's group lists take for a TLS group code point; empty for one this
// table does not know.
std::string tlsGroupName(int codePoint);

// One command line as received, without its CR LF.
struct LoggedCommand {
    int connection = 0;  // 1 for the first connection of the server, and so on
    std::string line;
    // It had arrived before the reply to the command before it was sent: the client
    // sent the two in one flight.
    bool ahead = false;
};

// The bytes one STOR received.
struct Upload {
    std::string path;   // absolute, as stored in the tree
    std::string data;
    bool complete = false;  // the client closed the data connection itself
};

class FakeFtpServer {
public:
    static constexpr int kAlways = -1;
    static inline const std::string kGreeting{};

    explicit FakeFtpServer(Options options = {});
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const;
    // The SHA-256 fingerprint of the TLS certificate ("AB:CD:..."); empty without TLS.
    std::string certificateSha256() const;

    // --- the tree (paths absolute or relative to "/", "/" separated; parents are made) ---
    // Times are seconds since 1970-01-01 UTC; the default is 2023-06-15 12:34:56.
    static constexpr std::int64_t kDefaultTime = 1686832496;
    void addFile(const std::string& path, std::string content, std::int64_t mtime = kDefaultTime);
    // A file of the given size whose bytes are generated (byte i is patternByte(i)),
    // so large files cost no memory.
    void addSizedFile(const std::string& path, std::uint64_t size, std::int64_t mtime = kDefaultTime);
    void addDirectory(const std::string& path, std::int64_t mtime = kDefaultTime);
    // A directory's LIST output replaced by raw text, sent as given (the directory is made).
    void setRawListing(const std::string& directory, std::string text);
    // The same for its MLSD output.
    void setRawMlsdListing(const std::string& directory, std::string text);
    // A link the server lets clients enter: listed as a folder, it leads to target
    // (absolute, or relative to the link's folder: "..", "/").
    void addLink(const std::string& path, const std::string& target);
    // A tree without end below root: every folder in it lists `width` folders named
    // "d0000", "d0001", ..., at a time of its own per level (a hostile server's).
    void addWideTree(const std::string& root, int width);
    bool exists(const std::string& path) const;
    std::optional<std::string> fileContent(const std::string& path) const;
    static char patternByte(std::uint64_t index);

    // --- faults ---
    // The reply to VERB replaced by TEXT; CR LF is added when TEXT does not end in "\n".
    void overrideReply(const std::string& verb, std::string text, int uses = 1);
    // Exactly these bytes instead of the reply (malformed replies, a missing CR LF).
    void sendRaw(const std::string& verb, std::string bytes, int uses = 1);
    void delayReply(const std::string& verb, std::chrono::milliseconds delay, int uses = 1);
    // The reply sent one byte at a time, `interval` apart (a trickling server).
    void trickleReply(const std::string& verb, std::chrono::milliseconds interval, int uses = 1);
    // No reply at all; the connection stays open until the client closes it.
    void stallOn(const std::string& verb, int uses = 1);
    // A reply line that never ends ("220 aaaa..." without CR LF), until the client
    // closes or 64 MiB have gone.
    void endlessReplyOn(const std::string& verb, int uses = 1);
    // Each connection closes when its n-th command arrives, without replying (n from 1;
    // 0 closes right after accepting, before the greeting).
    void closeControlAtCommand(int n);
    // Each connection closes after it has sent n bytes (greeting included), mid-line if so.
    void closeControlAfterBytes(std::size_t n);
    // The next data transfers (LIST, NLST, MLSD, RETR, STOR) stop after n bytes; the
    // control connection then gets controlReply (nothing when empty).
    void cutDataAfter(std::size_t n, DataCut how = DataCut::Close,
                      std::string controlReply = "426 Connection closed; transfer aborted.",
                      int uses = 1);
    // PASV replies carry this address and port, EPSV this port; the real listener stays
    // where it is, so a client that follows the reply connects elsewhere. Port 0 keeps
    // the real port (only the address is wrong).
    void setPassiveReply(const std::string& host, std::uint16_t port);
    // The next transfers get `reply` on the control connection right after their 1xx,
    // while the data connection stays open and silent until the client closes it.
    void replyDuringTransfer(std::string reply, int uses = 1);
    // A passive port answered but left unused (the next command is no transfer) gets
    // `reply` later, sent on its own just before the answer to that next command, as a
    // server does whose port timed out meanwhile.
    void answerUnusedPassiveLater(std::string reply, int uses = 1);
    // The next protected data connections end with a FIN but no TLS close_notify
    // (after all their bytes, or at a cutDataAfter point).
    void endTlsDataWithoutCloseNotify(int uses = 1);
    // The next downloads and listings send their 226 `copies` times more, late: just before
    // the reply to the command after them (replies out of step with the commands).
    void repeatTransferReply(int copies, int uses = 1);
    // The next downloads (RETR) send `extra` pattern bytes more than the file holds.
    void padDataWith(std::size_t extra, int uses = 1);
    // Checksum replies carry a digest that differs from the file's (a corrupted copy).
    void answerWrongDigests(bool wrong);
    void setGreeting(std::string text);  // a greeting not starting with "2" closes after it
    void clearFaults();

    // --- what happened ---
    std::vector<LoggedCommand> commandLog() const;
    std::vector<std::string> commands() const;  // the lines alone
    std::vector<Upload> uploads() const;
    // How each control connection ended, in the order they were accepted.
    std::vector<ClientClose> clientCloses() const;
    int connectionCount() const;     // accepted so far
    int clientHellos() const;        // TLS ClientHellos read, a second one after a retry request included
    std::vector<ClientHello> clientHelloLog() const;  // each of them, in the order read
    int openConnections() const;     // still open now
    // Waits until at least n commands have arrived; false after the timeout.
    bool waitForCommands(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until no control connection is open; false after the timeout.
    bool waitForNoConnections(std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fakeftp
