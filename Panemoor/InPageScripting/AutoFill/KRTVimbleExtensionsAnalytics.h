// What the model-generated extensions report about their use: the creation funnel of one
// extension and a daily count of the extensions there are, sent as event name and values
// (numbers and flags, never text the person typed or a page's content) through the analytics
// logger, which keeps them on this machine.
// The daily cycle runs on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Velloway/Scheduling/KRTDailyAnalyticsReport.h"

class KRTAnalyticsLogger;
class KRTVimbleExtensionsDatabaseController;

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

// The analytics logger's reports: each event with its values, sent through the logger's own
// event sending.
void reportVimbleExtensionsCreationFunnel(KRTAnalyticsLogger& logger, const KRTVimbleExtensionsCreationFunnel& funnel);
void reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(KRTAnalyticsLogger& logger, std::int64_t totalVimbleExtensions);

// Starts the daily cycle once per process: when a report is due (KRTTimeUntilNextDailyAnalytics-
// ReportForKey of KRTVimbleExtensionsLastDailyReportTimeKey), sends the number of generated
// extensions in `database` (none: the shared store) to the process's analytics logger, when
// it has one, stores the time under that key and waits for the next day. Later calls do
// nothing.
void scheduleVimbleExtensionsDailyReport(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database = nullptr);
