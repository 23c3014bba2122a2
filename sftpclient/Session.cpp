// The SFTP session: starting ssh, the request/reply machinery, login failures, and the
// one-path commands. Transfers and listings are in SessionTransfers.cpp.
#include "sftpclient/Session.h"

#include "sftpclient/HostKeys.h"

#include "ftpclient/Error.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sftpclient {

namespace {
// The least room a read of ssh's output is given.
constexpr std::size_t kReadSize = 256 * 1024;
}  // namespace

using ftpclient::Errc;
using ftpclient::Event;

// One request that waits for its reply. The timer serves as both timeout and wake-up: dispatch()
// stores the reply, sets `done` and cancels the timer, and wait() resumes. `done` is needed beside
// the timer because a reply may come before wait() has begun, when there is no wait to cancel. The
// sender and m_pending share the object, so it outlives its removal from the map.
struct Session::Pending {
    explicit Pending(asio::any_io_executor ex) : wake(ex) {}
    asio::steady_timer wake;
    bool done = false;
    Reply reply;
};

// The inbox holds one largest packet with its 4-byte length, plus one full read. readNext()
// depends on this size: once an unfinished packet has been moved to the front, kReadSize bytes are
// still free.
Session::Session(asio::any_io_executor ex, ftpclient::Options options, SshOptions ssh,
                 ftpclient::TrustDelegate* trust)
    : m_ex(ex),
      m_options(std::move(options)),
      m_ssh(std::move(ssh)),
      m_trust(trust),
      m_rateTimer(ex),
      m_inbox(kMaxPacket + 4 + kReadSize)
{
    if (m_ssh.askpass_program.empty())
        m_ssh.askpass_program = defaultAskpassProgram();
    m_security.encrypted = true;
    m_security.version = "SSH-2";
}

// Callbacks hold their own copy of the m_alive pointer and test it before they touch the session.
// It is cleared before abort(), because the reads and writes that abort() ends complete later,
// when the members are gone.
Session::~Session()
{
    *m_alive = false;
    abort();
}

void Session::emit(Event e, std::uint64_t bytes)
{
    if (m_sink)
        m_sink(e, bytes);
}

// Reports a whole exchange at once. The commands here call it when the reply has arrived, so the
// events give the byte counts of a finished exchange and not its progress.
void Session::exchangeEvents(std::uint64_t sent, std::uint64_t received)
{
    emit(Event::SendingRequest);
    emit(Event::RequestSent, sent);
    emit(Event::ReceivingResponse);
    emit(Event::ResponseReceived, received);
}

void Session::trace(bool sent, const std::string& line)
{
    if (m_trace)
        m_trace(sent, line);
}

bool Session::connected() const { return m_ready && !m_broken && m_process && m_process->running(); }

std::error_code Session::precheck(const std::string& path) const
{
    // A cancelled session keeps saying so, to tell the user's own abort from a lost connection;
    // other causes become not_connected.
    if (m_broken)
        return m_broken == Errc::cancelled ? m_broken : Errc::not_connected;
    if (!m_ready)
        return Errc::not_connected;
    // The explicit length of 3 makes the zero byte part of the set; without it the view would end
    // before that byte.
    if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return Errc::invalid_argument;
    return {};
}

// "" is the login directory; a final "/" is dropped (but for the root).
std::string Session::wirePath(const std::string& path) const
{
    std::string p = path;
    // "/a//" becomes "/a", while "/" stays as it is because the loop stops at one character.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p.empty() ? "." : p;
}

// --- requests and replies ---------------------------------------------------------

Writer Session::begin(Packet t, std::uint32_t& id)
{
    // The id follows the packet type directly in each request begun here, and dispatch() finds the
    // waiting Pending by it. Callers append the remaining fields and then pass the same id to
    // send() or call().
    id = m_nextId++;
    Writer w(t);
    w.u32(id);
    return w;
}

std::shared_ptr<Session::Pending> Session::send(Writer& w, std::uint32_t id)
{
    auto p = std::make_shared<Pending>(m_ex);
    if (m_broken) {
        p->done = true;
        return p;
    }
    // Registered before the packet goes out, so the reply has an entry to be matched with.
    m_pending.emplace(id, p);
    m_outbox.push_back(w.finish());
    flush();
    return p;
}

void Session::flush()
{
    // Only one write runs at a time, since overlapping writes could mix their bytes in the stream.
    // Packets queued meanwhile stay in m_outbox and leave together when the write's completion
    // calls flush() again.
    if (m_writing || m_outbox.empty() || !m_process)
        return;
    m_writing = true;
    // The buffers only point at the packets, so m_sending has to stay untouched until the write
    // completes. New requests go to m_outbox, which the swap has left empty.
    m_sending.swap(m_outbox);
    m_sendingBuffers.clear();
    for (const auto& packet : m_sending)
        m_sendingBuffers.push_back(asio::buffer(packet));
    asio::async_write(m_process->input(), m_sendingBuffers,
                      [this, alive = m_alive](const std::error_code& ec, std::size_t) {
                          if (!*alive)
                              return;
                          m_writing = false;
                          m_sending.clear();
                          if (ec) {
                              breakSession(Errc::connection_closed);
                              return;
                          }
                          flush();
                      });
}

void Session::readNext()
{
    // Moves the unread rest to the front when the tail has become too short for a full read. That
    // rest is less than one largest packet with its length field, because whole packets were
    // dispatched before, so the move makes enough room.
    if (m_inbox.size() - m_inEnd < kReadSize) {
        std::memmove(m_inbox.data(), m_inbox.data() + m_inStart, m_inEnd - m_inStart);
        m_inEnd -= m_inStart;
        m_inStart = 0;
    }
    m_process->output().async_read_some(
        asio::buffer(m_inbox.data() + m_inEnd, m_inbox.size() - m_inEnd),
        [this, alive = m_alive](const std::error_code& ec, std::size_t n) {
            if (!*alive)
                return;
            if (ec) {
                breakSession(Errc::connection_closed);
                return;
            }
            m_inEnd += n;
            // Takes out every whole packet that has arrived; one read may bring several, or only
            // part of one. The length is big-endian and excludes its own four bytes: 0, 0, 1, 4
            // means 260 bytes follow.
            while (m_inEnd - m_inStart >= 4 && !m_broken) {
                const char* at = m_inbox.data() + m_inStart;
                std::uint32_t len = 0;
                for (int i = 0; i < 4; ++i)
                    len = (len << 8) | static_cast<unsigned char>(at[i]);
                // A longer packet could never fit the inbox, and after a bad length there is no
                // way to find where the next packet starts. The old failure text is cleared so
                // that it isn't shown with this error.
                if (len == 0 || len > kMaxPacket) {
                    m_failed = {};
                    breakSession(Errc::protocol_error);
                    return;
                }
                if (m_inEnd - m_inStart - 4 < len)
                    break;
                // The packet counts as consumed before it is handled. dispatch() gets a view into
                // the inbox and copies what it keeps, because later reads overwrite these bytes.
                m_inStart += 4 + len;
                dispatch(std::string_view(at + 4, len));
            }
            if (m_broken)
                return;
            // With nothing left over, both marks return to the start, which spares the move above.
            if (m_inStart == m_inEnd)
                m_inStart = m_inEnd = 0;
            readNext();
        });
}

void Session::dispatch(std::string_view packet)
{
    Reader r(packet);
    const auto type = static_cast<Packet>(r.u8());
    if (type == Packet::Version) {
        // VERSION carries no request id, so it is matched with m_version instead of the map. One
        // that comes before connect() waits for it, or a second one, is a protocol error.
        if (!m_version || m_version->done) {
            breakSession(Errc::protocol_error);
            return;
        }
        m_version->reply.type = type;
        m_version->reply.body = std::string(packet.substr(1));
        m_version->done = true;
        m_version->wake.cancel();
        return;
    }
    const std::uint32_t id = r.u32();
    const auto it = m_pending.find(id);
    if (!r.ok() || it == m_pending.end()) {
        // An answer to nothing we asked: the stream is out of step with our requests.
        trace(false, "SFTP reply for unknown request id " + std::to_string(id));
        m_failed = {};
        breakSession(Errc::protocol_error);
        return;
    }
    auto p = it->second;
    // Removed at once, so a second reply with the same id counts as unknown and breaks the
    // session.
    m_pending.erase(it);
    ++m_repliesRead;
    p->reply.type = type;
    // Skips the type byte and the four bytes of the id; the check of r.ok() above ensures that
    // they are there.
    p->reply.body = std::string(packet.substr(5));
    p->done = true;
    p->wake.cancel();
}

// Ends the session for all who wait. The first cause is kept, so the errors that follow from it,
// such as a read failing after an abort, don't replace it. The waiters hold their own Pending;
// they wake, find no reply and return m_broken. The ssh process is not stopped here: that is left
// to the callers.
void Session::breakSession(std::error_code ec)
{
    if (m_broken)
        return;
    m_broken = ec;
    for (auto& [id, p] : m_pending)
        p->wake.cancel();
    m_pending.clear();
    if (m_version)
        m_version->wake.cancel();
}

asio::awaitable<std::error_code> Session::wait(std::shared_ptr<Pending> p, Reply& out,
                                               std::chrono::milliseconds timeout)
{
    if (!p->done && !m_broken) {
        p->wake.expires_after(timeout);
        // The tuple form keeps a cancelled timer from throwing. Its error code isn't needed, since
        // `done` and m_broken tell why the wait ended.
        co_await p->wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    // `done` is tested before m_broken, so a reply that arrived just before the session broke is
    // still delivered.
    if (!p->done) {
        if (m_broken)
            co_return m_broken;
        breakSession(Errc::timeout);   // a late reply would be out of step
        if (m_process)
            m_process->terminate();
        co_return Errc::timeout;
    }
    out = std::move(p->reply);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::call(Writer& w, std::uint32_t id, Reply& out)
{
    auto p = send(w, id);
    co_return co_await wait(p, out, m_options.reply_timeout);
}

namespace {

// The FTP-like code of a refusal, so that callers classify both protocols alike.
int codeForStatus(Status s)
{
    switch (s) {
    case Status::OpUnsupported: return 502;
    case Status::BadMessage: return 501;
    case Status::NoConnection:
    case Status::ConnectionLost: return 421;
    default: return 550;
    }
}

// Stands in when the server's own message is empty or spans lines; a status outside the list gives
// "Error".
const char* textForStatus(Status s)
{
    switch (s) {
    case Status::Ok: return "Success";
    case Status::Eof: return "End of file";
    case Status::NoSuchFile: return "No such file or directory";
    case Status::PermissionDenied: return "Permission denied";
    case Status::Failure: return "Failure";
    case Status::BadMessage: return "Bad message";
    case Status::NoConnection: return "No connection";
    case Status::ConnectionLost: return "Connection lost";
    case Status::OpUnsupported: return "Operation unsupported";
    }
    return "Error";
}

}  // namespace

// Turns a STATUS reply into an error code and, for a refusal, fills m_failed with the code and
// text to show. Only Ok is success; end of file is an error here like the others. NoSuchFile for
// "/a" with an empty message gives 550 and "No such file or directory (/a)". A reply of another
// type, or one too short for a status, is a protocol error and leaves m_failed as it was.
std::error_code Session::statusOf(const Reply& r, const std::string& what)
{
    if (r.type != Packet::Status)
        return Errc::protocol_error;
    Reader in(r.body);
    const auto status = static_cast<Status>(in.u32());
    if (!in.ok())
        return Errc::protocol_error;
    if (status == Status::Ok)
        return {};
    std::string message(in.str());
    if (message.empty() || message.find_first_of("\r\n") != std::string::npos)
        message = textForStatus(status);
    m_failed.code = codeForStatus(status);
    m_failed.lines = {message + (what.empty() ? "" : " (" + what + ")")};
    trace(false, "STATUS " + std::to_string(static_cast<std::uint32_t>(status)) + " " + message);
    return Errc::server_reply;
}

std::error_code Session::expectStatus(const Reply& r, const std::string& what) { return statusOf(r, what); }

asio::awaitable<std::error_code> Session::simple(Packet t, const std::string& path, const std::string& what)
{
    if (auto e = precheck(path))
        co_return e;
    std::uint32_t id = 0;
    Writer w = begin(t, id);
    w.str(wirePath(path));
    // MKDIR has an attribute block after the path; it is sent without values, which leaves the
    // mode to the server.
    if (t == Packet::Mkdir)
        w.attrs(std::nullopt);
    trace(true, what + " " + path);
    Reply r;
    if (auto e = co_await call(w, id, r))
        co_return e;
    // The 9 puts back what the body lacks: the 4-byte length and the 5 bytes of type and id that
    // dispatch() removed. A body of 20 bytes counts as 29.
    exchangeEvents(path.size() + 13, r.body.size() + 9);
    co_return statusOf(r, path);
}

asio::awaitable<std::error_code> Session::makeDirectory(std::string path)
{
    co_return co_await simple(Packet::Mkdir, path, "MKDIR");
}

asio::awaitable<std::error_code> Session::removeDirectory(std::string path)
{
    co_return co_await simple(Packet::Rmdir, path, "RMDIR");
}

asio::awaitable<std::error_code> Session::deleteFile(std::string path)
{
    co_return co_await simple(Packet::Remove, path, "REMOVE");
}

asio::awaitable<std::error_code> Session::rename(std::string from, std::string to)
{
    // Both paths are checked before an id is taken, so a bad one leaves nothing half sent. A
    // refusal by the server is reported with the old path.
    if (auto e = precheck(from))
        co_return e;
    if (auto e = precheck(to))
        co_return e;
    std::uint32_t id = 0;
    Writer w = begin(Packet::Rename, id);
    w.str(wirePath(from)).str(wirePath(to));
    trace(true, "RENAME " + from + " " + to);
    Reply r;
    if (auto e = co_await call(w, id, r))
        co_return e;
    exchangeEvents(from.size() + to.size() + 17, r.body.size() + 9);
    co_return statusOf(r, from);
}

asio::awaitable<std::error_code> Session::stat(const std::string& path, Attributes& out)
{
    if (auto e = precheck(path))
        co_return e;
    std::uint32_t id = 0;
    Writer w = begin(Packet::Stat, id);
    w.str(wirePath(path));
    Reply r;
    if (auto e = co_await call(w, id, r))
        co_return e;
    // STAT succeeds only with an ATTRS reply. A STATUS that says Ok brings no attributes, so it is
    // turned into a protocol error and not passed on as success.
    if (r.type != Packet::Attrs)
        co_return statusOf(r, path) ? statusOf(r, path) : std::error_code(Errc::protocol_error);
    Reader in(r.body);
    // Written before the reply is known to be complete; callers may use `out` only when no error
    // is returned.
    out = in.attrs();
    co_return in.ok() ? std::error_code{} : std::error_code(Errc::protocol_error);
}

asio::awaitable<std::error_code> Session::size(std::string path, std::uint64_t& out)
{
    Attributes a;
    if (auto e = co_await stat(path, a))
        co_return e;
    // A server may leave the size out, which reads as 0 here and can't be told from an empty file.
    out = a.size.value_or(0);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::sizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime)
{
    Attributes a;
    if (auto e = co_await stat(path, a))
        co_return e;
    size = a.size.value_or(0);
    mtime = a.mtime.value_or(0);
    co_return std::error_code{};
}

// Leaves the path check to its caller and goes straight to the request. The handle is the server's
// own string of bytes, to be sent back unchanged in later requests and finally given to
// closeHandle(). As with STAT, a STATUS of Ok in place of a handle is a protocol error.
asio::awaitable<std::error_code> Session::open(const std::string& path, std::uint32_t flags, std::string& handle)
{
    std::uint32_t id = 0;
    Writer w = begin(Packet::Open, id);
    w.str(wirePath(path)).u32(flags).attrs(std::nullopt);
    trace(true, "OPEN " + path);
    Reply r;
    if (auto e = co_await call(w, id, r))
        co_return e;
    exchangeEvents(path.size() + 25, r.body.size() + 9);
    if (r.type != Packet::Handle) {
        auto e = statusOf(r, path);
        co_return e ? e : std::error_code(Errc::protocol_error);
    }
    Reader in(r.body);
    handle = std::string(in.str());
    co_return in.ok() ? std::error_code{} : std::error_code(Errc::protocol_error);
}

// The reply is awaited but its status is dropped, so a refused CLOSE isn't reported. A missing
// reply still breaks the session through wait().
asio::awaitable<void> Session::closeHandle(const std::string& handle)
{
    std::uint32_t id = 0;
    Writer w = begin(Packet::Close, id);
    w.str(handle);
    Reply r;
    co_await call(w, id, r);
}

// --- login --------------------------------------------------------------------------

asio::awaitable<std::error_code> Session::userKnownHostsFiles(std::vector<std::string>& out)
{
    // ssh -G prints the configuration it would use, ~ expanded; only the known_hosts
    // files are taken from it, so that a key trusted once is put in a file of our own
    // placed first, and the user's files are still read.
    std::vector<std::string> argv{m_ssh.ssh_program};
    if (!m_ssh.config_file.empty())
        argv.insert(argv.end(), {"-F", m_ssh.config_file});
    argv.push_back("-G");
    if (m_address.portGiven)
        argv.insert(argv.end(), {"-p", std::to_string(m_address.port)});
    if (m_credentials.user)
        argv.insert(argv.end(), {"-l", *m_credentials.user});
    argv.insert(argv.end(), {"--", m_address.host});
    SshProcess probe(m_ex);
    if (auto e = probe.start(m_ssh.ssh_program, argv, {}))
        co_return e;
    std::string text;
    std::vector<char> buf(16 * 1024);
    asio::steady_timer deadline(m_ex);
    deadline.expires_after(m_options.connect_timeout);
    // On timeout only the read is cancelled; it then completes with an error, which ends the loop
    // below. Cancelling the timer afterwards gives this callback an error code, so it does
    // nothing.
    deadline.async_wait([&probe](const std::error_code& ec) {
        if (!ec)
            probe.output().cancel();
    });
    for (;;) {
        auto [ec, n] = co_await probe.output().async_read_some(asio::buffer(buf), asio::experimental::as_tuple(asio::use_awaitable));
        text.append(buf.data(), n);
        // Output that came together with the error has been appended already. The size limit stops
        // a program that prints without end.
        if (ec || text.size() > 1024 * 1024)
            break;
    }
    deadline.cancel();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("userknownhostsfile ", 0) != 0)
            continue;
        // 19 is the length of the keyword and its blank. The rest is split at blanks, so a line
        // that names two files gives two entries in ssh's order.
        std::istringstream files(line.substr(19));
        for (std::string f; files >> f;)
            out.push_back(f);
    }
    // Without that line the probe is taken to have failed, and what ssh wrote to its error output
    // becomes the message.
    if (out.empty()) {
        m_failed.code = 530;
        m_failed.lines = {"ssh could not read its configuration: " + probe.errors()};
        co_return Errc::server_reply;
    }
    co_return std::error_code{};
}

namespace {
std::string quoted(const std::string& path) { return "\"" + path + "\""; }
}  // namespace

std::vector<std::string> Session::sshArguments(const std::vector<std::string>& knownHostsFiles) const
{
    std::vector<std::string> a{m_ssh.ssh_program};
    if (!m_ssh.config_file.empty())
        a.insert(a.end(), {"-F", m_ssh.config_file});
    // The session's own file comes first because ssh adds newly accepted keys to the first file.
    // Each path is quoted so that one with blanks remains a single name.
    std::string files = quoted(m_onceKnownHosts);
    for (const auto& f : knownHostsFiles)
        files += " " + quoted(f);
    // ssh takes whole seconds. 2500 ms becomes 2, and 500 ms would become 0, so it is raised to 1.
    const long seconds = std::max<long>(1, static_cast<long>(m_options.connect_timeout.count() / 1000));
    // A person who mistypes gets another try; a stored password that failed is not sent again.
    const std::string prompts = m_prompts ? "3" : "1";
    // ssh uses the first value it gets for an option, so these override the user's configuration.
    // BatchMode=no and StrictHostKeyChecking=ask are what make ssh put its questions, which then
    // reach answerPrompt(). Without a terminal and forwardings, ssh's input and output carry the
    // SFTP packets alone.
    a.insert(a.end(), {"-x", "-a", "-T", "-o", "ClearAllForwardings=yes", "-o", "PermitLocalCommand=no", "-o",
                       "BatchMode=no", "-o", "StrictHostKeyChecking=ask", "-o", "UserKnownHostsFile=" + files, "-o",
                       "NumberOfPasswordPrompts=" + prompts, "-o", "ConnectTimeout=" + std::to_string(seconds), "-o",
                       "ServerAliveInterval=30"});
    if (m_address.portGiven)
        a.insert(a.end(), {"-p", std::to_string(m_address.port)});
    if (m_credentials.user)
        a.insert(a.end(), {"-l", *m_credentials.user});
    // With -s the last word names a subsystem and not a command; "--" ends the options before the
    // host.
    a.insert(a.end(), {"-s", "--", m_address.host, "sftp"});
    return a;
}

namespace {
bool containsNoCase(std::string_view text, std::string_view word)
{
    // The casts matter: tolower is undefined for a negative char, which a non-ASCII byte can be.
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}
}  // namespace

// Settles one question of ssh's. A host-key question is decided by the configured policy or the
// trust delegate; a secret is answered from the stored password first, then by the person; what is
// left is refused. Each path calls `answer` or hands it on, because ssh waits for its helper until
// an answer comes. A new branch has to do the same.
void Session::answerPrompt(const std::string& prompt, std::function<void(std::optional<std::string>)> answer)
{
    trace(false, "ssh asks: " + prompt.substr(0, prompt.find('\n')));
    if (auto key = parseUnknownHostKeyPrompt(prompt)) {
        const std::string why = "The host key of " + key->host + " (" + key->keyType + " " + key->fingerprint +
                                ") is not in known_hosts";
        switch (m_ssh.unknown_host_keys) {
        case UnknownHostKeys::AcceptNew:
            m_keyAcceptedForGood = true;
            answer(std::string("yes"));
            return;
        case UnknownHostKeys::Refuse:
            // Kept for loginFailure(), which shows this reason in place of ssh's own last lines.
            m_refusedHostKey = why + "; it was refused.";
            answer(std::string("no"));
            return;
        case UnknownHostKeys::Ask: break;
        }
        if (!m_trust) {
            m_refusedHostKey = why + "; it was refused.";
            answer(std::string("no"));
            return;
        }
        ftpclient::CertificateInfo info;
        info.host = m_address.host;
        info.port = m_address.port;
        info.subject = key->keyType + " host key";
        info.hostKeyType = key->keyType;
        info.sha256 = key->fingerprint;
        info.reason = "no known_hosts file lists it.";
        m_security.fingerprint = key->fingerprint;
        m_trust->decide(info, [this, alive = m_alive, ex = m_ex, why, answer](ftpclient::TrustDecision d) {
            // Any thread: the decision is taken over on the session's own.
            asio::post(ex, [this, alive, why, d, answer]() {
                // The session may be gone by the time the person decides, so no member is touched
                // before this test. ssh's helper still gets its refusal.
                if (!*alive) {
                    answer(std::nullopt);
                    return;
                }
                if (d == ftpclient::TrustDecision::Refuse) {
                    m_refusedHostKey = why + "; it was refused.";
                    answer(std::string("no"));
                    return;
                }
                // Set now so that connect(), which fills in the trust only when it is still None,
                // doesn't overwrite it. A key trusted once stays in the session's own file and
                // vanishes with that folder; TrustAlways also marks it for copying.
                m_security.trust = ftpclient::TrustState::UserTrusted;
                m_keyAcceptedForGood = d == ftpclient::TrustDecision::TrustAlways;
                answer(std::string("yes"));
            });
        });
        return;
    }
    const bool secretPrompt = containsNoCase(prompt, "password") || containsNoCase(prompt, "passphrase") ||
                              containsNoCase(prompt, "PIN");
    // The same prompt again means the stored password was wrong for it: the person is asked.
    if (secretPrompt && m_credentials.password && m_answeredWithPassword.size() < 3 &&
        m_answeredWithPassword.insert(prompt).second) {
        answer(*m_credentials.password);
        return;
    }
    // ssh asks again after a refusal; a person who cancelled is not asked again.
    if (m_prompts && !m_promptCancelled && m_promptsAsked < 10) {
        // At most ten questions of a session reach the person, whatever ssh goes on asking.
        ++m_promptsAsked;
        m_prompts->ask(prompt, [this, alive = m_alive, ex = m_ex, answer](std::optional<std::string> text) {
            asio::post(ex, [this, alive, text = std::move(text), answer]() {
                // No text means the person cancelled. The flag makes later prompts fall through to
                // the refusal at the end.
                if (*alive && !text)
                    m_promptCancelled = true;
                answer(*alive ? text : std::nullopt);
            });
        });
        return;
    }
    answer(std::nullopt);
}

void Session::keepAcceptedKeyForGood()
{
    // ssh recorded the accepted key in our file (the first of UserKnownHostsFile); a key
    // trusted for good goes on to the user's first known_hosts file as ssh wrote it.
    if (!m_keyAcceptedForGood || m_userKnownHosts.empty())
        return;
    // A file that ssh never wrote reads as empty, and then there is nothing to copy.
    std::ifstream in(m_onceKnownHosts);
    std::stringstream lines;
    lines << in.rdbuf();
    if (lines.str().empty())
        return;
    const std::filesystem::path target = m_userKnownHosts.front();
    std::error_code ec;
    // Only a folder created here gets owner-only permissions; an existing one keeps its mode.
    if (!std::filesystem::exists(target.parent_path(), ec)) {
        std::filesystem::create_directories(target.parent_path(), ec);
        std::filesystem::permissions(target.parent_path(), std::filesystem::perms::owner_all, ec);
    }
    // Appending keeps the user's entries. A failure is only traced, because the login has already
    // succeeded and doesn't depend on this copy.
    std::ofstream out(target, std::ios::app);
    out << lines.str();
    if (!out)
        trace(false, "could not add the host key to " + target.string());
}

// Explains a failed login from what ssh wrote, the most telling cause first: a changed host key,
// then a key refused here, then ssh's last lines. The first two have to precede the line checks,
// since ssh's closing words after them are general and would hide the cause. Network failures get
// their own error codes so that callers can tell them from a refused login.
std::error_code Session::loginFailure()
{
    std::string errors = m_process ? m_process->errors() : std::string();
    m_failed = {};
    m_failed.code = 530;
    if (auto changed = parseChangedHostKey(errors)) {
        m_failed.lines = {"The host key of " + ftpclient::formatHostPort(m_address) + " has changed: known_hosts (" +
                          changed->knownHostsFile + ") records " +
                          (changed->recorded.empty() ? std::string("another key") : changed->recorded) +
                          ", the server presented " + changed->keyType + " " + changed->presented +
                          ". The connection was refused; if the server's key was changed on purpose, remove the old "
                          "key from known_hosts."};
        return Errc::server_reply;
    }
    if (m_refusedHostKey) {
        m_failed.lines = {*m_refusedHostKey};
        return Errc::server_reply;
    }
    // The last lines that say something (not ssh's notes on known_hosts).
    std::vector<std::string> said;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        // ssh may end its lines with CR and LF, and getline removes only the LF; a line holding
        // just the CR then counts as empty.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.rfind("Warning: Permanently added", 0) == 0 || line.rfind("debug", 0) == 0)
            continue;
        said.push_back(line);
    }
    // Only the last line decides the kind of failure: one ending in "port 22: Connection refused"
    // gives cannot_connect. Earlier lines may tell of addresses ssh tried before.
    const std::string last = said.empty() ? std::string() : said.back();
    if (containsNoCase(last, "Could not resolve hostname"))
        return Errc::name_not_resolved;
    if (containsNoCase(last, "Connection refused") || containsNoCase(last, "No route to host"))
        return Errc::cannot_connect;
    if (containsNoCase(last, "timed out"))
        return Errc::timeout;
    if (said.empty()) {
        m_failed.lines = {"ssh ended before the SFTP session started."};
        return Errc::server_reply;
    }
    // Of six lines the first two go and the last four are shown.
    if (said.size() > 4)
        said.erase(said.begin(), said.end() - 4);
    m_failed.lines = said;
    return Errc::server_reply;
}

// Logs in by steps that build on each other. The user's known_hosts files and the askpass folder
// have to be known before ssh's arguments are put together, and the askpass server has to listen
// before ssh starts, as ssh may ask at once. The SFTP version exchange then shows that the login
// worked, and only after it come the requests for the login directory and the limits.
asio::awaitable<std::error_code> Session::connect(ftpclient::ServerAddress address,
                                                  ftpclient::Credentials credentials)
{
    m_address = std::move(address);
    m_credentials = std::move(credentials);
    // A user or password that isn't given is a null pointer and is skipped. A zero byte would cut
    // an argument short, and a line break would end the answer early for ssh, which reads one line
    // from its helper.
    for (const auto* s : {&m_address.host, m_credentials.user ? &*m_credentials.user : nullptr,
                          m_credentials.password ? &*m_credentials.password : nullptr}) {
        if (s && s->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            co_return Errc::invalid_argument;
    }
    if (m_address.host.empty() || m_address.host.front() == '-' ||
        (m_credentials.user && !m_credentials.user->empty() && m_credentials.user->front() == '-'))
        co_return Errc::invalid_argument;   // would read as an option of ssh's

    // ssh resolves and connects by itself and doesn't report these stages, so they are announced
    // together before it starts.
    emit(Event::ResolvingName);
    emit(Event::NameResolved);
    emit(Event::Connecting);
    // Taken before the configuration probe, so the time spent there is deducted from the wait for
    // VERSION.
    const auto deadline = Clock::now() + m_options.login_timeout;

    if (auto e = co_await userKnownHostsFiles(m_userKnownHosts))
        co_return e;
    // A helper's connection can outlive the session, as it holds the handler through the server's
    // State; hence the test of `alive` before `this` is used.
    m_askpass = std::make_unique<AskpassServer>(
        m_ex, [this, alive = m_alive](const std::string& prompt, std::function<void(std::optional<std::string>)> a) {
            if (!*alive) {
                a(std::nullopt);
                return;
            }
            answerPrompt(prompt, std::move(a));
        });
    if (auto e = m_askpass->start())
        co_return e;
    // Nothing is created here: ssh writes the file when it records a key. It lies in the askpass
    // folder and is removed with it.
    m_onceKnownHosts = m_askpass->folder() + "/known_hosts";

    m_process = std::make_unique<SshProcess>(m_ex);
    const auto argv = sshArguments(m_userKnownHosts);
    if (auto e = m_process->start(m_ssh.ssh_program, argv, m_askpass->environment(m_ssh.askpass_program))) {
        m_failed.code = 530;
        m_failed.lines = {"ssh could not be started: " + e.message()};
        co_return Errc::server_reply;
    }
    m_inStart = m_inEnd = 0;
    readNext();

    // INIT has no request id, so it bypasses begin() and send() and goes to the outbox directly.
    // m_version takes the place of an entry in m_pending.
    Writer init(Packet::Init);
    init.u32(kProtocolVersion);
    m_version = std::make_shared<Pending>(m_ex);
    m_outbox.push_back(init.finish());
    flush();
    trace(true, "INIT 3");
    Reply version;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // If the probe used up the login time, `left` is negative, say -200 ms; the wait then gets 1
    // ms and ends as an ordinary timeout.
    auto ec = co_await wait(m_version, version, std::max(left, std::chrono::milliseconds(1)));
    if (ec) {
        // After abort() the process is already being ended, and its last words would explain
        // nothing.
        if (ec == Errc::cancelled)
            co_return ec;
        // ssh has ended (or is about to): its last words explain why.
        for (int i = 0; ec != Errc::timeout && i < 40 && !m_process->errorsEnded(); ++i) {
            // Up to 40 pauses of 25 ms, one second in all, give the error output time to arrive in
            // full. After a timeout the loop is skipped, because then ssh hasn't given up and the
            // timeout itself is the answer.
            asio::steady_timer settle(m_ex);
            settle.expires_after(std::chrono::milliseconds(25));
            co_await settle.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        if (m_process)
            m_process->terminate();
        co_return ec == Errc::timeout ? ec : loginFailure();
    }
    Reader v(version.body);
    const std::uint32_t serverVersion = v.u32();
    if (!v.ok() || serverVersion < kProtocolVersion) {
        m_failed.code = 530;
        m_failed.lines = {"The server speaks SFTP version " + std::to_string(serverVersion) + ", not 3."};
        co_return Errc::server_reply;
    }
    trace(false, "VERSION " + std::to_string(serverVersion));
    // From here on precheck() lets commands through.
    m_ready = true;
    if (m_security.trust == ftpclient::TrustState::None)
        m_security.trust = ftpclient::TrustState::Verified;   // ssh found it in known_hosts
    // Done only after the login has succeeded, so that a key from a failed attempt isn't added to
    // the user's file.
    keepAcceptedKeyForGood();
    emit(Event::Connected);

    // The server's limits are asked together with the login directory: no round trip more.
    auto limits = askServerLimits(version.body);
    std::uint32_t id = 0;
    Writer w = begin(Packet::Realpath, id);
    w.str(".");
    Reply r;
    if (auto e = co_await call(w, id, r))
        co_return e;
    // A server that refuses REALPATH doesn't fail the login; m_home just keeps its value. A NAME
    // reply starts with a count, and the first name is the directory.
    if (r.type == Packet::Name) {
        Reader in(r.body);
        if (in.u32() >= 1)
            m_home = std::string(in.str());
    }
    if (limits)
        co_return co_await takeServerLimits(limits);
    co_return std::error_code{};
}

// The sizes of READ and WRITE: chunk, or larger where the server says it takes larger
// (OpenSSH's limits@openssh.com: packet, read and write lengths; 0 is no limit). The
// request goes out when the VERSION offers the extension; nullptr when it does not.
std::shared_ptr<Session::Pending> Session::askServerLimits(const std::string& versionBody)
{
    // Set first, so that the plain size holds whenever the server offers no limits, refuses the
    // request or sends a reply too short to read.
    m_readChunk = m_writeChunk = m_ssh.chunk;
    Reader v(versionBody);
    v.u32();
    bool offered = false;
    // After the version number come pairs of name and value up to the end of the body. A pair that
    // is cut off makes the reader fail, which ends the loop, and the test of v.ok() keeps its name
    // from counting.
    while (v.ok() && !v.atEnd()) {
        const std::string_view name = v.str();
        v.str();   // the extension's version
        offered = offered || (v.ok() && name == "limits@openssh.com");
    }
    // When the options allow nothing above the plain chunk, the request is saved.
    if (!offered || m_ssh.largest_chunk <= m_ssh.chunk)
        return nullptr;
    std::uint32_t id = 0;
    Writer w = begin(Packet::Extended, id);
    w.str("limits@openssh.com");
    return send(w, id);
}

asio::awaitable<std::error_code> Session::takeServerLimits(std::shared_ptr<Pending> asked)
{
    Reply r;
    if (auto e = co_await wait(asked, r, m_options.reply_timeout))
        co_return e;
    if (r.type != Packet::ExtendedReply)
        co_return std::error_code{};   // refused after all: the plain size holds
    Reader in(r.body);
    // Each declarator is evaluated before the next, so the three reads follow the order of the
    // wire.
    const std::uint64_t packet = in.u64(), read = in.u64(), write = in.u64();
    if (!in.ok())
        co_return std::error_code{};
    // A WRITE carries its handle and offset beside the data: room for them in a packet.
    constexpr std::uint64_t kHeader = 1024;
    std::uint64_t most = std::min<std::uint64_t>(m_ssh.largest_chunk, kMaxPacket - kHeader);
    // A packet limit of 1024 or less gives 0 here where the unsigned subtraction would wrap to a
    // huge number; the floor in `pick` then raises it to 512.
    if (packet)
        most = std::min(most, packet > kHeader ? packet - kHeader : 0);
    // A server's limit below chunk is honoured too (with a floor that keeps transfers moving).
    const auto pick = [&](std::uint64_t limit) {
        // With a packet limit of 34000 and a larger cap of our own, `most` is 32976. A read limit
        // of 0 then gives 32976, a write limit of 16384 stays 16384, and one of 100 becomes 512.
        const std::uint64_t n = limit ? std::min(limit, most) : most;
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 512));
    };
    m_readChunk = pick(read);
    m_writeChunk = pick(write);
    trace(false, "LIMITS read " + std::to_string(m_readChunk) + " write " + std::to_string(m_writeChunk));
    co_return std::error_code{};
}

// Ends the session politely when ssh still runs, then in any case through abort(), so commands
// issued afterwards fail as on a cancelled session. It polls every 5 ms and returns early once
// ssh's error output has closed.
asio::awaitable<void> Session::quit()
{
    if (m_process && m_process->running()) {
        std::error_code ignored;
        m_process->input().close(ignored);
        // ssh ends when its input does; it gets up to the quit time (at most 200 ms) to
        // say goodbye, and is not waited for once it has closed its error output.
        const auto until = Clock::now() + std::min(m_options.quit_timeout, std::chrono::milliseconds(200));
        while (!m_process->errorsEnded() && Clock::now() < until) {
            asio::steady_timer t(m_ex);
            t.expires_after(std::chrono::milliseconds(5));
            co_await t.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
    }
    abort();
}

// May be called repeatedly and in any state: the first cause of a break is kept and the rest
// tolerates a missing process. The session is marked broken before ssh is stopped, so waiting
// commands return `cancelled` and not the closed connection that follows. Dropping the askpass
// server removes its folder, and with it the keys that were trusted only once.
void Session::abort()
{
    breakSession(Errc::cancelled);
    m_ready = false;
    m_rateTimer.cancel();
    if (m_process)
        m_process->terminate();
    m_askpass.reset();
}

}  // namespace sftpclient
