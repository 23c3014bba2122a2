// Transient and lasting failures of queued transfers.
#include "engine/queue/FailureKind.h"

namespace engine::queue {

bool isTransientFailure(wininet::DWORD code, const std::string& reply) {
    switch (code) {
    case wininet::ERROR_INTERNET_TIMEOUT:
    case wininet::ERROR_INTERNET_CONNECTION_ABORTED:
    case wininet::ERROR_INTERNET_CONNECTION_RESET:
    case wininet::ERROR_FTP_DROPPED:
    case wininet::ERROR_INTERNET_CANNOT_CONNECT:
    // Replies out of step with the commands (or garbled) end the login: a new one, on a
    // new connection, starts in step.
    case wininet::ERROR_FTP_BAD_REPLY:
    // A file that arrived shorter or longer than the server's size, or that the server
    // holds with another size after an upload: the next try starts that file over.
    case wininet::ERROR_FTP_TRANSFER_INCOMPLETE:
    case wininet::ERROR_FTP_TRANSFER_TOO_LONG:
    case wininet::ERROR_FTP_REMOTE_SIZE_DIFFERS:
        return true;
    case wininet::ERROR_INTERNET_EXTENDED_ERROR:
        // RFC 959: 4yz is a transient negative completion reply.
        return reply.size() >= 3 && reply[0] == '4' && reply[1] >= '0' && reply[1] <= '5';
    default:
        return false;
    }
}

}  // namespace engine::queue
