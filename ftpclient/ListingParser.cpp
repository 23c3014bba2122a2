// The entry point of the listing readers: picks a reader per line, guided by the server's
// system where a line alone is ambiguous, and reads the listing-wide structure (VMS
// entries split over two lines, MVS tables under their headings).
//
// Everything below is plain string_view scanning: no regex, no locale, no time zone. Every
// index is checked against the line's length, so arbitrary bytes give either an entry or
// nothing.
#include "ftpclient/ListingParser.h"

#include <limits>

#include "ftpclient/listing/DosReader.h"
#include "ftpclient/listing/EplfReader.h"
#include "ftpclient/listing/MlsdReader.h"
#include "ftpclient/listing/MvsReader.h"
#include "ftpclient/listing/Os400Reader.h"
#include "ftpclient/listing/Scan.h"
#include "ftpclient/listing/UnixReader.h"
#include "ftpclient/listing/VmsReader.h"

namespace ftpclient {

namespace {

using namespace listing;

// "total 12", "total 1.2M", "Total: 40".
bool isTotalLine(std::string_view t)
{
    if (!istartsWith(t, "total"))
        return false;
    // The prefix test has matched five characters, so cutting them off cannot run past the end.
    // "Total: 40" leaves ": 40", then " 40", then "40".
    std::string_view rest = t.substr(5);
    if (!rest.empty() && rest[0] == ':')
        rest.remove_prefix(1);
    rest = trimBlanks(rest);
    // Only the first character has to be a digit, which lets "1.2M" through. A space inside the
    // remainder rules the line out, so "total 12 files" is not taken for a total.
    return !rest.empty() && isDigit(rest[0]) && rest.find(' ') == std::string_view::npos;
}

// An empty result is not a verdict on the line: parseListLine goes on to judge it by its shape.
// Unix and Unknown have no reader here and are left to that judgement at once.
std::optional<ListEntry> readBySystem(std::string_view line, const ListingClock& clock, ServerSystem system)
{
    switch (system) {
    case ServerSystem::Vms: return readVmsLine(line);
    case ServerSystem::Os400: return readOs400Line(line);
    case ServerSystem::NetWare: return readNetWareLine(line, clock);
    case ServerSystem::Os2: return readOs2Line(line);
    case ServerSystem::Windows: return readDosLine(line);
    // A lone line comes without its heading, so the dataset layout is tried before the member
    // layout.
    case ServerSystem::Mvs: {
        auto e = readMvsDataset(line);
        return e ? e : readMvsMember(line, MvsTable::Members);
    }
    case ServerSystem::Unix:
    case ServerSystem::Unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Matches by prefix after trimming, so "Windows_NT" is found by "Windows". None of the prefixes
// for one system begins a prefix of another, so the order of the tests does not affect the answer.
ServerSystem systemFromSyst(std::string_view text)
{
    text = trimBlanks(text);
    if (istartsWith(text, "UNIX") || istartsWith(text, "Linux") || istartsWith(text, "BSD"))
        return ServerSystem::Unix;
    if (istartsWith(text, "Windows") || istartsWith(text, "MSDOS") || istartsWith(text, "Win32"))
        return ServerSystem::Windows;
    if (istartsWith(text, "VMS") || istartsWith(text, "OpenVMS"))
        return ServerSystem::Vms;
    if (istartsWith(text, "MVS") || istartsWith(text, "OS/390") || istartsWith(text, "z/OS"))
        return ServerSystem::Mvs;
    if (istartsWith(text, "OS/400") || istartsWith(text, "IBM i"))
        return ServerSystem::Os400;
    if (istartsWith(text, "NETWARE"))
        return ServerSystem::NetWare;
    if (istartsWith(text, "OS/2"))
        return ServerSystem::Os2;
    return ServerSystem::Unknown;
}

std::optional<ListEntry> parseMlsdLine(std::string_view line) { return readMlsdLine(line); }

std::optional<ListEntry> parseListLine(std::string_view line, const ListingClock& clock, ServerSystem system)
{
    if (line.empty())
        return std::nullopt;
    // A leading '+' settles the format: if the EPLF reader refuses the line, no other reader is
    // tried.
    if (line[0] == '+')
        return readEplfLine(line);
    // The named system only goes first. When its reader refuses the line, the tests below still
    // run, so a misleading SYST reply does not by itself make a listing unreadable.
    if (system != ServerSystem::Unknown && system != ServerSystem::Unix)
        if (auto e = readBySystem(line, clock, system))
            return e;
    if (startsWithUnixMode(line))
        return readUnixLine(line, clock);
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    // Keeps line[first] below within bounds when the line is all blanks.
    if (first == line.size())
        return std::nullopt;
    // OS/2 lines may be indented, while the DOS reader is tried only when the digit stands in the
    // first column.
    if (isDigit(line[first])) {
        if (first == 0)
            if (auto e = readDosLine(line))
                return e;
        if (auto e = readOs2Line(line))
            return e;
    }
    if (first == 0) {
        if (auto e = readNetWareLine(line, clock))
            return e;
        if (auto e = readVmsLine(line))
            return e;
        if (auto e = readOs400Line(line))
            return e;
    }
    return readGarbledModeLine(line, clock);
}

bool isIgnorableListLine(std::string_view line)
{
    const std::string_view t = trimBlanks(line);
    return t.empty() || isTotalLine(t) || isVmsHeading(t) || mvsHeading(t) != MvsTable::None;
}

ListingCounts readListing(std::string_view raw, bool mlsd, const ListingClock& clock, ServerSystem system,
                          const std::function<void(ListEntry&&)>& onEntry,
                          const std::function<void(std::string_view line)>& onUnreadable)
{
    ListingCounts counts;
    // Takes one line off the front of raw, which the lambda changes through its reference. Without
    // a final LF the whole remainder is the line; after a final LF raw is empty, so no extra blank
    // line follows. The result views the caller's buffer, not a copy.
    auto nextLine = [&raw]() {
        const std::size_t nl = raw.find('\n');
        std::string_view line = raw.substr(0, nl);
        raw = nl == std::string_view::npos ? std::string_view{} : raw.substr(nl + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    // Moves the entry out, so callers must not use e afterwards. onEntry is called unchecked and
    // must be set; onUnreadable may be empty.
    auto emit = [&](std::optional<ListEntry>& e, std::string_view line) {
        if (e) {
            ++counts.entries;
            onEntry(std::move(*e));
        } else {
            ++counts.unreadable;
            if (onUnreadable)
                onUnreadable(line);
        }
    };
    MvsTable table = MvsTable::None;
    std::string joined;
    std::string lastVmsName;
    while (!raw.empty()) {
        const std::string_view line = nextLine();
        if (mlsd) {
            if (trimBlanks(line).empty())
                continue;
            auto e = parseMlsdLine(line);
            emit(e, line);
            continue;
        }
        // Must come before isIgnorableListLine, which also accepts headings and would drop this
        // one without switching the table.
        if (const MvsTable heading = mvsHeading(line); heading != MvsTable::None) {
            table = heading;
            continue;
        }
        if (isIgnorableListLine(line))
            continue;
        // Once a heading has been seen, its table holds until another heading replaces it, and the
        // general readers are no longer consulted.
        if (table != MvsTable::None) {
            auto e = table == MvsTable::Datasets ? readMvsDataset(line) : readMvsMember(line, table);
            emit(e, line);
            continue;
        }
        // A VMS name too long for its column stands alone; the rest follows indented.
        if (isVmsNameOnly(line) && !raw.empty() && isBlank(raw[0])) {
            // The line just read still views raw's buffer, so taking another does not disturb it.
            // The two become one line with a single space between, in a buffer reused for the next
            // split entry; onUnreadable must copy the text to keep it.
            const std::string_view rest = nextLine();
            joined.assign(line);
            joined += ' ';
            joined += trimBlanks(rest);
            auto e = readVmsLine(joined);
            emit(e, joined);
            continue;
        }
        auto e = parseListLine(line, clock, system);
        // VMS lists every version of a file, newest first, under the one name it is read by.
        if (e && isVmsVersioned(line)) {
            // Only neighbouring repeats are dropped, and they count neither as entries nor as
            // unreadable. The name is saved before emit moves the entry away.
            if (e->name == lastVmsName)
                continue;
            lastVmsName = e->name;
        }
        emit(e, line);
    }
    return counts;
}

std::uint64_t unixToFileTime(std::int64_t seconds)
{
    // 1601-01-01 to 1970-01-01: 134774 days. Times outside the representable range clamp.
    constexpr std::int64_t kEpochDelta = 11644473600;
    constexpr std::int64_t kTicks = 10000000;
    // The last second whose tick count still fits 64 bits: 18446744073709551615 / 10000000 gives
    // 1844674407370, less the epoch delta leaves 1833029933770.
    constexpr std::int64_t kMaxSeconds =
        static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / kTicks) - kEpochDelta;
    // With both ends clamped, the sum below is positive and neither the addition nor the
    // multiplication can overflow. Zero seconds gives 116444736000000000.
    if (seconds <= -kEpochDelta)
        return 0;
    if (seconds > kMaxSeconds)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds + kEpochDelta) * static_cast<std::uint64_t>(kTicks);
}

}  // namespace ftpclient
