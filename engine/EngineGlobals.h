// The engine's shared state: one object for the program (a fresh one per test). Commands
// and the status callback read and write it on the GUI thread only; the operation state
// with its busy rule is the only serialisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/OperationState.h"
#include "engine/wininet/Boundary.h"
#include "model/colFiles.h"
#include "runtime/Collection.h"
#include "runtime/ListView.h"
#include "runtime/TreeView.h"

namespace engine {

class MainFormPort;

// Progress accounting of the running transfer.
struct ProgressRecord {
    std::int64_t lTotal = 0;   // bytes counted so far
    std::int16_t nCount = 0;   // notifications passed over so far (0..2)
};

struct EngineGlobals {
    MainFormPort* gMainForm = nullptr;
    // Written only by Engine::setState.
    OperationState nState = OperationState::stIdle;
    wininet::HINTERNET hInternet = wininet::HINTERNET::Null;
    wininet::HINTERNET hConnect = wininet::HINTERNET::Null;   // connection of the running operation
    std::string sServer;
    std::optional<std::string> sUserName;
    std::optional<std::string> sPassword;
    std::string sCurrentDir;
    runtime::NodeRef nodCurrent;       // "nothing" once the node is removed or the tree cleared
    runtime::ListItemRef itmCurrent;   // "nothing" once the list is cleared
    runtime::Collection<std::string> colVisited;
    model::colFiles colFileCache;
    float sngReceived = 0.0f;
    float sngSent = 0.0f;
    std::int64_t lTransferSize = 0;
    std::string sRemoteName;
    std::string sLocalFile;
    std::string sNodeKey;
    // The text of the list item a delete or rename was chosen for: its step and the window
    // update act on that file, whichever item is clicked meanwhile.
    std::string itemName;
    bool bProgressStarted = false;
    ProgressRecord tProgress;
};

}  // namespace engine
