// The runtime services that windows and engine use to talk to the person: message
// boxes, input boxes and the save-file dialog. The Qt window implements them with real
// dialogs; tests replace them with a script, so no test ever blocks on a modal window.
#pragma once

#include <optional>
#include <string>

namespace runtime {

// The style of a message box: buttons and icon.
enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Information, Warning, Question };
enum class MsgResult { Ok, Yes, No };

inline constexpr const char* ApplicationTitle = "Tarnwick_Client";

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
