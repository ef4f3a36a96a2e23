// Day arithmetic in the user's calendar (the local time zone). Pure; thread-safe.
#pragma once

#include <cmath>
#include <ctime>
#include <optional>

#include "Outside/Dispatch/Date.h"

// `date` plus `days` calendar days in the local time zone: the same clock time on that day,
// also across a daylight-saving change. Nothing when the calendar cannot say.
inline std::optional<outside::Date> VXAddingCalendarDays(outside::Date date, int days) {
    const double unix = date.unixSeconds();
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
