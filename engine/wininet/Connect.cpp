// InternetConnectA: a connection handle, logged in on the worker (with TLS and the
// certificate decision when asked), and the security it ended up with.
#include "engine/wininet/Requests.h"

#include "ftpclient/Address.h"
#include "ftpclient/DiskWork.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <set>

namespace wininet {

using namespace detail;

namespace {

// Asks the session's certificate handler, after the pre-trusted fingerprints.
class TrustBridge final : public ftpclient::TrustDelegate {
public:
    // The connection owns this bridge through its trust member, so a plain pointer back is enough;
    // a shared pointer here would form a cycle and keep both alive.
    TrustBridge(ConnectionObject* c) : m_connection(c) {}

    // Answers at once for a fingerprint already trusted, or with a refusal when no handler is set.
    // Otherwise the handler gets a reply function that it may call now or later, from any copy.
    void decide(const ftpclient::CertificateInfo& info, std::function<void(ftpclient::TrustDecision)> answer) override
    {
        auto session = m_connection->session;
        // Recorded before any answer goes out, because an untrusted certificate is reported
        // differently when its host name is wrong (see codeFor).
        m_connection->certHostMismatch = info.hostMismatch;
        const std::string host = lowerCase(info.host);
        std::shared_ptr<const CERTIFICATE_HANDLER> handler;
        std::set<std::string> known;
        {
            // The lock covers only the copying. A handler may reply with TrustAlways before it
            // returns, and that reply takes this same mutex.
            std::lock_guard lock(session->mutex);
            handler = session->certificateHandler;
            // Trust is kept per lower-case host and port: a fingerprint accepted for a host on
            // port 21 is not found for the same host on port 990.
            const auto it = session->trusted.find({host, info.port});
            if (it != session->trusted.end())
                known = it->second;
        }
        if (known.count(info.sha256)) {
            answer(ftpclient::TrustDecision::TrustOnce);
            return;
        }
        if (!handler || !*handler) {
            answer(ftpclient::TrustDecision::Refuse);
            return;
        }
        CertificateInfo out = info;
        out.host = host;
        // True only if other fingerprints were trusted for this host and port. At a first contact
        // the set is empty, and the handler sees an unknown certificate rather than a changed one.
        out.changed = !known.empty();
        out.trustedBefore.assign(known.begin(), known.end());
        // A handler may hold the reply for as long as a dialog is open, and that must not keep the
        // session alive. If the session is gone, TrustAlways is not stored, but the answer is
        // still delivered.
        std::weak_ptr<SessionObject> weak = session;
        // Shared by all copies of the reply, so the first call wins and later ones do nothing.
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto reply = [weak, server = std::make_pair(host, INTERNET_PORT{info.port}), fp = info.sha256,
                      answer = std::move(answer), once](CertificateDecision d) {
            if (once->exchange(true))
                return;
            if (d == CertificateDecision::TrustAlways) {
                if (auto s = weak.lock()) {
                    std::lock_guard lock(s->mutex);
                    s->trusted[server].insert(fp);
                }
            }
            // Always reaches the session too: an SFTP login records the host key in known_hosts.
            answer(d);
        };
        try {
            (*handler)(out, reply);
        } catch (...) {
            // Without this a handler that throws would leave the login waiting for an answer. If
            // it had replied before it threw, the flag drops this refusal.
            reply(CertificateDecision::Refuse);
        }
    }

private:
    ConnectionObject* m_connection;
};

// Asks the session's SSH prompt handler what the connection's password could not answer.
class PromptBridge final : public sftpclient::PromptDelegate {
public:
    PromptBridge(ConnectionObject* c) : m_connection(c) {}

    // An empty optional means that nobody could answer: no handler, no address to show, or a
    // handler that threw. As in TrustBridge, the handler runs outside the lock and only its first
    // reply counts.
    void ask(const std::string& prompt, std::function<void(std::optional<std::string>)> answer) override
    {
        auto session = m_connection->session;
        std::shared_ptr<const SSH_PROMPT_HANDLER> handler;
        {
            std::lock_guard lock(session->mutex);
            handler = session->sshPromptHandler;
        }
        if (!handler || !*handler || !m_connection->address) {
            answer(std::nullopt);
            return;
        }
        SshPromptInfo info;
        info.host = m_connection->address->host;
        info.port = m_connection->address->port;
        info.prompt = prompt;
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto reply = [answer = std::move(answer), once](std::optional<std::string> text) {
            if (!once->exchange(true))
                answer(std::move(text));
        };
        try {
            (*handler)(info, reply);
        } catch (...) {
            reply(std::nullopt);
        }
    }

private:
    ConnectionObject* m_connection;
};

// Gives the session's shared TLS context and builds it only when there is none or the CA file
// setting has changed. The mutex is held during the load, so logins that start together build one
// context, not several. After a failed load the null context makes the next login try again.
std::shared_ptr<ftpclient::TlsContext> tlsFor(SessionObject& s, std::string* why)
{
    std::lock_guard lock(s.mutex);
    if (!s.tls || s.tlsCaFile != s.options.ca_file) {
        s.tls = ftpclient::TlsContext::create(s.options.ca_file, why);
        s.tlsCaFile = s.options.ca_file;
    }
    return s.tls;
}

// Gives an empty function when no trace is set, which callers can test for. The returned function
// shares ownership of the trace, so replacing the session's trace does not destroy one still in
// use by a login.
ftpclient::ProtocolTrace traceFor(SessionObject& s)
{
    std::shared_ptr<const PROTOCOL_TRACE> trace;
    {
        std::lock_guard lock(s.mutex);
        trace = s.trace;
    }
    if (!trace || !*trace)
        return {};
    return [trace](bool sent, const std::string& line) { (*trace)(sent, line); };
}

// A new login for c, replacing the session it had. Its events are reported only when
// asked: a login again behind a request stays out of the status panels.
Awaitable logIn(ConnectionObject& c, bool report)
{
    SessionObject& s = *c.session;
    ftpclient::Options options;
    sftpclient::SshOptions ssh;
    {
        // Copies are taken because the lock must not be held over a co_await. A setting changed
        // during the login takes effect at the next one.
        std::lock_guard lock(s.mutex);
        options = s.options;
        ssh = s.ssh;
    }
    // Kept for later logins of this connection: the remote objects hold only its plain pointer, so
    // it must outlive them.
    if (!c.trust)
        c.trust = std::make_unique<TrustBridge>(&c);
    if (c.address->sftp) {
        if (c.ftp)
            c.ftp->abort();
        auto sftp = std::make_unique<SftpRemote>(Runtime::instance().worker().executor(), options, ssh, c.trust.get());
        if (!c.prompts)
            c.prompts = std::make_unique<PromptBridge>(&c);
        sftp->setPromptDelegate(c.prompts.get());
        // Remembered only for comparison. While connect is suspended c.ftp may be replaced, and
        // then this pointer must not be followed.
        SftpRemote* login = sftp.get();
        c.ftp = std::move(sftp);
        c.ftp->setEventSink(report ? sinkFor(&c, c.context) : ftpclient::EventSink{});
        c.ftp->setTrace(traceFor(s));
        auto result = co_await c.ftp->connect(*c.address, c.credentials);
        // ssh asks only while it logs in; the login may outlive this connection in the pool.
        if (c.ftp.get() == login)
            login->setPromptDelegate(nullptr);
        co_return result;
    }
    // What an earlier login learned about this server applies from the first command on.
    if (s.pool->oneAtATime(c.key))
        options.one_command_at_a_time = true;
    std::shared_ptr<ftpclient::TlsContext> tls;
    const bool secure = c.address->security != ftpclient::Security::Plain;
    const auto disk = Runtime::instance().worker().diskExecutor();
    if (secure) {
        // Loading a CA file reads the disk: not on the network thread.
        const auto load = [&s, &c] { return tlsFor(s, &c.failureReason); };
        // On failure the reason is in c.failureReason, and the login ends before the old c.ftp is
        // aborted or replaced.
        if (!(tls = co_await ftpclient::onDisk(disk, load)))
            co_return ftpclient::Errc::tls_failed;
    }
    if (c.ftp)
        c.ftp->abort();
    c.ftp = std::make_unique<FtpRemote>(Runtime::instance().worker().executor(), options, tls,
                                                 c.trust.get());
    c.ftp->setEventSink(report ? sinkFor(&c, c.context) : ftpclient::EventSink{});
    c.ftp->setTrace(traceFor(s));
    c.ftp->setDiskExecutor(disk);
    // Must come before connect, where the TLS handshake takes place; the pool's entry under the
    // same key is filled below after a successful login.
    if (secure)
        c.ftp->setResumeSession(s.pool->tlsSessionFor(c.key), s.pool->tlsGroupFor(c.key));
    auto ec = co_await c.ftp->connect(*c.address, c.credentials);
    if (!ec)
        s.pool->rememberTls(c.key, c.ftp->resumableSession(), c.ftp->keyExchangeGroup());
    // Checked after a failed login too, so that the next attempt already sends its commands
    // singly. The trace line is written only if rememberOneAtATime returns true.
    if (c.ftp->dropsCommandsSentTogether() && s.pool->rememberOneAtATime(c.key))
        if (const auto trace = traceFor(s))
            trace(false, "(" + c.key.host + " does not answer commands sent together: from now on they go one at a time)");
    co_return ec;
}

// A kept login that died while it waited fails its first command without an answer from
// the server (the connection closed or reset), or with the 421 the server left before it
// went. A request that has read any other reply had a real answer and is not retried.
bool diedWhileKept(const RemoteSession& ftp, std::uint64_t repliesBefore, const std::error_code& ec)
{
    // These two say nothing about a login that died in the pool, even when no reply was read, so
    // the request is not sent again.
    if (ec == ftpclient::Errc::cancelled || ec == ftpclient::Errc::timeout)
        return false;
    // With 12 replies before the call, 12 after it means no answer and allows a retry. 13 allows
    // it only if the failed reply is 421, not for a 550. 14 never does, even if the last one was
    // 421.
    const std::uint64_t answers = ftp.repliesRead() - repliesBefore;
    return answers == 0 || (answers == 1 && ec == ftpclient::Errc::server_reply && ftp.failedReply().code == 421);
}

}  // namespace

namespace detail {

// A listed size serves the download of this request only (a retrieve takes it).
Awaitable callWithListedSize(ConnectionObject& c, const SessionCall& call)
{
    // Set before each call and cleared after it, so a size from one listing cannot be applied to a
    // later request.
    c.ftp->setExpectedSize(c.requestListedSize);
    auto ec = co_await call(*c.ftp);
    c.ftp->setExpectedSize(std::nullopt);
    co_return ec;
}

// Runs a request on the current login and, if that login came from the pool and proves dead, logs
// in afresh and runs the request once more. The second result is final.
Awaitable onLogin(ConnectionObject& c, const SessionCall& call)
{
    // Cleared by the first request, whatever its outcome: from the second request on, a lost
    // connection is reported and not hidden by a new login.
    const bool mayLogInAgain = std::exchange(c.takenFromPool, false);
    const std::uint64_t before = c.ftp->repliesRead();
    auto ec = co_await callWithListedSize(c, call);
    if (!ec || !mayLogInAgain || c.closeRequested || !diedWhileKept(*c.ftp, before, ec))
        co_return ec;
    // logIn puts a new session in c.ftp, which the second call then uses. If the login fails, its
    // error is returned in place of the first one.
    if (auto e = co_await logIn(c, false))
        co_return e;
    co_return co_await callWithListedSize(c, call);
}

}  // namespace detail

// Checks its arguments on the calling thread, then leaves the login to a coroutine on the worker.
// A returned handle therefore does not mean a login: the last error is ERROR_IO_PENDING, and the
// outcome is reported later through finish.
HINTERNET InternetConnectA(HINTERNET hInternet, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, DWORD service, DWORD /*flags*/, DWORD_PTR context)
{
    auto s = lookup<SessionObject>(hInternet, Kind::Session);
    if (!s)
        return failHandle(ERROR_INVALID_HANDLE);
    if (!serverName || service != INTERNET_SERVICE_FTP)
        return failHandle(ERROR_INVALID_PARAMETER);
    // FTP commands end at a line break, so one inside a name or password would split the command
    // and send the rest as another.
    if (hasLineBreak(serverName) || (userName && hasLineBreak(userName)) || (password && hasLineBreak(password)))
        return failHandle(ERROR_INVALID_PARAMETER);

    // A malformed address is not refused here but ends the request at once with
    // ERROR_INTERNET_INVALID_URL and the parser's reason, so the person sees why.
    std::string why;
    auto address =
        ftpclient::parseServerAddress(lowerCase(serverName), port ? port : INTERNET_DEFAULT_FTP_PORT, &why);
    ftpclient::Credentials credentials;
    if (userName)
        credentials.user = userName;
    if (password)
        credentials.password = password;

    auto c = std::make_shared<ConnectionObject>();
    c->session = s;
    c->context = context;
    if (address) {
        c->key.host = address->host;
        c->key.port = address->port;
        c->key.security = address->security;
        c->key.sftp = address->sftp;
    }
    // User and password belong to the key, so a kept login is looked up by account as well as by
    // server.
    c->key.user = credentials.user;
    c->key.password = credentials.password;
    // The key has copied its parts by now; moving the address or the credentials earlier would
    // leave it with emptied strings.
    c->address = std::move(address);
    if (!c->address)
        c->failureReason = std::move(why);
    c->credentials = std::move(credentials);
    const DWORD h = Runtime::instance().add(c);
    if (!h)
        return failHandle(ERROR_INTERNET_OUT_OF_HANDLES);
    {
        std::lock_guard lock(s->mutex);
        s->connections.insert(h);
        // Completes the key before the coroutine can use it. A login kept under generation 3 has
        // another key than a connection made under generation 4, after the options changed.
        c->key.optionsGeneration = s->optionsGeneration;
    }
    // The lambda holds c by shared pointer, so the connection lives until the coroutine ends, even
    // if its handle is closed meanwhile.
    asio::co_spawn(
        Runtime::instance().worker().executor(),
        [c, context]() -> asio::awaitable<void> {
            c->requestRunning = true;
            notifyResult(*c, context, INTERNET_STATUS_HANDLE_CREATED, c->handle, 0);
            std::error_code ec;
            // Order matters: a handle closed before the worker got here starts nothing, and a
            // missing address is caught before the pool is asked with an incomplete key.
            if (c->closeRequested) {
                ec = ftpclient::Errc::cancelled;
            } else if (!c->address) {
                ec = ftpclient::Errc::bad_address;
            } else if (auto kept = c->session->pool->take(c->key)) {
                // Already there: no resolving, no connecting, only the completion.
                c->trust = std::make_unique<TrustBridge>(c.get());
                // The kept login was built with the bridge of another connection, so it must be
                // pointed at this one before use.
                kept->setTrustDelegate(c->trust.get());
                kept->setTrace(traceFor(*c->session));
                c->ftp = std::move(kept);
                c->takenFromPool = true;
            } else {
                // An exception that escaped would skip finish below, and the caller would never
                // hear of a result.
                try {
                    ec = co_await logIn(*c, true);
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                } catch (...) {
                    ec = ftpclient::Errc::protocol_error;
                }
            }
            // Cleared before finish, so whatever runs from the completion no longer finds a
            // request running.
            c->requestRunning = false;
            co_await finish(c, context, ec, c->handle, LocalRole::DownloadTarget);
        },
        asio::detached);
    SetLastError(ERROR_IO_PENDING);
    return static_cast<HINTERNET>(h);
}

// Copies the fields under securityMutex, so a caller on another thread gets values that belong
// together and not a mix of two states.
BOOL GetConnectionSecurity(HINTERNET hConnect, CONNECTION_SECURITY* security)
{
    auto c = lookup<ConnectionObject>(hConnect, Kind::Connection);
    if (!c)
        return fail(ERROR_INVALID_HANDLE);
    if (!security)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(c->securityMutex);
    security->encrypted = c->security.encrypted ? 1 : 0;
    security->tlsVersion = c->security.version;
    security->sha256 = c->security.fingerprint;
    security->resumed = c->security.resumed ? 1 : 0;
    security->trust = c->security.trust;
    return 1;
}

}  // namespace wininet
