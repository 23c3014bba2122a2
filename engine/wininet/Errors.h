// The boundary's error side: the per-thread last error and last response, the table of
// codes and message texts, and the mapping from library errors to codes.
#pragma once

#include "engine/wininet/Boundary.h"

#include <string>
#include <system_error>

namespace wininet::detail {

enum class LocalRole { DownloadTarget, UploadSource };

// The code for a library or file-system error. certHostMismatch picks the host-name
// code for a refused certificate.
DWORD codeFor(const std::error_code& ec, LocalRole role = LocalRole::DownloadTarget, bool certHostMismatch = false);

// The message text of a known code (ending in CR LF), or nullptr.
const char* messageFor(DWORD code);

void setLastResponse(const std::string& text, DWORD replyCode);

}  // namespace wininet::detail
