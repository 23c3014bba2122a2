// "ls -l" lines. The date columns anchor the line: owner, group and link count may each be
// missing, numeric, or hold blanks, so the reader looks for the leftmost date that follows
// a size column and takes the name from the byte after the date's separator, which keeps
// names that begin or end with blanks intact.
#include "ftpclient/listing/UnixReader.h"

#include <array>
#include <cstdint>

#include "ftpclient/listing/Dates.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

namespace {

constexpr bool isModeType(char c)
{
    switch (c) {
    // file, directory, link, devices, pipe, socket, door, network special, contiguous,
    // migrated/offline, event port, whiteout, unknown; "f" and "a" for files on some servers
    case '-': case 'd': case 'l': case 'c': case 'b': case 'p': case 's': case 'D': case 'n':
    case 'C': case 'M': case 'P': case 'w': case '?': case 'f': case 'a':
        return true;
    default:
        return false;
    }
}

constexpr bool isModePermission(char c)
{
    switch (c) {
    case 'r': case 'w': case 'x': case 'X': case 's': case 'S': case 't': case 'T': case 'l': case 'L':
    case '-': case '?': case 'E': case 'A':
        return true;
    default:
        return false;
    }
}

// A mode is a type letter and nine permission letters, then at most one ACL or
// extended-attribute mark, then possibly a link count that overflowed into it
// ("-rw-r--r--1", "drwxr-xr-x+12"). Some servers print one to three permission letters
// fewer ("d--------", "drwxrwx"). Mainframe gateways print a status word of the same
// shape ending in "FTP" ("-C--E-----FTP").
bool isUnixMode(std::string_view m)
{
    if (m.size() < 7 || !isModeType(m[0]))
        return false;
    if (m.size() < 10) {
        for (std::size_t i = 1; i < m.size(); ++i)
            if (!isModePermission(m[i]))
                return false;
        return true;
    }
    if ((m.size() == 13 || (m.size() == 14 && isAlpha(m[13]))) && m.substr(10, 3) == "FTP" && m[0] == '-') {
        for (std::size_t i = 1; i < 10; ++i)
            if (m[i] != '-' && !(m[i] >= 'A' && m[i] <= 'Z'))
                return false;
        return true;
    }
    for (std::size_t i = 1; i < 10; ++i)
        if (!isModePermission(m[i]))
            return false;
    std::string_view rest = m.substr(10);
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '.' || rest[0] == '@'))
        rest.remove_prefix(1);
    return rest.empty() || allDigits(rest);
}

// "33.5k", "9.0M", "4G", "12B", "1.5KiB": the human-readable sizes of "ls -h" (powers of
// 1024). The figure times the unit, truncated, as the servers that print them compute the
// figure back ("61.8M" is 64801996 bytes, not 64801997).
std::optional<std::uint64_t> parseHumanSize(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i == 0 || i > 15)
        return std::nullopt;
    // The digits as one integer over a power of ten: exact where a double is not.
    std::uint64_t mantissa = 0, divisor = 1;
    for (std::size_t k = 0; k < i; ++k)
        mantissa = mantissa * 10 + static_cast<unsigned>(s[k] - '0');
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        const std::size_t b = ++i;
        while (i < s.size() && isDigit(s[i])) {
            if (i - b < 3) {
                mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
                divisor *= 10;
            }
            ++i;
        }
        if (i == b)
            return std::nullopt;
    }
    std::string_view unit = s.substr(i);
    static constexpr std::string_view kUnits = "kmgtpe";
    int power = 0;
    if (!unit.empty() && lower(unit[0]) != 'b') {
        const std::size_t u = kUnits.find(lower(unit[0]));
        if (u == std::string_view::npos)
            return std::nullopt;
        power = static_cast<int>(u) + 1;
        unit.remove_prefix(1);
        if (!unit.empty() && lower(unit[0]) == 'i')
            unit.remove_prefix(1);
    }
    if (unit.size() > 1 || (unit.size() == 1 && lower(unit[0]) != 'b') || (power == 0 && unit.empty()))
        return std::nullopt;
    const std::uint64_t scale = std::uint64_t{1} << (10 * power);
    const std::uint64_t whole = mantissa / divisor, part = mantissa % divisor;
    std::uint64_t bytes = 0, fraction = 0;
    if (__builtin_mul_overflow(whole, scale, &bytes) || __builtin_mul_overflow(part, scale, &fraction) ||
        __builtin_add_overflow(bytes, fraction / divisor, &bytes))
        return std::nullopt;
    return bytes;
}

bool allHex(std::string_view s)
{
    for (char c : s)
        if (!isDigit(c) && (lower(c) < 'a' || lower(c) > 'f'))
            return false;
    return !s.empty();
}

struct SizeColumn {
    std::optional<std::uint64_t> bytes;  // nullopt: present but not a byte count
    bool exact = false;                  // digits only: the byte count itself
};

// The column before the date. Strictly: a byte count, a device's "major," or
// "major,minor", a human-readable size, or a negative number. Leniently (when no strict
// column is followed by a date): a size run into the group name ("staff12345") or any
// token at all, whose size is then unknown.
std::optional<SizeColumn> readSizeColumn(std::string_view tok, bool lenient)
{
    if (allDigits(tok))
        return SizeColumn{parseUnsigned(tok), true};
    if (tok.empty())
        return std::nullopt;
    if (isDigit(tok[0])) {
        const std::size_t comma = tok.find(',');
        if (comma != std::string_view::npos && allDigits(tok.substr(0, comma)) &&
            (comma + 1 == tok.size() || allDigits(tok.substr(comma + 1))))
            return SizeColumn{};
        if (const auto h = parseHumanSize(tok))
            return SizeColumn{h};
        // A device number in hex ("0x5c"), as some systems print it instead of "major, minor".
        if (tok.size() > 2 && tok[0] == '0' && lower(tok[1]) == 'x' && allHex(tok.substr(2)))
            return SizeColumn{};
    }
    if (tok[0] == '-' && allDigits(tok.substr(1)))
        return SizeColumn{};
    if (!lenient)
        return std::nullopt;
    std::size_t d = tok.size();
    while (d > 0 && isDigit(tok[d - 1]))
        --d;
    if (d > 0 && d < tok.size() && !isDigit(tok[d - 1]) && tok[d - 1] != '-')
        return SizeColumn{parseUnsigned(tok.substr(d))};
    return SizeColumn{};
}

constexpr std::size_t kMaxTokens = 16;

struct Columns {
    std::string_view line;
    std::array<Token, kMaxTokens> tok;  // only [0, count) is read
    std::array<std::string_view, kMaxTokens> text;
    std::size_t count = 0;
    TokenCursor cursor;

    Columns(std::string_view l, std::size_t from) : line(l), cursor(l, from) {}
    // Cuts tokens until `want` are there (or the line ends).
    void cut(std::size_t want)
    {
        while (count < want && count < kMaxTokens) {
            const auto t = cursor.next();
            if (!t)
                return;
            tok[count] = *t;
            text[count] = cursor.text(*t);
            ++count;
        }
    }
};

struct Found {
    std::optional<std::int64_t> mtime;
    std::optional<std::uint64_t> size;
    std::size_t nameStart = 0;
    bool sizeExact = false;
};

// Where the name starts after a date whose last token is cols.tok[last].
std::size_t nameAfterDate(const Columns& cols, std::size_t last, bool endsWithYear)
{
    std::size_t nameStart = cols.tok[last].end + 1;
    // A year printed left-aligned in the time column leaves a second blank before the
    // name ("Jan  2 2019  name"); a right-aligned one has two blanks before it.
    if (endsWithYear && last >= 1 && cols.tok[last].begin == cols.tok[last - 1].end + 1 &&
        nameStart + 1 < cols.line.size() && cols.line[nameStart] == ' ' && cols.line[nameStart - 1] == ' ')
        ++nameStart;
    return nameStart;
}

std::optional<Found> findDate(Columns& cols, const ListingClock& clock, bool lenient)
{
    constexpr std::size_t kDateSpan = 5;  // the longest date: weekday, month, day, time, year
    cols.cut(1 + kDateSpan);
    for (std::size_t i = 0; i + 1 < cols.count; ++i, cols.cut(i + 1 + kDateSpan)) {
        auto size = readSizeColumn(cols.text[i], lenient);
        if (!size)
            continue;
        auto date = readDateAt(&cols.text[i + 1], cols.count - i - 1, clock);
        if (!date)
            continue;
        std::size_t last = i + date->tokens;
        // A size that reads as the first field of a date ending in the same place is the
        // group, or the owner: "1000 2019 Jan 02 10:00" is group 1000, size 2019, not a
        // date of 2019 after a size of 1000.
        while (last > i + 1) {
            const auto nextSize = readSizeColumn(cols.text[i + 1], lenient);
            const auto nextDate = nextSize ? readDateAt(&cols.text[i + 2], cols.count - i - 2, clock) : std::nullopt;
            if (!nextDate || i + 1 + nextDate->tokens != last)
                break;
            ++i;
            size = nextSize;
            date = nextDate;
        }
        // Owner and group columns of numbers can read as a date of numbers too: "1 1 1969"
        // and "0 2043 Dec 22" before "... Jan 01 00:47 name" are owner, group and a size
        // of 1969 or 2043. A date that starts with a number gives way to one that reads
        // right behind its first field or its year, read as the size, and ends no sooner.
        while (allDigits(cols.text[i + 1])) {
            cols.cut(last + 2 + kDateSpan);
            decltype(size) laterSize;
            decltype(date) laterDate;
            std::size_t at = 0;
            for (const std::size_t s : {i + 1, last}) {
                if ((s == last && !date->endsWithYear) || s + 1 >= cols.count)
                    continue;
                laterSize = readSizeColumn(cols.text[s], lenient);
                laterDate = laterSize ? readDateAt(&cols.text[s + 1], cols.count - s - 1, clock) : std::nullopt;
                if (laterDate && s + laterDate->tokens >= last) {
                    at = s;
                    break;
                }
                laterDate.reset();
            }
            if (!laterDate)
                break;
            i = at;
            size = laterSize;
            date = laterDate;
            last = i + date->tokens;
        }
        return Found{date->mtime, size->bytes, nameAfterDate(cols, last, date->endsWithYear), size->exact && size->bytes};
    }
    return std::nullopt;
}

// A month column as printed, readable or not: letters (of any code page) with an optional
// "." or ",", or one to three digits ("000").
bool monthShaped(std::string_view s)
{
    if (!s.empty() && (s.back() == '.' || s.back() == ','))
        s.remove_suffix(1);
    if (s.empty() || s.size() > 12)
        return false;
    if (allDigits(s))
        return s.size() <= 3;
    for (char c : s)
        if (!isAlpha(c) && static_cast<unsigned char>(c) < 0x80)
            return false;
    return true;
}

bool dayShaped(std::string_view s)
{
    if (!s.empty() && (s.back() == '.' || s.back() == ','))
        s.remove_suffix(1);
    return allDigits(s) && s.size() <= 2;
}

// A time or year column as printed: "00:0", "25:00", "1899".
bool timeOrYearShaped(std::string_view s)
{
    if (allDigits(s))
        return s.size() == 4;
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2)
        return false;
    const std::string_view rest = s.substr(colon + 1);
    const std::size_t second = rest.find(':');
    const std::string_view minutes = rest.substr(0, second);
    return allDigits(minutes) && minutes.size() <= 2 && allDigits(s.substr(0, colon)) &&
           (second == std::string_view::npos || (allDigits(rest.substr(second + 1)) && rest.size() - second - 1 <= 2));
}

// A date with the shape of "Mon DD HH:MM" or "DD Mon YYYY" whose fields do not read
// ("Jan 02 00:0", "000 12  2019", "Foo 02 2019"): the name after it is kept, the date
// unknown. Only after a strict size column, and only when no date reads anywhere.
std::optional<Found> findMalformedDate(Columns& cols)
{
    cols.cut(4);
    for (std::size_t i = 0; i + 4 <= cols.count; ++i, cols.cut(i + 4)) {
        const auto size = readSizeColumn(cols.text[i], false);
        if (!size)
            continue;
        const std::string_view a = cols.text[i + 1], b = cols.text[i + 2], c = cols.text[i + 3];
        if (!((monthShaped(a) && dayShaped(b)) || (dayShaped(a) && monthShaped(b))) || !timeOrYearShaped(c))
            continue;
        return Found{std::nullopt, size->bytes, nameAfterDate(cols, i + 3, allDigits(c)), size->exact && size->bytes};
    }
    return std::nullopt;
}

// Lines without any date: "mode links owner group size name" or "mode links owner size name".
std::optional<Found> findDateless(Columns& cols, const ListingClock& clock)
{
    cols.cut(5);
    if (cols.count < 3 || !allDigits(cols.text[0]))
        return std::nullopt;
    std::size_t sizeAt = 0;
    if (cols.count >= 5 && allDigits(cols.text[3]))
        sizeAt = 3;
    else if (cols.count >= 4 && allDigits(cols.text[2]))
        sizeAt = 2;
    else
        return std::nullopt;
    // A line whose date did not read is unreadable, not a name that starts with a date:
    // no month, number, numeric date, year or time may follow the size. A name may start
    // with digits otherwise ("2019-report.pdf").
    cols.cut(sizeAt + 4);
    const std::string_view first = cols.text[sizeAt + 1];
    if (monthFromName(first) || readDateAt(&cols.text[sizeAt + 1], cols.count - sizeAt - 1, clock) ||
        allDigits(first) || parseNumericDate(first) || parseClock(first))
        return std::nullopt;
    for (std::size_t i = sizeAt + 2; i < cols.count && i <= sizeAt + 3; ++i)
        if (parseYear4(cols.text[i]) || parseClock(cols.text[i]))
            return std::nullopt;
    const auto bytes = parseUnsigned(cols.text[sizeAt]);
    return Found{std::nullopt, bytes, cols.tok[sizeAt].end + 1, bytes.has_value()};
}

EntryKind kindFromType(char type, std::string_view name)
{
    switch (type) {
    case 'd': return directoryKind(name);
    case 'l': return EntryKind::Link;
    // Contiguous and migrated (offline) files hold data as any file does; an unknown type
    // is taken for a file as well.
    case '-': case 'f': case 'a': case 'C': case 'M': case '?': return EntryKind::File;
    default: return EntryKind::Other;  // devices, pipes, sockets, doors, event ports, ...
    }
}

// A link's size is the length of its target, which tells which " -> " separates them
// when the name or the target holds one too; otherwise the first one does.
void splitLink(std::string_view& name, ListEntry& e)
{
    std::size_t arrow = name.find(" -> ");
    for (std::size_t a = arrow; e.size && a != std::string_view::npos; a = name.find(" -> ", a + 1)) {
        if (name.size() - (a + 4) == *e.size) {
            arrow = a;
            break;
        }
    }
    if (arrow != std::string_view::npos) {
        e.linkTarget.assign(name.substr(arrow + 4));
        name = name.substr(0, arrow);
    }
}

std::optional<ListEntry> finish(std::string_view line, char type, const Found& f)
{
    if (f.nameStart >= line.size())
        return std::nullopt;
    std::string_view name = line.substr(f.nameStart);
    ListEntry e;
    e.size = f.size;
    e.sizeExact = f.sizeExact;
    e.mtime = f.mtime;
    if (type == 'l')
        splitLink(name, e);
    if (name.empty())
        return std::nullopt;
    e.kind = kindFromType(type, name);
    e.name.assign(name);
    if (type == 'c' || type == 'b') {
        e.size.reset();  // "major, minor" is no size
        e.sizeExact = false;
    }
    return e;
}

std::size_t skipBlanks(std::string_view line, std::size_t pos = 0)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    return pos;
}

}  // namespace

bool startsWithUnixMode(std::string_view line)
{
    const std::size_t b = skipBlanks(line);
    std::size_t e = b;
    while (e < line.size() && !isBlank(line[e]))
        ++e;
    return isUnixMode(line.substr(b, e - b));
}

std::optional<ListEntry> readUnixLine(std::string_view line, const ListingClock& clock)
{
    const std::size_t modeStart = skipBlanks(line);
    std::size_t pos = modeStart;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    const std::string_view mode = line.substr(modeStart, pos - modeStart);
    if (!isUnixMode(mode))
        return std::nullopt;
    Columns cols(line, pos);
    auto found = findDate(cols, clock, false);
    if (!found)
        found = findDate(cols, clock, true);
    if (!found)
        found = findMalformedDate(cols);
    if (!found)
        found = findDateless(cols, clock);
    if (!found)
        return std::nullopt;
    return finish(line, mode[0], *found);
}

std::optional<ListEntry> readGarbledModeLine(std::string_view line, const ListingClock& clock)
{
    // Bytes that are no mode where it stands ("xrw-r--r--", "-rw-r-Zr--"), then a link
    // count and columns whose size and date read strictly.
    const std::size_t modeStart = skipBlanks(line);
    std::size_t pos = modeStart;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    const std::string_view mode = line.substr(modeStart, pos - modeStart);
    if (mode.size() < 9 || mode.size() > 11 || isDigit(mode[0]))
        return std::nullopt;
    Columns cols(line, pos);
    cols.cut(1);
    if (cols.count == 0 || !allDigits(cols.text[0]))
        return std::nullopt;
    const auto found = findDate(cols, clock, false);
    if (!found)
        return std::nullopt;
    // Its first byte still tells a directory or a link when it is a type letter.
    const char type = mode[0] == 'd' || mode[0] == 'l' ? mode[0] : '-';
    return finish(line, type, *found);
}

std::optional<ListEntry> readNetWareLine(std::string_view line, const ListingClock& clock)
{
    // "d [RWCEAFMS] owner  512  Jan 16 18:53  name", also without the blank after the type.
    if (line.size() < 4 || (line[0] != 'd' && line[0] != '-'))
        return std::nullopt;
    std::size_t open = line[1] == '[' ? 1 : line[1] == ' ' && line[2] == '[' ? 2 : 0;
    if (!open)
        return std::nullopt;
    const std::size_t close = line.find(']', open);
    if (close == std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = open + 1; i < close; ++i)
        if (!(line[i] >= 'A' && line[i] <= 'Z') && line[i] != '-')
            return std::nullopt;
    Columns cols(line, close + 1);
    auto found = findDate(cols, clock, false);
    if (!found)
        return std::nullopt;
    // NetWare pads the name column with several blanks.
    found->nameStart = skipBlanks(line, found->nameStart);
    return finish(line, line[0], *found);
}

}  // namespace ftpclient::listing
