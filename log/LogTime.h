// Timestamps of the request and error logs in the common log format, such as
// "[05/Mar/1997:14:07:09 -0500]", with a replaceable clock for tests.
#pragma once

#include <ctime>

// Bytes a timestamp needs: 28 characters and the terminator.
inline constexpr int kLogTimeSize = 29;

// Reads the current time for log timestamps.
using LogClock = time_t (*)();

// Makes log timestamps read the time from `clock`; nullptr restores the system clock.
void SetLogClock(LogClock clock);

// Reads the time-zone setting from the environment (tzset) and remembers its standard
// offset for later timestamps. The logs do this when they are constructed.
void ReadLogTimeZone();

// The remembered offset of local standard time from UTC as hours * 100 + minutes, positive
// east of Greenwich (-500, +530, 0); daylight saving time is never added.
int LogZoneOffset();

// Writes the bracketed local time and zone offset into buf (at least kLogTimeSize bytes),
// with English month abbreviations whatever the locale, and returns buf.
char* FormatLogTime(char* buf);
