// Parsing OpenSSH's host-key texts. They are stable across OpenSSH releases since 6.8
// (the SHA256 fingerprint form) and are matched by their fixed phrases only.
#include "sftpclient/HostKeys.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace sftpclient {

namespace {

// Finds fixed phrases in ssh's prompt and error text, takes the words beside them, and computes
// fingerprints in the form ssh prints. The two parsers rely on the word helpers, which trim blanks
// and the full stop that ends a sentence; a phrase that is missing yields an empty word. For a
// changed key the parser also follows the file and line ssh names, and hashes the key recorded
// there, so that old and new fingerprints can be compared.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '.'))
        s.remove_suffix(1);
    return s;
}

// The word that follows `after` up to the next blank, without a final '.'.
std::string wordAfter(std::string_view text, std::string_view after)
{
    const auto at = text.find(after);
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(at + after.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
        rest.remove_prefix(1);
    const auto end = rest.find_first_of(" \t\r\n");
    return std::string(trim(rest.substr(0, end)));
}

// The word right before `before`.
std::string wordBefore(std::string_view text, std::string_view before)
{
    const auto at = text.find(before);
    if (at == std::string_view::npos)
        return {};
    // Trimmed first, so that blanks before the phrase don't make the word come out empty.
    std::string_view head = trim(text.substr(0, at));
    const auto start = head.find_last_of(" \t\r\n");
    return std::string(start == std::string_view::npos ? head : head.substr(start + 1));
}

}  // namespace

std::optional<UnknownHostKey> parseUnknownHostKeyPrompt(std::string_view prompt)
{
    if (prompt.find("Are you sure you want to continue connecting") == std::string_view::npos)
        return std::nullopt;
    UnknownHostKey k;
    const auto open = prompt.find("authenticity of host '");
    if (open != std::string_view::npos) {
        // 22 is the length of the phrase with its opening quote. The name ends at a blank or a
        // quote, so both 'example.org' and 'example.org (...)' give example.org.
        std::string_view rest = prompt.substr(open + 22);
        k.host = std::string(rest.substr(0, rest.find_first_of(" '")));
    }
    k.keyType = wordBefore(prompt, " key fingerprint is ");
    k.fingerprint = wordAfter(prompt, " key fingerprint is ");
    // A missing phrase leaves the fingerprint empty, which fails here too, so a result carries a
    // SHA256 fingerprint in each case.
    if (k.fingerprint.rfind("SHA256:", 0) != 0)
        return std::nullopt;
    return k;
}

std::optional<ChangedHostKey> parseChangedHostKey(std::string_view errors)
{
    if (errors.find("REMOTE HOST IDENTIFICATION HAS CHANGED") == std::string_view::npos)
        return std::nullopt;
    ChangedHostKey k;
    // "The fingerprint for the ED25519 key sent by the remote host is\nSHA256:..."
    k.keyType = wordAfter(errors, "The fingerprint for the ");
    k.presented = wordAfter(errors, "sent by the remote host is");
    // "Offending ED25519 key in /home/u/.ssh/known_hosts:3"
    const auto off = errors.find("Offending ");
    if (off != std::string_view::npos) {
        const std::string where = wordAfter(errors.substr(off), " key in ");
        // The last colon splits file and line, so a colon inside the path does no harm:
        // "/a:b/known_hosts:3" gives "/a:b/known_hosts" and 3. A line number that doesn't parse
        // throws below and leaves `recorded` empty.
        const auto colon = where.rfind(':');
        if (colon != std::string::npos) {
            k.knownHostsFile = where.substr(0, colon);
            try {
                k.recorded = fingerprintOfKnownHostsLine(k.knownHostsFile, std::stoi(where.substr(colon + 1)));
            } catch (...) {
            }
        }
    }
    return k;
}

std::string fingerprintOfBlob(std::string_view base64)
{
    if (base64.empty() || base64.size() % 4 != 0 || base64.size() > 64 * 1024)
        return {};
    // Four characters decode to three bytes; the extra byte is spare room.
    std::vector<unsigned char> blob(base64.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                  static_cast<int>(base64.size()));
    if (n < 0)
        return {};
    std::size_t len = static_cast<std::size_t>(n);
    // Eight characters ending in "==" decode to a count of 6, of which 4 are real. The padding has
    // to go before hashing, or the digest would differ from ssh's.
    for (std::size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i)
        --len;   // EVP_DecodeBlock counts the padding as bytes
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(blob.data(), len, digest);
    // The 32 digest bytes become 44 characters and a terminating zero, 45 in all. One of the 44 is
    // '=' and is stripped below, which leaves 43.
    unsigned char out[64];
    const int m = EVP_EncodeBlock(out, digest, sizeof digest);
    std::string text(reinterpret_cast<char*>(out), static_cast<std::size_t>(m));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + text;
}

std::string fingerprintOfKnownHostsLine(const std::string& file, int line)
{
    std::ifstream in(file);
    std::string text;
    // Leaves the wanted line in `text`. A file that is too short or can't be opened puts the
    // stream in a failed state, while a last line without a newline still counts. For a line below
    // 1 nothing is read and the result is empty.
    for (int i = 0; i < line && std::getline(in, text); ++i) {
    }
    if (!in)
        return {};
    // [@marker] hosts keytype base64 [comment]
    std::istringstream fields(text);
    std::vector<std::string> words;
    for (std::string w; fields >> w && words.size() < 4;)
        words.push_back(w);
    // The key is the third word, or the fourth when a marker such as @cert-authority comes first.
    const std::size_t at = !words.empty() && words[0].front() == '@' ? 3 : 2;
    return at < words.size() ? fingerprintOfBlob(words[at]) : std::string();
}

}  // namespace sftpclient
