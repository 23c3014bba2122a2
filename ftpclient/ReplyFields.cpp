// Parsing the values inside reply texts.
#include "ftpclient/ReplyFields.h"

#include "ftpclient/listing/CivilTime.h"
#include "ftpclient/listing/Scan.h"

#include <string_view>

namespace ftpclient {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The default of 20 digits is the length of the largest 64-bit value, 18446744073709551615.
// Callers with a narrower field pass their own limit.
std::optional<std::uint64_t> parseDigits(std::string_view s, std::size_t maxDigits = 20)
{
    if (s.size() > maxDigits)
        return std::nullopt;
    return listing::parseUnsigned(s);
}

std::optional<std::uint16_t> asPort(std::uint64_t v)
{
    if (v == 0 || v > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

Features parseFeatures(const Reply& feat)
{
    Features f;
    // Any other code leaves known false, which tells "FEAT not answered" apart from a server that
    // lists nothing.
    if (feat.code != 211)
        return f;
    f.known = true;
    // RFC 2389: the feature lines sit between the first and the last line, each
    // starting with a space.
    for (std::size_t i = 1; i + 1 < feat.lines.size(); ++i) {
        // Upper case for the whole line makes names and arguments match in any case, and it is why
        // the stored hash names are upper case.
        const std::string line = upper(trim(feat.lines[i]));
        // Without a space, find gives npos and substr takes the whole line as the name.
        const auto sp = line.find(' ');
        const std::string name = line.substr(0, sp);
        const std::string args = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        if (name == "MLSD")
            f.mlsd = true;
        else if (name == "MLST")
            f.mlst = true;
        else if (name == "UTF8")
            f.utf8 = true;
        else if (name == "EPSV")
            f.epsv = true;
        else if (name == "EPRT")
            f.eprt = true;
        else if (name == "SIZE")
            f.size = true;
        else if (name == "MDTM")
            f.mdtm = true;
        else if (name == "MFMT")
            f.mfmt = true;
        else if (name == "SITE" && args.find("UTIME") != std::string::npos)
            f.siteUtime = true;
        else if (name == "REST" && args.find("STREAM") != std::string::npos)
            f.restStream = true;
        else if (name == "AUTH" && args.find("TLS") != std::string::npos)
            f.authTls = true;
        else if (name == "XSHA256")
            f.xsha256 = true;
        else if (name == "XSHA1")
            f.xsha1 = true;
        else if (name == "XMD5")
            f.xmd5 = true;
        else if (name == "HASH") {
            // "HASH SHA-256*;SHA-1;MD5"
            for (std::size_t from = 0; from < args.size();) {
                auto end = args.find(';', from);
                if (end == std::string::npos)
                    end = args.size();
                std::string algo(trim(std::string_view(args).substr(from, end - from)));
                // After the last algorithm this goes past args.size(), which ends the loop.
                from = end + 1;
                const bool selected = !algo.empty() && algo.back() == '*';
                if (selected)
                    algo.pop_back();
                // Drops the empty pieces that ";;" or a lone "*" would leave.
                if (algo.empty())
                    continue;
                // Copied before algo is moved into the list below. For "SHA-256*;SHA-1;MD5" the
                // list gets all three names without the star, and hashSelected becomes SHA-256.
                if (selected)
                    f.hashSelected = algo;
                f.hashAlgorithms.push_back(std::move(algo));
            }
        }
    }
    return f;
}

std::optional<std::uint16_t> parseEpsvPort(const Reply& r)
{
    if (r.code != 229 || r.lines.empty())
        return std::nullopt;
    const std::string_view text = r.lines.front();
    const auto open = text.find('(');
    if (open == std::string_view::npos || open + 1 >= text.size())
        return std::nullopt;
    const char d = text[open + 1];
    // The server picks the delimiter, so any printable character will do except a digit, which
    // could not be told from the port.
    if (d < 33 || d > 126 || isDigit(d))
        return std::nullopt;
    // (<d><d><d>port<d>)
    std::string_view rest = text.substr(open + 1);
    // Five is the least that holds three delimiters, one digit and the closing delimiter. The
    // three must be adjacent, so a reply that fills in the protocol or address field is refused.
    if (rest.size() < 5 || rest[1] != d || rest[2] != d)
        return std::nullopt;
    rest.remove_prefix(3);
    const auto end = rest.find(d);
    if (end == std::string_view::npos)
        return std::nullopt;
    // In "(|||6446|)" the text left after the three delimiters is "6446|)", and the part before
    // the next delimiter is the port. Five digits are enough for 65535.
    const auto port = parseDigits(rest.substr(0, end), 5);
    if (!port)
        return std::nullopt;
    return asPort(*port);
}

std::optional<std::uint16_t> parsePasvPort(const Reply& r)
{
    if (r.code != 227 || r.lines.empty())
        return std::nullopt;
    // Skips the reply code, so that 227 is not tried as the first of the six numbers. ReplyParser
    // accepts a first line only with three digits, so substr stays in range.
    const std::string_view text = std::string_view(r.lines.front()).substr(3);
    // Some servers leave out the parentheses: take the first run of six numbers.
    for (std::size_t start = 0; start < text.size(); ++start) {
        // Starts only where a run of digits begins; otherwise the tail of a number that was too
        // long could be taken for a valid one.
        if (!isDigit(text[start]) || (start > 0 && isDigit(text[start - 1])))
            continue;
        unsigned v[6] = {};
        std::size_t i = start;
        int n = 0;
        for (; n < 6; ++n) {
            const std::size_t b = i;
            // Reads up to four digits although three are allowed, so that "1234" fails the length
            // check instead of being split into 123 and 4.
            while (i < text.size() && isDigit(text[i]) && i - b < 4)
                ++i;
            const auto num = parseDigits(text.substr(b, i - b), 3);
            if (!num || *num > 255)
                break;
            v[n] = static_cast<unsigned>(*num);
            if (n < 5) {
                if (i >= text.size() || text[i] != ',')
                    break;
                ++i;
            }
        }
        // The port is the high byte, then the low byte: 10,0,0,5,19,137 gives 19 * 256 + 137 =
        // 5001. A port of 0 ends the search with no result.
        if (n == 6)
            return asPort(v[4] * 256u + v[5]);
    }
    return std::nullopt;
}

std::optional<std::string> parsePwd(const Reply& r)
{
    if (r.code != 257 || r.lines.empty())
        return std::nullopt;
    const std::string_view text = r.lines.front();
    const auto open = text.find('"');
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string out;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            // A quote followed by another is one literal quote and both are consumed; a single one
            // ends the name. So "/a ""b""" gives /a "b".
            if (i + 1 < text.size() && text[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            // An empty name between the quotes counts as no directory.
            if (out.empty())
                return std::nullopt;
            return out;
        }
        out += text[i];
    }
    // The closing quote never came, so the name may be cut short and is not used.
    return std::nullopt;
}

std::optional<std::uint64_t> parseSizeReply(const Reply& r)
{
    if (r.code != 213)
        return std::nullopt;
    // message() has already dropped the code and its separator, so "213 1234" leaves 1234.
    return parseDigits(trim(r.message()));
}

std::optional<std::int64_t> parseMdtmReply(const Reply& r)
{
    if (r.code != 213)
        return std::nullopt;
    std::string_view v = trim(r.message());
    const auto dot = v.find('.');
    // The fraction is dropped, not rounded: 20240131235959.123 is read as 20240131235959.
    if (dot != std::string_view::npos)
        v = v.substr(0, dot);
    if (v.size() != 14 || !parseDigits(v))
        return std::nullopt;
    // num dereferences without a check of its own and relies on the test above having refused
    // anything but 14 digits.
    auto num = [&](std::size_t pos, std::size_t len) { return static_cast<int>(*parseDigits(v.substr(pos, len))); };
    listing::CivilTime t{num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)};
    return listing::toUnixSeconds(t);
}

std::optional<std::uint64_t> announcedSize(const Reply& r)
{
    if (!r.preliminary() || r.lines.empty())
        return std::nullopt;
    const std::string_view text = r.lines.front();
    // The last parenthesis is used because the file name may hold some too: "x (1).txt (1234
    // bytes)" gives 1234.
    const auto open = text.rfind('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    const auto sp = text.find(' ', open);
    if (sp == std::string_view::npos)
        return std::nullopt;
    // Requires the unit to be plain bytes, so a scaled figure such as "(1.2 Mbytes)" is not taken
    // for an exact size.
    if (text.substr(sp + 1, 5) != "bytes")
        return std::nullopt;
    return parseDigits(text.substr(open + 1, sp - open - 1));
}

}  // namespace ftpclient
