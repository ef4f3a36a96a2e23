#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/Scheduling/KRTDailyAnalyticsReport.h"

using outside::Value;

namespace {

void vimbleExtensionsDailyRound(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database) {
    const double wait = KRTTimeUntilNextDailyAnalyticsReportForKey(KRTVimbleExtensionsLastDailyReportTimeKey);
    outside::dispatch::Queue::main()->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(wait)),
                                            [database] {
                                                if (auto logger = KRTAnalyticsLogger::sharedLogger())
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
