/*
 * Sends the two usage events of the generated extensions and keeps the daily one going. The funnel
 * event goes out when a caller reports it; the daily count comes from a chain of rounds on the
 * main queue, each of which waits, counts, sends through the shared logger, stores the time and
 * schedules its successor. The stored time links the rounds, since the next wait is worked out
 * from it.
 */
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"

#include <atomic>
#include <chrono>
#include <optional>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/Scheduling/KRTDailyAnalyticsReport.h"

using outside::Value;

namespace {

// Each round counts the generated extensions of the process's extensions database. A round with
// no logger to send through sends nothing and stores nothing, so the day's report is not taken
// as sent: it waits a day and is tried again.
void vimbleExtensionsDailyRound(std::optional<double> waitOverride = std::nullopt) {
    // An explicit wait wins; otherwise it comes from the time kept under the defaults key.
    const double wait = waitOverride.value_or(KRTTimeUntilNextDailyAnalyticsReportForKey(KRTVimbleExtensionsLastDailyReportTimeKey));
    // The closure captures nothing and asks for the logger when it fires, so only a logger present
    // at that moment counts.
    outside::dispatch::Queue::main()->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(wait)), [] {
        auto logger = KRTAnalyticsLogger::sharedLogger();
        // Waits 86400 seconds by override, because the stored time has not moved and a wait taken
        // from it could already be over.
        if (!logger) return vimbleExtensionsDailyRound(24.0 * 60 * 60);
        logger->reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(
            static_cast<std::int64_t>(KRTVimbleExtensionsDatabaseController::shared()->extensions().size()));
        // Must come before the next call, which reads this key.
        outside::Defaults::standard()->setDouble(outside::dispatch::wallNow().secondsSinceReferenceDate, KRTVimbleExtensionsLastDailyReportTimeKey);
        vimbleExtensionsDailyRound();
    });
}

}  // namespace

void KRTAnalyticsLogger::reportVimbleExtensionsCreationFunnelWithEntryPoint(std::int64_t entryPoint, std::int64_t outcome,
                                                                            std::int64_t failureReason, bool hadWareyardResults,
                                                                            double generationTimeSeconds, bool didPreview, bool wasRefined,
                                                                            std::int64_t refinementCount) {
    // Captures by value, so the event can be built after the arguments are gone.
    sendEvent(KRTVimbleExtensionsCreationFunnelEventName, [=] {
        return Value::Dictionary{{"entryPoint", entryPoint},
                                 {"outcome", outcome},
                                 {"failureReason", failureReason},
                                 {"refinementCount", refinementCount},
                                 {"hadWareyardResults", hadWareyardResults},
                                 {"didPreview", didPreview},
                                 {"wasRefined", wasRefined},
                                 {"generationTimeSeconds", generationTimeSeconds}};
    });
}

void KRTAnalyticsLogger::reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(std::int64_t totalVimbleExtensions) {
    sendEvent(KRTVimbleExtensionsDailyUsageReportEventName, [=] { return Value::Dictionary{{"totalVimbleExtensions", totalVimbleExtensions}}; });
}

void KRTAnalyticsLogger::scheduleVimbleExtensionsDailyReport() {
    static std::atomic<bool> started{false};
    // The exchange returns the old value: the first caller gets false and starts the chain, any
    // later or concurrent one gets true and leaves.
    if (started.exchange(true)) return;
    vimbleExtensionsDailyRound();
}
