// The askpass socket: one connection per question, answered when the handler says.
#include "sftpclient/Askpass.h"

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace sftpclient {

namespace {
// Runs the server end of the askpass socket. start() makes a private folder, binds the socket in
// it and arms the first accept; acceptOn then reads one prompt per connection until the helper
// shuts its writing half and passes it to the handler together with a reply function. That
// function writes the answer back and closes the connection. The callbacks share one State with
// the server object and hold it by shared pointer, so its destruction can't pull the acceptor or
// handler from under them.
constexpr std::size_t kMaxPrompt = 8 * 1024;
}

struct AskpassServer::State {
    State(asio::any_io_executor e, Handler h) : ex(e), acceptor(e), handler(std::move(h)) {}
    asio::any_io_executor ex;
    asio::local::stream_protocol::acceptor acceptor;
    Handler handler;
    std::string folder;
    std::string socketPath;
    bool closed = false;
};

AskpassServer::AskpassServer(asio::any_io_executor ex, Handler handler)
    : m_state(std::make_shared<State>(ex, std::move(handler)))
{
}

AskpassServer::~AskpassServer()
{
    // Set before the acceptor closes: a callback that is already queued with success still runs
    // later, and this flag is what stops it.
    m_state->closed = true;
    std::error_code ignored;
    m_state->acceptor.close(ignored);
    if (!m_state->folder.empty())
        std::filesystem::remove_all(m_state->folder, ignored);
}

std::error_code AskpassServer::start()
{
    // The runtime folder is taken only when the variable is set, not empty and writable; otherwise
    // the socket's folder goes under /tmp.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtimeDir && *runtimeDir && ::access(runtimeDir, W_OK) == 0 ? runtimeDir : "/tmp";
    std::string templ = base + "/tarnwick-askpass.XXXXXX";
    if (!::mkdtemp(templ.data()))   // mode 0700: no other user reaches the socket
        return {errno, std::generic_category()};
    // Stored before the socket calls, so the destructor removes the folder even when bind or
    // listen fails.
    m_state->folder = templ;
    m_state->socketPath = templ + "/socket";
    std::error_code ec;
    m_state->acceptor.open(asio::local::stream_protocol(), ec);
    if (!ec)
        m_state->acceptor.bind(asio::local::stream_protocol::endpoint(m_state->socketPath), ec);
    if (!ec)
        m_state->acceptor.listen(8, ec);
    if (ec)
        return ec;
    acceptOn(m_state);
    return {};
}

const std::string& AskpassServer::folder() const { return m_state->folder; }

std::vector<std::string> AskpassServer::environment(const std::string& helper) const
{
    return {"SSH_ASKPASS=" + helper, "SSH_ASKPASS_REQUIRE=force", "TARNWICK_ASKPASS_SOCKET=" + m_state->socketPath};
}

void AskpassServer::acceptOn(std::shared_ptr<State> state)
{
    auto peer = std::make_shared<asio::local::stream_protocol::socket>(state->ex);
    state->acceptor.async_accept(*peer, [state, peer](const std::error_code& ec) {
        if (ec || state->closed)
            return;
        auto prompt = std::make_shared<std::string>();
        auto chunk = std::make_shared<std::array<char, 1024>>();
        // The function captures its own pointer, which keeps it alive between reads; it has to be
        // cleared once reading ends.
        auto readMore = std::make_shared<std::function<void()>>();
        *readMore = [state, peer, prompt, chunk, readMore]() {
            peer->async_read_some(asio::buffer(*chunk), [state, peer, prompt, chunk,
                                                         readMore](const std::error_code& e, std::size_t n) {
                prompt->append(chunk->data(), n);
                if (!e && prompt->size() <= kMaxPrompt) {
                    (*readMore)();
                    return;
                }
                *readMore = nullptr;   // break the cycle
                // Only end of file marks a complete prompt. A read error, or a prompt that has
                // grown past kMaxPrompt, drops the connection without an answer.
                if (e != asio::error::eof || state->closed)
                    return;
                auto reply = [ex = state->ex, peer](std::optional<std::string> answer) {
                    asio::post(ex, [peer, answer = std::move(answer)]() {
                        // An empty answer goes out as "Y" and so differs from a refusal, "N". The
                        // completion handler holds the string until the write is done.
                        auto out = std::make_shared<std::string>(answer ? "Y" + *answer : std::string("N"));
                        asio::async_write(*peer, asio::buffer(*out), [peer, out](const std::error_code&, std::size_t) {
                            std::error_code ignored;
                            peer->close(ignored);
                        });
                    });
                };
                state->handler(*prompt, std::move(reply));
            });
        };
        (*readMore)();
        // The next accept doesn't wait for this answer, so several questions can be open at once.
        acceptOn(state);
    });
}

}  // namespace sftpclient

namespace sftpclient {

std::string defaultAskpassProgram()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = self.parent_path() / "tarnwick-askpass";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    return TARNWICK_ASKPASS_BUILT;
}

}  // namespace sftpclient
