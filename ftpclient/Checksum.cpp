// Choosing a checksum command, reading its reply, and digests of local files.
#include "ftpclient/Checksum.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace ftpclient {
namespace {

// Chooses the checksum command a server offers, pulls a hex digest out of its reply, and computes
// the same kind of digest for a local file so that the two strings can be compared. The algorithm
// and command form picked by chooseChecksum decide how parseChecksumReply reads the reply. Both
// digest paths give lower-case hex, so plain string equality is enough. No state is kept between
// calls.
std::size_t digestLength(HashAlgorithm a)
{
    switch (a) {
    case HashAlgorithm::Sha256: return 32;
    case HashAlgorithm::Sha1: return 20;
    case HashAlgorithm::Md5: return 16;
    }
    return 0;
}

const EVP_MD* digestOf(HashAlgorithm a)
{
    switch (a) {
    case HashAlgorithm::Sha256: return EVP_sha256();
    case HashAlgorithm::Sha1: return EVP_sha1();
    case HashAlgorithm::Md5: return EVP_md5();
    }
    return nullptr;
}

// A hex digest of the algorithm's length, lowered; nullopt otherwise.
std::optional<std::string> hexDigest(std::string_view word, HashAlgorithm a)
{
    // Two hex digits per byte, so SHA-256 needs exactly 64 characters and MD5 32. An empty word,
    // as wordAt gives for a missing field, is refused here too.
    if (word.size() != 2 * digestLength(a))
        return std::nullopt;
    std::string out(word);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return out;
}

// The space-separated word at index n of text.
std::string_view wordAt(std::string_view text, std::size_t n)
{
    // Each pass drops leading spaces, then either returns the word or cuts it off. For "SHA-1 0-99
    // ab" and n = 1, pass 0 removes "SHA-1" and pass 1 returns "0-99". Runs of spaces count as one
    // separator, and running out of words gives an empty view.
    for (std::size_t i = 0;; ++i) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return {};
        text.remove_prefix(start);
        // The last word has no space after it; clipping npos to the size keeps remove_prefix below
        // within the view.
        const auto end = std::min(text.find(' '), text.size());
        if (i == n)
            return text.substr(0, end);
        text.remove_prefix(end);
    }
}

}  // namespace

const char* hashName(HashAlgorithm a)
{
    switch (a) {
    case HashAlgorithm::Sha256: return "SHA-256";
    case HashAlgorithm::Sha1: return "SHA-1";
    case HashAlgorithm::Md5: return "MD5";
    }
    return "";
}

std::optional<HashAlgorithm> hashAlgorithmNamed(std::string_view name)
{
    for (const auto a : {HashAlgorithm::Sha256, HashAlgorithm::Sha1, HashAlgorithm::Md5}) {
        // The match is exact and case-sensitive: "SHA-1" is found, "sha-1" is not.
        if (name == hashName(a))
            return a;
    }
    return std::nullopt;
}

const char* xhashVerb(HashAlgorithm a)
{
    switch (a) {
    case HashAlgorithm::Sha256: return "XSHA256";
    case HashAlgorithm::Sha1: return "XSHA1";
    case HashAlgorithm::Md5: return "XMD5";
    }
    return "";
}

std::optional<ChecksumCommand> chooseChecksum(const Features& f)
{
    // Strength comes before command form: a server with HASH for SHA-1 only but also XSHA256 gets
    // XSHA256. HASH wins only within the same algorithm.
    for (const auto a : {HashAlgorithm::Sha256, HashAlgorithm::Sha1, HashAlgorithm::Md5}) {
        if (std::find(f.hashAlgorithms.begin(), f.hashAlgorithms.end(), hashName(a)) != f.hashAlgorithms.end())
            return ChecksumCommand{a, true};
        const bool x = a == HashAlgorithm::Sha256 ? f.xsha256 : a == HashAlgorithm::Sha1 ? f.xsha1 : f.xmd5;
        if (x)
            return ChecksumCommand{a, false};
    }
    return std::nullopt;
}

std::optional<std::string> parseChecksumReply(const Reply& r, const ChecksumCommand& c)
{
    if (r.code != 213 || r.lines.empty())
        return std::nullopt;
    // The digest is on the last line: a server may say what it computes on lines before
    // ("213-Computing SHA-1 digest").
    std::string_view text = r.lines.back();
    // Drops the code and its separator ("213 "). The min matters because remove_prefix past the
    // end is undefined; a shorter line becomes empty and ends as nullopt.
    text.remove_prefix(std::min<std::size_t>(text.size(), 4));
    if (!c.hash)
        return hexDigest(wordAt(text, 0), c.algorithm);
    std::string algo(wordAt(text, 0));
    // hashName is upper case, so a server answering "sha-1" still matches.
    std::transform(algo.begin(), algo.end(), algo.begin(), [](unsigned char ch) { return std::toupper(ch); });
    const std::string_view range = wordAt(text, 1);
    // Testing two characters rejects a range such as "10-99", which a test for a leading digit
    // alone could let through.
    if (algo != hashName(c.algorithm) || range.substr(0, 2) != "0-")
        return std::nullopt;
    return hexDigest(wordAt(text, 2), c.algorithm);
}

std::error_code fileDigest(const std::string& path, HashAlgorithm a, std::string& hex)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::error_code ec;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digestOf(a), nullptr) != 1)
        ec = std::make_error_code(std::errc::not_enough_memory);
    char buf[64 * 1024];
    // ec is tested before read, so a failed setup skips the loop and never touches a null context.
    // A continue returns to this condition: EINTR reads again, while another error has set ec and
    // ends the loop. Zero bytes is end of file.
    for (ssize_t n; !ec && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno != EINTR)
                ec = {errno, std::generic_category()};
            continue;
        }
        EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ec && EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
        ec = std::make_error_code(std::errc::not_enough_memory);
    // hex is written only after this point, so on failure the caller's string keeps its old
    // content.
    if (ec)
        return ec;
    static constexpr char kHex[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 15];
    }
    return {};
}

}  // namespace ftpclient
