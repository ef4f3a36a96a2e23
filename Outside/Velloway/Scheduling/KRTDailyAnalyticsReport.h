// When a report made once a day is next due, from the time of the last one kept in the
// browser's defaults.
#pragma once

#include <string_view>

// Seconds until the next daily report: a day after the last one stored under `key` (seconds
// since the reference date), none when that time has passed or no report was made yet. A
// stored time ahead of the clock (a clock set back) counts as a report made now.
double KRTTimeUntilNextDailyAnalyticsReportForKey(std::string_view key);
