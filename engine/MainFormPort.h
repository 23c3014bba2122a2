// The engine's narrow port to the main window: the controls it changes and the runtime
// services it asks the person through. frmMain implements it with real widgets; engine
// tests pass a fake that records what was shown and answers from a script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/ListView.h"
#include "runtime/Services.h"
#include "runtime/TreeView.h"

namespace engine {

// The security of the connection an operation has just made, as the window shows it.
struct ConnectionSecurity {
    using Trust = ftpclient::TrustState;
    bool encrypted = false;
    std::string tlsVersion;   // "TLSv1.3"; empty when plain
    Trust trust = Trust::None;
    std::string sha256;       // the server certificate's fingerprint; empty when plain
};

// What the Connect dialog gives back after it has closed.
struct ConnectAnswer {
    std::int32_t Action = 0;   // 0 confirmed, 1 cancelled
    std::optional<std::string> URL;
    std::optional<std::string> UserName;   // absent when the box was empty
    std::optional<std::string> Password;   // absent when the box was empty
};

class MainFormPort {
public:
    virtual ~MainFormPort() = default;

    virtual runtime::TreeView& tvTreeView() = 0;
    virtual runtime::ListView& lvListView() = 0;
    virtual runtime::Services& services() = 0;
    virtual runtime::CommonDialog& CD() = 0;

    // lblTitle(0) above the tree, lblTitle(1) above the list.
    virtual void setTitleCaption(int index, const std::string& caption) = 0;

    // sbStatusBar.Panels(n).Text, n from 1 to 7.
    virtual void setPanelText(int panel, const std::string& text) = 0;
    virtual std::string panelText(int panel) const = 0;

    // ProgressBar1.
    virtual void setProgressMin(float value) = 0;
    virtual void setProgressMax(float value) = 0;
    virtual void setProgressValue(float value) = 0;   // RuntimeError(InvalidValue) outside Min..Max
    virtual void setProgressVisible(bool visible) = 0;
    virtual float progressValue() const = 0;
    virtual bool progressVisible() const = 0;

    // Creates a new Connect dialog, shows it modally and reports how it closed.
    virtual ConnectAnswer showConnectDialog() = 0;
    // The server refused the login of a Connect (530) and the engine is idle again; the
    // window may offer the dialog again with what was typed.
    virtual void loginRefused() {}

    // After each connection made: how it is secured. nullopt: nothing is connected to the
    // server shown (a new server was chosen, or its connection could not be read).
    virtual void setConnectionSecurity(const std::optional<ConnectionSecurity>& security) = 0;
};

}  // namespace engine
