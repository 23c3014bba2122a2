// VMS directory lines: "NAME.EXT;3   12/24   27-DEC-2020 10:21:33  [GROUP,OWNER]  (RWED,RWED,RE,)".
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

std::optional<ListEntry> readVmsLine(std::string_view line);

// A line that holds only a VMS file name ("A_VERY_LONG_NAME.TXT;1"): the rest of the entry
// follows on the next line.
bool isVmsNameOnly(std::string_view line);

// True when the line's first token is a VMS file name with its version.
bool isVmsVersioned(std::string_view line);

// "Directory DISK$USER:[FTP]", "Total of 3 files, 12/36 blocks.", "Grand total of ...".
bool isVmsHeading(std::string_view line);

}  // namespace ftpclient::listing
