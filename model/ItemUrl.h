// The address of a remote file or directory as people pass it on: scheme, user, host,
// port and the path from the login directory, percent-encoded. Never the password.
#pragma once

#include <optional>
#include <string>

namespace model {

// server: as the Connect dialog gave it ("host", "host:port", "ftps://host:990",
// "[::1]:21"); user: absent or "anonymous" for an anonymous login, which the address
// leaves out; path: relative to the login directory, "/" separated, "" for the top.
std::string ItemUrl(const std::string& server, const std::optional<std::string>& user, const std::string& path);

}  // namespace model
