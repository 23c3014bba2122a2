// The file-name component of a local path.
#include "model/UndocSHPaths.h"

#include "runtime/RuntimeError.h"

namespace model {

std::string GetFileNameFromPath(std::string_view path) {
    if (path.size() > kMaxLocalPath)
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidArgument, "Invalid procedure call or argument");
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace model
