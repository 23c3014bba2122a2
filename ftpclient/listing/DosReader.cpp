// DOS-style and OS/2 lines.
#include "ftpclient/listing/DosReader.h"

#include <limits>

#include "ftpclient/listing/Dates.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

namespace {

// "HH:MM" (24 h), "HH:MMAM"/"HH:MMPM", optionally followed by a separate "AM"/"PM" token,
// which the caller passes in `ampm` when it found one.
std::optional<ClockTime> readDosClock(std::string_view text, std::string_view ampm)
{
    // A glued marker is cut off first: "01:05PM" becomes "01:05" plus "PM". If the caller already
    // found a separate marker, a second one here makes the time invalid.
    if (text.size() > 2 && lower(text.back()) == 'm') {
        if (!ampm.empty())
            return std::nullopt;
        ampm = text.substr(text.size() - 2);
        text.remove_suffix(2);
    }
    auto tm = parseClock(text);
    if (!tm || tm->hour > 23)
        return std::nullopt;
    if (!ampm.empty()) {
        const bool pm = iequals(ampm, "PM");
        if (!pm && !iequals(ampm, "AM"))
            return std::nullopt;
        if (tm->hour > 12)  // "00:10AM" from some servers is read as 12:10AM
            return std::nullopt;
        // Modulo 12 turns 12 into 0 before the afternoon half is added: 12:10AM gives 0:10,
        // 12:10PM gives 12:10 and 1:05PM gives 13:05.
        tm->hour = tm->hour % 12 + (pm ? 12 : 0);
    }
    return tm;
}

// Sizes, with or without digit grouping by commas or dots ("1,234,567").
std::optional<std::uint64_t> readGroupedSize(std::string_view field)
{
    std::uint64_t v = 0;
    bool digits = false;
    for (char c : field) {
        if (c == ',' || (c == '.' && digits))
            continue;
        // Testing before the multiplication guarantees that v * 10 + 9 fits, so the sum below
        // cannot wrap. The bound ignores the actual digit, which also refuses the topmost few
        // values.
        if (!isDigit(c) || v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        digits = true;
    }
    // Separators alone, or an empty field, yield no size rather than 0.
    return digits ? std::optional(v) : std::nullopt;
}

}  // namespace

// Reads the columns as tokens but takes the name as the untouched rest of the line, so blanks
// inside it survive. A column that fails to parse refuses the whole line.
std::optional<ListEntry> readDosLine(std::string_view line)
{
    TokenCursor cur(line);
    // Past the last token this gives an empty view, so a line that stops before the size is
    // refused by readGroupedSize.
    auto nextText = [&]() {
        const auto t = cur.next();
        return t ? cur.text(*t) : std::string_view{};
    };
    const auto date = parseNumericDate(nextText());
    if (!date || date->year == 0)
        return std::nullopt;
    const std::string_view timeText = nextText();
    std::string_view field = nextText();
    std::string_view ampm;
    if (iequals(field, "AM") || iequals(field, "PM")) {
        ampm = field;
        field = nextText();
    }
    const auto tm = readDosClock(timeText, ampm);
    if (!tm)
        return std::nullopt;

    ListEntry e;
    std::size_t pos = cur.position();
    if (iequals(field, "<DIR>") || iequals(field, "DIR")) {
        e.kind = EntryKind::Directory;
        // IIS pads "<DIR>" with ten blanks; a name may begin with blanks of its own.
        std::size_t blanks = 0;
        while (pos + blanks < line.size() && line[pos + blanks] == ' ')
            ++blanks;
        // After "<DIR>", twelve blanks skip ten and leave two in the name, while four are all
        // skipped. Bare "DIR" has no fixed padding, so its blanks all go.
        pos += blanks >= 10 && field.size() == 5 && pos + 10 < line.size() ? 10 : blanks;
    } else {
        e.size = readGroupedSize(field);
        if (!e.size)
            return std::nullopt;
        e.sizeExact = true;
        // Sizes are right-aligned: exactly one blank separates the name.
        if (pos < line.size() && isBlank(line[pos]))
            ++pos;
    }
    if (pos >= line.size())
        return std::nullopt;
    e.name.assign(line.substr(pos));
    // The blanks kept for the name may be all there is, as in a size followed by three blanks.
    if (trimBlanks(e.name).empty())
        return std::nullopt;
    if (e.kind == EntryKind::Directory)
        e.kind = directoryKind(e.name);
    e.mtime = civilSeconds(date->year, date->month, date->day, *tm);
    if (!e.mtime)
        return std::nullopt;
    return e;
}

std::optional<ListEntry> readOs2Line(std::string_view line)
{
    // "           0           DIR   08-24-95   13:42  dirname"
    // "       34567  A          08-24-95   13:42  file.txt"
    TokenCursor cur(line);
    const auto sizeTok = cur.next();
    if (!sizeTok)
        return std::nullopt;
    const auto size = parseUnsigned(cur.text(*sizeTok));
    if (!size)
        return std::nullopt;
    ListEntry e;
    e.size = size;
    e.sizeExact = true;
    std::string_view date;
    // Attribute letters (A, R, S, H, DIR) stand between the size and the date.
    for (int i = 0; i < 4 && date.empty(); ++i) {
        const auto t = cur.next();
        if (!t)
            return std::nullopt;
        const std::string_view s = cur.text(*t);
        if (!s.empty() && isDigit(s[0])) {
            date = s;
            break;
        }
        if (iequals(s, "DIR")) {
            e.kind = EntryKind::Directory;
            continue;
        }
        for (char c : s)
            if (c != 'A' && c != 'R' && c != 'S' && c != 'H')
                return std::nullopt;
    }
    const auto timeTok = date.empty() ? std::nullopt : cur.next();
    e.mtime = timeTok ? numericDateTime(date, cur.text(*timeTok)) : std::nullopt;
    if (!e.mtime)
        return std::nullopt;
    std::size_t pos = cur.position();
    // All blanks here count as column padding, so unlike in readDosLine a name cannot begin with
    // one.
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos >= line.size())
        return std::nullopt;
    e.name.assign(line.substr(pos));
    if (e.kind == EntryKind::Directory) {
        e.kind = directoryKind(e.name);
        // The number in the size column was stored before DIR was seen, so a directory has it
        // taken back here.
        e.size.reset();
        e.sizeExact = false;
    }
    return e;
}

}  // namespace ftpclient::listing
