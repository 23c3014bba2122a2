// The URLs tarnwick-ftp takes: scheme://[user[:password]@]host[:port]/path with the
// schemes ftp (plain), ftpes (explicit TLS), ftps (implicit TLS) and sftp (SSH). User, password and
// path are percent-decoded; as in RFC 1738 the path is taken relative to the login
// directory ("%2F" at its start reaches the root).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tools {

struct FtpUrl {
    std::string server;                    // "ftps://host:port", as the boundary takes it
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string path;                      // decoded, without the "/" after the host
};

// nullopt with the reason in *why for a malformed URL, a bad percent escape or a NUL
// (%00) in the user name, password or path.
std::optional<FtpUrl> parseFtpUrl(std::string_view url, std::string* why);
// Where the password of the URL starting at url[0] stands (offset, length), as written
// (still percent-encoded); nullopt when it has none.
std::optional<std::pair<std::size_t, std::size_t>> passwordSpan(std::string_view url);
// text with the password of every URL in it shown as "****", for echoing what was given.
std::string withoutPasswords(std::string_view text);
// "%41" -> "A"; nullopt for a bad escape.
std::optional<std::string> percentDecode(std::string_view s);

}  // namespace tools
