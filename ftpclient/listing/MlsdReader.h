// MLSD lines (RFC 3659 section 7): "fact=value;..." then a blank, then the pathname.
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

std::optional<ListEntry> readMlsdLine(std::string_view line);

}  // namespace ftpclient::listing
