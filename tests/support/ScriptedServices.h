// The runtime services as a test scripts them, for the engine's tests and the window's:
// every box, input box, save dialog, certificate question and secret prompt is recorded and answered
// from a queue (or by default), and the settings store is a map in memory.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Services.h"

namespace testsupport {

struct Box {
    std::string prompt;
    runtime::MsgButtons buttons;
    runtime::MsgIcon icon;
    std::optional<std::string> title;
};

class ScriptedServices : public runtime::Services {
public:
    std::vector<Box> boxes;
    std::deque<runtime::MsgResult> msgAnswers;            // default: Ok, or Yes for a Yes/No box
    std::function<void()> duringBox;                      // runs inside a box (its event loop)
    std::deque<std::string> inputAnswers;                 // default: the default text
    std::vector<std::string> inputDefaults;
    std::deque<std::optional<std::string>> saveAnswers;   // default: cancelled
    std::vector<std::pair<std::string, bool>> saveCalls;  // start name, confirm overwrite
    std::deque<runtime::CertificateChoice> certificateAnswers;   // default: refused
    std::vector<runtime::CertificatePrompt> certificatePrompts;
    std::deque<std::optional<std::string>> secretAnswers;   // default: cancelled
    std::vector<runtime::SecretPrompt> secretPrompts;
    std::map<std::string, std::map<std::string, std::string>> settings;   // section -> key -> value

    runtime::MsgResult MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon icon,
                              const std::optional<std::string>& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override;
    std::optional<std::string> ShowSave(const std::string& fileName, bool confirmOverwrite) override;
    runtime::CertificateChoice AskCertificate(const runtime::CertificatePrompt& prompt) override;
    std::optional<std::string> AskSecret(const runtime::SecretPrompt& prompt) override;
    std::vector<std::pair<std::string, std::string>> GetAllSettings(const std::string& section) override;
    void SaveSetting(const std::string& section, const std::string& key, const std::string& value) override;
};

}  // namespace testsupport
