// MLSD lines, read leniently: fact names and type values in any case, the facts ended by
// "; " or ";TAB" as the RFC has it, or by the first blank when a server leaves out the
// last semicolon; unknown facts ignored.
#include "ftpclient/listing/MlsdReader.h"

#include "ftpclient/listing/CivilTime.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

namespace {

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
    return toUnixSeconds({*y, *mo, *d, *h, *mi, *s});
}

void applyType(std::string_view v, ListEntry& e)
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

// The facts of RFC 3659 whose values never hold a blank.
bool isBlankFreeFact(std::string_view fact)
{
    const std::string_view key = fact.substr(0, fact.find('='));
    for (std::string_view k : {"size", "sizd", "modify", "create", "perm", "unique", "lang", "charset", "media-type"})
        if (iequals(key, k))
            return true;
    return iequals(key, "type") && !istartsWith(fact, "type=OS.unix=slink");
}

// Where the facts end: the first ";" followed by a blank, unless a blank comes before it
// inside one of the blank-free facts (then the last ";" is missing and that blank ends
// them). A blank inside another fact's value ("UNIX.owner=John Doe", a link's target)
// belongs to the value.
std::size_t factsEnd(std::string_view line)
{
    std::size_t semi = line.size();
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == ';' && isBlank(line[i + 1])) {
            semi = i + 1;
            break;
        }
    std::size_t blank = 0;
    while (blank < line.size() && !isBlank(line[blank]))
        ++blank;
    if (blank >= semi)
        return semi;
    const std::size_t factStart = line.rfind(';', blank);
    const std::string_view fact = line.substr(factStart == std::string_view::npos ? 0 : factStart + 1);
    if (semi < line.size() && !isBlankFreeFact(fact))
        return semi;
    return blank;
}

}  // namespace

std::optional<ListEntry> readMlsdLine(std::string_view line)
{
    const std::size_t end = factsEnd(line);
    if (end + 1 >= line.size())
        return std::nullopt;  // no blank, or nothing after it
    ListEntry e;
    std::string_view facts = line.substr(0, end);
    if (!facts.empty() && facts.back() == ';')
        facts.remove_suffix(1);
    while (!facts.empty()) {
        const std::size_t semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view{} : facts.substr(semi + 1);
        const std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;
        const std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
        if (iequals(key, "type")) {
            // "type=OS.unix=slink:a;b" cannot be told from two facts; values hold no ";".
            applyType(value, e);
        } else if (iequals(key, "size")) {
            e.size = parseUnsigned(value);
            e.sizeExact = e.size.has_value();
        } else if (iequals(key, "sizd")) {
            if (!e.size)
                e.size = parseUnsigned(value);
        } else if (iequals(key, "modify")) {
            e.mtime = parseMlsdTime(value);
        }
        // perm, unique, create, lang, media-type, charset, UNIX.* and unknown facts: nothing to keep.
    }
    e.name.assign(line.substr(end + 1));
    if (e.kind == EntryKind::Directory)
        e.kind = directoryKind(e.name);
    return e;
}

}  // namespace ftpclient::listing
