// The worker-side capture of one status notification as a value: the byte count or the
// result record copied out of the callback's data, and for a failed request's completion
// the server's last reply, which the boundary keeps for the delivering thread only.
#pragma once

#include "engine/InternetApi.h"
#include "engine/NotificationQueue.h"

namespace engine {

// Runs on the boundary's worker thread, inside the status callback.
Notification captureNotification(InternetApi& api, wininet::HINTERNET handle, wininet::DWORD_PTR context,
                                 wininet::DWORD status, const void* info, wininet::DWORD infoLength);

// The server's last reply as the boundary keeps it for the calling thread, trimmed.
std::string readLastResponse(InternetApi& api);

}  // namespace engine
