// Values carried in the text of particular replies: FEAT (RFC 2389), EPSV (RFC 2428),
// PASV and PWD (RFC 959), SIZE and MDTM (RFC 3659), and the size that many servers
// announce in the 150 reply to RETR.
#pragma once

#include "ftpclient/Reply.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ftpclient {

struct Features {
    bool known = false;   // FEAT was answered
    bool mlsd = false;    // MLSD listed
    bool mlst = false;    // MLST listed (servers that list only MLST often answer MLSD too)
    bool utf8 = false;
    bool epsv = false;
    bool eprt = false;
    bool authTls = false;
    bool size = false;
    bool mdtm = false;
    bool restStream = false;
    // Setting a remote file's modification time: MFMT, or SITE UTIME where FEAT lists it.
    bool mfmt = false;
    bool siteUtime = false;
    // Checksums of a remote file: HASH (its algorithms upper case, the selected one
    // marked by "*" in FEAT) and the older single-algorithm commands.
    std::vector<std::string> hashAlgorithms;
    std::string hashSelected;
    bool xsha256 = false;
    bool xsha1 = false;
    bool xmd5 = false;
};

Features parseFeatures(const Reply& feat);
// The port of "229 Entering Extended Passive Mode (|||6446|)".
std::optional<std::uint16_t> parseEpsvPort(const Reply& r);
// The port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; the address is not used:
// the data connection goes to the control connection's peer.
std::optional<std::uint16_t> parsePasvPort(const Reply& r);
// The directory of '257 "/a ""b""" is current' ("" inside the quotes is one quote).
std::optional<std::string> parsePwd(const Reply& r);
std::optional<std::uint64_t> parseSizeReply(const Reply& r);
// MDTM's "213 YYYYMMDDHHMMSS[.sss]" as seconds since 1970 UTC.
std::optional<std::int64_t> parseMdtmReply(const Reply& r);
// "150 Opening BINARY mode data connection for x (1234 bytes)." -> 1234.
std::optional<std::uint64_t> announcedSize(const Reply& r);

}  // namespace ftpclient
