// The file-name component of a local path, used to name an uploaded file on the server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace model {

// The platform's longest path, in bytes.
inline constexpr std::size_t kMaxLocalPath = 4096;

// The part after the last "/", or the whole path when it has none. A path longer than
// kMaxLocalPath raises runtime::RuntimeError(InvalidArgument).
std::string GetFileNameFromPath(std::string_view path);

}  // namespace model
