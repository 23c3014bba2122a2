// The pure text helpers of the protocol: server addresses, search patterns and masks,
// values inside replies, and how commands are built from outside text.
#include "ftpclient/Address.h"
#include "ftpclient/Checksum.h"
#include "ftpclient/Command.h"
#include "ftpclient/Error.h"
#include "ftpclient/ReplyFields.h"
#include "ftpclient/SearchPattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ftpclient {
namespace {

// Each test calls free functions on literal text and compares the result, so no connection is
// opened and no state carries over from one test to the next. Addresses run as a parameterised
// suite, one test per row; patterns, masks and checksum replies loop over local tables and print
// the input on failure. Replies are built by hand as a code and its lines, without going through
// the reply parser. For checksums, parseFeatures fills a Features, chooseChecksum picks a command
// from it, and a ChecksumCommand tells parseChecksumReply which reply layout to expect.
struct AddressCase {
    const char* text;
    bool ok;
    // Rows that must be refused give only the text and false; these defaults are never compared
    // for them.
    Security security = Security::Auto;
    const char* host = "";
    std::uint16_t port = 0;
};

class ServerAddressTable : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressTable, ReadsTheTextAsTheConnectDialogGivesIt)
{
    const auto& c = GetParam();
    std::string why;
    const auto a = parseServerAddress(c.text, 21, &why);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    // A refusal must also say why. Returning here keeps the checks below from dereferencing an
    // empty optional.
    if (!c.ok) {
        EXPECT_FALSE(why.empty()) << c.text;
        return;
    }
    EXPECT_EQ(a->security, c.security) << c.text;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerAddressTable,
    testing::Values(AddressCase{"ftp.example.org", true, Security::Auto, "ftp.example.org", 21},
                    AddressCase{"ftp.example.org:2121", true, Security::Auto, "ftp.example.org", 2121},
                    AddressCase{"127.0.0.1", true, Security::Auto, "127.0.0.1", 21},
                    AddressCase{"[::1]", true, Security::Auto, "::1", 21},
                    AddressCase{"[::1]:2121", true, Security::Auto, "::1", 2121},
                    AddressCase{"[fe80::1%25eth0]", false},
                    AddressCase{"ftp://host", true, Security::Plain, "host", 21},
                    AddressCase{"ftp://host:99/", true, Security::Plain, "host", 99},
                    AddressCase{"ftpes://host", true, Security::Explicit, "host", 21},
                    AddressCase{"FTPES://Host:2121", true, Security::Explicit, "Host", 2121},
                    AddressCase{"ftps://host", true, Security::Implicit, "host", 990},
                    AddressCase{"ftps://[::1]:2990", true, Security::Implicit, "::1", 2990},
                    AddressCase{"", false},
                    AddressCase{"ftp://", false},
                    AddressCase{":21", false},
                    AddressCase{"host:", false},
                    AddressCase{"host:0", false},
                    AddressCase{"host:65536", false},
                    AddressCase{"host:21x", false},
                    AddressCase{"[::1", false},
                    AddressCase{"::1]", false},
                    AddressCase{"[::1]x", false},
                    AddressCase{"[host]", false},
                    AddressCase{"::1", false},
                    AddressCase{"http://host", false},
                    AddressCase{"host/pub", false},
                    AddressCase{"user@host", false},
                    AddressCase{"two words", false}));

TEST(ServerAddressTest, FormatsHostAndPortForMessages)
{
    // The parsed host is "::1" without brackets, so formatHostPort has to put them back, or the
    // port would run into the address.
    EXPECT_EQ(formatHostPort(*parseServerAddress("[::1]:2121", 21)), "[::1]:2121");
    EXPECT_EQ(formatHostPort(*parseServerAddress("ftps://a.b", 21)), "a.b:990");
}

TEST(SearchPatternTest, SplitsDirectoryAndMask)
{
    struct Case {
        const char* pattern;
        const char* directory;
        const char* mask;
    };
    // The split is at the last "/": "a///b//c?" gives the mask "c?" and the directory "a/b", with
    // runs of slashes collapsed and the closing ones dropped. An empty mask becomes "*", so "pub/"
    // lists everything in "pub".
    const Case cases[] = {
        {"*.*", "", "*.*"},               // the login directory
        {"pub//*.*", "pub", "*.*"},       // a doubled "/" counts as one
        {"//*.*", "/", "*.*"},            // a leading "/" is the server's root
        {"/pub/docs/*.txt", "/pub/docs", "*.txt"},
        {"a///b//c?", "a/b", "c?"},
        {"pub/", "pub", "*"},
        {"", "", "*"},
    };
    for (const auto& c : cases) {
        const auto s = splitSearchPattern(c.pattern);
        EXPECT_EQ(s.directory, c.directory) << c.pattern;
        EXPECT_EQ(s.mask, c.mask) << c.pattern;
    }
}

TEST(SearchPatternTest, MasksMatchLikeTheFindCalls)
{
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    // The mask must cover the whole name, so "*.txt" does not match "a.txt.bak". A star may stand
    // for nothing ("**x" matches "x"), a "?" for exactly one character. In "aXbYbZc" the stars of
    // "a*b*c" can take "X" and "YbZ"; without the final "c" nothing fits.
    const Case cases[] = {
        {"*.*", "README", true},   // with or without a dot
        {"*.*", ".hidden", true},
        {"*", "x.y", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "A.TXT", false},   // case counts
        {"?.bin", "k.bin", true},
        {"?.bin", "kk.bin", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**x", "x", true},
        {"exact", "exact", true},
        {"exact", "exactly", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(ReplyFieldsTest, ReadsPassiveReplies)
{
    // The delimiter is whatever character the server repeats, here "|" and then "!". Port 0, a
    // port above 65535 and a missing field all give no value, and so does a well-formed field
    // under a code other than 229.
    EXPECT_EQ(parseEpsvPort({229, {"229 Entering Extended Passive Mode (|||6446|)"}}), 6446);
    EXPECT_EQ(parseEpsvPort({229, {"229 ok (!!!21!)"}}), 21);
    EXPECT_EQ(parseEpsvPort({229, {"229 ok (|||0|)"}}), std::nullopt);
    EXPECT_EQ(parseEpsvPort({229, {"229 ok (|||70000|)"}}), std::nullopt);
    EXPECT_EQ(parseEpsvPort({229, {"229 ok"}}), std::nullopt);
    EXPECT_EQ(parseEpsvPort({228, {"228 ok (|||21|)"}}), std::nullopt);
    // The address is not read; only the port counts.
    EXPECT_EQ(parsePasvPort({227, {"227 Entering Passive Mode (10,9,8,7,78,40)."}}), 78 * 256 + 40);
    // Brackets are optional. The last two numbers are the high and low byte of the port: 4 * 256 +
    // 1 = 1025. Below, 300 does not fit in a byte, and five numbers are one short of six.
    EXPECT_EQ(parsePasvPort({227, {"227 Entering Passive Mode 127,0,0,1,4,1"}}), 1025);
    EXPECT_EQ(parsePasvPort({227, {"227 =1,2,3,4,300,1"}}), std::nullopt);
    EXPECT_EQ(parsePasvPort({227, {"227 (1,2,3,4,5)"}}), std::nullopt);
}

TEST(ReplyFieldsTest, ReadsFeaturesAndValues)
{
    // Feature names count in either case (" utf8"), and the first and last lines only frame the
    // list.
    const Reply feat{211,
                     {"211-Features:", " AUTH TLS", " utf8", " EPSV", " MLST type*;size*;", " REST STREAM",
                      " SIZE", "211 End"}};
    const auto f = parseFeatures(feat);
    EXPECT_TRUE(f.known && f.authTls && f.utf8 && f.epsv && f.mlst && f.restStream && f.size);
    // MLST in the list does not imply MLSD; each flag needs its own evidence.
    EXPECT_FALSE(f.mlsd || f.mdtm);
    // known tells a server that refused FEAT from one that answered without a given feature.
    EXPECT_FALSE(parseFeatures({500, {"500 Unknown command."}}).known);

    // Inside the quoted path a doubled quote stands for one, so the path ends at the first quote
    // that is not doubled.
    EXPECT_EQ(parsePwd({257, {"257 \"/a \"\"b\"\"\" is current"}}), "/a \"b\"");
    EXPECT_EQ(parsePwd({257, {"257 no quotes"}}), std::nullopt);
    // 5368709120 is 5 * 2^30, more than 32 bits can hold.
    EXPECT_EQ(parseSizeReply({213, {"213 5368709120"}}), 5368709120ull);
    EXPECT_EQ(parseSizeReply({213, {"213 12x"}}), std::nullopt);
    // The time is read as UTC: 2023-06-15 12:34:56 is 1686832496 seconds after the start of 1970.
    // A fraction is dropped, and month 13 gives no value.
    EXPECT_EQ(parseMdtmReply({213, {"213 20230615123456"}}), 1686832496);
    EXPECT_EQ(parseMdtmReply({213, {"213 20230615123456.789"}}), 1686832496);
    EXPECT_EQ(parseMdtmReply({213, {"213 20231315123456"}}), std::nullopt);
    // Only a number in brackets followed by "bytes" counts; other bracketed text such as "(a b)"
    // must not be taken for a size.
    EXPECT_EQ(announcedSize({150, {"150 Opening BINARY mode data connection for x (3145728 bytes)."}}), 3145728u);
    EXPECT_EQ(announcedSize({150, {"150 Here comes the directory listing."}}), std::nullopt);
    EXPECT_EQ(announcedSize({150, {"150 File (a b) ready"}}), std::nullopt);
}

TEST(ChecksumTest, ChoosesTheStrongestOfferedAndReadsOnlyWholeFileDigests)
{
    // The star marks the algorithm the server has selected, and names are stored in upper case.
    // The choice below is still SHA-256, so it goes by strength, not by the server's selection.
    const auto f = parseFeatures({211, {"211-Features:", " HASH SHA-1*;sha-256;MD5", " XMD5", "211 End"}});
    EXPECT_EQ(f.hashAlgorithms, (std::vector<std::string>{"SHA-1", "SHA-256", "MD5"}));
    EXPECT_EQ(f.hashSelected, "SHA-1");
    const auto hash = chooseChecksum(f);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash->hash && hash->algorithm == HashAlgorithm::Sha256);
    // With only the X commands on offer, SHA-1 wins over MD5, and hash is false to show that HASH
    // is not the command to send.
    Features x;
    x.xmd5 = x.xsha1 = true;
    const auto sha1 = chooseChecksum(x);
    ASSERT_TRUE(sha1);
    EXPECT_TRUE(!sha1->hash && sha1->algorithm == HashAlgorithm::Sha1);
    EXPECT_FALSE(chooseChecksum(Features{}));

    const std::string md5 = "D41D8CD98F00B204E9800998ECF8427E", low = "d41d8cd98f00b204e9800998ecf8427e";
    // The two commands differ in reply layout: HASH gives algorithm, byte range, digest and name,
    // while the X form gives the digest first.
    const ChecksumCommand byHash{HashAlgorithm::Md5, true}, byX{HashAlgorithm::Md5, false};
    struct Case { ChecksumCommand c; std::string line; std::optional<std::string> digest; };
    // Digests come back in lower case however the server writes them. A range must start at 0, so
    // "0-12" passes and "5-12" does not. std::stoi stops at the space after the code, so each
    // Reply gets the code its own line starts with.
    for (const Case& t : {Case{byX, "213 " + md5 + " a b.txt", low}, Case{byX, "213 " + low, low},
                          Case{byHash, "213 MD5 0-12 " + md5 + " a b.txt", low},
                          Case{byHash, "213 MD5 5-12 " + md5 + " a", std::nullopt},      // a part of the file
                          Case{byHash, "213 SHA-1 0-12 " + md5 + " a", std::nullopt},    // another algorithm
                          Case{byX, "213 " + md5.substr(1), std::nullopt},             // too short
                          Case{byX, "213 " + md5.substr(1) + "g", std::nullopt},
                          Case{byX, "250 " + md5, std::nullopt}})
        EXPECT_EQ(parseChecksumReply({std::stoi(t.line), {t.line}}, t.c), t.digest) << t.line;
    // The digest on the last line of a longer reply, after what the server computes.
    EXPECT_EQ(parseChecksumReply({213, {"213-Computing MD5 digest", "213 MD5 0-12 " + md5 + " a"}}, byHash), low);
}

TEST(CommandTest, RefusesLineBreaksAndNulAndSendsOtherBytesAsTheyAre)
{
    // A line break would end the command early and make the server read the rest as another one.
    // The NUL case passes its length, since a string built from the bare literal would stop at
    // "a".
    for (const std::string& bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)})
        EXPECT_EQ(checkArgument(bad), make_error_code(Errc::invalid_argument));
    // An error_code that tests false means the argument was accepted.
    EXPECT_FALSE(checkArgument("name with spaces ÿ"));
    EXPECT_EQ(formatCommand("RETR", "a b"), "RETR a b\r\n");
    // With no argument there is no space after the verb.
    EXPECT_EQ(formatCommand("PASV", ""), "PASV\r\n");
    EXPECT_EQ(formatCommand("DELE", "x\xFFy"), "DELE x\xFFy\r\n");   // not doubled: see Command.h
    // The trace hides the argument of PASS but shows that of USER, and carries no line ending.
    EXPECT_EQ(traceCommand("PASS", "secret"), "PASS ****");
    EXPECT_EQ(traceCommand("USER", "joe"), "USER joe");
}

}  // namespace
}  // namespace ftpclient
