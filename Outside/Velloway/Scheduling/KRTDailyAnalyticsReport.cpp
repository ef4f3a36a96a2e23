/*
 * Works out the wait from the stored time of the last report and the dispatch clock, and only
 * reads the defaults.
 */
#include "Outside/Velloway/Scheduling/KRTDailyAnalyticsReport.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"

double KRTTimeUntilNextDailyAnalyticsReportForKey(std::string_view key) {
    constexpr double kSecondsPerDay = 24 * 60 * 60;
    auto last = outside::Defaults::standard()->objectForKey(key);
    // A missing value and one that is not a number both mean due now.
    auto seconds = last ? last->asDouble() : std::nullopt;
    if (!seconds) return 0;
    const double since = outside::dispatch::wallNow().secondsSinceReferenceDate - *seconds;
    if (since < 0) return kSecondsPerDay;
    // A report made 21600 seconds ago leaves 86400 - 21600 = 64800 seconds.
    return since >= kSecondsPerDay ? 0 : kSecondsPerDay - since;
}
