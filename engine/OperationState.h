// The operation states of the sequencer: every network operation has a connecting state
// and a running state; the listing has only its connecting state.
#pragma once

#include <cstdint>

namespace engine {

enum class OperationState : std::int32_t {
    stIdle = 0,
    stListConnect = 1,
    stGetConnect = 2,
    stGetting = 3,
    stPutConnect = 4,
    stPutting = 5,
    stMkDirConnect = 6,
    stMkDir = 7,
    stRmDirConnect = 8,
    stRmDir = 9,
    stDeleteConnect = 10,
    stDeleting = 11,
    stRenameConnect = 12,
    stRenaming = 13,
};

// "stIdle", "stListConnect", ... for traces and test names.
const char* stateName(OperationState state) noexcept;

// The four states in which a transfer's progress display is shown.
bool isTransferState(OperationState state) noexcept;

// The states that wait for an operation's connection (stListConnect, stGetConnect, ...).
bool isConnectState(OperationState state) noexcept;

}  // namespace engine
