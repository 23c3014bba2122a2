// The runtime services (message box, input box, save-file dialog, certificate question,
// settings store) on Qt. Texts cross as UTF-8; local paths as the file system's 8-bit
// encoding.
#pragma once

#include <QPointer>
#include <QWidget>

#include "runtime/Services.h"

namespace kit {

class QtServices : public runtime::Services {
public:
    // The window the boxes are centred on; none: centred on the screen.
    void setParentWindow(QWidget* parent) { m_parent = parent; }

    runtime::MsgResult MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon icon,
                              const std::optional<std::string>& title = std::nullopt) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    std::optional<std::string> ShowSave(const std::string& fileName, bool confirmOverwrite) override;
    // The certificate of a server that did not verify: its details and three answers,
    // refusing being the default (Enter) and the answer to Esc.
    runtime::CertificateChoice AskCertificate(const runtime::CertificatePrompt& prompt) override;
    std::optional<std::string> AskSecret(const runtime::SecretPrompt& prompt) override;
    // The settings store of the application title.
    std::vector<std::pair<std::string, std::string>> GetAllSettings(const std::string& section) override;
    void SaveSetting(const std::string& section, const std::string& key, const std::string& value) override;

private:
    QPointer<QWidget> m_parent;
};

}  // namespace kit
