// Byte-level scanning shared by the listing readers.
#include "ftpclient/listing/Scan.h"

namespace ftpclient::listing {

// Sorts out the dot names, and trims or cuts text by moving bounds without copying, so a trimmed
// view lasts only as long as the caller's buffer.
EntryKind directoryKind(std::string_view name)
{
    if (name == ".")
        return EntryKind::Cdir;
    if (name == "..")
        return EntryKind::Pdir;
    return EntryKind::Directory;
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<Token> TokenCursor::next()
{
    while (m_pos < m_line.size() && isBlank(m_line[m_pos]))
        ++m_pos;
    if (m_pos >= m_line.size())
        return std::nullopt;
    const std::size_t b = m_pos;
    while (m_pos < m_line.size() && !isBlank(m_line[m_pos]))
        ++m_pos;
    // For "ab  cd" the first call returns {0, 2}; the next skips to 4 and returns {4, 6}. A
    // returned token is never empty.
    return Token{b, m_pos};
}

}  // namespace ftpclient::listing
