// Day counting on dates that the browser's libraries share. Pure; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>

#include "Outside/Dispatch/Date.h"

// How many days of the user's calendar (the local time zone) lie from `self` to `date`: the
// number of midnights between them, negative when `date` is earlier. Two moments of one day
// give 0, whatever their clock times.
inline std::int64_t lumora_numberOfDaysUntilDate(outside::Date self, outside::Date date) {
    auto localDay = [](outside::Date moment) -> std::int64_t {
        const auto seconds = static_cast<std::time_t>(std::floor(moment.unixSeconds()));
        std::tm parts{};
        localtime_r(&seconds, &parts);
        // The calendar date alone, read as a day number (noon keeps it clear of any offset).
        parts.tm_hour = 12;
        parts.tm_min = parts.tm_sec = 0;
        parts.tm_isdst = 0;
        return static_cast<std::int64_t>(timegm(&parts) / 86400);
    };
    return localDay(date) - localDay(self);
}

// `self` plus `days` days of the user's calendar (the local time zone): the same clock time on
// that day, also across a daylight-saving change, where a day is not 86,400 seconds. Nothing
// when the calendar cannot say.
inline std::optional<outside::Date> lumora_dateByAddingDays(outside::Date self, int days) {
    const double unix = self.unixSeconds();
    const double whole = std::floor(unix);
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return std::nullopt;
    local.tm_mday += days;
    local.tm_isdst = -1;
    const std::time_t later = std::mktime(&local);
    if (later == static_cast<std::time_t>(-1)) return std::nullopt;
    return outside::Date::fromUnixSeconds(static_cast<double>(later) + (unix - whole));
}
