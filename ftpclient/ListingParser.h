// Directory listings: turn the lines of an MLSD or LIST reply into entries.
//
// Each system's lines have a reader of their own under ftpclient/listing/; this is the
// entry point that picks one. Formats read:
//   - MLSD facts (RFC 3659), leniently: fact names in any case, a missing last ";", a TAB
//     before the name, unknown facts ignored; OS.unix=slink[:target] and OS.unix=symlink
//     are links, cdir/pdir are reported (kind Cdir/Pdir) so the caller can drop them.
//   - Unix "ls -l" as servers send it: month names of many languages and CJK dates,
//     numeric and ISO dates, human-readable sizes, missing or run-together columns, ACL
//     marks, links ("name -> target", never part of the name), devices, dateless lines.
//   - DOS/IIS and Windows CE ("MM-DD-YY  HH:MMAM  <DIR>  name"), OS/2, EPLF, VMS (names
//     with ";version", NAME.DIR directories, sizes in 512-byte blocks, entries split over
//     two lines), MVS datasets and PDS members, OS/400 objects, NetWare.
// The catalogue of lines per format lives in tests/ftpclient/ListingParserTest.cpp.
//
// Dates without a year ("Mon DD HH:MM") are in the reader's current year unless that puts
// them more than a day ahead of its clock; then they are in the year before. No MDTM is
// sent to learn the year of such entries (one command per file is too costly).
#pragma once

#include <cstdint>
#include <functional>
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
    // The size is the file's exact byte count (MLSD size=, Unix, DOS, OS/2, EPLF), not
    // blocks, a rounded figure or a guess: only such a size can check a download.
    bool sizeExact = false;
    std::optional<std::int64_t> mtime;   // seconds since 1970-01-01 UTC
};

// The time a LIST line is read at, for the year of dates printed without one.
struct ListingClock {
    std::int64_t now = 0;   // seconds since 1970-01-01 UTC
};

// The server's system as its SYST reply names it. It decides which reader goes first
// where a line alone could be read by more than one (a bare word, digits first).
enum class ServerSystem { Unknown, Unix, Windows, Vms, Mvs, Os400, NetWare, Os2 };

// The system named by the text of a 215 reply to SYST ("UNIX Type: L8", "Windows_NT",
// "VMS", "MVS is the operating system of this server", "OS/400 is ...", "NETWARE", "OS/2").
ServerSystem systemFromSyst(std::string_view replyText);

// One MLSD line (without CR LF). nullopt when it is not a valid MLSD line.
std::optional<ListEntry> parseMlsdLine(std::string_view line);
// One LIST line (without CR LF), any of the formats above. nullopt for lines that carry
// no entry (see isIgnorableListLine) or that no reader accepts.
std::optional<ListEntry> parseListLine(std::string_view line, const ListingClock& clock,
                                       ServerSystem system = ServerSystem::Unknown);

// True for a LIST line that carries no entry by design: blank, "total N", VMS directory
// headers and totals, MVS column headings. A line that is not ignorable and parses to
// nothing is unreadable.
bool isIgnorableListLine(std::string_view line);

// A whole listing as it arrived: lines end in LF, CR LF or CR CR LF. Calls onEntry for
// every entry (Cdir and Pdir included) and onUnreadable for every line that is neither
// ignorable nor readable. Reads what only the whole listing tells: a VMS entry whose name
// stands on a line of its own, the MVS member and dataset tables after their headings.
struct ListingCounts {
    std::size_t entries = 0;
    std::size_t unreadable = 0;
};
ListingCounts readListing(std::string_view raw, bool mlsd, const ListingClock& clock, ServerSystem system,
                          const std::function<void(ListEntry&&)>& onEntry,
                          const std::function<void(std::string_view line)>& onUnreadable = {});

// Seconds since 1970 UTC to a 100-ns count since 1601-01-01 (the find record's file time).
std::uint64_t unixToFileTime(std::int64_t seconds);

}  // namespace ftpclient
