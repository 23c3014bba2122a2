// VMS lines. A file's name carries its version after ";"; the entry is named without it,
// since the server takes the bare name as the newest version. A directory is the file
// NAME.DIR;1 and is named NAME. Sizes count 512-byte blocks ("used/allocated").
#include "ftpclient/listing/VmsReader.h"

#include <limits>

#include "ftpclient/listing/Dates.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

namespace {

constexpr std::uint64_t kBlock = 512;

// "NAME.EXT;12": the position of ';' when the token is a VMS file name, else npos.
std::size_t versionMark(std::string_view tok)
{
    const std::size_t semi = tok.rfind(';');
    if (semi == std::string_view::npos || semi == 0 || !allDigits(tok.substr(semi + 1)))
        return std::string_view::npos;
    for (std::size_t i = 0; i < semi; ++i) {
        const char c = tok[i];
        if (!isAlpha(c) && !isDigit(c) && c != '.' && c != '_' && c != '$' && c != '-' && c != '~' && c != '^')
            return std::string_view::npos;
    }
    return semi;
}

}  // namespace

bool isVmsNameOnly(std::string_view line)
{
    const std::string_view t = trimBlanks(line);
    if (t.empty() || isBlank(line[0]))
        return false;
    for (char c : t)
        if (isBlank(c))
            return false;
    return versionMark(t) != std::string_view::npos;
}

bool isVmsVersioned(std::string_view line)
{
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    return versionMark(line.substr(0, end)) != std::string_view::npos;
}

bool isVmsHeading(std::string_view line)
{
    const std::string_view t = trimBlanks(line);
    if (istartsWith(t, "Directory ") && t.find('[') != std::string_view::npos && t.back() == ']')
        return true;
    return istartsWith(t, "Total of ") || istartsWith(t, "Grand total of ");
}

std::optional<ListEntry> readVmsLine(std::string_view line)
{
    TokenCursor cur(line);
    const auto nameTok = cur.next();
    if (!nameTok || nameTok->begin != 0)
        return std::nullopt;
    std::string_view name = cur.text(*nameTok);
    const std::size_t semi = versionMark(name);
    if (semi == std::string_view::npos)
        return std::nullopt;
    name = name.substr(0, semi);
    ListEntry e;
    if (name.size() > 4 && iequals(name.substr(name.size() - 4), ".DIR")) {
        name.remove_suffix(4);
        e.kind = EntryKind::Directory;
    }
    e.name.assign(name);

    const auto sizeTok = cur.next();
    if (!sizeTok)
        return std::nullopt;
    const std::string_view sizeText = cur.text(*sizeTok);
    // A file the server may not read: "NAME;1  %RMS-E-PRV, insufficient privilege ..."
    // names a file all the same; its size and date are unknown.
    if (sizeText[0] == '%' || istartsWith(cur.rest(), "no privilege"))
        return e;
    const std::size_t slash = sizeText.find('/');
    const auto blocks = parseUnsigned(sizeText.substr(0, slash));
    if (!blocks || (slash != std::string_view::npos && !allDigits(sizeText.substr(slash + 1))))
        return std::nullopt;
    if (*blocks <= std::numeric_limits<std::uint64_t>::max() / kBlock)
        e.size = *blocks * kBlock;

    const auto dateTok = cur.next();
    const auto timeTok = dateTok ? cur.next() : std::nullopt;
    e.mtime = timeTok ? numericDateTime(cur.text(*dateTok), cur.text(*timeTok)) : std::nullopt;
    if (!e.mtime)
        return std::nullopt;
    // Owner "[GROUP,OWNER]" and protection "(RWED,RWED,RE,)" may follow; nothing to keep.
    if (e.kind == EntryKind::Directory)
        e.size.reset();
    return e;
}

}  // namespace ftpclient::listing
