// Defaults keys of the start page's resume browsing section, in the browser's defaults.
#pragma once

// The time of the last daily usage report (a double, seconds since the reference date).
inline constexpr const char* KRTResumeBrowsingLastDailyReportTimeKey = "KRTResumeBrowsingLastDailyReportTime";
