// Calendar arithmetic for listing dates: proleptic Gregorian, UTC, no time zone or locale.
#pragma once

#include <cstdint>
#include <optional>

namespace ftpclient::listing {

struct CivilTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);

// Seconds since 1970-01-01 UTC; nullopt when a field is out of range (Feb 30, 24:00, ...).
// A leap second (:60) is accepted and folded into the next minute.
std::optional<std::int64_t> toUnixSeconds(const CivilTime& t);

// The calendar date of a Unix time (UTC).
CivilTime fromUnixSeconds(std::int64_t seconds);

}  // namespace ftpclient::listing
