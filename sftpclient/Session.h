// One SFTP login: OpenSSH's ssh as a child process carrying the "sftp" subsystem, and
// the SFTP protocol spoken over its pipes by this class. ssh does what OpenSSH users
// expect of it (their ~/.ssh/config, agent, keys and known_hosts); its questions come
// back through the askpass socket (Askpass.h), so the host key is decided, here or by
// the person, before ssh sends any password or key signature.
//
// Requests carry ids, and one reader hands every reply to the request that waits for
// it, so many requests are in flight on one login: a transfer keeps a window of reads or
// writes outstanding. A reply to a request that was never made ends the session.
//
// The calls mirror ftpclient::Session's, so the boundary serves both alike. Paths are
// relative to the login directory unless they start with "/". A failed request that the
// server explains (a STATUS, or ssh's reason for a failed login) fails with
// Errc::server_reply and leaves the explanation in failedReply(), with an FTP-like code
// (550 refused, 502 unsupported, 530 not logged in) so that callers classify it alike.
// Used from its executor's thread only.
#pragma once

#include "sftpclient/Askpass.h"
#include "sftpclient/SshProcess.h"
#include "sftpclient/Wire.h"

#include "ftpclient/Address.h"
#include "ftpclient/Options.h"
#include "ftpclient/Reply.h"
#include "ftpclient/ReplyFields.h"
#include "ftpclient/Session.h"
#include "ftpclient/Tls.h"

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace sftpclient {

// What to do with a host key that no known_hosts file lists.
enum class UnknownHostKeys {
    Ask,         // ask the trust delegate (no delegate: refuse)
    Refuse,
    AcceptNew,   // record it and go on, as OpenSSH's StrictHostKeyChecking=accept-new
};

// Asks the person what ssh asks during a login and the session cannot answer itself: a
// password, a key's passphrase, a keyboard-interactive prompt, in ssh's words (the
// server's, for keyboard-interactive). answer(nullopt) refuses; it may be called later,
// from any thread.
class PromptDelegate {
public:
    virtual ~PromptDelegate() = default;
    virtual void ask(const std::string& prompt, std::function<void(std::optional<std::string>)> answer) = 0;
};

struct SshOptions {
    std::string ssh_program = "ssh";
    std::string askpass_program;         // empty: defaultAskpassProgram()
    std::string config_file;             // ssh -F; empty: the user's ~/.ssh/config
    UnknownHostKeys unknown_host_keys = UnknownHostKeys::Ask;
    std::uint32_t chunk = 32 * 1024;     // bytes per READ or WRITE (every server takes 32 KiB)
    // Larger READs and WRITEs, up to this, where the server announces its limits
    // (limits@openssh.com); 0 keeps chunk.
    std::uint32_t largest_chunk = 256 * 1024;
    std::size_t window = 64;             // READs or WRITEs outstanding per transfer
};

class Session {
public:
    Session(asio::any_io_executor ex, ftpclient::Options options, SshOptions ssh = {},
            ftpclient::TrustDelegate* trust = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setEventSink(ftpclient::EventSink sink) { m_sink = std::move(sink); }
    void setTrace(ftpclient::ProtocolTrace trace) { m_trace = std::move(trace); }
    void setTrustDelegate(ftpclient::TrustDelegate* trust) { m_trust = trust; }
    void setPromptDelegate(PromptDelegate* prompts) { m_prompts = prompts; }
    void setExpectedSize(std::optional<std::uint64_t> size) { m_sizeHint = size; }

    // Starts ssh for address (its user, if any, from credentials) and speaks SFTP's INIT.
    // A password in credentials answers ssh's password and keyboard-interactive prompts,
    // and a key's passphrase prompt, once each; ssh tries the agent and the keys first.
    // What it cannot answer (or asked again: the password was wrong) goes to the prompt
    // delegate, else is refused.
    asio::awaitable<std::error_code> connect(ftpclient::ServerAddress address, ftpclient::Credentials credentials);

    asio::awaitable<std::error_code> makeDirectory(std::string path);
    asio::awaitable<std::error_code> removeDirectory(std::string path);
    asio::awaitable<std::error_code> deleteFile(std::string path);
    asio::awaitable<std::error_code> rename(std::string from, std::string to);
    // The entries of directory ("" for the login directory) whose names match mask,
    // without "." and ".."; a symbolic link is shown as what it points to.
    asio::awaitable<std::error_code> list(std::string directory, std::string mask,
                                          std::vector<ftpclient::FileEntry>& out);
    // The file from offset on; fewer or more bytes than its size (the server's attributes,
    // else setExpectedSize) fail with data_truncated or data_too_long.
    asio::awaitable<std::error_code> retrieve(std::string path, ftpclient::DataSink& sink, std::uint64_t offset = 0);
    asio::awaitable<std::error_code> store(std::string path, ftpclient::DataSource& source);
    // Writes source (positioned at offset by the caller) from offset on, or at the end.
    asio::awaitable<std::error_code> storeAt(std::string path, ftpclient::DataSource& source, std::uint64_t offset,
                                             bool append);
    asio::awaitable<std::error_code> size(std::string path, std::uint64_t& out);
    asio::awaitable<std::error_code> sizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime);

    // Ends ssh's input, so it closes the connection, and reaps it. Never fails.
    asio::awaitable<void> quit();
    void abort();

    bool connected() const;
    bool idleAndOpen() { return connected(); }
    std::uint64_t repliesRead() const { return m_repliesRead; }
    const ftpclient::Reply& failedReply() const { return m_failed; }
    ftpclient::SecurityInfo security() const { return m_security; }
    const ftpclient::Options& options() const { return m_options; }
    const std::string& homeDirectory() const { return m_home; }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending;
    struct Reply {
        Packet type = Packet::Status;
        std::string body;   // after the request id
    };
    struct InFlight;

    void emit(ftpclient::Event e, std::uint64_t bytes = 0);
    // One request and its reply as the FTP session reports a command exchange.
    void exchangeEvents(std::uint64_t sent, std::uint64_t received);
    void trace(bool sent, const std::string& line);
    std::error_code precheck(const std::string& path) const;
    std::string wirePath(const std::string& path) const;

    // A request of type t with a fresh id written; fill in its fields, then send().
    Writer begin(Packet t, std::uint32_t& id);
    std::shared_ptr<Pending> send(Writer& w, std::uint32_t id);
    asio::awaitable<std::error_code> wait(std::shared_ptr<Pending> p, Reply& out,
                                          std::chrono::milliseconds timeout);
    // send + wait with the reply timeout.
    asio::awaitable<std::error_code> call(Writer& w, std::uint32_t id, Reply& out);
    // A STATUS reply as an error (Ok is none), else protocol_error for another type.
    std::error_code statusOf(const Reply& r, const std::string& what);
    std::error_code expectStatus(const Reply& r, const std::string& what);
    asio::awaitable<std::error_code> simple(Packet t, const std::string& path, const std::string& what);
    asio::awaitable<std::error_code> open(const std::string& path, std::uint32_t flags, std::string& handle);
    // The size an open file's attributes state (FSTAT), unset where they state none.
    asio::awaitable<std::error_code> statHandle(const std::string& handle, std::optional<std::uint64_t>& size);
    asio::awaitable<void> closeHandle(const std::string& handle);
    asio::awaitable<std::error_code> stat(const std::string& path, Attributes& out);

    void flush();
    void readNext();
    void dispatch(std::string_view packet);
    void breakSession(std::error_code ec);
    std::error_code loginFailure();
    void answerPrompt(const std::string& prompt, std::function<void(std::optional<std::string>)> answer);
    std::vector<std::string> sshArguments(const std::vector<std::string>& knownHostsFiles) const;
    asio::awaitable<std::error_code> userKnownHostsFiles(std::vector<std::string>& out);
    void keepAcceptedKeyForGood();
    std::shared_ptr<Pending> askServerLimits(const std::string& versionBody);
    asio::awaitable<std::error_code> takeServerLimits(std::shared_ptr<Pending> asked);

    asio::any_io_executor m_ex;
    ftpclient::Options m_options;
    SshOptions m_ssh;
    ftpclient::TrustDelegate* m_trust;
    PromptDelegate* m_prompts = nullptr;
    ftpclient::EventSink m_sink;
    ftpclient::ProtocolTrace m_trace;
    asio::steady_timer m_rateTimer;   // a transfer's wait to keep to its speed limits (ftpclient::Throttle)

    std::unique_ptr<SshProcess> m_process;
    std::unique_ptr<AskpassServer> m_askpass;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Packets to send, and those being written: handed to ssh as one gathered write,
    // never copied into one string.
    std::vector<std::string> m_outbox;
    std::vector<std::string> m_sending;
    std::vector<asio::const_buffer> m_sendingBuffers;
    bool m_writing = false;
    // What ssh has sent and is not yet dispatched: the bytes [m_inStart, m_inEnd). Reads
    // go straight in after them; a partial packet moves to the front only when the room
    // behind runs short.
    std::vector<char> m_inbox;
    std::size_t m_inStart = 0;
    std::size_t m_inEnd = 0;
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> m_pending;
    std::shared_ptr<Pending> m_version;   // INIT's answer carries no id
    std::uint32_t m_nextId = 1;

    ftpclient::ServerAddress m_address;
    ftpclient::Credentials m_credentials;
    std::string m_home;
    std::string m_onceKnownHosts;          // where ssh records a key trusted for this login
    std::vector<std::string> m_userKnownHosts;
    bool m_keyAcceptedForGood = false;
    std::optional<std::string> m_refusedHostKey;   // why the host key was refused
    std::set<std::string> m_answeredWithPassword;   // prompts the stored password answered
    int m_promptsAsked = 0;
    bool m_promptCancelled = false;
    std::optional<std::uint64_t> m_sizeHint;
    std::uint32_t m_readChunk = 0;    // bytes per READ and WRITE on this login
    std::uint32_t m_writeChunk = 0;
    std::uint64_t m_repliesRead = 0;
    ftpclient::Reply m_failed;
    ftpclient::SecurityInfo m_security;
    std::error_code m_broken;
    bool m_ready = false;
};

}  // namespace sftpclient
