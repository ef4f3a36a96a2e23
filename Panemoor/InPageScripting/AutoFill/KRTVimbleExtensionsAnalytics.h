// What the model-generated extensions record about their use, on this machine only: the
// creation funnel of one extension and a daily count of the extensions there are, written to
// the extensions analytics log as event name and values (numbers and flags, never text the
// person typed or a page's content).
// The daily cycle runs on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

class KRTAnalyticsLogger;

inline constexpr std::string_view KRTVimbleExtensionsCreationFunnelEventName = "com.zantic.Lumora.VimbleExtensions.CreationFunnel";
inline constexpr std::string_view KRTVimbleExtensionsDailyUsageReportEventName = "com.zantic.Lumora.VimbleExtensions.DailyUsageReport";
// The defaults key of the time (seconds since the reference date) of the last daily report.
inline constexpr std::string_view KRTVimbleExtensionsLastDailyReportTimeKey = "KRTVimbleExtensionsLastDailyReportTimeKey";

struct KRTVimbleExtensionsCreationFunnel {
    std::int64_t entryPoint = 0, outcome = 0, failureReason = 0;
    bool hadWareyardResults = false;
    double generationTimeSeconds = 0;
    bool didPreview = false, wasRefined = false;
    std::int64_t refinementCount = 0;
};

// The events' values, as written.
outside::Value::Dictionary KRTVimbleExtensionsCreationFunnelEventValues(const KRTVimbleExtensionsCreationFunnel& funnel);
outside::Value::Dictionary KRTVimbleExtensionsDailyUsageEventValues(std::int64_t totalVimbleExtensions);

// Where events go; by default the extensions analytics log. Tests put a recorder in place
// (none restores the log).
using KRTVimbleExtensionsAnalyticsSink = std::function<void(std::string_view event, const outside::Value::Dictionary& values)>;
void KRTSetVimbleExtensionsAnalyticsSinkForTesting(KRTVimbleExtensionsAnalyticsSink sink);

void reportVimbleExtensionsCreationFunnel(const KRTVimbleExtensionsCreationFunnel& funnel);
// The analytics logger's report of one creation funnel: the funnel event with its values, sent
// through the logger's own event sending.
void reportVimbleExtensionsCreationFunnel(KRTAnalyticsLogger& logger, const KRTVimbleExtensionsCreationFunnel& funnel);
void reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(std::int64_t totalVimbleExtensions);

// How long until the next daily report: a day after the last one stored under `key`, none
// when that time has passed or no report was made yet.
double KRTTimeUntilNextDailyAnalyticsReportForKey(std::string_view key);

// Starts the daily cycle once per process: when a report is due, reports the number of
// generated extensions `countExtensions` gives, stores the time and waits for the next day.
// Later calls do nothing.
void scheduleVimbleExtensionsDailyReport(std::function<std::int64_t()> countExtensions);
