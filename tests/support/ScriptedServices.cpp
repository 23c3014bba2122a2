// The scripted runtime services of the tests.
#include "tests/support/ScriptedServices.h"

namespace testsupport {

namespace {

// The next scripted answer, or fallback when none is left.
template <class T>
T next(std::deque<T>& answers, T fallback) {
    if (answers.empty()) return fallback;
    // The answer is moved out before pop_front, because popping destroys the front element and a
    // reference to it would dangle.
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

runtime::MsgResult ScriptedServices::MsgBox(const std::string& prompt, runtime::MsgButtons buttons,
                                            runtime::MsgIcon icon, const std::optional<std::string>& title) {
    boxes.push_back(Box{prompt, buttons, icon, title});
    // The box is already recorded when the hook runs, so duringBox can look at it in boxes. The
    // answer is taken only afterwards, so the hook can still queue the answer to this very box.
    if (duringBox) duringBox();
    return next(msgAnswers, buttons == runtime::MsgButtons::YesNo ? runtime::MsgResult::Yes : runtime::MsgResult::Ok);
}

std::string ScriptedServices::InputBox(const std::string&, const std::string&, const std::string& defaultText) {
    inputDefaults.push_back(defaultText);
    return next(inputAnswers, defaultText);
}

std::optional<std::string> ScriptedServices::ShowSave(const std::string& fileName, bool confirmOverwrite) {
    saveCalls.emplace_back(fileName, confirmOverwrite);
    // The fallback is written as a typed optional because next deduces T from both arguments, and
    // a bare std::nullopt would not match the deque's element type.
    return next(saveAnswers, std::optional<std::string>());
}

runtime::CertificateChoice ScriptedServices::AskCertificate(const runtime::CertificatePrompt& prompt) {
    certificatePrompts.push_back(prompt);
    return next(certificateAnswers, runtime::CertificateChoice::Refuse);
}

std::optional<std::string> ScriptedServices::AskSecret(const runtime::SecretPrompt& prompt) {
    secretPrompts.push_back(prompt);
    return next(secretAnswers, std::optional<std::string>());
}

std::vector<std::pair<std::string, std::string>> ScriptedServices::GetAllSettings(const std::string& section) {
    const auto it = settings.find(section);
    // Looking up with find keeps a question about an unknown section from adding an empty one to
    // settings, as operator[] would.
    if (it == settings.end()) return {};
    return {it->second.begin(), it->second.end()};
}

void ScriptedServices::SaveSetting(const std::string& section, const std::string& key, const std::string& value) {
    // Creates the section and the key when they are new, and overwrites an existing value.
    settings[section][key] = value;
}

}  // namespace testsupport
