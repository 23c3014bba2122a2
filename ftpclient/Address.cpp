// Server address parsing: scheme, bracketed IPv6 literals, optional port.
#include "ftpclient/Address.h"

#include <arpa/inet.h>

namespace ftpclient {
namespace {

// Turns the address text a user typed into a ServerAddress, and a ServerAddress back into host and
// port text. The parser narrows one view step by step: it strips the scheme, then one trailing
// slash, splits off the port, and checks what remains as an IPv6 literal, an IPv4 literal or a
// host name. The first rule that fails ends the parse with a reason for the user and no address.
// Nothing is looked up on the network.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        // Only s is lowered, so a capital letter in prefix would never match.
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::optional<ServerAddress> fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return std::nullopt;
}

// Letters, digits, '-', '.', '_' (host names as people type them; IDNs arrive as
// punycode or are refused by the resolver).
bool validHostName(std::string_view h)
{
    if (h.empty() || h.size() > 253)
        return false;
    for (char c : h) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok)
            return false;
    }
    // front() may be read because an empty name was refused above. A trailing dot passes, as in
    // "example.com.".
    return h.front() != '.' && h.front() != '-';
}

bool isIpv4(const std::string& h)
{
    in_addr a{};
    // inet_pton wants all four decimal parts: "127.1" is no literal here and goes on to be checked
    // as a host name.
    return inet_pton(AF_INET, h.c_str(), &a) == 1;
}

bool isIpv6(const std::string& h)
{
    in6_addr a{};
    return inet_pton(AF_INET6, h.c_str(), &a) == 1;
}

std::optional<std::uint16_t> parsePort(std::string_view p)
{
    // Five digits at most keep v within 99999, so the sum cannot overflow before the range check.
    // "00021" gives 21, while "000021" is refused for its length.
    if (p.empty() || p.size() > 5)
        return std::nullopt;
    unsigned v = 0;
    for (char c : p) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort, std::string* why)
{
    ServerAddress a;
    a.port = defaultPort;
    std::string_view rest = text;
    bool portGiven = false;

    struct Scheme {
        std::string_view prefix;
        Security security;
    };
    static constexpr Scheme kSchemes[] = {
        {"ftpes://", Security::Explicit},
        {"ftps://", Security::Implicit},
        {"ftp://", Security::Plain},
    };
    if (startsWithNoCase(rest, "sftp://")) {
        a.sftp = true;
        a.security = Security::Plain;   // SSH's own encryption, never FTP's TLS
        rest.remove_prefix(7);
    }
    for (const auto& s : kSchemes) {
        if (!a.sftp && startsWithNoCase(rest, s.prefix)) {
            a.security = s.security;
            rest.remove_prefix(s.prefix.size());
            break;
        }
    }
    if (rest.find("://") != std::string_view::npos)
        return fail(why, "The address has a scheme other than ftp://, ftpes://, ftps:// or sftp://.");
    // Only one slash goes: "host/" becomes "host", but "host//" keeps one and fails as a host
    // name.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.empty())
        return fail(why, "The server address is empty.");

    std::string_view portText;
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return fail(why, "The server address has a '[' without a matching ']'.");
        // For "[::1]:2121" close is 4, so the host is "::1" and ":2121" is left for the port.
        a.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return fail(why, "Only a port may follow the bracketed address.");
            portText = rest.substr(1);
            portGiven = true;
        }
        if (!isIpv6(a.host))
            return fail(why, "The text in brackets is not an IPv6 address.");
        a.ipLiteral = true;
    } else {
        if (rest.find(']') != std::string_view::npos)
            return fail(why, "The server address has a ']' without a matching '['.");
        const auto colon = rest.find(':');
        if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos)
            return fail(why, "An IPv6 address must be written in brackets, as in [::1]:21.");
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            // Set even when nothing follows the colon, so that "host:" is refused as a bad port
            // instead of getting the default.
            portGiven = true;
            rest = rest.substr(0, colon);
        }
        a.host = std::string(rest);
        if (a.host.empty())
            return fail(why, "The server address has no host name.");
        a.ipLiteral = isIpv4(a.host);
        if (!a.ipLiteral && !validHostName(a.host))
            return fail(why, "The server name contains characters that a host name cannot have.");
    }
    if (a.host.empty())
        return fail(why, "The server address has no host name.");
    if (portGiven) {
        const auto port = parsePort(portText);
        if (!port)
            return fail(why, "The port must be a number from 1 to 65535.");
        a.port = *port;
        a.portGiven = true;
    } else if (a.sftp) {
        a.port = kSftpPort;
    } else if (a.security == Security::Implicit) {
        a.port = kImplicitTlsPort;
    }
    return a;
}

std::string formatHostPort(const ServerAddress& a)
{
    // A colon can only mean IPv6 in a parsed host, since names with one are refused. "::1" with
    // port 990 gives "[::1]:990".
    const bool v6 = a.host.find(':') != std::string::npos;
    return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

}  // namespace ftpclient
