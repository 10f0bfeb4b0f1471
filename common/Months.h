// English month abbreviations of the dates the server writes and reads (log timestamps,
// counter start dates), the same whatever the locale says.
#pragma once

inline constexpr int kMonthsPerYear = 12;

// "Jan" to "Dec", indexed by the month 0..11 (struct tm's tm_mon).
inline constexpr const char* kMonthAbbreviations[kMonthsPerYear] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
