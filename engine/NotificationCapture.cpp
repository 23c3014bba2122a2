// The worker-side capture of notifications, shared by the sequencer and the transfer queue.
#include "engine/NotificationCapture.h"

#include <cstring>

namespace engine {

std::string readLastResponse(InternetApi& api) { return api.lastResponseText(); }

// The result holds copies, so it does not depend on info after the callback returns. When info is
// null or shorter than the status calls for, data stays None and count and result keep their
// defaults.
Notification captureNotification(InternetApi& api, wininet::HINTERNET handle, wininet::DWORD_PTR context,
                                 wininet::DWORD status, const void* info, wininet::DWORD infoLength) {
    Notification n;
    n.handle = handle;
    n.context = context;
    n.status = status;
    if ((status == wininet::INTERNET_STATUS_REQUEST_SENT || status == wininet::INTERNET_STATUS_RESPONSE_RECEIVED) &&
        info && infoLength >= sizeof(wininet::DWORD)) {
        std::memcpy(&n.count, info, sizeof(wininet::DWORD));
        n.data = Notification::Data::Count;
    } else if ((status == wininet::INTERNET_STATUS_HANDLE_CREATED ||
                status == wininet::INTERNET_STATUS_REQUEST_COMPLETE) &&
               info && infoLength >= sizeof(wininet::INTERNET_ASYNC_RESULT)) {
        std::memcpy(&n.result, info, sizeof(wininet::INTERNET_ASYNC_RESULT));
        n.data = Notification::Data::Result;
        // Both statuses carry a result record, but only a completion with a nonzero dwError
        // fetches the reply; otherwise reply stays nullopt, which differs from a reply that is
        // empty.
        if (status == wininet::INTERNET_STATUS_REQUEST_COMPLETE && n.result.dwError != 0)
            n.reply = readLastResponse(api);
    }
    return n;
}

}  // namespace engine
