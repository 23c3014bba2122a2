// The Connect dialog's answer for a site.
#include "sites/SiteConnect.h"

#include <algorithm>

namespace sites {

// Fills the Connect dialog's answer from a site, with serverText() as the address.
engine::ConnectAnswer connectRequest(const Site& site, const std::optional<std::string>& password) {
    engine::ConnectAnswer answer;
    answer.Action = 0;
    std::string server = serverText(site);
    // Changes ASCII letters only, so the bytes of any other characters stay as they are.
    std::transform(server.begin(), server.end(), server.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    answer.URL = server;
    answer.UserName = site.user.empty() ? std::string(AnonymousUser) : site.user;
    // An empty password counts as none and leaves the field untouched.
    if (password && !password->empty()) answer.Password = password;
    return answer;
}

}  // namespace sites
