// MVS dataset and member lines. A partitioned dataset (Dsorg PO) lists its members when
// changed into, so it is a directory; every other dataset is a file. The tables give
// track and record counts rather than bytes, so sizes stay unknown.
#include "ftpclient/listing/MvsReader.h"

#include <array>

#include "ftpclient/listing/Dates.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

namespace {

// Dataset and member names: letters, digits, national characters and dots.
bool isMvsName(std::string_view s)
{
    if (s.empty() || s.size() > 44)
        return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '.' && c != '$' && c != '#' && c != '@' && c != '-' && c != '_')
            return false;
    return true;
}

constexpr std::size_t kMaxTokens = 12;

struct Tokens {
    std::array<std::string_view, kMaxTokens> text{};
    std::size_t count = 0;
    bool more = false;  // the line held more tokens than kept
};

Tokens cutAll(std::string_view line)
{
    Tokens t;
    TokenCursor cur(line);
    while (auto tok = cur.next()) {
        if (t.count == kMaxTokens) {
            t.more = true;
            break;
        }
        t.text[t.count++] = cur.text(*tok);
    }
    return t;
}

std::optional<std::int64_t> slashedDate(std::string_view s)
{
    const auto d = parseNumericDate(s);
    if (!d || d->year == 0)
        return std::nullopt;
    return civilSeconds(d->year, d->month, d->day, {});
}

}  // namespace

MvsTable mvsHeading(std::string_view line)
{
    const std::string_view trimmed = trimBlanks(line);
    if (!istartsWith(trimmed, "Volume ") && !istartsWith(trimmed, "Name "))
        return MvsTable::None;
    const Tokens t = cutAll(line);
    if (t.count >= 3 && iequals(t.text[0], "Volume") && iequals(t.text[1], "Unit") && iequals(t.text[t.count - 1], "Dsname"))
        return MvsTable::Datasets;
    if (t.count >= 3 && iequals(t.text[0], "Name") && iequals(t.text[1], "VV.MM"))
        return MvsTable::Members;
    if (t.count >= 3 && iequals(t.text[0], "Name") && iequals(t.text[1], "Size") && iequals(t.text[2], "TTR"))
        return MvsTable::LoadMembers;
    return MvsTable::None;
}

std::optional<ListEntry> readMvsDataset(std::string_view line)
{
    const Tokens t = cutAll(line);
    if (t.count < 2 || t.more)
        return std::nullopt;
    const std::string_view dsname = t.text[t.count - 1];
    if (!isMvsName(dsname))
        return std::nullopt;
    ListEntry e;
    e.name.assign(dsname);
    // Migrated and tape datasets carry no attributes: "Migrated   USER.OLD",
    // "ARCIVE Not Direct Access Device   USER.TAPE".
    if (iequals(t.text[0], "Migrated") && t.count == 2)
        return e;
    if (t.count >= 5 && iequals(t.text[1], "Not") && iequals(t.text[2], "Direct"))
        return e;
    // "VOL001 3390   2023/03/18  1   15  FB   80  27920  PO  USER.PDS"
    if (t.count < 4 || !allDigits(t.text[1]))
        return std::nullopt;
    const std::string_view dsorg = t.text[t.count - 2];
    if (istartsWith(dsorg, "PO"))
        e.kind = EntryKind::Directory;
    else if (dsorg != "PS" && dsorg != "DA" && dsorg != "VS" && dsorg != "IS" && !istartsWith(dsorg, "PS-"))
        return std::nullopt;
    e.mtime = slashedDate(t.text[2]);  // the date last referred to, the only one listed
    return e;
}

std::optional<ListEntry> readMvsMember(std::string_view line, MvsTable table)
{
    const Tokens t = cutAll(line);
    if (t.count == 0 || t.more || !isMvsName(t.text[0]) || t.text[0].find('.') != std::string_view::npos ||
        t.text[0].size() > 8)
        return std::nullopt;
    ListEntry e;
    e.name.assign(t.text[0]);
    if (t.count == 1)
        return e;  // a member without statistics
    if (table == MvsTable::LoadMembers)
        return allDigits(t.text[1]) ? std::optional(e) : std::nullopt;
    // " MEMBER1   01.01 2002/03/11 2002/03/11 14:51    10    10     0 USERID"
    if (t.count < 5 || !slashedDate(t.text[2]))
        return std::nullopt;
    if (const auto changed = parseNumericDate(t.text[3]); changed && changed->year)
        if (const auto tm = parseClock(t.text[4]))
            e.mtime = civilSeconds(changed->year, changed->month, changed->day, *tm);
    return e;
}

}  // namespace ftpclient::listing
