// Dates as listings print them: month names of many languages (UTF-8, Latin-1 and
// windows-1251 bytes), CJK year/month/day marks, numeric dates in the usual orders, clock
// times, and the year rule for dates printed without a year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace ftpclient::listing {

struct ClockTime {
    int hour = 0;     // 0..24; 24 only as 24:00:00, the end of the day
    int minute = 0;
    int second = 0;
};

// "HH:MM", "H:MM", "HH:MM:SS" and "HH:MM:SS.fraction"; "24:00" is midnight at the day's end.
std::optional<ClockTime> parseClock(std::string_view s);

// A month name or abbreviation in any supported language and case, with or without a
// trailing dot: 1..12, or 0.
int monthFromName(std::string_view s);

// A four-digit year in a plausible range (so a size or an owner id does not pass for one).
std::optional<int> parseYear4(std::string_view s);
// Two-digit years pivot at 1970: 69 is 2069, 70 is 1970.
int widenYear(int twoDigits);

// UTC seconds of a calendar date and clock time; nullopt when the date does not exist.
std::optional<std::int64_t> civilSeconds(int year, int month, int day, ClockTime tm);

// A date printed without a year is in the latest of next year, this year and the year
// before that puts it at most a day ahead of the reader's clock (the day absorbs zone
// differences between the hosts: 1 January listed on 31 December UTC is next year's).
// Feb 29 falls back to the latest leap year.
std::optional<std::int64_t> inferYear(int month, int day, ClockTime tm, const ListingClock& clock);

// A date written with digits alone: "YYYY-MM-DD", "DD.MM.YYYY", "MM/DD/YY", ... (the
// separator and which field holds four digits tell the order; a first field above 12 is a
// day). Fields without a year give year 0.
struct NumericDate {
    int year = 0;
    int month = 0;
    int day = 0;
};
std::optional<NumericDate> parseNumericDate(std::string_view s);

// A full numeric date (one with a year) and the clock time after it, as UTC seconds.
std::optional<std::int64_t> numericDateTime(std::string_view date, std::string_view clock);

// The date columns of a Unix-style line starting at tokens[0] (count tokens follow it,
// the first included): month and day in either order with a year or a time, the ctime
// order with an optional weekday, year first, CJK marks, or a numeric date with an
// optional time. nullopt when tokens[0] does not start a date.
struct DateColumns {
    std::optional<std::int64_t> mtime;
    std::size_t tokens = 0;  // how many tokens the date used
    bool endsWithYear = false;
};
std::optional<DateColumns> readDateAt(const std::string_view* tokens, std::size_t count, const ListingClock& clock);

}  // namespace ftpclient::listing
