// The shape of a listing-line table: a line and the entry it must give (or none), the
// check of a parsed entry against it, and the reader's clock shared by every table.
#pragma once

#include "ftpclient/ListingParser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace listingcase {

using ftpclient::EntryKind;
using ftpclient::ListEntry;

// Independent oracle for expected times (glibc, UTC, no time zone read).
inline std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

// The reader's clock for every LIST case: 2026-12-23 12:00:00 UTC.
inline const ftpclient::ListingClock kClock{utc(2026, 12, 23, 12)};

struct Expected {
    Expected(std::string n, EntryKind k, std::optional<std::uint64_t> sz, std::optional<std::int64_t> t,
             std::string linkTarget = {})
        : name(std::move(n)), kind(k), size(sz), mtime(t), target(std::move(linkTarget)) {}
    std::string name;
    EntryKind kind;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime;
    std::string target;
};

struct Case {
    std::string line;
    std::optional<Expected> want;  // nullopt: the line carries no entry
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << '"' << c.line << '"'; }

inline void expectEntry(const std::optional<ListEntry>& got, const Case& c)
{
    if (!c.want) {
        EXPECT_FALSE(got.has_value()) << "parsed as \"" << got->name << '"';
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->name, c.want->name);
    EXPECT_EQ(got->kind, c.want->kind);
    EXPECT_EQ(got->size, c.want->size);
    EXPECT_EQ(got->mtime, c.want->mtime);
    EXPECT_EQ(got->linkTarget, c.want->target);
}

constexpr auto F = EntryKind::File;
constexpr auto D = EntryKind::Directory;
constexpr auto L = EntryKind::Link;
constexpr auto O = EntryKind::Other;
constexpr std::nullopt_t none = std::nullopt;

// Every prefix of every line, and each line with a byte turned into a separator, parses
// or refuses cleanly, as MLSD and as LIST (the sanitizer build turns an overread into a
// failure).
inline void expectSafeWhenCutOrMangled(const std::vector<Case>& table)
{
    for (const Case& c : table) {
        for (std::size_t n = 0; n <= c.line.size(); ++n) {
            const std::string_view prefix(c.line.data(), n);
            (void)ftpclient::parseMlsdLine(prefix);
            (void)ftpclient::parseListLine(prefix, kClock);
            std::string mangled = c.line;
            if (n < mangled.size()) {
                for (char sep : {' ', ';', ':', ',', '.', '\t', '-'}) {
                    mangled[n] = sep;
                    (void)ftpclient::parseMlsdLine(mangled);
                    (void)ftpclient::parseListLine(mangled, kClock);
                }
            }
        }
    }
}

}  // namespace listingcase
