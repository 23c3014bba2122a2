// Names of the operation states, for traces and test output.
#include "engine/OperationState.h"

namespace engine {

// Names and sorts the operation states by plain lookups that keep no state of their own. A state
// can belong to both groups: stGetConnect is a transfer state and a connect state, while stGetting
// is only the first and stListConnect only the second.
const char* stateName(OperationState state) noexcept {
    // No default here, so a compiler that checks enum switches can warn when a new state has no
    // name.
    switch (state) {
        case OperationState::stIdle: return "stIdle";
        case OperationState::stListConnect: return "stListConnect";
        case OperationState::stGetConnect: return "stGetConnect";
        case OperationState::stGetting: return "stGetting";
        case OperationState::stPutConnect: return "stPutConnect";
        case OperationState::stPutting: return "stPutting";
        case OperationState::stMkDirConnect: return "stMkDirConnect";
        case OperationState::stMkDir: return "stMkDir";
        case OperationState::stRmDirConnect: return "stRmDirConnect";
        case OperationState::stRmDir: return "stRmDir";
        case OperationState::stDeleteConnect: return "stDeleteConnect";
        case OperationState::stDeleting: return "stDeleting";
        case OperationState::stRenameConnect: return "stRenameConnect";
        case OperationState::stRenaming: return "stRenaming";
    }
    // Reached only by a value outside the enumerators, such as 14 cast to the type; callers still
    // get a printable string.
    return "?";
}

bool isTransferState(OperationState state) noexcept {
    return state == OperationState::stGetConnect || state == OperationState::stGetting ||
           state == OperationState::stPutConnect || state == OperationState::stPutting;
}

bool isConnectState(OperationState state) noexcept {
    switch (state) {
        case OperationState::stListConnect:
        case OperationState::stGetConnect:
        case OperationState::stPutConnect:
        case OperationState::stMkDirConnect:
        case OperationState::stRmDirConnect:
        case OperationState::stDeleteConnect:
        case OperationState::stRenameConnect: return true;
        // Covers stIdle and the running states. A new connecting state must be listed above, or it
        // silently counts as not connecting.
        default: return false;
    }
}

}  // namespace engine
