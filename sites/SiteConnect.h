// A site turned into the connect request the Connect dialog makes: the server text in
// lower case, the user name ("anonymous" for a site without one) and the password, absent
// when there is none.
#pragma once

#include <optional>
#include <string>

#include "engine/MainFormPort.h"
#include "sites/Site.h"

namespace sites {

inline constexpr const char* AnonymousUser = "anonymous";

engine::ConnectAnswer connectRequest(const Site& site, const std::optional<std::string>& password);

}  // namespace sites
