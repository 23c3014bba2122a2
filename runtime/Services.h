// The runtime services that windows and engine use to talk to the person: message
// boxes, input boxes, the save-file dialog and the question about an untrusted server
// certificate; and the per-user settings store. The Qt window implements them with real
// dialogs and its store; tests replace them with a script, so no test ever blocks on a
// modal window.
#pragma once

#include "ftpclient/Certificate.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

// The style of a message box: buttons and icon.
enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Information, Warning, Question };
enum class MsgResult { Ok, Yes, No };

inline constexpr const char* ApplicationTitle = "Tarnwick_Client";

// A server certificate that did not verify, as the person is shown it: the record the
// session described it in, passed up as it is.
using CertificatePrompt = ftpclient::CertificateInfo;
using CertificateChoice = ftpclient::TrustDecision;

// What ssh asks during a login to an SFTP server: a password, a key's passphrase, or a
// keyboard-interactive prompt, in the words it was given (the server's, for the last).
struct SecretPrompt {
    std::string host;
    int port = 0;
    std::string prompt;
};

class Services {
public:
    virtual ~Services() = default;
    // A modal message box. No title: the application title.
    virtual MsgResult MsgBox(const std::string& prompt, MsgButtons buttons, MsgIcon icon,
                             const std::optional<std::string>& title = std::nullopt) = 0;
    // A modal input box: the edited text, empty when cancelled.
    virtual std::string InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;
    // The save-file dialog, starting at fileName (empty: where it was last).
    // confirmOverwrite asks "replace?" for an existing file. Empty result: cancelled.
    virtual std::optional<std::string> ShowSave(const std::string& fileName, bool confirmOverwrite) = 0;

    // Asks whether to trust a certificate that did not verify. Services that cannot ask
    // refuse.
    virtual CertificateChoice AskCertificate(const CertificatePrompt& /*prompt*/) { return CertificateChoice::Refuse; }
    // Asks for a secret, typed hidden: nothing when cancelled. Services that cannot ask
    // refuse.
    virtual std::optional<std::string> AskSecret(const SecretPrompt& /*prompt*/) { return std::nullopt; }

    // The per-user settings store, texts by section and key. Services without a store
    // keep nothing.
    virtual std::vector<std::pair<std::string, std::string>> GetAllSettings(const std::string& /*section*/) {
        return {};
    }
    virtual void SaveSetting(const std::string& /*section*/, const std::string& /*key*/,
                             const std::string& /*value*/) {}
};

}  // namespace runtime

namespace runtime {

// The common dialog control of a window: FileName keeps the last chosen path from one
// use of the dialog to the next.
class CommonDialog {
public:
    std::string FileName;
    // Shows the save-file dialog; false when the user cancelled (FileName unchanged).
    bool ShowSave(Services& services, bool confirmOverwrite) {
        auto chosen = services.ShowSave(FileName, confirmOverwrite);
        if (!chosen) return false;
        FileName = *chosen;
        return true;
    }
};

}  // namespace runtime
