// The reply codes each command can get (ReplyPairing.h).
#include "ftpclient/ReplyPairing.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace ftpclient {
namespace {

struct CodeRule {
    int code;
    std::initializer_list<std::string_view> verbs;   // the only commands this code answers
};

// RFC 959 (4.2, 5.4), RFC 2428 (EPSV, EPRT), RFC 3659 (SIZE, MDTM, REST STREAM, MLSD), RFC 2389
// (FEAT), RFC 4217 (AUTH), draft-somers-ftp-mfxx (MFMT).
constexpr std::string_view kTransfers[] = {"RETR", "STOR", "STOU", "APPE", "LIST", "NLST", "MLSD"};

const CodeRule kCodeRules[] = {
    {211, {"FEAT", "STAT", "HELP", "SITE"}},
    {213, {"SIZE", "MDTM", "MFMT", "STAT", "HASH", "XSHA1", "XSHA256", "XSHA512", "XMD5", "XCRC", "SITE"}},
    {215, {"SYST"}},
    {221, {"QUIT"}},
    {227, {"PASV"}},
    {228, {"LPSV"}},
    {229, {"EPSV"}},
    {234, {"AUTH"}},
    {257, {"PWD", "XPWD", "MKD", "XMKD"}},
    {331, {"USER"}},
    {350, {"REST", "RNFR"}},
};

// Commands whose only positive answer is this code.
struct OnlyPositive {
    std::string_view verb;
    int code;
};
constexpr OnlyPositive kOnlyPositive[] = {
    {"TYPE", 200}, {"PASV", 227}, {"EPSV", 229}, {"PORT", 200}, {"EPRT", 200}, {"SIZE", 213}, {"MDTM", 213},
    {"SYST", 215}, {"PWD", 257},  {"XPWD", 257}, {"REST", 350}, {"RNFR", 350},
};

// Commands that name no file or directory: no x5x code answers them. The data port
// commands are not among them: vsftpd refuses them with 550 where they are switched off.
constexpr std::string_view kNoFile[] = {"TYPE", "MODE", "STRU", "NOOP", "SYST", "PBSZ", "PROT"};

template <class Range>
bool contains(const Range& r, std::string_view v)
{
    return std::find(std::begin(r), std::end(r), v) != std::end(r);
}

bool isTransfer(std::string_view verb) { return contains(kTransfers, verb); }

}  // namespace

bool canAnswer(std::string_view verb, int code)
{
    if (code == 421)
        return true;
    const int first = code / 100;
    const int second = code / 10 % 10;
    // 1xx and 226 (and 225, the data connection closed) belong to the transfers.
    if (first == 1 || code == 226 || code == 225)
        return isTransfer(verb) || verb == "ABOR";
    for (const auto& rule : kCodeRules)
        if (rule.code == code && !contains(rule.verbs, verb))
            return false;
    if (first >= 2 && first <= 3)
        for (const auto& only : kOnlyPositive)
            if (only.verb == verb && only.code != code)
                return false;
    if (second == 5 && contains(kNoFile, verb))
        return false;
    return true;
}

}  // namespace ftpclient
