// OS/400 lines: owner, size, date, time, object type, name; members ("*MEM") list only
// owner, type and name. Libraries, folders and directories can be changed into; a name
// ending in "/" is a directory too.
#include "ftpclient/listing/Os400Reader.h"

#include "ftpclient/listing/Dates.h"
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

// Reads the line left to right with one TokenCursor and gives nullopt at the first column that
// does not fit. The second token picks the layout: a leading '*' makes it the type, otherwise
// size, date and time must come before the type. The name is cut from the raw remainder, so blanks
// inside it survive.
std::optional<ListEntry> readOs400Line(std::string_view line)
{
    TokenCursor cur(line);
    const auto owner = cur.next();
    auto tok = cur.next();
    if (!owner || owner->begin != 0 || !tok)
        return std::nullopt;
    ListEntry e;
    if (cur.text(*tok)[0] != '*') {
        e.size = parseUnsigned(cur.text(*tok));
        const auto dateTok = cur.next();
        const auto timeTok = dateTok ? cur.next() : std::nullopt;
        // A missing date also leaves timeTok empty, so this one test covers both dereferences
        // below.
        if (!e.size || !timeTok)
            return std::nullopt;
        e.mtime = numericDateTime(cur.text(*dateTok), cur.text(*timeTok));
        if (!e.mtime)
            return std::nullopt;
        tok = cur.next();
        if (!tok)
            return std::nullopt;
    }
    const std::string_view type = cur.text(*tok);
    if (type.size() < 2 || type[0] != '*')
        return std::nullopt;
    for (char c : type.substr(1))
        if (!(c >= 'A' && c <= 'Z') && !isDigit(c))
            return std::nullopt;
    std::size_t pos = cur.position();
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    std::string_view name = line.substr(pos < line.size() ? pos : line.size());
    const bool slash = !name.empty() && name.back() == '/';
    if (slash)
        name.remove_suffix(1);
    // A bare "/" is empty once its slash is gone, and is refused like a blank name.
    if (trimBlanks(name).empty())
        return std::nullopt;
    // The slash outranks the type: a "*FILE" named "../" is ".." by now and becomes Pdir.
    if (slash || type == "*DIR" || type == "*LIB" || type == "*FLR")
        e.kind = directoryKind(name);
    else if (type == "*MEM" || type == "*FILE" || type == "*STMF" || type == "*DOC")
        e.kind = EntryKind::File;
    else
        e.kind = EntryKind::Other;
    e.name.assign(name);
    if (e.kind == EntryKind::Directory)
        e.size.reset();
    return e;
}

}  // namespace ftpclient::listing
