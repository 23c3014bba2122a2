// Remote paths as the transfer queue's files build them for items.
#pragma once

#include <string>

namespace engine::queue {

inline std::string joinRemote(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// What an item keeps as its shown remote path: nothing when it is the path itself.
inline std::string shownUnlessSame(const std::string& shown, const std::string& remote) {
    return shown == remote ? std::string() : shown;
}

}  // namespace engine::queue
