// Which failures of a queued transfer may pass if it is tried again: a connection that
// was reset, aborted or dropped, replies out of step (the login ends; a new one starts in
// step), a timeout, a file whose size came out other than the server's, or a server reply
// of the 4xx class (421
// "service not available", 425 "can't open data connection", 426 "transfer aborted",
// 450/451/452 local trouble on the server). A 5xx reply, a local file problem or a
// refused certificate will fail the same way again.
#pragma once

#include <string>

#include "engine/wininet/Boundary.h"

namespace engine::queue {

// code: the boundary's error code; reply: the server's last reply ("421 ..."), if any.
bool isTransientFailure(wininet::DWORD code, const std::string& reply);

}  // namespace engine::queue
