// What the model-generated extensions report about their use: the creation funnel of one
// extension and a daily count of the extensions there are, sent as event name and values
// (numbers and flags, never text the person typed or a page's content) through the analytics
// logger, which keeps them on this machine. The reports and the daily cycle are the logger's
// own operations (KRTAnalyticsLogger.h), defined in this library's KRTVimbleExtensionsAnalytics.cpp.
// The daily cycle runs on the main queue.
#pragma once

#include <string_view>

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Velloway/Scheduling/KRTDailyAnalyticsReport.h"

inline constexpr std::string_view KRTVimbleExtensionsCreationFunnelEventName = "com.zantic.Lumora.VimbleExtensions.CreationFunnel";
inline constexpr std::string_view KRTVimbleExtensionsDailyUsageReportEventName = "com.zantic.Lumora.VimbleExtensions.DailyUsageReport";
// The defaults key of the time (seconds since the reference date) of the last daily report.
inline constexpr std::string_view KRTVimbleExtensionsLastDailyReportTimeKey = "KRTVimbleExtensionsLastDailyReportTimeKey";
