// Item addresses: ftp://[user@]host[:port]/path.
#include "model/ItemUrl.h"

#include <cstdio>

namespace model {
namespace {

// RFC 3986 unreserved characters stay; keepSlash keeps the path's separators.
std::string percentEncoded(const std::string& text, bool keepSlash) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || (keepSlash && c == '/')) {
            out += ch;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

std::string ItemUrl(const std::string& server, const std::optional<std::string>& user, const std::string& path) {
    std::string scheme = "ftp";
    std::string host = server;
    if (const std::size_t end = server.find("://"); end != std::string::npos) {
        scheme = server.substr(0, end);
        host = server.substr(end + 3);
    }
    // Anything after the host and port (a path typed into the server box) is not the item's.
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) host.erase(slash);
    // A user typed into the server box ("user@host") is the Connect dialog's business; the
    // login's user is the one the address names.
    if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    std::string out = scheme + "://";
    if (user && !user->empty() && *user != "anonymous") out += percentEncoded(*user, false) + "@";
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return out + host + "/" + percentEncoded(relative, true);
}

}  // namespace model
