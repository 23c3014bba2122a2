// Text and path helpers of the listing: file times, names from fixed fields, size texts,
// file-list icons, tree paths to server paths, and the text of the traffic counters.
// None keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {
class Node;
}

namespace model {

// The date part of a file time (100-ns intervals since 1601-01-01, used as delivered,
// without any time-zone conversion) as yyyy-MM-dd. Empty when the time cannot be
// converted, and for 0, which the listing delivers when the server gave no time.
std::string GetDate(std::uint64_t fileTime);
std::string GetDate(std::uint32_t lowDateTime, std::uint32_t highDateTime);

// A file time as whole seconds since 1970-01-01; 0 for 0 (no time).
std::int64_t unixSecondsOf(std::uint64_t fileTime);

// The text up to its first NUL.
std::string TrimName(std::string_view text);

// "n bytes" below 1024, else the KB count through the pattern "### ### ### KB".
std::string FormatSize(std::int64_t size);

// 3 (text document picture) for the extensions txt htm html lst log ini inf and none,
// otherwise 2.
std::int16_t GetIconIndex(std::string_view name);
// The picture of an entry that is neither file nor folder (a device, pipe, socket).
inline constexpr std::int16_t SpecialIconIndex = 4;
// Why such an entry is not downloaded: some servers refuse it, others send from it
// without end.
inline constexpr std::string_view NotARegularFile = "not a regular file (a device, pipe or socket)";

// "/" for the root node, else the node's path below the root with a final "/" and no
// leading "/" (pub/docs/).
std::string GetRemotePath(const runtime::Node& node);

// A server path as sent: relative to the login directory, so without leading "/" and
// with every run of "/" made one (the tree-derived forms carry both).
std::string serverPath(std::string_view path);

// A server path relative to the login directory with its "." and ".." steps taken and
// without a final "/" (pub/./a/../b/ gives pub/b). nullopt when it climbs above the
// login directory, which the tree does not show.
std::optional<std::string> resolvedServerPath(std::string_view path);

// True when the text holds CR, LF or NUL, which must never reach the control connection.
bool hasLineBreakOrNul(std::string_view text);

// The standard text of a single-precision number: up to 7 significant digits, plain
// digits while the decimal exponent is below 7, else exponent form (1.677722E+07).
// Always "." as decimal mark, whatever the process locale.
std::string singleToText(float value);

}  // namespace model
