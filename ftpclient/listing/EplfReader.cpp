// EPLF lines: "+i8388621.48594,m825718503,r,s280,\tdjb.html".
#include "ftpclient/listing/EplfReader.h"

#include <limits>

#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

std::optional<ListEntry> readEplfLine(std::string_view line)
{
    const std::size_t tab = line.find('\t');
    // The first TAB ends the facts; later ones belong to the name, which needs at least one
    // character. With '+' in front the TAB is at index 1 or later, so tab - 1 below cannot wrap.
    if (line.empty() || line[0] != '+' || tab == std::string_view::npos || tab + 1 >= line.size())
        return std::nullopt;
    ListEntry e;
    std::string_view facts = line.substr(1, tab - 1);
    while (!facts.empty()) {
        const std::size_t comma = facts.find(',');
        const std::string_view f = facts.substr(0, comma);
        facts = comma == std::string_view::npos ? std::string_view{} : facts.substr(comma + 1);
        // Doubled commas give an empty fact, which has no f[0] to read.
        if (f.empty())
            continue;
        switch (f[0]) {
        case '/':
            e.kind = EntryKind::Directory;
            break;
        case 's':
            e.size = parseUnsigned(f.substr(1));
            e.sizeExact = e.size.has_value();
            break;
        case 'm': {
            const auto v = parseUnsigned(f.substr(1));
            // A larger value would not fit the signed type, so the fact is ignored and the line
            // still accepted.
            if (v && *v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                e.mtime = static_cast<std::int64_t>(*v);
            break;
        }
        default:  // 'r' (retrievable), 'i' (identifier), 'u' (permissions): nothing to keep
            break;
        }
    }
    e.name.assign(line.substr(tab + 1));
    // Waits for the loop to finish, since "/" may stand anywhere among the facts.
    if (e.kind == EntryKind::Directory)
        e.kind = directoryKind(e.name);
    return e;
}

}  // namespace ftpclient::listing
