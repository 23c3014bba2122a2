// Directory listing parsers: turn the lines of an MLSD or LIST reply into entries.
//
// Formats accepted:
//   - MLSD facts (RFC 3659): "type=file;size=30;modify=20230615123456; name". cdir/pdir
//     entries are reported (kind Cdir/Pdir) so the caller can drop them; OS.unix=slink[:t]
//     and OS.unix=symlink are links.
//   - Unix "ls -l" in its common variants: numeric or named owner/group, missing group,
//     ACL "+" / "." after the mode, device files ("major, minor" in place of the size),
//     "Mon DD  YYYY" or "Mon DD HH:MM" (year inferred from `now`), names with spaces,
//     "name -> target" for links, "total N" header lines (ignored).
//   - DOS/IIS: "MM-DD-YY  HH:MMAM <DIR> name" and 24-hour and 4-digit-year variants.
//   - EPLF: "+i8388621.48594,m825718503,r,s280,\tname".
// The catalogue of real lines per format lives in tests/ftpclient/ListingParserTest.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ftpclient {

enum class EntryKind { File, Directory, Link, Cdir, Pdir, Other };

struct ListEntry {
    std::string name;                    // the bytes as sent (not necessarily UTF-8)
    EntryKind kind = EntryKind::File;
    std::string linkTarget;              // for links, when known
    std::optional<std::uint64_t> size;   // bytes
    std::optional<std::int64_t> mtime;   // seconds since 1970-01-01 UTC
};

// The time a LIST line is read at, for year inference of "Mon DD HH:MM" dates
// (a date more than a few days in the future belongs to the year before).
struct ListingClock {
    std::int64_t now = 0;   // seconds since 1970-01-01 UTC
};

// One MLSD line (without CR LF). nullopt when it is not a valid MLSD line.
std::optional<ListEntry> parseMlsdLine(std::string_view line);
// One LIST line (without CR LF), any of the formats above. nullopt for lines that carry
// no entry ("total 12", blank) or that no format accepts.
std::optional<ListEntry> parseListLine(std::string_view line, const ListingClock& clock);

// Seconds since 1970 UTC to a 100-ns count since 1601-01-01 (the find record's file time).
std::uint64_t unixToFileTime(std::int64_t seconds);

}  // namespace ftpclient
