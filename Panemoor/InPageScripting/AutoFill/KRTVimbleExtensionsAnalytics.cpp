#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/Scheduling/KRTDailyAnalyticsReport.h"

using outside::Value;

namespace {

// A round with no logger to send through sends nothing and stores nothing, so the day's report is
// not taken as sent: it waits a day and is tried again.
void vimbleExtensionsDailyRound(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database, std::optional<double> waitOverride = std::nullopt) {
    const double wait = waitOverride.value_or(KRTTimeUntilNextDailyAnalyticsReportForKey(KRTVimbleExtensionsLastDailyReportTimeKey));
    outside::dispatch::Queue::main()->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(wait)),
                                            [database] {
                                                auto logger = KRTAnalyticsLogger::sharedLogger();
                                                if (!logger) return vimbleExtensionsDailyRound(database, 24.0 * 60 * 60);
                                                reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(
                                                    *logger, static_cast<std::int64_t>(database->extensions().size()));
                                                outside::Defaults::standard()->setDouble(outside::dispatch::wallNow().secondsSinceReferenceDate,
                                                                                         KRTVimbleExtensionsLastDailyReportTimeKey);
                                                vimbleExtensionsDailyRound(database);
                                            });
}

}  // namespace

Value::Dictionary KRTVimbleExtensionsCreationFunnelEventValues(const KRTVimbleExtensionsCreationFunnel& funnel) {
    return {{"entryPoint", funnel.entryPoint},
            {"outcome", funnel.outcome},
            {"failureReason", funnel.failureReason},
            {"refinementCount", funnel.refinementCount},
            {"hadWareyardResults", funnel.hadWareyardResults},
            {"didPreview", funnel.didPreview},
            {"wasRefined", funnel.wasRefined},
            {"generationTimeSeconds", funnel.generationTimeSeconds}};
}

Value::Dictionary KRTVimbleExtensionsDailyUsageEventValues(std::int64_t totalVimbleExtensions) {
    return {{"totalVimbleExtensions", totalVimbleExtensions}};
}

void reportVimbleExtensionsCreationFunnel(KRTAnalyticsLogger& logger, const KRTVimbleExtensionsCreationFunnel& funnel) {
    logger.sendEvent(KRTVimbleExtensionsCreationFunnelEventName, [funnel] { return KRTVimbleExtensionsCreationFunnelEventValues(funnel); });
}

void reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(KRTAnalyticsLogger& logger, std::int64_t totalVimbleExtensions) {
    logger.sendEvent(KRTVimbleExtensionsDailyUsageReportEventName,
                     [totalVimbleExtensions] { return KRTVimbleExtensionsDailyUsageEventValues(totalVimbleExtensions); });
}

void scheduleVimbleExtensionsDailyReport(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    vimbleExtensionsDailyRound(database ? std::move(database) : KRTVimbleExtensionsDatabaseController::shared());
}
