// "ls -l" style lines as Unix servers and the many servers that imitate them send them;
// also the NetWare "d [RWCEAFMS] owner size date name" form, which shares the columns.
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

std::optional<ListEntry> readUnixLine(std::string_view line, const ListingClock& clock);
std::optional<ListEntry> readNetWareLine(std::string_view line, const ListingClock& clock);
// A Unix-style line whose mode column is garbled, the rest well formed; for lines that no
// other reader takes.
std::optional<ListEntry> readGarbledModeLine(std::string_view line, const ListingClock& clock);

// True when the first blank-separated token of the line reads as a Unix file mode.
bool startsWithUnixMode(std::string_view line);

}  // namespace ftpclient::listing
