// Directory listing parsers: MLSD facts, Unix "ls -l", DOS/IIS and EPLF lines to ListEntry.
//
// Everything is plain string_view scanning: no regex, no locale, no time zone, and no
// allocation other than the entry's own strings. Every index is checked against the line's
// length, so arbitrary bytes give either an entry or nullopt.
#include "ftpclient/ListingParser.h"

#include <array>
#include <limits>

#include "ftpclient/listing/CivilTime.h"

namespace ftpclient {

namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool istartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// Decimal digits only, no sign, no overflow.
std::optional<std::uint64_t> parseUnsigned(std::string_view s)
{
    if (!allDigits(s))
        return std::nullopt;
    std::uint64_t v = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : s) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (kMax - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// A small fixed-width number (1..4 digits), for date and time fields.
std::optional<int> parseSmall(std::string_view s, std::size_t minDigits, std::size_t maxDigits)
{
    if (s.size() < minDigits || s.size() > maxDigits || !allDigits(s))
        return std::nullopt;
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// "." and ".." name the directory itself and its parent in every format.
EntryKind directoryKind(std::string_view name)
{
    if (name == ".")
        return EntryKind::Cdir;
    if (name == "..")
        return EntryKind::Pdir;
    return EntryKind::Directory;
}

// ---------------------------------------------------------------------------------------
// MLSD (RFC 3659 section 7): facts "name=value;" ... then one space, then the pathname.

std::optional<std::int64_t> parseMlsdTime(std::string_view v)
{
    // RFC 3659 section 2.3: YYYYMMDDHHMMSS[.sss], always UTC.
    if (v.size() < 14)
        return std::nullopt;
    const std::string_view frac = v.substr(14);
    if (!frac.empty() && (frac[0] != '.' || !allDigits(frac.substr(1))))
        return std::nullopt;
    const auto y = parseSmall(v.substr(0, 4), 4, 4), mo = parseSmall(v.substr(4, 2), 2, 2),
               d = parseSmall(v.substr(6, 2), 2, 2), h = parseSmall(v.substr(8, 2), 2, 2),
               mi = parseSmall(v.substr(10, 2), 2, 2), s = parseSmall(v.substr(12, 2), 2, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    return listing::toUnixSeconds({*y, *mo, *d, *h, *mi, *s});
}

void applyMlsdType(std::string_view v, ListEntry& e)
{
    if (iequals(v, "file")) {
        e.kind = EntryKind::File;
    } else if (iequals(v, "dir")) {
        e.kind = EntryKind::Directory;
    } else if (iequals(v, "cdir")) {
        e.kind = EntryKind::Cdir;
    } else if (iequals(v, "pdir")) {
        e.kind = EntryKind::Pdir;
    } else if (istartsWith(v, "OS.unix=slink")) {
        // "OS.unix=slink:target" (target may be empty or absent).
        e.kind = EntryKind::Link;
        const std::string_view rest = v.substr(13);
        if (!rest.empty() && rest[0] == ':')
            e.linkTarget.assign(rest.substr(1));
    } else if (iequals(v, "OS.unix=symlink")) {
        e.kind = EntryKind::Link;
    } else {
        e.kind = EntryKind::Other;
    }
}

// ---------------------------------------------------------------------------------------
// Shared date pieces of the LIST formats.

// English three-letter month abbreviation, any case: 1..12, or 0.
int monthFromName(std::string_view s)
{
    if (s.size() != 3)
        return 0;
    const char a = lower(s[0]), b = lower(s[1]), c = lower(s[2]);
    auto is = [&](const char (&m)[4]) { return a == m[0] && b == m[1] && c == m[2]; };
    switch (a) {
    case 'j': return is("jan") ? 1 : is("jun") ? 6 : is("jul") ? 7 : 0;
    case 'f': return is("feb") ? 2 : 0;
    case 'm': return is("mar") ? 3 : is("may") ? 5 : 0;
    case 'a': return is("apr") ? 4 : is("aug") ? 8 : 0;
    case 's': return is("sep") ? 9 : 0;
    case 'o': return is("oct") ? 10 : 0;
    case 'n': return is("nov") ? 11 : 0;
    case 'd': return is("dec") ? 12 : 0;
    default: return 0;
    }
}

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "HH:MM", "H:MM" or "HH:MM:SS".
std::optional<ClockTime> parseClock(std::string_view s)
{
    const std::size_t c1 = s.find(':');
    if (c1 == std::string_view::npos)
        return std::nullopt;
    const auto h = parseSmall(s.substr(0, c1), 1, 2);
    std::string_view rest = s.substr(c1 + 1);
    const std::size_t c2 = rest.find(':');
    const auto m = parseSmall(rest.substr(0, c2), 2, 2);
    std::optional<int> sec = 0;
    if (c2 != std::string_view::npos)
        sec = parseSmall(rest.substr(c2 + 1), 2, 2);
    if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 59)
        return std::nullopt;
    return ClockTime{*h, *m, *sec};
}

std::optional<int> parseYear4(std::string_view s)
{
    const auto y = parseSmall(s, 4, 4);
    // A bounded range keeps a numeric owner or size from passing for a year.
    if (!y || *y < 1900 || *y > 2200)
        return std::nullopt;
    return y;
}

// A date given without a year is the most recent one not more than two days ahead of the
// reader's clock (the two days absorb clock skew and zone differences between the hosts).
std::optional<std::int64_t> inferYear(int month, int day, ClockTime tm, const ListingClock& clock)
{
    constexpr std::int64_t kSlack = 2 * 86400;
    const int thisYear = listing::fromUnixSeconds(clock.now).year;
    const std::int64_t latest =
        clock.now > std::numeric_limits<std::int64_t>::max() - kSlack ? clock.now : clock.now + kSlack;
    for (int year : {thisYear, thisYear - 1}) {
        const auto t = listing::toUnixSeconds({year, month, day, tm.hour, tm.minute, tm.second});
        if (t && *t <= latest)
            return t;
    }
    // Feb 29 after a leap year: the latest year that had one.
    if (month == 2 && day == 29)
        for (int year = thisYear - 2; year >= thisYear - 8; --year)
            if (listing::isLeapYear(year))
                return listing::toUnixSeconds({year, month, day, tm.hour, tm.minute, tm.second});
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Unix "ls -l".

struct Token {
    std::size_t begin = 0;
    std::size_t end = 0;
};

constexpr bool isModeType(char c)
{
    switch (c) {
    case '-': case 'd': case 'l': case 'c': case 'b': case 'p': case 's': case 'D': case 'n':
        return true;
    default:
        return false;
    }
}

constexpr bool isModePermission(char c)
{
    switch (c) {
    case 'r': case 'w': case 'x': case 'X': case 's': case 'S': case 't': case 'T': case 'l': case 'L':
    case '-': case '?':
        return true;
    default:
        return false;
    }
}

bool isUnixMode(std::string_view m)
{
    // Type letter, nine permission letters, then at most one ACL / extended-attribute mark.
    if (m.size() != 10 && !(m.size() == 11 && (m[10] == '+' || m[10] == '.' || m[10] == '@')))
        return false;
    if (!isModeType(m[0]))
        return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (!isModePermission(m[i]))
            return false;
    return true;
}

// The size column: a byte count, or a device's "major, minor" / "major,minor".
bool isSizeColumn(std::string_view tok)
{
    if (allDigits(tok))
        return true;
    const std::size_t comma = tok.find(',');
    if (comma == std::string_view::npos)
        return false;
    const std::string_view major = tok.substr(0, comma), minor = tok.substr(comma + 1);
    return allDigits(major) && (minor.empty() || allDigits(minor));
}

struct DateMatch {
    std::optional<std::int64_t> mtime;
    std::size_t nameStart = 0;  // first byte of the name
    std::size_t sizeToken = 0;  // index of the size column
};

constexpr std::size_t kMaxTokens = 14;

std::optional<ListEntry> parseUnixLine(std::string_view line, const ListingClock& clock)
{
    // Tokens after the mode, enough to reach the date columns of every variant; the name
    // may hold any number of further spaces and is never tokenised.
    std::array<Token, kMaxTokens> tok;  // only [0, count) is read
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    if (!isUnixMode(line.substr(0, pos)))
        return std::nullopt;
    // Tokens are cut only as far as the search below needs them.
    auto cutTokens = [&](std::size_t want) {
        while (count < want && count < kMaxTokens) {
            while (pos < line.size() && isBlank(line[pos]))
                ++pos;
            if (pos >= line.size())
                return;
            const std::size_t b = pos;
            while (pos < line.size() && !isBlank(line[pos]))
                ++pos;
            tok[count++] = {b, pos};
        }
    };
    cutTokens(4);  // enough for the first candidate at token 1
    auto text = [&](std::size_t i) { return line.substr(tok[i].begin, tok[i].end - tok[i].begin); };
    // The name follows the last date column after exactly one separator, so leading
    // spaces of the name survive.
    auto nameAfter = [&](std::size_t i) { return tok[i].end + 1; };

    // Find the leftmost date column group that follows a size column. Owner and group may
    // be missing, numeric or absent altogether, so the date anchors the line.
    std::optional<DateMatch> match;
    for (std::size_t i = 1; i + 1 < count && !match; ++i, cutTokens(i + 3)) {
        if (!isSizeColumn(text(i - 1)))
            continue;
        const std::string_view a = text(i), b = text(i + 1);
        const std::string_view c = i + 2 < count ? text(i + 2) : std::string_view{};
        // "Mon DD YYYY" / "Mon DD HH:MM", and the day-first "DD Mon YYYY" / "DD Mon HH:MM".
        int month = monthFromName(a);
        std::optional<int> day = month ? parseSmall(b, 1, 2) : std::nullopt;
        if (!month) {
            month = monthFromName(b);
            day = month ? parseSmall(a, 1, 2) : std::nullopt;
        }
        if (month && day && !c.empty()) {
            DateMatch m{std::nullopt, nameAfter(i + 2), i - 1};
            if (const auto year = parseYear4(c))
                m.mtime = listing::toUnixSeconds({*year, month, *day, 0, 0, 0});
            else if (const auto tm = parseClock(c))
                m.mtime = inferYear(month, *day, *tm, clock);
            if (m.mtime)  // "Feb 30" is no date: keep looking
                match = m;
            continue;
        }
        // Numeric dates: "YYYY-MM-DD HH:MM" and the year-less "MM-DD HH:MM".
        const auto tm = parseClock(b);
        if (!tm)
            continue;
        if (a.size() == 10 && a[4] == '-' && a[7] == '-') {
            const auto y = parseSmall(a.substr(0, 4), 4, 4), mo = parseSmall(a.substr(5, 2), 2, 2),
                       d = parseSmall(a.substr(8, 2), 2, 2);
            const auto t = y && mo && d ? listing::toUnixSeconds({*y, *mo, *d, tm->hour, tm->minute, tm->second})
                                        : std::nullopt;
            if (t)
                match = DateMatch{t, nameAfter(i + 1), i - 1};
        } else if (a.size() == 5 && a[2] == '-') {
            const auto mo = parseSmall(a.substr(0, 2), 2, 2), d = parseSmall(a.substr(3, 2), 2, 2);
            const auto t = mo && d ? inferYear(*mo, *d, *tm, clock) : std::nullopt;
            if (t)
                match = DateMatch{t, nameAfter(i + 1), i - 1};
        }
    }
    if (!match || match->nameStart >= line.size())
        return std::nullopt;

    ListEntry e;
    std::string_view name = line.substr(match->nameStart);
    e.size = parseUnsigned(text(match->sizeToken));  // nullopt for "major,minor"
    switch (line[0]) {
    case 'd':
        e.kind = directoryKind(name);
        break;
    case 'l': {
        e.kind = EntryKind::Link;
        // A link's size is the length of its target, which tells which " -> " separates
        // them when the name or the target holds one too; otherwise the first one does.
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
        break;
    }
    case '-':
        e.kind = EntryKind::File;
        break;
    default:  // devices, pipes, sockets, doors
        e.kind = EntryKind::Other;
        break;
    }
    if (name.empty())
        return std::nullopt;
    e.name.assign(name);
    if (line[0] == 'c' || line[0] == 'b')
        e.size.reset();
    e.mtime = match->mtime;
    return e;
}

// ---------------------------------------------------------------------------------------
// DOS / IIS: "MM-DD-YY  HH:MMAM  <DIR>  name" or "MM-DD-YYYY  HH:MM  12345 name".

std::optional<ListEntry> parseDosLine(std::string_view line)
{
    std::size_t pos = 0;
    auto nextToken = [&]() {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        const std::size_t b = pos;
        while (pos < line.size() && !isBlank(line[pos]))
            ++pos;
        return line.substr(b, pos - b);
    };

    // Date: MM-DD-YY, MM-DD-YYYY (or with '/'), or YYYY-MM-DD.
    const std::string_view date = nextToken();
    const char sep = date.size() >= 5 ? (date[2] == '-' || date[2] == '/' ? date[2] : date[4]) : 0;
    if (sep != '-' && sep != '/')
        return std::nullopt;
    const std::size_t s1 = date.find(sep);
    const std::size_t s2 = date.find(sep, s1 + 1);
    if (s2 == std::string_view::npos)
        return std::nullopt;
    const std::string_view p1 = date.substr(0, s1), p2 = date.substr(s1 + 1, s2 - s1 - 1),
                           p3 = date.substr(s2 + 1);
    std::optional<int> year, month, day;
    if (p1.size() == 4) {
        year = parseSmall(p1, 4, 4);
        month = parseSmall(p2, 1, 2);
        day = parseSmall(p3, 1, 2);
    } else {
        month = parseSmall(p1, 1, 2);
        day = parseSmall(p2, 1, 2);
        year = parseSmall(p3, 2, 4);
        if (year && p3.size() == 2)
            year = *year < 70 ? 2000 + *year : 1900 + *year;  // two-digit years pivot at 1970
        else if (p3.size() == 3)
            year.reset();
    }
    if (!year || !month || !day)
        return std::nullopt;

    // Time: "HH:MM" (24 h), "HH:MMAM"/"HH:MMPM", or "HH:MM AM".
    std::string_view timeText = nextToken();
    std::string_view ampm;
    if (timeText.size() > 2 && (lower(timeText.back()) == 'm')) {
        ampm = timeText.substr(timeText.size() - 2);
        timeText.remove_suffix(2);
    }
    auto tm = parseClock(timeText);
    if (!tm)
        return std::nullopt;
    std::string_view field = nextToken();
    if (ampm.empty() && (iequals(field, "AM") || iequals(field, "PM"))) {
        ampm = field;
        field = nextToken();
    }
    if (!ampm.empty()) {
        const bool pm = iequals(ampm, "PM");
        if (!pm && !iequals(ampm, "AM"))
            return std::nullopt;
        if (tm->hour > 12)  // "00:10AM" from some servers is read as 12:10AM
            return std::nullopt;
        tm->hour = tm->hour % 12 + (pm ? 12 : 0);
    }

    ListEntry e;
    if (iequals(field, "<DIR>")) {
        e.kind = EntryKind::Directory;
    } else {
        // Some servers group digits with commas ("1,234,567").
        std::uint64_t v = 0;
        bool digits = false;
        for (char c : field) {
            if (c == ',')
                continue;
            if (!isDigit(c) || v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
                return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
            digits = true;
        }
        if (!digits)
            return std::nullopt;
        e.size = v;
    }
    // The name column is padded; the name starts at the first non-blank byte.
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos >= line.size())
        return std::nullopt;
    e.name.assign(line.substr(pos));
    if (e.kind == EntryKind::Directory)
        e.kind = directoryKind(e.name);
    e.mtime = listing::toUnixSeconds({*year, *month, *day, tm->hour, tm->minute, 0});
    if (!e.mtime)
        return std::nullopt;
    return e;
}

// ---------------------------------------------------------------------------------------
// EPLF: "+" then facts separated by ",", then a tab and the name.

std::optional<ListEntry> parseEplfLine(std::string_view line)
{
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] != '+' || tab == std::string_view::npos || tab + 1 >= line.size())
        return std::nullopt;
    ListEntry e;
    std::string_view facts = line.substr(1, tab - 1);
    while (!facts.empty()) {
        const std::size_t comma = facts.find(',');
        const std::string_view f = facts.substr(0, comma);
        facts = comma == std::string_view::npos ? std::string_view{} : facts.substr(comma + 1);
        if (f.empty())
            continue;
        switch (f[0]) {
        case '/':
            e.kind = EntryKind::Directory;
            break;
        case 's':
            e.size = parseUnsigned(f.substr(1));
            break;
        case 'm': {
            const auto v = parseUnsigned(f.substr(1));
            if (v && *v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                e.mtime = static_cast<std::int64_t>(*v);
            break;
        }
        default:  // 'r' (retrievable), 'i' (identifier), 'u' (permissions): nothing to keep
            break;
        }
    }
    e.name.assign(line.substr(tab + 1));
    if (e.kind == EntryKind::Directory)
        e.kind = directoryKind(e.name);
    return e;
}

}  // namespace

std::optional<ListEntry> parseMlsdLine(std::string_view line)
{
    ListEntry e;
    std::size_t pos = 0;
    // Facts end at the first "; " (or at a leading space when there are none); a value may
    // hold spaces ("slink:a b") and the name may hold "; ".
    while (pos < line.size() && line[pos] != ' ') {
        const std::size_t semi = line.find(';', pos);
        if (semi == std::string_view::npos)
            return std::nullopt;
        const std::string_view fact = line.substr(pos, semi - pos);
        const std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;
        const std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
        if (iequals(key, "type")) {
            applyMlsdType(value, e);
        } else if (iequals(key, "size")) {
            e.size = parseUnsigned(value);
        } else if (iequals(key, "sizd")) {
            if (!e.size)
                e.size = parseUnsigned(value);
        } else if (iequals(key, "modify")) {
            e.mtime = parseMlsdTime(value);
        }
        pos = semi + 1;
    }
    if (pos + 1 >= line.size())
        return std::nullopt;  // no space, or nothing after it
    e.name.assign(line.substr(pos + 1));
    if (e.kind == EntryKind::Directory)
        e.kind = directoryKind(e.name);
    return e;
}

std::optional<ListEntry> parseListLine(std::string_view line, const ListingClock& clock)
{
    if (line.empty())
        return std::nullopt;
    if (line[0] == '+')
        return parseEplfLine(line);
    if (isDigit(line[0]))
        return parseDosLine(line);
    return parseUnixLine(line, clock);
}

std::uint64_t unixToFileTime(std::int64_t seconds)
{
    // 1601-01-01 to 1970-01-01: 134774 days. Times outside the representable range clamp.
    constexpr std::int64_t kEpochDelta = 11644473600;
    constexpr std::int64_t kTicks = 10000000;
    constexpr std::int64_t kMaxSeconds =
        static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / kTicks) - kEpochDelta;
    if (seconds <= -kEpochDelta)
        return 0;
    if (seconds > kMaxSeconds)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds + kEpochDelta) * static_cast<std::uint64_t>(kTicks);
}

}  // namespace ftpclient
