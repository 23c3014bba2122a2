// OS/400 (IBM i) object lines: "QSYS  77824 02/23/00 15:09:55 *DIR   RCHSYSWR/".
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

std::optional<ListEntry> readOs400Line(std::string_view line);

}  // namespace ftpclient::listing
