// The reply parser over whole byte streams: every stream is fed in one piece and byte by
// byte, since servers split replies anywhere.
#include "ftpclient/Error.h"
#include "ftpclient/Reply.h"
#include "ftpclient/ReplyPairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ftpclient {
namespace {

// Byte strings go through parseAll, which plays the reading side of a connection: it appends a
// chunk to a buffer, feeds the parser, drops the bytes it used and takes each finished reply
// before feeding again. Parsed brings back the replies, an error if one ended the run, and the
// count of bytes left over. The stream suite and the table of broken streams run every stream
// whole and in chunks of one, so a result that depends on where the bytes were split fails. The
// remaining tests call ReplyParser, Reply and canAnswer directly.
struct Parsed {
    std::vector<Reply> replies;
    std::error_code error;
    std::size_t leftover = 0;   // bytes not consumed
};

// chunk must not be 0 for a stream that has bytes, or pos would never advance.
Parsed parseAll(const std::string& stream, std::size_t chunk, ReplyParser::Limits limits = {})
{
    Parsed out;
    ReplyParser p(limits);
    std::string pending;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        pending += stream.substr(pos, chunk);
        // One chunk can hold several replies, and feed stops after the first. For "150 go\r\n226
        // done\r\n" in one piece, the first pass uses 8 bytes, the second 10, and a third on the
        // empty buffer finds nothing ready and leaves the loop.
        for (;;) {
            const std::size_t used = p.feed(pending);
            pending.erase(0, used);
            // An error ends the run at once; replies taken before it stay in the result.
            if (p.error()) {
                out.error = p.error();
                out.leftover = pending.size();
                return out;
            }
            if (!p.ready())
                break;
            // The loop relies on take() clearing the ready state; otherwise the same reply would
            // be collected again.
            out.replies.push_back(p.take());
        }
    }
    // An unfinished reply need not show up here, since feed also consumes the bytes of a line that
    // has not ended yet.
    out.leftover = pending.size();
    return out;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// Expected lines keep their code but not their line ending.
struct StreamCase {
    const char* name;
    std::string stream;
    std::vector<std::pair<int, std::vector<std::string>>> expected;
};

class ReplyStream : public testing::TestWithParam<StreamCase> {};

TEST_P(ReplyStream, ParsesInOnePieceAndByteByByte)
{
    const auto& c = GetParam();
    for (std::size_t chunk : {c.stream.size(), std::size_t{1}}) {
        const auto parsed = parseAll(c.stream, chunk);
        ASSERT_FALSE(parsed.error) << parsed.error.message() << " chunk " << chunk;
        // Stops here on a wrong count, as the loop below indexes the parsed replies by the
        // expected ones.
        ASSERT_EQ(parsed.replies.size(), c.expected.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(parsed.replies[i].code, c.expected[i].first);
            EXPECT_EQ(parsed.replies[i].lines, c.expected[i].second);
        }
    }
}

// Kept as a separate string because a hex escape takes in every hex digit after it: "\xFFb" would
// be read as one escape, not as a byte and a "b".
const std::string iac = "\xFF";

// A dash after the code opens a multi-line reply, which ends at a line with the same code followed
// by a space or by nothing, as in "230". Telnet commands vanish from the text, and a doubled 0xFF
// leaves one. Fed byte by byte, these sequences are cut in the middle, so the parser has to
// remember where it was between calls.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReplyStream,
    testing::Values(
        StreamCase{"Single", "220 ready\r\n", {{220, {"220 ready"}}}},
        StreamCase{"BareCode", "200\r\n", {{200, {"200"}}}},
        StreamCase{"BareLf", "331 pass\n230 ok\n", {{331, {"331 pass"}}, {230, {"230 ok"}}}},
        StreamCase{"MultiLineGreeting",
                   "220---------- Welcome ----------\r\n220-You are user 1\r\n220 Bye later\r\n",
                   {{220, {"220---------- Welcome ----------", "220-You are user 1", "220 Bye later"}}}},
        // Inner lines that start with digits or with the code and a dash do not end it.
        StreamCase{"MultiLineInnerDigits",
                   "211-Features:\r\n 123 x\r\n211-still\r\n211 End\r\n150 next\r\n",
                   {{211, {"211-Features:", " 123 x", "211-still", "211 End"}}, {150, {"150 next"}}}},
        StreamCase{"MultiLineBareEnd", "230-hi\r\n230\r\n", {{230, {"230-hi", "230"}}}},
        StreamCase{"TelnetNegotiationDropped",
                   iac + "\xFB\x01" + "220 " + iac + "\xF1" + "ok\r\n",   // IAC WILL ECHO, IAC NOP
                   {{220, {"220 ok"}}}},
        StreamCase{"TelnetEscapedIac", "257 \"/a" + iac + iac + "b\"\r\n", {{257, {"257 \"/a\xFF" "b\""}}}},
        StreamCase{"Pipelined", "150 go\r\n226 done\r\n", {{150, {"150 go"}}, {226, {"226 done"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyParserTest, LeavesTheBytesAfterAReplyForTheNext)
{
    ReplyParser p;
    const std::string s = "150 go\r\n226 do";
    const auto used = p.feed(s);
    // "150 go\r\n" is 8 bytes; the 6 of "226 do" are left for the caller to feed again.
    EXPECT_EQ(used, 8u);
    ASSERT_TRUE(p.ready());
    EXPECT_EQ(p.bytes(), 8u);
    EXPECT_EQ(p.take().code, 150);
    // All 6 bytes are used though no reply is ready: the parser keeps the partial line itself.
    EXPECT_EQ(p.feed(s.substr(used)), 6u);
    EXPECT_FALSE(p.ready());
}

TEST(ReplyParserTest, RefusesBrokenStreams)
{
    struct Case {
        const char* name;
        std::string stream;
        Errc error;
    };
    // At most 64 bytes a line, 256 bytes a reply and 4 lines.
    ReplyParser::Limits small{64, 256, 4};
    // LineTooLong has no line ending, so the limit must strike while the line is still growing. In
    // ReplyTooLarge the first line is 4 + 58 + 2 = 64 bytes and the other three 62 + 2, so no
    // single line breaks its own limit. TooManyLines fails on its fifth line.
    const Case cases[] = {
        {"NoCode", "hello\r\n", Errc::protocol_error},
        {"BadSeparator", "220x\r\n", Errc::protocol_error},
        {"CodeOutOfRange", "700 what\r\n", Errc::protocol_error},
        {"LineTooLong", "220 " + std::string(100, 'a'), Errc::reply_too_long},
        // Four lines of 64 bytes fill the 256 allowed; one more byte is too many.
        {"ReplyTooLarge",
         "220-" + std::string(58, 'a') + "\r\n" + std::string(62, 'b') + "\r\n" + std::string(62, 'b') + "\r\n" +
             std::string(62, 'b') + "\r\nx",
         Errc::reply_too_long},
        {"TooManyLines", "220-a\r\n b\r\n c\r\n d\r\n e\r\n", Errc::reply_too_long},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {c.stream.size(), std::size_t{1}}) {
            const auto parsed = parseAll(c.stream, chunk, small);
            EXPECT_EQ(parsed.error, make_error_code(c.error)) << c.name << " chunk " << chunk;
            // No part of a broken reply may be handed out as if it were whole.
            EXPECT_TRUE(parsed.replies.empty()) << c.name;
        }
    }
}

TEST(ReplyTest, TextJoinsTheLinesWithCrLf)
{
    // message() gives the first line without its code and separator, while text() ends every line
    // with CRLF and is empty for a Reply without lines.
    Reply r{530, {"530-Login incorrect.", "530 Bye."}};
    EXPECT_EQ(r.text(), "530-Login incorrect.\r\n530 Bye.\r\n");
    EXPECT_EQ(r.message(), "Login incorrect.");
    EXPECT_TRUE(r.negative());
    EXPECT_EQ(Reply{}.text(), "");
}

// A reply that cannot answer the command first in line is one the server sent on its own
// (the second answer to an abandoned PASV, a 226 sent twice); any real answer passes.
TEST(ReplyPairingTest, TellsAReplyThatAnswersNoCommandFromARealAnswer)
{
    // The same code is judged by the verb it would answer: 550 can answer SIZE but not TYPE, 200
    // TYPE but not SIZE, and 331 USER but not PASS. A 227 does not answer EPSV, although both
    // commands ask for a passive port.
    const struct {
        const char* verb;
        int code;
        bool answers;
    } cases[] = {
        {"TYPE", 200, true},  {"TYPE", 504, true},  {"TYPE", 550, false}, {"TYPE", 226, false},
        {"TYPE", 227, false}, {"SIZE", 213, true},  {"SIZE", 550, true},   {"SIZE", 200, false},
        {"EPSV", 229, true},  {"EPSV", 500, true},  {"EPSV", 550, true},   {"EPSV", 227, false},
        {"EPRT", 200, true},  {"EPRT", 522, true},  {"EPRT", 229, false},  {"PORT", 550, true},
        {"PORT", 227, false},
        {"PASV", 425, true},  {"CWD", 250, true},   {"CWD", 550, true},    {"CWD", 226, false},
        {"RETR", 150, true},  {"RETR", 226, true},  {"RETR", 550, true},   {"MKD", 257, true},
        {"MKD", 451, true},   {"PASS", 230, true},  {"PASS", 331, false},  {"USER", 331, true},
        {"NOOP", 421, true},  {"REST", 350, true},  {"REST", 200, false},  {"SITE", 200, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canAnswer(c.verb, c.code), c.answers) << c.verb << " " << c.code;
}

}  // namespace
}  // namespace ftpclient
