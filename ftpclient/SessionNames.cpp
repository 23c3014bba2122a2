// Names of servers that do not speak UTF-8. A name that is valid UTF-8, or any name of a
// server that announces UTF8, is shown as it came. Otherwise it is decoded from the
// session's code page (Options::name_encoding, windows-1252 by default), and the session
// remembers which bytes each shown name stands for in the directory that listed it, so
// that a path given back for download, rename or delete carries exactly the bytes the
// server listed there. The same shown name may stand for other bytes in another directory.
#include "ftpclient/Session.h"

#include "ftpclient/NameCharsetDetector.h"

#include <unordered_set>
#include <utility>

namespace ftpclient {

namespace {

// More names than a session is likely to show; past it the oldest mapping is dropped,
// and the code page encodes the name again (which round-trips for every name it decoded).
constexpr std::size_t kMaxKeptNames = 1 << 18;

// Every byte is a character in Latin-1: the fallback for bytes the code page leaves undefined.
std::string latin1ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// A directory as the server knows it, in one spelling: "a//b/" and "a/b" list the same.
std::string directoryKey(std::string_view directory)
{
    std::string out;
    out.reserve(directory.size());
    for (char c : directory)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Directory and name apart: neither holds a NUL (unusableName, checkArgument).
std::string nameKey(std::string_view directory, std::string_view name)
{
    std::string key = directoryKey(directory);
    key += '\0';
    key += name;
    return key;
}

}  // namespace

std::string Session::decodeName(std::string_view directory, std::string& name)
{
    if (m_features.utf8)
        return {};
    if (m_serverNames.size() > kMaxKeptNames)
        m_serverNames.clear();
    if (isValidUtf8(name)) {
        // Kept so that a code page used for a same-looking name elsewhere does not
        // encode this one.
        if (!isAscii(name))
            m_serverNames[nameKey(directory, name)] = name;
        return {};
    }
    if (!m_names)
        m_names = std::make_unique<NameEncoding>(m_options.name_encoding);
    if (m_names->isUtf8())
        return {};  // chosen as UTF-8: shown as listed
    m_legacyNames = true;
    m_listingDecoded = true;
    auto shown = m_names->decode(name);
    if (!shown)
        shown = latin1ToUtf8(name);
    m_serverNames[nameKey(directory, *shown)] = name;
    return std::exchange(name, std::move(*shown));
}

void Session::detectNameEncoding(std::string_view raw)
{
    if (m_features.utf8 || m_namesDetected || !m_options.name_encoding.empty() || isValidUtf8(raw))
        return;
    std::optional<std::string> found;
    const bool earlier = !m_options.detected_name_encoding.empty();
    if (earlier)
        found = m_options.detected_name_encoding;
    else
        found = ftpclient::detectNameEncoding(raw);
    if (found) {
        auto codec = std::make_unique<NameEncoding>(*found);
        if (!codec->usable())
            return;
        m_names = std::move(codec);
        m_namesDetected = true;
    }
    if (m_trace)
        m_trace(false, found ? "(names are not UTF-8: read as " + *found +
                                   (earlier ? ", as detected before for this server)" : ", detected from the listing)")
                             : std::string("(names are not UTF-8 and their code page could not be told: read as ") +
                                   (m_names ? m_names->charset() : std::string("windows-1252")) + ")");
}

Session::ListingNames Session::listingNames() const
{
    if (!m_listingDecoded || !m_names)
        return {};
    return {m_names->charset(), m_namesDetected};
}

void Session::tellApartDecodedNames(std::string_view directory, std::vector<FileEntry>& entries)
{
    // A name decoded from the code page can show exactly like another that came in UTF-8
    // ("caf\xE9" and "caf\xC3\xA9" both as "café"): every command on either would then
    // reach the decoded one. The decoded one shows its bytes instead (%E9), and the UTF-8
    // one is sent as it came. Should even that name be taken, the row is left out.
    std::unordered_set<std::string> asListed;
    for (const FileEntry& e : entries)
        if (e.listed.empty())
            asListed.insert(e.name);
    std::erase_if(entries, [&](FileEntry& e) {
        if (e.listed.empty() || !asListed.count(e.name))
            return false;
        m_serverNames[nameKey(directory, e.name)] = e.name;
        std::string shown;
        for (const char c : e.listed) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80 && c != '%') {
                shown += c;
            } else {
                constexpr char kHex[] = "0123456789ABCDEF";
                shown += {'%', kHex[b >> 4], kHex[b & 0xF]};
            }
        }
        if (asListed.count(shown))
            return true;
        m_serverNames[nameKey(directory, shown)] = e.listed;
        e.name = std::move(shown);
        return false;
    });
}

std::string Session::serverName(std::string_view directory, std::string_view shown) const
{
    if (const auto it = m_serverNames.find(nameKey(directory, shown)); it != m_serverNames.end())
        return it->second;
    if (m_legacyNames && m_names && !m_names->isUtf8() && !isAscii(shown)) {
        const auto bytes = m_names->encode(shown);
        if (bytes)
            return *bytes;   // else not in the code page: sent as given
    }
    return std::string(shown);
}

std::string Session::toServerPath(std::string_view path) const
{
    // A name the server never listed (a new folder, an upload) is encoded in the code
    // page once the server has shown that it uses one. A shown name of plain ASCII may
    // stand for other bytes too (tellApartDecodedNames).
    if (m_serverNames.empty() && (isAscii(path) || !m_legacyNames))
        return std::string(path);
    std::string out;
    out.reserve(path.size());
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        out += serverName(out, path.substr(begin, slash - begin));   // out: the parent, in server bytes
        if (slash == path.size())
            break;
        out += '/';
        begin = slash + 1;
    }
    return out;
}

}  // namespace ftpclient
