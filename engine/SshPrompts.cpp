// What ssh asks during an SFTP login (a password, a key's passphrase, a keyboard-interactive
// prompt) shown to the person while the login waits; the answer goes to ssh and is kept
// nowhere.
#include "engine/Engine.h"
#include "engine/MainFormPort.h"

namespace engine {

void Engine::takeSshPrompt(std::shared_ptr<SshPromptQuestion> question) {
    askOrHold([this, question] {
        try {
            askSshPrompt(*question);
        } catch (...) {
            question->answer(std::nullopt);
        }
    });
}

void Engine::askSshPrompt(SshPromptQuestion& question) {
    // Only a running operation's login waits for an answer.
    if (m_g.nState == OperationState::stIdle) {
        question.answer(std::nullopt);
        return;
    }
    const wininet::SshPromptInfo& info = question.info();
    runtime::SecretPrompt prompt;
    prompt.host = info.host;
    prompt.port = info.port;
    prompt.prompt = info.prompt;
    question.answer(form().services().AskSecret(prompt));
}

}  // namespace engine
