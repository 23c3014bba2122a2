// Dates as listings print them. Month names are matched after folding the token to lower
// case UTF-8; tokens that are not UTF-8 are read as Latin-1 and as windows-1251, the two
// single-byte code pages whose month names servers send most.
#include "ftpclient/listing/Dates.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "ftpclient/listing/CivilTime.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

namespace {

// Turns the date columns of a listing line into Unix seconds. readDateAt chooses a field order
// from the shape of the first token, passes the tokens to small parsers for months, days, years
// and clocks, and reports how many tokens the date took. Month names go through a quick English
// check, then through a case fold and a hashed table. When a date has a clock but no year,
// inferYear takes the year from the listing's clock. A parser that does not recognise its token
// returns nullopt, or 0 for a month, and the next reading is tried.
struct MonthName {
    std::string_view text;  // lower case UTF-8, no trailing dot
    int month;
};

// Abbreviations and names as ls prints them in the C locale and in the locales of
// European, Turkish and Cyrillic-script languages (the genitive forms that some print
// after the day included).
constexpr MonthName kMonths[] = {
    // English, German, Dutch, Scandinavian, Portuguese, Spanish, Italian, French
    {"january", 1}, {"jan", 1}, {"januar", 1}, {"jänner", 1}, {"jän", 1}, {"janv", 1}, {"janvier", 1},
    {"ene", 1}, {"enero", 1}, {"gen", 1}, {"genn", 1}, {"gennaio", 1}, {"janeiro", 1}, {"januari", 1},
    {"february", 2}, {"feb", 2}, {"febr", 2}, {"februar", 2}, {"fév", 2}, {"févr", 2}, {"fev", 2}, {"fevr", 2},
    {"février", 2}, {"febrero", 2}, {"febbraio", 2}, {"fevereiro", 2}, {"februari", 2},
    {"march", 3}, {"mar", 3}, {"mär", 3}, {"märz", 3}, {"mrz", 3}, {"mars", 3}, {"marzo", 3}, {"março", 3},
    {"mrt", 3}, {"maart", 3}, {"maa", 3},
    {"april", 4}, {"apr", 4}, {"avr", 4}, {"avril", 4}, {"abr", 4}, {"abril", 4}, {"aprile", 4},
    {"may", 5}, {"mai", 5}, {"maj", 5}, {"mei", 5}, {"mayo", 5}, {"mag", 5}, {"maggio", 5}, {"maio", 5},
    {"june", 6}, {"jun", 6}, {"juni", 6}, {"juin", 6}, {"junio", 6}, {"giu", 6}, {"giugno", 6}, {"junho", 6},
    {"july", 7}, {"jul", 7}, {"juli", 7}, {"juil", 7}, {"juillet", 7}, {"julio", 7}, {"lug", 7}, {"luglio", 7},
    {"julho", 7},
    {"august", 8}, {"aug", 8}, {"août", 8}, {"aoû", 8}, {"aout", 8}, {"ago", 8}, {"agosto", 8}, {"augustus", 8},
    {"september", 9}, {"sep", 9}, {"sept", 9}, {"set", 9}, {"septembre", 9}, {"septiembre", 9},
    {"settembre", 9}, {"setembro", 9},
    {"october", 10}, {"oct", 10}, {"okt", 10}, {"oktober", 10}, {"octobre", 10}, {"octubre", 10}, {"ott", 10},
    {"ottobre", 10}, {"out", 10}, {"outubro", 10},
    {"november", 11}, {"nov", 11}, {"novembre", 11}, {"noviembre", 11}, {"novembro", 11},
    {"december", 12}, {"dec", 12}, {"dez", 12}, {"dezember", 12}, {"déc", 12}, {"décembre", 12}, {"dic", 12},
    {"diciembre", 12}, {"dicembre", 12}, {"dezembro", 12}, {"des", 12}, {"desember", 12},
    // Polish
    {"sty", 1}, {"lut", 2}, {"kwi", 4}, {"cze", 6}, {"lip", 7}, {"sie", 8}, {"wrz", 9}, {"paź", 10}, {"paz", 10},
    {"lis", 11}, {"gru", 12},
    // Czech
    {"led", 1}, {"úno", 2}, {"bře", 3}, {"dub", 4}, {"kvě", 5}, {"čen", 6}, {"čer", 6}, {"čec", 7}, {"čvc", 7},
    {"srp", 8}, {"zář", 9}, {"říj", 10}, {"pro", 12},
    // Hungarian
    {"márc", 3}, {"már", 3}, {"ápr", 4}, {"máj", 5}, {"jún", 6}, {"júl", 7}, {"szept", 9}, {"szep", 9}, {"sze", 9},
    // Finnish
    {"tammi", 1}, {"tammikuu", 1}, {"helmi", 2}, {"helmikuu", 2}, {"maalis", 3}, {"maaliskuu", 3},
    {"huhti", 4}, {"huhtikuu", 4}, {"touko", 5}, {"toukokuu", 5}, {"kesä", 6}, {"kesäkuu", 6},
    {"heinä", 7}, {"heinäkuu", 7}, {"elo", 8}, {"elokuu", 8}, {"syys", 9}, {"syyskuu", 9},
    {"loka", 10}, {"lokakuu", 10}, {"marras", 11}, {"marraskuu", 11}, {"joulu", 12}, {"joulukuu", 12},
    // Turkish
    {"oca", 1}, {"şub", 2}, {"nis", 4}, {"haz", 6}, {"tem", 7}, {"ağu", 8}, {"eyl", 9}, {"eki", 10},
    {"kas", 11}, {"ara", 12},
    // Russian
    {"янв", 1}, {"января", 1}, {"фев", 2}, {"февр", 2}, {"февраля", 2}, {"мар", 3}, {"марта", 3},
    {"апр", 4}, {"апреля", 4}, {"май", 5}, {"мая", 5}, {"июн", 6}, {"июня", 6}, {"июл", 6 + 1}, {"июля", 7},
    {"авг", 8}, {"августа", 8}, {"сен", 9}, {"сент", 9}, {"сентября", 9}, {"окт", 10}, {"октября", 10},
    {"ноя", 11}, {"нояб", 11}, {"ноября", 11}, {"дек", 12}, {"декабря", 12},
    // Ukrainian
    {"січ", 1}, {"січня", 1}, {"лют", 2}, {"лютого", 2}, {"бер", 3}, {"березня", 3}, {"кві", 4},
    {"квітня", 4}, {"тра", 5}, {"травня", 5}, {"чер", 6}, {"червня", 6}, {"лип", 7}, {"липня", 7},
    {"сер", 8}, {"серпня", 8}, {"вер", 9}, {"вересня", 9}, {"жов", 10}, {"жовтня", 10}, {"лис", 11},
    {"листопада", 11}, {"гру", 12}, {"грудня", 12},
};

constexpr std::size_t kMaxFolded = 32;
using Folded = std::array<char, kMaxFolded>;

// Appends one code point of up to 16 bits. There is no bounds check here: foldToken makes sure
// that three bytes are free. Example: и, U+0438, becomes 0xD0 0xB8.
void putUtf8(char32_t cp, Folded& out, std::size_t& n)
{
    if (cp < 0x80) {
        out[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (cp >> 6));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out[n++] = static_cast<char>(0xE0 | (cp >> 12));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lower case of the letters month names use: ASCII, Latin-1, Latin Extended-A, Cyrillic.
char32_t foldCase(char32_t cp)
{
    if (cp >= 'A' && cp <= 'Z')
        return cp + 0x20;
    // É, 0xC9, becomes é, 0xE9. 0xD7 is the multiplication sign in the middle of the capitals and
    // has no lower case.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 0x20;
    if (cp >= 0x100 && cp <= 0x17F) {
        // Capitals and small letters alternate in this block. As a rule the capital is even, as in
        // Č, 0x10C, and č, 0x10D, but in these two ranges it is odd, as in Ź, 0x179, and ź, 0x17A.
        const bool oddLower = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
        if (oddLower)
            return cp % 2 == 1 ? cp + 1 : cp;
        return cp % 2 == 0 && cp != 0x138 ? cp + 1 : cp;
    }
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 0x50;
    return cp;
}

// Decodes UTF-8 (or, with `single`, bytes of a single-byte code page) and folds the case.
// False when the token is too long or not valid in that encoding.
template <typename Decode>
bool foldToken(std::string_view s, Folded& out, std::size_t& n, Decode decode)
{
    n = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        if (!decode(s, i, cp))
            return false;
        // Asks for the three bytes putUtf8 may write at most, whatever this letter needs, so an
        // ASCII token passes with up to 30 characters.
        if (n + 3 > kMaxFolded)
            return false;
        putUtf8(foldCase(cp), out, n);
    }
    return true;
}

// Reads one sequence of one to three bytes at i and moves i past it only on success. Four-byte
// sequences are refused, as the month names have no letters beyond U+FFFF.
bool decodeUtf8(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || i + len > s.size())
        return false;
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms: C1 A1 would otherwise decode to 0x61, a second spelling of the
    // letter a.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800))
        return false;
    i += len;
    return true;
}

// Latin-1 bytes equal their code points, so this step cannot fail and the table lookup has to
// decide whether the reading made sense.
bool decodeLatin1(std::string_view s, std::size_t& i, char32_t& cp)
{
    cp = static_cast<unsigned char>(s[i++]);
    return true;
}

// From 0xC0 up the code page holds А to я in Unicode order, so 0xE4 becomes U+0434, д. Between
// 0x80 and 0xBF just the Ukrainian letters are known, and their capitals map straight to the small
// letter; other bytes there fail the whole token.
bool decodeCp1251(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        cp = b;
    else if (b >= 0xC0)
        cp = 0x410 + (b - 0xC0);
    else if (b == 0xB3 || b == 0xB2)
        cp = 0x456;  // і
    else if (b == 0xBA || b == 0xAA)
        cp = 0x454;  // є
    else if (b == 0xBF || b == 0xAF)
        cp = 0x457;  // ї
    else
        return false;
    return true;
}

// The table hashed by length and first two bytes, so a token is compared with the few
// names that could match.
std::size_t monthBucket(std::string_view s)
{
    // Needs a non-empty token. Building and searching the index must use the same formula. "jan"
    // gives 106 * 31 + 97 * 7 + 3 = 3968, bucket 0; "jun" gives 4108, bucket 12.
    const auto b0 = static_cast<unsigned char>(s[0]), b1 = static_cast<unsigned char>(s.size() > 1 ? s[1] : 0);
    return (b0 * 31u + b1 * 7u + s.size()) % 64u;
}

struct MonthIndex {
    std::array<std::vector<std::uint16_t>, 64> buckets;
    MonthIndex()
    {
        for (std::size_t i = 0; i < std::size(kMonths); ++i)
            buckets[monthBucket(kMonths[i].text)].push_back(static_cast<std::uint16_t>(i));
    }
};

int lookupMonth(std::string_view folded)
{
    static const MonthIndex index;
    for (std::uint16_t i : index.buckets[monthBucket(folded)])
        if (kMonths[i].text == folded)
            return kMonths[i].month;
    return 0;
}

// English three-letter abbreviations, the C locale's, read without folding first.
int englishMonth(std::string_view s)
{
    // Reads three characters without a length check, so callers must pass a token of exactly
    // three, as monthFromName does.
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

// The marks CJK dates put after the year, month and day numbers, in UTF-8, GBK,
// Shift_JIS, EUC-JP, EUC-KR and Big5.
constexpr std::string_view kYearMarks[] = {"\xE5\xB9\xB4", "\xEB\x85\x84", "\xC4\xEA", "\x94\x4E",
                                           "\xC7\xAF",     "\xB3\xE2",     "\xA6\x7E"};
constexpr std::string_view kMonthMarks[] = {"\xE6\x9C\x88", "\xEC\x9B\x94", "\xD4\xC2", "\x8C\x8E",
                                            "\xB7\xEE",     "\xBF\xF9",     "\xA4\xEB"};
constexpr std::string_view kDayMarks[] = {"\xE6\x97\xA5", "\xEC\x9D\xBC", "\xC8\xD5", "\x93\xFA",
                                          "\xC6\xFC",     "\xC0\xCF",     "\xA4\xE9"};

// Gives the length of the mark in bytes so that the caller can step over it, 0 for none. i must
// not lie beyond the end, where substr throws.
template <std::size_t N>
std::size_t markAt(std::string_view s, std::size_t i, const std::string_view (&marks)[N])
{
    for (std::string_view m : marks)
        if (s.substr(i, m.size()) == m)
            return m.size();
    return 0;
}

// A token of numbers with CJK marks ("12月", "22日", "2019年1月2日"), or a plain day
// number with an optional "." or ",". Fields not present stay 0.
struct DatePieces {
    int year = 0;
    int month = 0;
    int day = 0;      // marked with the day mark, or a bare number of one or two digits
    bool cjk = false; // any mark seen
};

// Each round reads a number and the mark after it: "2019年1月2日" sets year 2019, month 1, day 2. The
// year has to come before the month, and a field already set is not overwritten. An empty token
// gives pieces that are all 0, not nullopt, so callers test the fields.
std::optional<DatePieces> readPieces(std::string_view s)
{
    DatePieces p;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t b = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        const std::size_t digits = i - b;
        if (digits == 0 || digits > 4)
            return std::nullopt;
        const int v = *parseSmall(s.substr(b, digits), 1, 4);
        // A number at the end without a mark can be the day alone: "12月22" gives month 12 and day
        // 22, "5." gives day 5. A value of 0 is refused.
        if (i == s.size() || ((s[i] == '.' || s[i] == ',') && i + 1 == s.size())) {
            if (p.day || digits > 2)
                return std::nullopt;
            p.day = v;  // a bare day ends the token
            return p.day ? std::optional(p) : std::nullopt;
        }
        std::size_t m = 0;
        if ((m = markAt(s, i, kYearMarks)) && !p.year && !p.month)
            p.year = v;
        else if ((m = markAt(s, i, kMonthMarks)) && !p.month && digits <= 2)
            p.month = v;
        else if ((m = markAt(s, i, kDayMarks)) && !p.day && digits <= 2)
            p.day = v;
        else
            return std::nullopt;
        p.cjk = true;
        i += m;
    }
    return p;
}

std::optional<int> parseDay(std::string_view s)
{
    const auto p = readPieces(s);
    if (!p || p->year || p->month || p->day < 1 || p->day > 31)
        return std::nullopt;
    return p->day;
}

// A year column: four digits, optionally followed by "." or "," or a CJK year mark.
std::optional<int> parseYearColumn(std::string_view s)
{
    if (s.size() == 5 && (s[4] == '.' || s[4] == ','))
        s.remove_suffix(1);
    // The mark must fill the rest of the token: "2019年" has 7 bytes, with a 3-byte mark at offset
    // 4. "2019年1月" is left whole.
    if (s.size() > 4 && markAt(s, 4, kYearMarks) == s.size() - 4)
        s = s.substr(0, 4);
    return parseYear4(s);
}

// A month column: a name or a number with a CJK month mark.
int parseMonthColumn(std::string_view s)
{
    if (s.empty())
        return 0;
    if (isDigit(s[0])) {
        const auto p = readPieces(s);
        // Takes a month alone: "12月" gives 12, while "12月22日" or a bare 12 gives 0.
        return p && p->cjk && p->month && !p->day && !p->year && p->month <= 12 ? p->month : 0;
    }
    return monthFromName(s);
}

bool isWeekday(std::string_view s)
{
    static constexpr std::string_view kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (s.size() != 3)
        return false;
    for (std::string_view d : kDays)
        if (iequals(s, d))
            return true;
    return false;
}

// "+HHMM" / "-HHMM" after a full time: the offset east of UTC, in seconds.
std::optional<std::int64_t> parseZone(std::string_view s)
{
    // Example: "+0530" is 5 * 3600 + 30 * 60 = 19800 and "-0800" is -28800. The offset is later
    // subtracted to get UTC.
    if (s.size() != 5 || (s[0] != '+' && s[0] != '-'))
        return std::nullopt;
    const auto h = parseSmall(s.substr(1, 2), 2, 2), m = parseSmall(s.substr(3, 2), 2, 2);
    if (!h || !m || *h > 14 || *m > 59)
        return std::nullopt;
    const std::int64_t off = *h * 3600 + *m * 60;
    return s[0] == '-' ? -off : off;
}

// "DD-Mon-YYYY" (and "DD-Mon-YY").
std::optional<NumericDate> parseDayMonthYear(std::string_view s)
{
    const std::size_t d1 = s.find('-');
    // Without a first dash npos is passed on, because npos + 1 wraps to 0 and would start the
    // search again.
    const std::size_t d2 = d1 == std::string_view::npos ? d1 : s.find('-', d1 + 1);
    if (d2 == std::string_view::npos)
        return std::nullopt;
    const auto day = parseSmall(s.substr(0, d1), 1, 2);
    const int month = monthFromName(s.substr(d1 + 1, d2 - d1 - 1));
    const std::string_view ys = s.substr(d2 + 1);
    auto year = ys.size() == 2 ? parseSmall(ys, 2, 2) : parseYear4(ys);
    if (!day || !month || !year)
        return std::nullopt;
    // "14-Jan-04" becomes 2004. Whether the day exists in that month is left to civilSeconds.
    if (ys.size() == 2)
        year = widenYear(*year);
    return NumericDate{*year, month, *day};
}

}  // namespace

// Reads H:MM or HH:MM and an optional :SS. Seconds start as 0 so that a missing part and a bad one
// differ: the first stays 0, the second becomes nullopt and refuses the token.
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
    if (c2 != std::string_view::npos) {
        std::string_view secText = rest.substr(c2 + 1);
        // "ls --full-time" prints nanoseconds: whole seconds are enough.
        if (const std::size_t dot = secText.find('.'); dot != std::string_view::npos) {
            if (!allDigits(secText.substr(dot + 1)))
                return std::nullopt;
            secText = secText.substr(0, dot);
        }
        sec = parseSmall(secText, 2, 2);
    }
    if (!h || !m || !sec || *m > 59 || *sec > 60)
        return std::nullopt;
    // 24:00 is kept as an hour of its own for the end of the day; civilSeconds turns it into the
    // next midnight.
    if (*h > 24 || (*h == 24 && (*m != 0 || *sec != 0)))
        return std::nullopt;
    return ClockTime{*h, *m, *sec};
}

int monthFromName(std::string_view s)
{
    // "Juli,", "Jan.," and "Jan.": German dates put a comma after the month.
    if (!s.empty() && s.back() == ',')
        s.remove_suffix(1);
    if (!s.empty() && s.back() == '.')
        s.remove_suffix(1);
    if (s.empty() || isDigit(s[0]))
        return 0;
    if (s.size() == 3)
        if (const int m = englishMonth(s))
            return m;
    // Month names are letters; a token with other ASCII bytes is none.
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        else if (!isAlpha(c))
            return 0;
    }
    Folded buf{};
    std::size_t n = 0;
    if (s.size() < 3 || s.size() >= kMaxFolded)
        return 0;
    if (foldToken(s, buf, n, decodeUtf8) && (ascii || lookupMonth(std::string_view(buf.data(), n))))
        return lookupMonth(std::string_view(buf.data(), n));
    if (ascii)
        return 0;
    if (foldToken(s, buf, n, decodeLatin1))
        if (const int m = lookupMonth(std::string_view(buf.data(), n)))
            return m;
    if (foldToken(s, buf, n, decodeCp1251))
        return lookupMonth(std::string_view(buf.data(), n));
    return 0;
}

std::optional<int> parseYear4(std::string_view s)
{
    const auto y = parseSmall(s, 4, 4);
    // The range keeps other four-digit numbers, such as 0755, from passing as a year.
    if (!y || *y < 1900 || *y > 2200)
        return std::nullopt;
    return y;
}

// 69 becomes 2069 and 70 becomes 1970.
int widenYear(int twoDigits) { return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits; }

// toUnixSeconds refuses hour 24, so 24:00 is taken as the start of the day plus 86400: 2019-12-31
// 24:00 is 2020-01-01 00:00.
std::optional<std::int64_t> civilSeconds(int year, int month, int day, ClockTime tm)
{
    if (tm.hour == 24) {
        const auto t = toUnixSeconds({year, month, day, 0, 0, 0});
        return t ? std::optional(*t + 86400) : std::nullopt;
    }
    return toUnixSeconds({year, month, day, tm.hour, tm.minute, tm.second});
}

std::optional<std::int64_t> inferYear(int month, int day, ClockTime tm, const ListingClock& clock)
{
    constexpr std::int64_t kSlack = 86400;
    const int thisYear = fromUnixSeconds(clock.now).year;
    const std::int64_t latest =
        clock.now > std::numeric_limits<std::int64_t>::max() - kSlack ? clock.now : clock.now + kSlack;
    // Next year first: read on 31 December (UTC), a server whose clock is hours ahead
    // lists 1 January, which is hours ahead of now, not a year back.
    for (int year : {thisYear + 1, thisYear, thisYear - 1}) {
        const auto t = civilSeconds(year, month, day, tm);
        if (t && *t <= latest)
            return t;
    }
    if (month == 2 && day == 29)
        for (int year = thisYear - 2; year >= thisYear - 8; --year)
            if (isLeapYear(year))
                return civilSeconds(year, month, day, tm);
    return std::nullopt;
}

// The first non-digit fixes the separator for the whole token, and the number and width of the
// fields then decide their order. Year 0 in the result means that the token had none.
std::optional<NumericDate> parseNumericDate(std::string_view s)
{
    if (s.size() < 3 || s.size() > 12 || !isDigit(s[0]))
        return std::nullopt;
    std::size_t i = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i == s.size())
        return std::nullopt;
    const char sep = s[i];
    if (sep != '-' && sep != '/' && sep != '.')
        return std::nullopt;
    std::string_view f[3];
    std::size_t nf = 0;
    std::size_t b = 0;
    for (std::size_t k = 0; k <= s.size(); ++k) {
        if (k == s.size() || s[k] == sep) {
            if (nf == 3)
                return std::nullopt;
            f[nf++] = s.substr(b, k - b);
            b = k + 1;
        }
    }
    if (sep == '-' && nf == 3 && !allDigits(f[1]))
        return parseDayMonthYear(s);
    int year = 0, month = 0, day = 0;
    auto num = [](std::string_view v, std::size_t lo, std::size_t hi) { return parseSmall(v, lo, hi); };
    if (nf == 2) {
        const auto a = num(f[0], 1, 2), c = num(f[1], 1, 2);
        if (!a || !c)
            return std::nullopt;
        // "MM-DD", "MM/DD"; "DD.MM" with dots.
        month = sep == '.' ? *c : *a;
        day = sep == '.' ? *a : *c;
        // "22/12" starts as month 22 and day 12 and is swapped to December 22; "05/06" stays May
        // 6.
        if (month > 12 && day <= 12)
            std::swap(month, day);
        return month >= 1 && month <= 12 && day >= 1 ? std::optional(NumericDate{0, month, day}) : std::nullopt;
    }
    if (nf != 3)
        return std::nullopt;
    if (f[0].size() == 4) {
        const auto y = parseYear4(f[0]), m = num(f[1], 1, 2), d = num(f[2], 1, 2);
        if (!y || !m || !d)
            return std::nullopt;
        year = *y, month = *m, day = *d;
    } else {
        const auto a = num(f[0], 1, 2), c = num(f[1], 1, 2);
        const auto y = f[2].size() == 4 ? parseYear4(f[2]) : f[2].size() == 2 ? num(f[2], 2, 2) : std::nullopt;
        if (!a || !c || !y)
            return std::nullopt;
        year = f[2].size() == 2 ? widenYear(*y) : *y;
        // Dots are day first (European); dashes and slashes month first unless the first
        // field cannot be a month.
        month = sep == '.' ? *c : *a;
        day = sep == '.' ? *a : *c;
        if (month > 12 && day <= 12)
            std::swap(month, day);
    }
    // The length of the month is not looked at: 31.02.2020 passes here and fails in toUnixSeconds.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return NumericDate{year, month, day};
}

std::optional<std::int64_t> numericDateTime(std::string_view date, std::string_view clock)
{
    const auto d = parseNumericDate(date);
    const auto tm = d && d->year ? parseClock(clock) : std::nullopt;
    return tm ? civilSeconds(d->year, d->month, d->day, *tm) : std::nullopt;
}

std::optional<DateColumns> readDateAt(const std::string_view* t, std::size_t n, const ListingClock& clock)
{
    if (n == 0 || t[0].empty())
        return std::nullopt;
    auto at = [&](std::size_t i) { return i < n ? t[i] : std::string_view{}; };
    // A year or a time after month and day: the two endings of an ls date.
    auto yearOrClock = [&](int month, int day, std::size_t i, std::size_t used) -> std::optional<DateColumns> {
        const std::string_view c = at(i);
        if (c.empty())
            return std::nullopt;
        if (const auto y = parseYearColumn(c)) {
            const auto tm = parseClock(at(i + 1));  // "Jan 02 2019 10:00"
            if (tm) {
                if (const auto s = civilSeconds(*y, month, day, *tm))
                    return DateColumns{s, used + 2, false};
            }
            if (const auto s = civilSeconds(*y, month, day, {}))
                return DateColumns{s, used + 1, true};
            return std::nullopt;
        }
        if (const auto tm = parseClock(c)) {
            // The ctime order prints seconds: "Jan 14 12:34:56 2004". After "HH:MM" a year
            // is where the name starts ("Jul 29 02:27 2014 Invoices").
            const bool seconds = c.find(':') != c.rfind(':');
            if (const auto y = seconds ? parseYearColumn(at(i + 1)) : std::nullopt)
                if (const auto s = civilSeconds(*y, month, day, *tm))
                    return DateColumns{s, used + 2, true};
            if (const auto s = inferYear(month, day, *tm, clock))
                return DateColumns{s, used + 1, false};
        }
        return std::nullopt;
    };
    // A clock that may follow a full date, with an optional zone after it.
    auto optionalClock = [&](NumericDate d, std::size_t i, std::size_t used) -> std::optional<DateColumns> {
        if (const auto tm = parseClock(at(i))) {
            auto s = civilSeconds(d.year, d.month, d.day, *tm);
            if (!s)
                return std::nullopt;
            if (const auto zone = parseZone(at(i + 1)))
                return DateColumns{*s - *zone, used + 2, false};
            return DateColumns{s, used + 1, false};
        }
        const auto s = civilSeconds(d.year, d.month, d.day, {});
        return s ? std::optional(DateColumns{s, used, true}) : std::nullopt;
    };

    const std::string_view a = t[0];
    if (isDigit(a[0])) {
        const auto p = readPieces(a);
        // "2019年1月2日" and "1月2日" in one token.
        if (p && p->cjk && p->month && p->day) {
            if (p->year)
                return optionalClock({p->year, p->month, p->day}, 1, 1);
            return yearOrClock(p->month, p->day, 1, 1);
        }
        // "22 Dec 01:30", "5. Jan 2020", "22 дек 2019".
        if (p && !p->cjk && p->day >= 1 && p->day <= 31)
            if (const int month = parseMonthColumn(at(1)))
                return yearOrClock(month, p->day, 2, 2);
        // Month and day as numbers: "3 29 03:26", "12  5  2019" (a first field above 12 is the day).
        if (p && !p->cjk && a.size() <= 2 && allDigits(a) && at(1).size() <= 2 && allDigits(at(1))) {
            int month = p->day, day = *parseSmall(at(1), 1, 2);
            if (month > 12 && day <= 12)
                std::swap(month, day);
            if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
                return yearOrClock(month, day, 2, 2);
        }
        // Year and month in one token, the day apart: "2019年12月 3日".
        if (p && p->cjk && p->year && p->month && !p->day && p->month <= 12)
            if (const auto day = parseDay(at(1)))
                return optionalClock({p->year, p->month, *day}, 2, 2);
        // Year first: "2019年 1月 2日", "2020. jan. 5.".
        if (const auto y = parseYearColumn(a)) {
            const int month = parseMonthColumn(at(1));
            const auto day = month ? parseDay(at(2)) : std::nullopt;
            if (day)
                return optionalClock({*y, month, *day}, 3, 3);
        }
        // Month with a CJK mark: "12月 22 01:30", "12월 22일 2019".
        if (p && p->cjk && p->month && !p->day && !p->year && p->month <= 12)
            if (const auto day = parseDay(at(1)))
                return yearOrClock(p->month, *day, 2, 2);
        // Digits only: "2020-01-02 03:04", "02.01.2020", "12-20 03:04".
        if (const auto d = parseNumericDate(a)) {
            if (d->year)
                return optionalClock(*d, 1, 1);
            if (const auto tm = parseClock(at(1)))
                if (const auto s = inferYear(d->month, d->day, *tm, clock))
                    return DateColumns{s, 2, false};
            if (const auto y = parseYearColumn(at(1)))  // "09-26 2000"
                if (const auto s = civilSeconds(*y, d->month, d->day, {}))
                    return DateColumns{s, 2, true};
        }
        return std::nullopt;
    }
    // Month name first: "Jan 02 2019", "Jan. 5, 2020", "janv. 12 10:20".
    if (const int month = monthFromName(a)) {
        if (const auto day = parseDay(at(1)))
            return yearOrClock(month, *day, 2, 2);
        return std::nullopt;
    }
    // The ctime order after a weekday: "Wed Jan 14 12:34:56 2004".
    if (n > 1 && isWeekday(a))
        if (auto r = readDateAt(t + 1, n - 1, clock)) {
            ++r->tokens;
            return r;
        }
    return std::nullopt;
}

}  // namespace ftpclient::listing
