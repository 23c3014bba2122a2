// What ssh tells about a server's host key, read from its prompts and its error output,
// and the fingerprint of a key as OpenSSH prints it ("SHA256:" and the unpadded base64
// of the key blob's SHA-256).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sftpclient {

// ssh's question about a key that no known_hosts file lists.
struct UnknownHostKey {
    std::string host;          // as ssh names it: "[127.0.0.1]:2222" or "example.org"
    std::string keyType;       // "ED25519", "ECDSA", "RSA"
    std::string fingerprint;   // "SHA256:..."
};
std::optional<UnknownHostKey> parseUnknownHostKeyPrompt(std::string_view prompt);

// ssh's refusal of a key that differs from the recorded one.
struct ChangedHostKey {
    std::string keyType;
    std::string presented;   // the server's key now
    std::string recorded;    // of the known_hosts line ssh names; empty when unreadable
    std::string knownHostsFile;
};
std::optional<ChangedHostKey> parseChangedHostKey(std::string_view sshErrors);

// "SHA256:..." of a base64 key blob; empty when it is not base64.
std::string fingerprintOfBlob(std::string_view base64);
// The fingerprint of line `line` (1-based) of a known_hosts file; empty when missing.
std::string fingerprintOfKnownHostsLine(const std::string& file, int line);

}  // namespace sftpclient
