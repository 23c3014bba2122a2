// URL parsing for the command-line driver.
#include "tools/FtpUrl.h"

namespace tools {
namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// why may be null. The texts are fixed and quote nothing from the URL, so a rejected URL does not
// reveal its password in the message.
std::optional<FtpUrl> fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return std::nullopt;
}

// The boundary takes C strings: a decoded NUL would silently cut the text short
// ("secret%00tail" sent as "secret"), so it is refused here.
bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

// Decodes in one pass: "%2F" becomes '/', while "%2541" becomes "%41" and is not decoded again. A
// '+' stays as it is.
std::optional<std::string> percentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the '%': "%4" is refused, "%41" passes.
        if (i + 2 >= s.size())
            return std::nullopt;
        const int hi = hexValue(s[i + 1]);
        const int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<FtpUrl> parseFtpUrl(std::string_view url, std::string* why)
{
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return fail(why, "the URL must start with ftp://, ftpes://, ftps:// or sftp://");
    std::string scheme(url.substr(0, sep));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "ftp" && scheme != "ftpes" && scheme != "ftps" && scheme != "sftp")
        return fail(why, "the URL must start with ftp://, ftpes://, ftps:// or sftp://");
    std::string_view rest = url.substr(sep + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);

    FtpUrl out;
    // The user information ends at the last '@': a password may contain '@' unescaped.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // The first colon ends the user name, so a password may contain further ones.
        const auto colon = info.find(':');
        auto user = percentDecode(info.substr(0, colon));
        if (!user)
            return fail(why, "bad percent escape in the user name");
        if (hasNul(*user))
            return fail(why, "the user name contains a NUL byte (%00)");
        out.user = std::move(*user);
        // "bob@" leaves the password unset and "bob:@" sets it to empty; parseUrl relies on the
        // difference.
        if (colon != std::string_view::npos) {
            auto pass = percentDecode(info.substr(colon + 1));
            if (!pass)
                return fail(why, "bad percent escape in the password");
            if (hasNul(*pass))
                return fail(why, "the password contains a NUL byte (%00)");
            out.password = std::move(*pass);
        }
    }
    if (authority.empty())
        return fail(why, "the URL has no host");
    auto decodedPath = percentDecode(path);
    if (!decodedPath)
        return fail(why, "bad percent escape in the path");
    if (hasNul(*decodedPath))
        return fail(why, "the path contains a NUL byte (%00)");
    out.path = std::move(*decodedPath);
    // The host is neither decoded nor examined further, and a ":port" stays part of the server
    // text.
    out.server = scheme + "://" + std::string(authority);
    return out;
}

std::optional<std::pair<std::size_t, std::size_t>> passwordSpan(std::string_view url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = scheme + 3;
    std::size_t end = url.find_first_of("/ \t\"", begin);
    if (end == std::string_view::npos)
        end = url.size();
    const auto at = url.substr(begin, end - begin).rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    // Only the part before the '@' is searched, so the colon of a port is not mistaken for the
    // start of a password.
    const auto colon = url.substr(begin, at).find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(begin + colon + 1, at - colon - 1);
}

std::string withoutPasswords(std::string_view text)
{
    std::string out;
    std::size_t from = 0;
    for (auto scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", scheme + 3)) {
        const auto span = passwordSpan(text.substr(scheme));
        if (!span)
            continue;
        out.append(text.substr(from, scheme + span->first - from));
        out += "****";
        from = scheme + span->first + span->second;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace tools
