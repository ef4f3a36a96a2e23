#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

using outside::Value;

namespace {

constexpr double kVimbleExtensionsSecondsPerDay = 24 * 60 * 60;

const outside::log::Handle& vimbleExtensionsAnalyticsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "VimbleExtensionsAnalyticsLogger");
    return handle;
}

std::mutex& vimbleExtensionsSinkMutex() {
    static std::mutex mutex;
    return mutex;
}

KRTVimbleExtensionsAnalyticsSink& vimbleExtensionsSink() {
    static KRTVimbleExtensionsAnalyticsSink sink;
    return sink;
}

void vimbleExtensionsRecord(std::string_view event, const Value::Dictionary& values) {
    KRTVimbleExtensionsAnalyticsSink sink;
    {
        std::lock_guard lock(vimbleExtensionsSinkMutex());
        sink = vimbleExtensionsSink();
    }
    if (sink) return sink(event, values);
    auto text = outside::json::encode(Value(values));
    vimbleExtensionsAnalyticsLog().info("{} {}", {outside::log::Pub(std::string(event)), outside::log::Pub(text ? *text : std::string("{}"))});
}

void vimbleExtensionsDailyRound(std::shared_ptr<std::function<std::int64_t()>> countExtensions) {
    const double wait = KRTTimeUntilNextDailyAnalyticsReportForKey(KRTVimbleExtensionsLastDailyReportTimeKey);
    outside::dispatch::Queue::main()->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(wait)),
                                            [countExtensions] {
                                                reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(*countExtensions ? (*countExtensions)() : 0);
                                                outside::Defaults::standard()->setDouble(outside::dispatch::wallNow().secondsSinceReferenceDate,
                                                                                         KRTVimbleExtensionsLastDailyReportTimeKey);
                                                vimbleExtensionsDailyRound(countExtensions);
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

void KRTSetVimbleExtensionsAnalyticsSinkForTesting(KRTVimbleExtensionsAnalyticsSink sink) {
    std::lock_guard lock(vimbleExtensionsSinkMutex());
    vimbleExtensionsSink() = std::move(sink);
}

void reportVimbleExtensionsCreationFunnel(const KRTVimbleExtensionsCreationFunnel& funnel) {
    vimbleExtensionsRecord(KRTVimbleExtensionsCreationFunnelEventName, KRTVimbleExtensionsCreationFunnelEventValues(funnel));
}

void reportVimbleExtensionsCreationFunnel(KRTAnalyticsLogger& logger, const KRTVimbleExtensionsCreationFunnel& funnel) {
    logger.sendEvent(KRTVimbleExtensionsCreationFunnelEventName, [funnel] { return KRTVimbleExtensionsCreationFunnelEventValues(funnel); });
}

void reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(std::int64_t totalVimbleExtensions) {
    vimbleExtensionsRecord(KRTVimbleExtensionsDailyUsageReportEventName, KRTVimbleExtensionsDailyUsageEventValues(totalVimbleExtensions));
}

double KRTTimeUntilNextDailyAnalyticsReportForKey(std::string_view key) {
    auto last = outside::Defaults::standard()->objectForKey(key);
    auto seconds = last ? last->asDouble() : std::nullopt;
    if (!seconds) return 0;
    const double since = outside::dispatch::wallNow().secondsSinceReferenceDate - *seconds;
    // A stored time in the future (a clock set back) counts as a report made now.
    if (since < 0) return kVimbleExtensionsSecondsPerDay;
    return since >= kVimbleExtensionsSecondsPerDay ? 0 : kVimbleExtensionsSecondsPerDay - since;
}

void scheduleVimbleExtensionsDailyReport(std::function<std::int64_t()> countExtensions) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    vimbleExtensionsDailyRound(std::make_shared<std::function<std::int64_t()>>(std::move(countExtensions)));
}
