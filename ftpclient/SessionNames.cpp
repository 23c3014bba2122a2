// Names of servers that do not speak UTF-8. A name that is valid UTF-8, or any name of a
// server that announces UTF8, is shown as it came. Otherwise it is decoded from the
// session's code page (Options::name_encoding, windows-1252 by default), and the session
// remembers which bytes each shown name stands for, so that a path given back for
// download, rename or delete carries exactly the bytes the server listed.
#include "ftpclient/Session.h"

#include <unordered_set>
#include <utility>

namespace ftpclient {

namespace {

// More names than a session is likely to show; past it the oldest mapping is dropped,
// and the code page encodes the name again (which round-trips for every name it decoded).
constexpr std::size_t kMaxKeptNames = 1 << 18;

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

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

}  // namespace

std::string Session::decodeName(std::string& name)
{
    if (m_features.utf8 || isValidUtf8(name))
        return {};
    if (!m_names)
        m_names = std::make_unique<NameEncoding>(m_options.name_encoding);
    if (m_names->isUtf8())
        return {};  // chosen as UTF-8: shown as listed
    m_legacyNames = true;
    if (m_serverNames.size() > kMaxKeptNames)
        m_serverNames.clear();
    auto shown = m_names->decode(name);
    if (!shown)
        shown = latin1ToUtf8(name);
    m_serverNames[*shown] = name;
    return std::exchange(name, std::move(*shown));
}

void Session::tellApartDecodedNames(std::vector<FileEntry>& entries)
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
        m_serverNames[e.name] = e.name;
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
        m_serverNames[shown] = e.listed;
        e.name = std::move(shown);
        return false;
    });
}

std::string Session::toServerPath(std::string_view path) const
{
    // A name the server never listed (a new folder, an upload) is encoded in the code
    // page once the server has shown that it uses one. A shown name of plain ASCII may
    // stand for other bytes too (tellApartDecodedNames).
    if (m_serverNames.empty() && (isAscii(path) || !m_legacyNames))
        return std::string(path);
    const NameEncoding* codec = m_legacyNames ? m_names.get() : nullptr;
    std::string out;
    out.reserve(path.size());
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        const std::string_view part = path.substr(begin, slash - begin);
        if (const auto it = m_serverNames.find(std::string(part)); it != m_serverNames.end()) {
            out += it->second;
        } else if (codec && !codec->isUtf8() && !isAscii(part)) {
            const auto bytes = codec->encode(part);
            out += bytes ? *bytes : std::string(part);   // not in the code page: sent as given
        } else {
            out += part;
        }
        if (slash == path.size())
            break;
        out += '/';
        begin = slash + 1;
    }
    return out;
}

}  // namespace ftpclient
