// EPLF lines: "+" then facts separated by ",", then a TAB and the name.
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

std::optional<ListEntry> readEplfLine(std::string_view line);

}  // namespace ftpclient::listing
