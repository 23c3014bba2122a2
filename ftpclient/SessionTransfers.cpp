// Data connections: EPSV or PASV (active mode in SessionActive.cpp), the transfer itself (TLS-protected when PROT P is
// in force, the handshake beside the commands), the control connection watched while data
// moves, downloads checked against the file's known size, and uploads.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"
#include "ftpclient/Throttle.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace ftpclient {
namespace {

constexpr std::uint64_t kMaxDataEventBytes = 1ull << 30;   // one count must fit a signed 32-bit value
constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);
// A download whose server gave up on the control connection reads on only this long: the
// bytes that came before the server's reply are the file's, and keep for resuming.
constexpr std::chrono::milliseconds kReadAfterRefusal{200};

}  // namespace

// Sums data events so that a fast transfer reports at most one per progress interval.
// Bytes held back are reported by a timer at the end of the interval, so a transfer that
// stalls still shows every byte that did arrive.
class Session::DataMeter {
public:
    DataMeter(Session& s, Event e) : m_state(std::make_shared<State>(s, e)) {}
    ~DataMeter() { m_state->alive = false; }
    DataMeter(const DataMeter&) = delete;
    DataMeter& operator=(const DataMeter&) = delete;

    void add(std::uint64_t n)
    {
        State& st = *m_state;
        st.pending += n;
        const auto now = std::chrono::steady_clock::now();
        if (now - st.last >= st.session.m_options.progress_interval || st.pending >= kMaxDataEventBytes) {
            st.last = now;
            flush();
        } else if (!st.armed) {
            st.armed = true;
            st.timer.expires_at(st.last + st.session.m_options.progress_interval);
            st.timer.async_wait([state = m_state](std::error_code) {
                state->armed = false;
                if (state->alive && state->pending) {
                    state->last = std::chrono::steady_clock::now();
                    state->flushNow();
                }
            });
        }
    }
    void flush() { m_state->flushNow(); }

private:
    struct State {
        State(Session& s, Event e) : session(s), event(e), timer(s.m_ex) {}
        void flushNow()
        {
            if (pending)
                session.emit(event, pending);
            pending = 0;
        }
        Session& session;
        Event event;
        asio::steady_timer timer;
        std::uint64_t pending = 0;
        std::chrono::steady_clock::time_point last{};
        bool armed = false;
        bool alive = true;
    };
    std::shared_ptr<State> m_state;
};

// The outcome of a task spawned beside the request's own coroutine (the data connection's
// TLS handshake, the watch on the control connection during a transfer).
struct Session::Pending {
    explicit Pending(const asio::any_io_executor& ex) : signal(ex, Clock::time_point::max()) {}
    void finish(std::error_code e)
    {
        ec = e;
        done = true;
        signal.cancel();
    }
    asio::awaitable<std::error_code> wait()
    {
        while (!done)
            co_await signal.async_wait(nothrow);
        co_return ec;
    }

    asio::steady_timer signal;
    bool done = false;
    std::error_code ec;
    std::string reason;   // of a failure, in words, where no reply explains it
    // The watch: the reply that came and its size.
    Reply reply;
    std::size_t replyBytes = 0;
    Clock::time_point deadline = Clock::time_point::max();
};

asio::awaitable<std::error_code> Session::openData(std::shared_ptr<Channel>& data, std::vector<Ahead> ahead)
{
    m_activeData = m_active || m_options.data_connections == DataConnections::Active;
    if (m_activeData)
        co_return co_await openActive(data, std::move(ahead));
    bool portFailed = false;
    auto ec = co_await openPassive(data, std::move(ahead), portFailed);
    if (!ec || !portFailed || m_options.data_connections != DataConnections::PassiveThenActive || m_aborted)
        co_return ec;
    // The server refused a passive port, or its port could not be reached (a firewall in
    // between): this login makes its data connections in active mode from now on.
    if (m_trace)
        m_trace(false, std::string("(passive mode failed: ") + ec.message() + "; active mode from now on)");
    if (data)
        data->abort();
    data.reset();
    m_data.reset();
    m_active = m_activeData = true;
    co_return co_await openActive(data, {});
}

asio::awaitable<std::error_code> Session::openPassive(std::shared_ptr<Channel>& data, std::vector<Ahead> ahead,
                                                      bool& portFailed)
{

    const auto peer = m_control->remoteEndpoint().address();
    const bool v6 = peer.is_v6();
    // RFC 2428: EPSV carries only a port. PASV is IPv4 only.
    const bool epsv = !m_epsvFailed && (v6 || !m_features.known || m_features.epsv);
    // The commands before the data port go out with it in one flight: none of them
    // changes what EPSV or PASV means, and a refused one just leaves a listener unused.
    ahead.push_back({epsv ? "EPSV" : "PASV", "", nullptr});
    if (auto ec = co_await exchangeAll(ahead, 1))
        co_return ec;

    std::optional<std::uint16_t> port;
    Reply r;
    if (epsv) {
        // Held until its answer is known: a refused EPSV counts into the PASV exchange.
        holdExchangeEvents(true);
        auto ec = co_await readFinalReply(r);
        // A 421 is the server leaving, not a refused EPSV: nothing to fall back on.
        const bool fallBack = !ec && r.code != 229 && !v6 && r.code != 421;
        if (!fallBack)
            releaseHeldExchange();
        if (ec)
            co_return ec;
        if (r.code == 229) {
            port = parseEpsvPort(r);
            if (!port) {
                m_failed = r;
                co_return Errc::protocol_error;
            }
        } else if (!fallBack) {
            portFailed = r.code != 421;
            co_return refused(r);
        } else {
            m_epsvFailed = true;
        }
        holdExchangeEvents(false);
    }
    if (!port) {
        if (epsv) {
            if (auto ec = co_await exchange("PASV", "", r))
                co_return ec;
        } else if (auto ec = co_await readFinalReply(r)) {
            co_return ec;
        }
        if (r.code != 227) {
            portFailed = r.code != 421;
            co_return refused(r);
        }
        // The address in the reply is not used: a server (or someone in between) could
        // point it anywhere. The data connection goes to the control connection's peer.
        port = parsePasvPort(r);
        if (!port) {
            m_failed = r;
            co_return Errc::protocol_error;
        }
    }
    data = Channel::create(m_ex);
    m_data = data;
    const std::vector<Channel::Tcp::endpoint> endpoint{Channel::Tcp::endpoint(peer, *port)};
    if (auto ec = co_await data->connect(endpoint, m_options.connect_timeout)) {
        portFailed = ec == Errc::cannot_connect || ec == Errc::timeout;
        co_return ec == Errc::cannot_connect ? std::error_code(Errc::data_connection_failed) : ec;
    }
    co_return std::error_code{};
}

std::shared_ptr<Session::Pending> Session::writeOnDisk(DataSink& sink, const char* bytes, std::size_t n)
{
    auto pending = std::make_shared<Pending>(m_ex);
    if (!m_disk || !sink.writesToDisk()) {
        pending->finish(sink.write(bytes, n));
        return pending;
    }
    // The sink and the bytes stay: the transfer waits for this write before it ends, and
    // the buffer is held here as well.
    asio::post(m_disk, [pending, &sink, bytes, n, buffer = m_transferBuffer, ex = m_ex] {
        const std::error_code e = sink.write(bytes, n);
        asio::post(ex, [pending, e] { pending->finish(e); });
    });
    return pending;
}

std::function<asio::awaitable<std::error_code>(std::shared_ptr<Channel>)> Session::dataHandshake()
{
    // Each data connection resumes its own copy of the session: OpenSSL marks a session
    // object that a connection ended uncleanly with as not resumable, and that must not
    // cost the next data connection its resumption.
    // Its key share is for the group the control connection's handshake settled on.
    auto resume = std::make_shared<SessionPtr>(copySession(m_tlsSession.get()));
    return [resume, ctx = m_tlsContext, host = m_address.host, ip = m_address.ipLiteral,
            fingerprint = m_security.fingerprint, timeout = m_options.reply_timeout,
            group = m_tlsGroup](std::shared_ptr<Channel> data) -> asio::awaitable<std::error_code> {
        auto ec = co_await data->startTls(ctx->native(), host, ip, resume->get(), timeout, group);
        if (!ec && peerFingerprint(data->ssl()) != fingerprint)
            ec = Errc::tls_failed;   // not the server whose certificate was accepted
        co_return ec;
    };
}

std::shared_ptr<Session::Pending> Session::startDataTls(const std::shared_ptr<Channel>& data)
{
    auto pending = std::make_shared<Pending>(m_ex);
    if (auto ec = ensureTlsContext()) {
        pending->finish(ec);
        return pending;
    }
    asio::co_spawn(
        m_ex,
        [data, pending, handshake = dataHandshake()]() -> asio::awaitable<void> {
            pending->finish(co_await handshake(data));
        },
        asio::detached);
    return pending;
}

std::shared_ptr<Session::Pending> Session::startActiveData(const std::shared_ptr<Channel>& data)
{
    auto pending = std::make_shared<Pending>(m_ex);
    std::function<asio::awaitable<std::error_code>(std::shared_ptr<Channel>)> handshake;
    if (m_protectData) {
        if (auto ec = ensureTlsContext()) {
            pending->finish(ec);
            return pending;
        }
        handshake = dataHandshake();
    }
    // The server is the control connection's peer: a connection from anywhere else is
    // someone who saw the port (and would take the upload or feed the download).
    asio::co_spawn(
        m_ex,
        [data, pending, handshake = std::move(handshake), server = m_control->remoteEndpoint().address(),
         timeout = m_options.connect_timeout]() -> asio::awaitable<void> {
            auto ec = co_await data->accept(timeout);
            if (!ec && data->remoteEndpoint().address() != server) {
                const std::string from = data->remoteEndpoint().address().to_string();
                data->abort();
                pending->reason = "It came from " + from + ", not from the server (" + server.to_string() + ").";
                ec = Errc::data_peer_refused;
            } else if (!ec && handshake) {
                ec = co_await handshake(data);
            }
            pending->finish(ec);
        },
        asio::detached);
    return pending;
}

asio::awaitable<std::error_code> Session::runTransfer(std::string_view verb, std::string_view arg, DataSink* sink,
                                                      DataSource* source, Event dataEvent, std::vector<Ahead> ahead)
{
    m_transferCommandRefused = false;
    m_restRefused = false;
    m_failureReason.clear();
    std::shared_ptr<Channel> data;
    if (auto ec = co_await openData(data, std::move(ahead))) {
        holdExchangeEvents(false);
        if (data)
            data->abort();
        m_data.reset();
        co_return ec;
    }
    // The handshake starts as soon as the transfer command is out and runs beside the
    // wait for its 1xx: some servers send the 1xx only after the ClientHello, others
    // start TLS only after the 1xx. (A ClientHello before the command stalled pyftpdlib
    // now and then: it reads the data connection only once a command has come.)
    std::shared_ptr<Pending> handshake;
    auto endData = [&]() -> asio::awaitable<void> {
        data->abort();
        if (handshake)
            co_await handshake->wait();
        m_data.reset();
    };

    Reply r;
    std::error_code ec;
    const std::uint64_t restartAt = m_restOffset;
    if (m_restOffset) {
        // RFC 3659: REST STREAM immediately before the transfer command.
        holdExchangeEvents(true);
        ec = co_await exchange("REST", std::to_string(m_restOffset), r);
        holdExchangeEvents(false);
        m_restOffset = 0;
        if (!ec && r.code != 350) {
            m_restRefused = true;
            ec = refused(r);
        }
    }
    if (!ec)
        ec = co_await send(verb, arg);
    if (!ec && m_activeData)
        handshake = startActiveData(data);
    else if (!ec && m_protectData)
        handshake = startDataTls(data);
    if (!ec)
        ec = co_await readReply(r);
    if (ec) {
        co_await endData();
        co_return ec;
    }
    if (!r.preliminary()) {
        co_await endData();
        // A 2xx without a 1xx: nothing to transfer (some servers answer so for an
        // empty listing).
        if (r.positive())
            co_return std::error_code{};
        m_transferCommandRefused = true;
        co_return refused(r);
    }
    // The size the data must have: exactly the known size from the offset on, or at
    // least what the 1xx reply announced (the whole file or what is left of it).
    const auto announced = sink ? announcedSize(r) : std::nullopt;
    // The server's own figure, given now, goes before a listing's, which may be old.
    if (announced && m_expectedFromListing) {
        m_expectedSize.reset();
        m_expectedFromListing = false;
    }
    const std::optional<std::uint64_t> exact = m_expectedSize;
    auto countMatches = [&](std::uint64_t total) {
        if (exact)
            return total == *exact;
        return announced && (total == *announced || restartAt + total == *announced);
    };

    std::error_code dataError;   // the data connection failed
    std::error_code localError;  // the sink or source failed
    if (handshake) {
        dataError = co_await handshake->wait();
        if (!handshake->reason.empty())
            m_failureReason = handshake->reason;
    }

    // The control connection is read during the transfer: a server that gives up sends
    // its 4xx or 5xx there, and the transfer ends with it at once (a download after what
    // had already come: the server's reply may overtake its last data).
    auto watch = std::make_shared<Pending>(m_ex);
    asio::co_spawn(
        m_ex,
        [this, watch, data, download = sink != nullptr]() -> asio::awaitable<void> {
            auto e = co_await readReplyBy(watch->reply, &watch->deadline, false, &watch->replyBytes);
            for (int i = 0; !e && watch->reply.preliminary() && i < kMaxPreliminary; ++i)
                e = co_await readReplyBy(watch->reply, &watch->deadline, false, &watch->replyBytes);
            if (!e && download && !watch->reply.positive())
                data->expireAfter(kReadAfterRefusal);
            else if (e || !watch->reply.positive())
                data->abort();
            watch->finish(e);
        },
        asio::detached);

    // The buffer starts on a page boundary: the kernel copies file pages into it, and a
    // destination at another offset within the page made read(2) about twice as slow.
    constexpr std::size_t kPage = 4096;
    if (!m_transferBuffer)
        m_transferBuffer = std::make_shared<std::vector<char>>(
            std::max<std::size_t>(m_options.transfer_buffer, 128 * 1024) + kPage);
    const std::size_t bufSize = m_transferBuffer->size() - kPage;
    void* aligned = m_transferBuffer->data();
    std::size_t space = m_transferBuffer->size();
    char* buf = static_cast<char*>(std::align(kPage, bufSize, aligned, space));
    std::uint64_t total = 0;
    DataMeter meter(*this, dataEvent);
    // File transfers keep to the speed limits; listings do not.
    const bool limited = verb == "RETR" || verb == "STOR" || verb == "APPE";
    Throttle throttle(m_rateTimer, m_options,
                      !limited ? Throttle::Way::None : sink ? Throttle::Way::Down : Throttle::Way::Up);

    if (!dataError && sink) {
        // Two halves of the buffer: one fills from the network while the other is written
        // out on the disk pool, so the network thread waits for a half to come free, never
        // for the disk itself. Every byte that arrived is written, also after a failure of
        // the data connection: a continued download goes on from there.
        const std::size_t half = bufSize / 2;   // both start on a page boundary
        char* const halves[2] = {buf, buf + half};
        int current = 0;
        std::size_t filled = 0;
        std::shared_ptr<Pending> writing;   // the other half's write, while it runs
        const auto written = [&]() -> asio::awaitable<std::error_code> {
            const auto e = writing ? co_await writing->wait() : std::error_code{};
            writing.reset();
            co_return e;
        };
        for (;;) {
            std::size_t n = 0;
            const bool refused = watch->done && !watch->ec && !watch->reply.positive();
            auto e = co_await data->readSome(halves[current] + filled, throttle.piece(half - filled), n,
                                             refused ? kReadAfterRefusal : m_options.data_timeout);
            if (e == Errc::connection_closed) {
                // The end of the data. Under TLS an end without close_notify may be a
                // FIN injected by anyone on the path: only a byte count that matches the
                // known size makes it a complete transfer.
                if (data->endedWithoutCloseNotify() && !countMatches(total))
                    dataError = Errc::data_truncated;
                break;
            }
            if (e) {
                dataError = e;
                break;
            }
            filled += n;
            total += n;
            meter.add(n);
            co_await throttle.keep(n);
            if (filled == half) {
                if ((localError = co_await written()))
                    break;
                writing = writeOnDisk(*sink, halves[current], filled);
                current ^= 1;
                filled = 0;
            }
        }
        if (auto e = co_await written(); !localError)
            localError = e;
        if (!localError && filled) {
            writing = writeOnDisk(*sink, halves[current], filled);
            localError = co_await written();
        }
    } else if (!dataError && source) {
        // read(2) and write rather than sendfile(2): with sendfile the server copies every
        // byte out of our page cache, which made it the bottleneck on a fast link; our own
        // copy leaves it cache-warm socket buffers. Pieces of 64 KiB stay in the CPU caches.
        constexpr std::size_t kUploadPiece = 64 * 1024;
        const std::size_t piece = throttle.piece(std::min(bufSize, kUploadPiece));
        for (;;) {
            std::size_t n = 0;
            if ((localError = source->read(buf, piece, n)) || n == 0)
                break;
            if ((dataError = co_await data->write(std::string_view(buf, n), m_options.data_timeout)))
                break;
            total += n;
            meter.add(n);
            co_await throttle.keep(n);
        }
    }
    // A TLS data connection ends with close_notify both ways. Servers drop a session from
    // their cache when a connection that used it ends without one, and the next data
    // connection then cannot resume it (vsftpd: 522, proftpd: 425).
    const bool serverGaveUp = watch->done && (watch->ec || !watch->reply.positive());
    if (!dataError && !localError && !serverGaveUp)
        co_await data->shutdownTls(m_options.data_timeout);
    meter.flush();
    if (dataError || localError || serverGaveUp)
        data->abort();   // a reset tells the server the transfer is incomplete
    else
        data->close();
    m_data.reset();

    // The final reply, also after a failure, so the control connection stays in step
    // and the server's own explanation can be shown. It has a reply's deadline from now.
    if (!watch->done) {
        watch->deadline = Clock::now() + m_stepTimeout;
        m_control->expireAfter(m_stepTimeout);
    }
    ec = co_await watch->wait();
    if (m_aborted)
        co_return Errc::cancelled;
    r = watch->reply;
    if (!ec && !(m_quietFinalReply && sink)) {
        emit(Event::ReceivingResponse);
        emit(Event::ResponseReceived, watch->replyBytes);
    }
    if (localError)
        co_return localError;
    if (ec)
        co_return ec;
    // The server's own reply to a refused connection (425) says less than why it was.
    if (dataError == Errc::data_peer_refused)
        co_return dataError;
    if (r.negative())
        co_return refused(r);
    if (dataError)
        co_return dataError;
    if (r.preliminary()) {
        m_broken = true;
        m_failed = r;
        co_return Errc::protocol_error;
    }
    // A listed size may be out of date: say so rather than blame the transfer.
    if (exact && total != *exact && m_expectedFromListing)
        co_return Errc::listed_size_differs;
    if (exact && total < *exact)
        co_return Errc::data_truncated;   // the server's 2xx notwithstanding
    if (exact && total > *exact)
        co_return Errc::data_too_long;
    // After REST some servers announce the whole file, others what is left of it.
    if (!exact && announced && restartAt + total < *announced)
        co_return Errc::data_truncated;   // the server announced more than arrived
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::retrieve(std::string path, DataSink& sink, std::uint64_t offset)
{
    const auto hint = std::exchange(m_sizeHint, std::nullopt);
    const bool fetchTime = std::exchange(m_fetchTime, false);
    m_retrievedTime.reset();
    m_expectedSize.reset();
    m_expectedFromListing = false;
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    path = fromLoginDirectory(path);
    const auto fromOffset = [offset](std::uint64_t size) { return size > offset ? size - offset : 0; };
    if (hint) {
        m_expectedSize = fromOffset(*hint);
        m_expectedFromListing = true;
    }
    // TYPE I, SIZE and the data port in one flight. RFC 3659: SIZE in TYPE I is the
    // number of bytes RETR sends; a refused SIZE leaves the size to the other sources.
    std::vector<Ahead> ahead;
    typeAhead(ahead, 'I', true);
    if (m_features.size)
        ahead.push_back({"SIZE", path,
                         [this, fromOffset](const Reply& r) {
                             if (r.code == 213)
                                 if (auto s = parseSizeReply(r)) {
                                     m_expectedSize = fromOffset(*s);
                                     m_expectedFromListing = false;
                                 }
                             return std::error_code{};
                         },
                         true});
    if (fetchTime && m_features.mdtm)
        ahead.push_back({"MDTM", path,
                         [this](const Reply& r) {
                             m_retrievedTime = parseMdtmReply(r);   // a refusal leaves it unknown
                             return std::error_code{};
                         },
                         true});
    m_restOffset = offset;
    auto ec = co_await runTransfer("RETR", path, &sink, nullptr, Event::DataReceived, std::move(ahead));
    m_restOffset = 0;
    m_expectedSize.reset();
    m_expectedFromListing = false;
    co_return ec;
}

asio::awaitable<std::error_code> Session::store(std::string path, DataSource& source)
{
    co_return co_await storeAt(std::move(path), source, 0, false);
}

}  // namespace ftpclient
