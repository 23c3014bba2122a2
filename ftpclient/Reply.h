// Control-connection replies (RFC 959 section 4.2) and an incremental parser for them.
//
// What the parser accepts:
//   - single-line replies "ddd text" (also a bare "ddd"), first digit 1 to 5;
//   - multi-line replies: "ddd-first line", any number of lines (which may themselves
//     begin with digits), ended by a line that begins with the same code and a space
//     (or is the bare code);
//   - lines ended by CR LF or by a bare LF; the CR is dropped;
//   - telnet commands (RFC 854) anywhere in the stream: IAC IAC is a literal 0xFF byte,
//     IAC WILL/WONT/DO/DONT x and every other IAC sequence are dropped.
// What it refuses: a first line that does not start with a valid code (protocol_error),
// a line longer than Limits::max_line or a reply larger than Limits::max_bytes or with
// more than Limits::max_lines lines (reply_too_long). After an error the parser stays in
// the error state: the connection cannot be trusted to be in step any more.
//
// Fuzz target: fuzz/ReplyFuzz.cpp (fuzz/run-fuzz.sh).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ftpclient {

struct Reply {
    int code = 0;                     // 100..599; 0 for "no reply"
    std::vector<std::string> lines;   // without the line ends; the first and last carry the code

    int kind() const { return code / 100; }   // 1 preliminary, 2 done, 3 more needed, 4/5 refused
    bool preliminary() const { return kind() == 1; }
    bool positive() const { return kind() == 2; }
    bool intermediate() const { return kind() == 3; }
    bool negative() const { return kind() == 4 || kind() == 5; }
    // The lines joined, each ended by CR LF (the form a user is shown).
    std::string text() const;
    // The first line after the code and its separator.
    std::string_view message() const;
};

class ReplyParser {
public:
    struct Limits {
        std::size_t max_line = 16 * 1024;
        std::size_t max_bytes = 256 * 1024;
        std::size_t max_lines = 4096;
    };

    ReplyParser() = default;
    explicit ReplyParser(Limits limits) : m_limits(limits) {}

    // Consumes bytes until a reply is complete or the data runs out, and returns how many
    // it used; bytes after a complete reply are left for the next call. ready() tells
    // whether a reply is complete, error() whether the stream went wrong.
    std::size_t feed(std::string_view data);
    bool ready() const { return m_ready; }
    std::error_code error() const { return m_error; }
    // Hands out the complete reply and starts on the next one.
    Reply take();
    // Bytes of the stream that went into the reply under way or just completed.
    std::uint64_t bytes() const { return m_bytes; }

private:
    void finishLine();
    void fail(std::error_code ec);

    enum class Telnet : std::uint8_t { Data, Iac, Option };

    Limits m_limits;
    Reply m_reply;
    std::string m_line;
    std::uint64_t m_bytes = 0;
    Telnet m_telnet = Telnet::Data;
    bool m_multiline = false;
    bool m_ready = false;
    std::error_code m_error;
};

}  // namespace ftpclient
