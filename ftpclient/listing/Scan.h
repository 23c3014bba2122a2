// Byte-level scanning shared by the listing readers: ASCII classes, case-blind compares,
// bounded number parsing and a blank-separated token cursor. No locale, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The helpers below run for every token of every line: inline, so they cost no call.
inline bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

inline bool istartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

inline bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// Decimal digits only, no sign, no overflow.
inline std::optional<std::uint64_t> parseUnsigned(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// A small fixed-width number (minDigits..maxDigits digits, at most 9), for date and time fields.
inline std::optional<int> parseSmall(std::string_view s, std::size_t minDigits, std::size_t maxDigits)
{
    if (s.size() < minDigits || s.size() > maxDigits)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "." and ".." name the directory itself and its parent in every format.
EntryKind directoryKind(std::string_view name);

std::string_view trimBlanks(std::string_view s);

// A token is [begin, end) of the line it was cut from.
struct Token {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Cuts blank-separated tokens from a line on demand, so a reader looks only as far into
// the line as it needs and a name that holds blanks is never split.
class TokenCursor {
public:
    explicit TokenCursor(std::string_view line, std::size_t from = 0) : m_line(line), m_pos(from) {}
    // The next token, or nullopt at the end of the line.
    std::optional<Token> next();
    std::string_view text(Token t) const { return m_line.substr(t.begin, t.end - t.begin); }
    std::size_t position() const { return m_pos; }
    std::string_view rest() const { return m_pos < m_line.size() ? m_line.substr(m_pos) : std::string_view{}; }

private:
    std::string_view m_line;
    std::size_t m_pos;
};

}  // namespace ftpclient::listing
