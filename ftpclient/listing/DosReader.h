// DOS-style lines of Windows servers (IIS, Windows CE and imitators):
// "MM-DD-YY  HH:MMAM  <DIR>  name" and "MM-DD-YYYY  HH:MM  12345 name"; and the OS/2 form,
// which puts the size first: "  345  A  08-24-95  13:42  name".
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

std::optional<ListEntry> readDosLine(std::string_view line);
std::optional<ListEntry> readOs2Line(std::string_view line);

}  // namespace ftpclient::listing
