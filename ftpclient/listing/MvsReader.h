// MVS (z/OS) listings: the dataset table under "Volume Unit Referred Ext Used Recfm Lrecl
// BlkSz Dsorg Dsname", and the members of a partitioned dataset under " Name VV.MM ...".
#pragma once

#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

enum class MvsTable { None, Datasets, Members, LoadMembers };

// The table a heading line starts, or None when the line is no heading.
MvsTable mvsHeading(std::string_view line);

std::optional<ListEntry> readMvsDataset(std::string_view line);
std::optional<ListEntry> readMvsMember(std::string_view line, MvsTable table);

}  // namespace ftpclient::listing
