// Checksums of whole files, to compare a continued transfer with the server's file:
// which command the server offers (HASH, draft-bryan-ftpext-hash, or XSHA256 / XSHA1 /
// XMD5), reading its reply, and the digest of a local file (OpenSSL EVP).
#pragma once

#include "ftpclient/ReplyFields.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ftpclient {

enum class HashAlgorithm { Sha256, Sha1, Md5 };

struct ChecksumCommand {
    HashAlgorithm algorithm = HashAlgorithm::Sha256;
    bool hash = false;   // HASH (after OPTS HASH when another algorithm is selected); else XSHA256 etc.
};

// The strongest algorithm the server offers (SHA-256, then SHA-1, then MD5), by HASH
// where it lists that algorithm; nullopt when it offers none.
std::optional<ChecksumCommand> chooseChecksum(const Features& f);
// "SHA-256", "SHA-1", "MD5" (HASH's names).
const char* hashName(HashAlgorithm a);
// The algorithm of a HASH name ("SHA-256"); nullopt for another.
std::optional<HashAlgorithm> hashAlgorithmNamed(std::string_view name);
// The verb of the single-algorithm command: "XSHA256", "XSHA1", "XMD5".
const char* xhashVerb(HashAlgorithm a);
// The digest in lower-case hex from "213 <algo> <start>-<end> <hex> <path>" (HASH; the
// range must start at 0) or from "213 <hex>[ <name>]", on the reply's last line; nullopt
// when unreadable.
std::optional<std::string> parseChecksumReply(const Reply& r, const ChecksumCommand& c);
// The digest of the whole file at path, lower-case hex.
std::error_code fileDigest(const std::string& path, HashAlgorithm a, std::string& hex);

}  // namespace ftpclient
