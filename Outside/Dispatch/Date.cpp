/*
 * Reads the wall clock and converts dates to and from ISO 8601 text, with Unix seconds in UTC as
 * the common ground between the stored double and the C calendar functions. Writing first forces
 * the value into a range the calendar can express, then splits it into whole seconds and
 * milliseconds. Parsing walks the text once from left to right with a shared position that the
 * small helpers advance, and gives up with nothing at the first part that does not fit.
 */
#include "Outside/Dispatch/Date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace outside {

Date Date::now() {
    // Seconds and nanoseconds apart: a count of nanoseconds since 1970 in 64 bits ends in 2262.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return fromUnixSeconds(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
}

std::string Date::iso8601() const {
    // A date read from outside (a property list, a record) may hold any double; the text has
    // four digits of year, so the seconds are kept within years 1 to 9999 before they become
    // an integer (converting a double beyond the integer's range is undefined).
    constexpr double kEarliestUnixSeconds = -62135596800.0;  // 0001-01-01T00:00:00Z
    constexpr double kLatestUnixSeconds = 253402300799.0;    // 9999-12-31T23:59:59Z
    // NaN needs its own case because std::clamp would pass it through; it is written as the
    // reference date, 2001-01-01T00:00:00Z. Infinities are handled by the clamp.
    double unix = std::isnan(secondsSinceReferenceDate) ? kReferenceDateUnixSeconds : unixSeconds();
    unix = std::clamp(unix, kEarliestUnixSeconds, kLatestUnixSeconds);
    // Rounding down, not toward zero, keeps the fraction non-negative before 1970: -0.25 becomes
    // second -1 and 750 ms, written 1969-12-31T23:59:59.750Z.
    double whole = std::floor(unix);
    auto millis = static_cast<int>(std::lround((unix - whole) * 1000.0));
    auto secs = static_cast<std::time_t>(whole);
    // A fraction such as 0.9996 rounds to 1000 ms, which would print as four digits, so it carries
    // into the next second. The carry cannot pass year 9999, since the upper clamp is itself a
    // whole second.
    if (millis == 1000) {
        millis = 0;
        ++secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    if (millis == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    }
    return buf;
}

namespace {

// Reads exactly `count` ASCII digits, with no sign or space allowed. The position moves only on
// success, but `out` may already hold a partial number on failure.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// The month must be 1 to 12, as it indexes the table. Century years are leap only when divisible
// by 400: 2000 has a 29 February, 1900 does not.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<Date> Date::fromISO8601(std::string_view text) {
    std::size_t pos = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    double fraction = 0;
    int offsetSeconds = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day))
        return std::nullopt;
    // The order matters: the month is checked before daysInMonth uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // A date alone skips this block and means midnight UTC.
    if (pos < text.size()) {
        if (!expect(text, pos, 'T') || !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
            return std::nullopt;
        // Second 60 is let through for leap seconds; timegm normalizes it, so 23:59:60 becomes
        // 00:00:00 of the next day.
        if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            double scale = 0.1;
            std::size_t start = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                // Digits after the ninth are consumed but add nothing, so a long fraction is still
                // valid text.
                if (pos - start < 9) fraction += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) return std::nullopt;
        }
        // Once a time is given, a zone is required; text ending here is refused rather than taken
        // as UTC.
        if (pos >= text.size()) return std::nullopt;
        if (text[pos] == 'Z') {
            ++pos;
        } else if (text[pos] == '+' || text[pos] == '-') {
            int sign = text[pos] == '+' ? 1 : -1;
            ++pos;
            int oh, om;
            if (!readDigits(text, pos, 2, oh)) return std::nullopt;
            if (pos < text.size() && text[pos] == ':') ++pos;
            if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
        if (pos != text.size()) return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::time_t t = timegm(&tm);
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted:
    // 12:00:00+02:00 has an offset of 7200 and gives 10:00:00Z.
    return Date::fromUnixSeconds(static_cast<double>(t) - offsetSeconds + fraction);
}

}  // namespace outside
