// One FTP control connection and everything done on it: connect and log in (with TLS
// when asked or offered), simple commands, listings, downloads and uploads. Each request
// is a coroutine on the session's executor that reads like the protocol; every step has
// a deadline from Options. A Session is used from its executor's thread only.
//
// Server errors: a request that fails with Errc::server_reply leaves the reply that
// explains it in failedReply().
#pragma once

#include "ftpclient/Address.h"
#include "ftpclient/Channel.h"
#include "ftpclient/Checksum.h"
#include "ftpclient/Encoding.h"
#include "ftpclient/ListingParser.h"
#include "ftpclient/LocalFile.h"
#include "ftpclient/Options.h"
#include "ftpclient/Reply.h"
#include "ftpclient/ReplyFields.h"
#include "ftpclient/Tls.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace ftpclient {

// What a session reports while it works; bytes for the *Sent/*Received events.
// RequestSent/ResponseReceived are the control connection, DataSent/DataReceived the
// data connection (summed over Options::progress_interval).
enum class Event : std::uint8_t {
    ResolvingName,
    NameResolved,
    Connecting,
    Connected,
    SendingRequest,
    RequestSent,
    ReceivingResponse,
    ResponseReceived,
    DataSent,
    DataReceived,
};
using EventSink = std::function<void(Event, std::uint64_t bytes)>;
// Control-connection lines as sent (PASS masked) and received, for diagnosis.
using ProtocolTrace = std::function<void(bool sent, const std::string& line)>;

// An absent user logs in as "anonymous" with Options::anonymous_password.
struct Credentials {
    std::optional<std::string> user;
    std::optional<std::string> password;
};

struct SecurityInfo {
    bool encrypted = false;
    std::string version;                 // "TLSv1.3"; empty when plain
    TrustState trust = TrustState::None;
    std::string fingerprint;             // SHA-256 of the server certificate
    bool resumed = false;                // the control connection resumed an earlier TLS session
};

struct FileEntry {
    std::string name;                    // UTF-8 (decoded when the server's names are not)
    bool directory = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime;   // seconds since 1970 UTC
    bool sizeExact = false;              // size is the file's byte count (ListEntry::sizeExact)
    std::string listed;                  // the bytes the server listed when name is decoded from them, else empty
    // Neither file nor folder (a device, pipe, socket, door): no size, nothing to fetch.
    bool special = false;
};

class Session {
public:
    // tls may be null: a context is made from options.ca_file when TLS is first needed.
    Session(asio::any_io_executor ex, Options options, std::shared_ptr<TlsContext> tls = nullptr,
            TrustDelegate* trust = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setEventSink(EventSink sink) { m_sink = std::move(sink); }
    void setTrace(ProtocolTrace trace) { m_trace = std::move(trace); }
    // Where the blocking file work of its transfers runs (DiskWork.h); without one it runs
    // on the session's own executor.
    void setDiskExecutor(asio::any_io_executor disk) { m_disk = std::move(disk); }
    const asio::any_io_executor& diskExecutor() const { return m_disk; }
    // Asked about a certificate that does not verify; only while connecting.
    void setTrustDelegate(TrustDelegate* trust) { m_trust = trust; }
    // The TLS session the control connection offers when it starts TLS (a login again
    // to the same server saves a round trip or two), and the key-exchange group to offer
    // first (that login's keyExchangeGroup(); 0 for the defaults).
    void setResumeSession(SessionPtr session, int group = 0)
    {
        m_resume = std::move(session);
        m_resumeGroup = group;
    }
    // A copy of the TLS session of this login, for the next one; nullptr when plain.
    SessionPtr resumableSession() const { return copySession(m_tlsSession.get()); }
    // The key-exchange group of this login's TLS handshake; 0 when plain or unknown.
    int keyExchangeGroup() const { return m_tlsGroup; }
    // Leaves the final reply of a download out of the events, so that after the
    // transfer command's 1xx reply every ResponseReceived... DataReceived is file data.
    void setQuietFinalReply(bool quiet) { m_quietFinalReply = quiet; }
    // The size of the file the next retrieve() fetches, when known from elsewhere (a
    // listing that gives exact bytes); used when the server cannot say (no SIZE). A
    // mismatch against it fails with listed_size_differs. Cleared by retrieve().
    void setExpectedSize(std::optional<std::uint64_t> size) { m_sizeHint = size; }

    asio::awaitable<std::error_code> connect(ServerAddress address, Credentials credentials);

    asio::awaitable<std::error_code> makeDirectory(std::string path);
    asio::awaitable<std::error_code> removeDirectory(std::string path);
    asio::awaitable<std::error_code> deleteFile(std::string path);
    asio::awaitable<std::error_code> rename(std::string from, std::string to);
    asio::awaitable<std::error_code> changeDirectory(std::string path);

    // The entries of a directory ("" for the login directory) whose names match mask,
    // without "." and ".."; links to directories count as directories. Lines that no
    // parser reads (other than isIgnorableListLine's) are counted (unreadableListLines())
    // and traced; a listing of such lines only is listing_unreadable, not empty.
    asio::awaitable<std::error_code> list(std::string directory, std::string mask, std::vector<FileEntry>& out);
    // TYPE I, [SIZE,] EPSV or PASV in one flight, then [REST offset,] RETR. The events
    // show three command exchanges before the data whatever ran (TYPE, the data port,
    // the transfer command), in the order of one exchange after another: SIZE, a
    // refused EPSV and REST are counted into the exchange that follows them.
    // Fewer or more bytes than the known size (SIZE, else setExpectedSize, else the 1xx
    // reply's figure), from the offset on, fail with data_truncated or data_too_long.
    asio::awaitable<std::error_code> retrieve(std::string path, DataSink& sink, std::uint64_t offset = 0);
    // TYPE I and EPSV or PASV in one flight, then STOR.
    asio::awaitable<std::error_code> store(std::string path, DataSource& source);
    // SIZE of one file (with TYPE I when not in force, in one flight), for continuing
    // transfers.
    asio::awaitable<std::error_code> size(std::string path, std::uint64_t& out);
    // SIZE and MDTM in one flight (with TYPE I when not in force); the first refusal is
    // the error.
    asio::awaitable<std::error_code> sizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime);
    // RFC 3659 MLST of one file: its size and time from the facts, for servers without
    // SIZE or MDTM. A reply without both is protocol_error.
    asio::awaitable<std::error_code> listedSizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime);
    // TYPE I and EPSV or PASV in one flight, then REST offset + STOR, or APPE when
    // append; source is positioned at offset by the caller.
    asio::awaitable<std::error_code> storeAt(std::string path, DataSource& source, std::uint64_t offset, bool append);
    // The server's checksum of a whole file by command c (chooseChecksum), lower-case hex
    // in out. A refused command or an unreadable reply gives no digest (out empty, noted
    // in the trace) and no error: errors are only those of the connection.
    asio::awaitable<std::error_code> remoteChecksum(std::string path, ChecksumCommand c, std::string& out);
    // Asks the next retrieve() for the file's modification time too (MDTM, in the same
    // flight, where FEAT lists it): retrievedTime() afterwards. Cleared by retrieve().
    void setFetchTime(bool fetch) { m_fetchTime = fetch; }
    std::optional<std::int64_t> retrievedTime() const { return m_retrievedTime; }
    // Gives a remote file a modification time (seconds since 1970 UTC): MFMT where FEAT
    // lists it, else SITE UTIME where FEAT lists it, else MDTM with the time before the
    // name where FEAT lists MDTM. set tells whether the server took it; a refusal, or no
    // way offered, is no error: errors are only those of the connection (SessionTimes.cpp).
    asio::awaitable<std::error_code> setModificationTime(std::string path, std::int64_t mtime, bool& set);

    // NOOP on an idle login, so that a server's idle timeout does not close it; fails
    // when the server refuses it or the connection is gone.
    asio::awaitable<std::error_code> noop();
    // QUIT with Options::quit_timeout, then closes. Never fails.
    asio::awaitable<void> quit();
    // Ends whatever runs now with Errc::cancelled and closes the connection.
    void abort();

    bool connected() const;
    // For a connection kept between requests: still logged in, and the server has neither
    // closed it nor said anything since (an idle server only speaks to say it is leaving).
    bool idleAndOpen();
    // Replies read so far: a request that fails without reading one had no answer.
    std::uint64_t repliesRead() const { return m_repliesRead; }
    // This login found that the server drops commands sent together (it answers only the
    // first of them) or answers them out of order, and sends one at a time since (or, out
    // of order, ended).
    bool dropsCommandsSentTogether() const { return m_flights == Flights::Dropped; }
    std::size_t unreadableListLines() const { return m_unreadableLines; }   // of the last list()
    // The code page names of the last list() were decoded from (empty when none needed
    // it), and whether it was detected rather than chosen.
    struct ListingNames {
        std::string charset;
        bool detected = false;
    };
    ListingNames listingNames() const;
    const Reply& failedReply() const { return m_failed; }
    // The last transfer at an offset failed because REST was refused: the server cannot
    // start there (whatever its FEAT says), and the transfer can only start over.
    bool restRefused() const { return m_restRefused; }
    // Why the last TLS set-up failed, or an active-mode data connection was refused, in
    // words, where no reply explains it ("" otherwise).
    const std::string& failureReason() const { return m_failureReason; }
    const Features& features() const { return m_features; }
    SecurityInfo security() const { return m_security; }
    const Options& options() const { return m_options; }

private:
    static constexpr int kMaxPreliminary = 8;   // 1xx replies read past before the final one
    using Clock = std::chrono::steady_clock;

    struct ResolveState;
    struct TrustWait;
    class DataMeter;
    struct Pending;
    // sink.write(bytes, n) on the disk pool where it writes to a disk, else at once; the
    // Pending finishes on the session's executor.
    std::shared_ptr<Pending> writeOnDisk(DataSink& sink, const char* bytes, std::size_t n);
    // A command sent in the same flight as EPSV or PASV before a transfer, where its
    // answer cannot change what the commands after it mean. Its reply goes to `check` in
    // order; the first error ends the request once every reply of the flight is read.
    struct Ahead {
        std::string verb;
        std::string arg;
        std::function<std::error_code(const Reply&)> check;
        bool held = false;   // its exchange is counted into the one that follows
    };

    // A command sent whose final reply is not read yet.
    struct Awaited {
        std::string verb;
        std::string arg;
        bool behind = false;   // sent in one write behind another command
        bool unsent = false;   // the server dropped it: it goes again when its turn comes
    };
    // Whether the server answers commands sent together, as far as this login knows.
    enum class Flights : std::uint8_t { Unknown, Answered, Dropped };

    void emit(Event e, std::uint64_t bytes = 0);
    // While held, the events of command exchanges are not reported; their byte counts go
    // into the next exchange that is (see retrieve()).
    void holdExchangeEvents(bool hold) { m_holding = hold; }
    // Reports the held exchange as one of its own.
    void releaseHeldExchange();
    std::error_code refused(const Reply& r);

    asio::awaitable<std::error_code> resolve(std::vector<Channel::Tcp::endpoint>& out);
    asio::awaitable<std::error_code> writeControl(const std::string& bytes);
    asio::awaitable<std::error_code> send(std::string_view verb, std::string_view arg);
    // The commands in one write; their replies are read in order with readFinalReply
    // (or discardReply). Each command's request events are reported when its reply is
    // read, so the events come in the order of one exchange after another.
    asio::awaitable<std::error_code> sendAll(const std::vector<Ahead>& commands);
    // sendAll, then each reply to its command's check, in order, but for the last
    // leaveUnread ones, which the caller reads. After the first error the rest of the
    // flight (those included) is read past, and that error is the result.
    asio::awaitable<std::error_code> exchangeAll(const std::vector<Ahead>& commands, std::size_t leaveUnread = 0);
    // exchangeAll where the flight's commands are all ones FEAT announced; else one at a
    // time: a server may answer a command it does not know before the ones sent ahead of
    // it, which no reply order can then tell apart.
    asio::awaitable<std::error_code> exchangeAnnounced(const std::vector<Ahead>& commands, bool announced);
    // exchangeAll for a session that sends one command at a time: the first `checked` are
    // read and checked, the rest only sent.
    asio::awaitable<std::error_code> exchangeEach(const std::vector<Ahead>& commands, std::size_t checked);
    // Reads the final reply to c (its events held as c says) and puts its refusal, if
    // any, in refusal; the result is the failure to read.
    asio::awaitable<std::error_code> readAndCheck(const Ahead& c, std::error_code& refusal);
    // The reply to a command sent ahead whose answer no longer matters (a command before
    // it was refused), read to keep the connection in step, without events.
    asio::awaitable<std::error_code> discardReply();
    // The final reply to the command first in line (1xx replies read past, bounded); a
    // command the server dropped is sent again first (see Flights).
    asio::awaitable<std::error_code> readAnswer(Reply& out, bool report, std::size_t* bytes);
    asio::awaitable<std::error_code> resendFront();
    // Replies that came while no command awaited one are read and dropped before the
    // next command goes out; a 421 among them is the server leaving.
    asio::awaitable<std::error_code> dropUnaskedReplies();
    // Bytes of the control connection (or its end) can be read now: decrypted or buffered
    // ones, and with socketToo any on the socket.
    bool controlReadable(bool socketToo = true) const;
    // The next reply, which must be complete by the step deadline (and within the login
    // bound while connecting): a server trickling bytes cannot hold the session.
    asio::awaitable<std::error_code> readReply(Reply& out);
    // The next reply by *deadline, which may move while it waits; without `report` no
    // event is emitted and *bytes gets the reply's size.
    asio::awaitable<std::error_code> readReplyBy(Reply& out, const Clock::time_point* deadline, bool report,
                                                 std::size_t* bytes);
    Clock::time_point stepDeadline() const;
    std::chrono::milliseconds timeLeftToLogIn() const;
    // send + readReply; further 1xx replies are read past (bounded).
    asio::awaitable<std::error_code> exchange(std::string_view verb, std::string_view arg, Reply& out);
    // exchange, and server_reply unless the reply's first digit is 2 (or `accept`).
    asio::awaitable<std::error_code> expect(std::string_view verb, std::string_view arg, Reply& out,
                                            int accept = 0);
    // readReply, past further 1xx replies (bounded): the reply to a command sent earlier.
    asio::awaitable<std::error_code> readFinalReply(Reply& out);
    asio::awaitable<std::error_code> secureControl();
    asio::awaitable<std::error_code> checkCertificate();
    static std::string userName(const Credentials& c);
    // USER (unless sent ahead: then its reply is read) and PASS when asked for, with FEAT
    // behind the last when askFeatures.
    asio::awaitable<std::error_code> login(const Credentials& c, bool userSent, bool askFeatures);
    asio::awaitable<std::error_code> setType(char type, bool always);
    // TYPE as a command to send ahead; nothing when it is in force and not `always`.
    void typeAhead(std::vector<Ahead>& out, char type, bool always);
    template <class T, class Parse>
    Ahead figureAhead(std::string_view verb, const std::string& path, Parse parse, T& out);
    asio::awaitable<std::error_code> printDirectory(std::string& out);
    asio::awaitable<std::error_code> prepareRelative(std::string_view path);
    // path as the server finds it from where this session now is.
    std::string fromLoginDirectory(std::string_view path) const;
    // MKD, RMD or DELE of one path relative to the login directory.
    asio::awaitable<std::error_code> pathCommand(std::string_view verb, std::string path);
    // The data port, sent in one flight after `ahead`: passive or active as the options
    // say; passive-then-active turns to active for good when passive fails.
    asio::awaitable<std::error_code> openData(std::shared_ptr<Channel>& data, std::vector<Ahead> ahead);
    // EPSV or PASV, then the connection to the server. portFailed: the failure was the
    // server's refusal of the port or a port that could not be reached.
    asio::awaitable<std::error_code> openPassive(std::shared_ptr<Channel>& data, std::vector<Ahead> ahead,
                                                 bool& portFailed);
    // A listener on the control connection's local address, then EPRT or PORT naming it
    // (SessionActive.cpp). The connection is accepted by startActiveData.
    asio::awaitable<std::error_code> openActive(std::shared_ptr<Channel>& data, std::vector<Ahead> ahead);
    // The TLS handshake of a data connection, as a task that holds no reference to the
    // session.
    std::function<asio::awaitable<std::error_code>(std::shared_ptr<Channel>)> dataHandshake();
    // The TLS handshake of a data connection, spawned as soon as it is connected.
    std::shared_ptr<Pending> startDataTls(const std::shared_ptr<Channel>& data);
    // Active mode: the server's connection accepted (refused unless it comes from the
    // control connection's peer), then its TLS handshake when data is protected.
    std::shared_ptr<Pending> startActiveData(const std::shared_ptr<Channel>& data);
    asio::awaitable<std::error_code> runTransfer(std::string_view verb, std::string_view arg, DataSink* sink,
                                                 DataSource* source, Event dataEvent, std::vector<Ahead> ahead = {});
    asio::awaitable<std::error_code> readListing(bool mlsd, std::string& raw, std::string_view path,
                                                 std::vector<Ahead> ahead);
    std::error_code ensureTlsContext();
    // Checks the session and a path argument, and turns the path into the server's bytes.
    std::error_code precheck(std::string& path);
    // Names: listed names decoded for showing, and paths given back turned into the bytes
    // the server listed (SessionNames.cpp).
    // The bytes as listed when the name was decoded, else empty. directory is the listed
    // one, in the server's bytes.
    std::string decodeName(std::string_view directory, std::string& name);
    // Before a listing's names are decoded: without a chosen code page, the one the
    // listing's bytes tell (once sure, for the rest of the session).
    void detectNameEncoding(std::string_view raw);
    // Rows of one listing that would show alike and so name one file: see SessionNames.cpp.
    void tellApartDecodedNames(std::string_view directory, std::vector<FileEntry>& entries);
    // One shown name of a directory (in the server's bytes), as the server listed it there.
    std::string serverName(std::string_view directory, std::string_view shown) const;
    std::string toServerPath(std::string_view path) const;

    asio::any_io_executor m_ex;
    Options m_options;
    std::shared_ptr<TlsContext> m_tlsContext;
    TrustDelegate* m_trust;
    EventSink m_sink;
    ProtocolTrace m_trace;

    std::shared_ptr<Channel> m_control;
    std::shared_ptr<Channel> m_data;
    std::weak_ptr<ResolveState> m_resolving;
    std::weak_ptr<TrustWait> m_trustWait;
    std::vector<char> m_readBuffer;
    std::size_t m_readBegin = 0;
    std::size_t m_readEnd = 0;
    ReplyParser m_parser;
    asio::steady_timer m_rateTimer;   // a transfer's wait to keep to its speed limits (Throttle)
    // Shared with the disk work that writes out of it, which may outlast a session gone.
    std::shared_ptr<std::vector<char>> m_transferBuffer;
    asio::any_io_executor m_disk;

    ServerAddress m_address;
    Features m_features;
    SecurityInfo m_security;
    SessionPtr m_tlsSession;
    SessionPtr m_resume;
    int m_resumeGroup = 0;
    int m_tlsGroup = 0;   // of the control connection's handshake, offered first by data connections
    std::uint64_t m_repliesRead = 0;
    Reply m_failed;
    std::string m_failureReason;
    std::string m_home;
    std::chrono::milliseconds m_stepTimeout{};
    std::uint64_t m_restOffset = 0;
    // The transfer command itself was refused (not a command of the flight before it).
    bool m_transferCommandRefused = false;
    bool m_restRefused = false;
    std::optional<std::uint64_t> m_sizeHint;
    bool m_fetchTime = false;
    std::optional<std::int64_t> m_retrievedTime;   // MDTM of the last retrieve(), when asked
    std::optional<std::uint64_t> m_expectedSize;   // of the data of the transfer under way
    bool m_expectedFromListing = false;            // m_expectedSize is m_sizeHint's, not SIZE's
    Clock::time_point m_loginDeadline = Clock::time_point::max();
    std::size_t m_unreadableLines = 0;
    bool m_holding = false;
    std::deque<std::size_t> m_aheadBytes;   // commands sent ahead whose events wait for their reply
    std::deque<Awaited> m_awaited;          // in the order their replies come
    Flights m_flights = Flights::Unknown;
    bool m_oneAtATime = false;              // Options::one_command_at_a_time, or found needed
    std::uint64_t m_heldSent = 0;
    std::uint64_t m_heldReceived = 0;
    char m_type = 0;
    bool m_cwdMoved = false;
    bool m_epsvFailed = false;
    bool m_eprtFailed = false;
    bool m_active = false;       // passive failed on this login: active mode from now on
    bool m_activeData = false;   // the data connection under way is the server's to make
    std::unique_ptr<NameEncoding> m_names;                       // made on the first legacy listing
    std::unordered_map<std::string, std::string> m_serverNames;  // directory, shown name -> listed bytes
    bool m_legacyNames = false;                                  // a listing needed decoding
    bool m_namesDetected = false;                                // m_names is a detected code page
    bool m_listingDecoded = false;                               // the last list() decoded a name
    bool m_systemAsked = false;
    ServerSystem m_system = ServerSystem::Unknown;
    enum class Mlsd : std::uint8_t { Unknown, Works, Fails } m_mlsd = Mlsd::Unknown;
    bool m_protectData = false;
    bool m_quietFinalReply = false;
    bool m_loggedIn = false;
    bool m_aborted = false;
    bool m_broken = false;
};

}  // namespace ftpclient
