// Answers ssh's questions from inside the program. ssh asks its questions (a password,
// a key's passphrase, a keyboard-interactive prompt, whether to trust an unknown host
// key) through the program named by SSH_ASKPASS; ours is tarnwick-askpass, which passes
// the prompt to this server over a Unix socket in a folder only this user can enter, and
// prints the answer it gets back. The answers never appear in an environment variable, a
// file or a command line.
//
// Wire form: the helper sends the prompt and shuts its writing half; the server answers
// 'Y' and the text, or 'N' for a refusal, and closes.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace sftpclient {

class AskpassServer {
public:
    // answer(nullopt) refuses; it may be called later, from any thread.
    using Handler =
        std::function<void(const std::string& prompt, std::function<void(std::optional<std::string>)> answer)>;

    AskpassServer(asio::any_io_executor ex, Handler handler);
    ~AskpassServer();   // closes the socket and removes its folder
    AskpassServer(const AskpassServer&) = delete;
    AskpassServer& operator=(const AskpassServer&) = delete;

    std::error_code start();
    // The private folder the socket lies in (removed with the server).
    const std::string& folder() const;
    // The environment that makes ssh ask through helper (the program's path).
    std::vector<std::string> environment(const std::string& helper) const;

private:
    struct State;
    static void acceptOn(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

// The askpass helper program next to the running executable, else the one of the build.
std::string defaultAskpassProgram();

}  // namespace sftpclient
