// Reply parsing, one byte at a time through the telnet layer and line assembly.
#include "ftpclient/Reply.h"

#include "ftpclient/Error.h"

namespace ftpclient {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a line that starts with three digits, else 0.
int leadingCode(std::string_view line)
{
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::string Reply::text() const
{
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::string_view Reply::message() const
{
    if (lines.empty())
        return {};
    std::string_view first = lines.front();
    return first.size() > 4 ? first.substr(4) : std::string_view{};
}

std::size_t ReplyParser::feed(std::string_view data)
{
    std::size_t used = 0;
    while (used < data.size() && !m_ready && !m_error) {
        const auto c = static_cast<unsigned char>(data[used++]);
        ++m_bytes;
        if (m_bytes > m_limits.max_bytes) {
            fail(Errc::reply_too_long);
            break;
        }
        switch (m_telnet) {
        case Telnet::Iac:
            if (c == kIac) {
                m_telnet = Telnet::Data;
                break;   // IAC IAC: a literal 0xFF, handled below as data
            }
            // RFC 854: WILL/WONT/DO/DONT carry one option byte; every other command is
            // two bytes long (FTP servers do not negotiate suboptions).
            m_telnet = (c >= kWill && c <= kDont) ? Telnet::Option : Telnet::Data;
            continue;
        case Telnet::Option:
            m_telnet = Telnet::Data;
            continue;
        case Telnet::Data:
            if (c == kIac) {
                m_telnet = Telnet::Iac;
                continue;
            }
            break;
        }
        if (c == '\n') {
            if (!m_line.empty() && m_line.back() == '\r')
                m_line.pop_back();
            finishLine();
            continue;
        }
        if (m_line.size() >= m_limits.max_line) {
            fail(Errc::reply_too_long);
            break;
        }
        m_line.push_back(static_cast<char>(c));
    }
    return used;
}

void ReplyParser::finishLine()
{
    std::string line = std::move(m_line);
    m_line.clear();
    if (m_reply.lines.empty()) {
        const int code = leadingCode(line);
        const char sep = line.size() > 3 ? line[3] : ' ';
        if (code < 100 || code > 599 || (sep != ' ' && sep != '-')) {
            fail(Errc::protocol_error);
            return;
        }
        m_reply.code = code;
        m_multiline = sep == '-';
        m_reply.lines.push_back(std::move(line));
        m_ready = !m_multiline;
        return;
    }
    if (m_reply.lines.size() >= m_limits.max_lines) {
        fail(Errc::reply_too_long);
        return;
    }
    // RFC 959: the last line begins with the same code followed by a space.
    const bool last = leadingCode(line) == m_reply.code && (line.size() == 3 || line[3] == ' ');
    m_reply.lines.push_back(std::move(line));
    m_ready = last;
}

void ReplyParser::fail(std::error_code ec)
{
    m_error = ec;
    m_ready = false;
}

Reply ReplyParser::take()
{
    Reply out = std::move(m_reply);
    m_reply = Reply{};
    m_ready = false;
    m_multiline = false;
    m_bytes = 0;
    return out;
}

}  // namespace ftpclient
