// The server address text that a user types: "host", "host:port", "[v6]", "[v6]:port",
// each optionally preceded by a scheme that chooses the security:
//   (none)    port from the caller, TLS when the server offers it, else plain FTP
//   ftp://    plain FTP only
//   ftpes://  explicit TLS (AUTH TLS) required
//   ftps://   implicit TLS, port 990 unless given
//   sftp://   SFTP over SSH, port 22 unless given
// A trailing "/" is accepted; anything else (a path, user info, spaces) is malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ftpclient {

enum class Security {
    Auto,       // upgrade when offered
    Plain,      // never TLS
    Explicit,   // AUTH TLS, required
    Implicit,   // TLS from the first byte
};

struct ServerAddress {
    Security security = Security::Auto;
    std::string host;          // without brackets
    std::uint16_t port = 21;
    bool ipLiteral = false;    // host is an IPv4 or IPv6 address, not a name
    bool sftp = false;         // sftp://: SSH's file transfer, not FTP
    bool portGiven = false;    // the text named the port (else ssh's configuration may)
};

inline constexpr std::uint16_t kImplicitTlsPort = 990;
inline constexpr std::uint16_t kSftpPort = 22;

// nullopt for a malformed text, with the reason in *why (a short text for the user).
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort,
                                                std::string* why = nullptr);

// "host:port", with brackets around an IPv6 host (for messages and certificate prompts).
std::string formatHostPort(const ServerAddress& a);

}  // namespace ftpclient
