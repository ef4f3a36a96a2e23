/*
 * Once a day this counts resume browsing topics over the provided profiles and logs the totals,
 * and separately it logs single events for topic actions. The daily part is a loop of two
 * functions that call each other through the main queue: one works out the wait, the other counts,
 * logs, stores the time and asks for the next wait. Both share one cycle object, which the pending
 * block keeps alive. The stored time in the defaults is the link between rounds, so it has to be
 * written before the next wait is computed.
 */
#include "Panemoor/StartPage/KRTResumeBrowsingAnalytics.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/StartPage/KRTResumeBrowsingDefaultsKeys.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"

using outside::Value;

namespace {

// Shared by pointer, so each new round passes on one reference instead of copying the provider.
struct ResumeBrowsingDailyReportCycle {
    std::shared_ptr<KRTAnalyticsLogger> logger;
    std::shared_ptr<KRTResumeBrowsingClusterManager> clusterManager;
    std::function<std::vector<std::string>()> profileIdentifiersProvider;
};

// Declared ahead because the two functions refer to each other.
void scheduleNextResumeBrowsingDailyReport(std::shared_ptr<ResumeBrowsingDailyReportCycle> cycle);

void performResumeBrowsingDailyReport(const std::shared_ptr<ResumeBrowsingDailyReportCycle>& cycle) {
    const auto enabled = KRTStartPageSectionManager::defaultManager()->enabledSectionIdentifiers();
    const bool sectionEnabled = std::find(enabled.begin(), enabled.end(), KRTStartPageSectionResumeBrowsing) != enabled.end();
    std::int64_t topics = 0, remoteTopics = 0, recentlyClosedTopics = 0;
    // Calling an empty std::function would throw, so a missing provider counts as no profiles and
    // the report goes out with zero topics.
    const auto profiles = cycle->profileIdentifiersProvider ? cycle->profileIdentifiersProvider() : std::vector<std::string>{};
    for (const auto& profile : profiles) {
        // Without a manager the counts stay zero, but the report is still sent.
        if (!cycle->clusterManager) break;
        for (const auto& cluster : cycle->clusterManager->clustersForProfileIdentifier(profile)) {
            ++topics;
            // The two special kinds are subsets of the total: five clusters, of which two are
            // remote and one recently closed, give 5, 2 and 1.
            if (cluster->kind() == KRTResumeBrowsingClusterKind::remote) ++remoteTopics;
            if (cluster->kind() == KRTResumeBrowsingClusterKind::recentlyClosed) ++recentlyClosedTopics;
        }
    }
    // A null logger skips only the event; the time is still stored and the cycle goes on.
    if (cycle->logger) {
        reportResumeBrowsingDailyUsageWithSectionEnabled(*cycle->logger, sectionEnabled, topics, remoteTopics, recentlyClosedTopics);
    }
    // Must come before the rescheduling below, which reads this key; otherwise the wait would be
    // measured from the previous report.
    outside::Defaults::standard()->setDouble(outside::dispatch::wallNow().secondsSinceReferenceDate, KRTResumeBrowsingLastDailyReportTimeKey);
    scheduleNextResumeBrowsingDailyReport(cycle);
}

void scheduleNextResumeBrowsingDailyReport(std::shared_ptr<ResumeBrowsingDailyReportCycle> cycle) {
    const double wait = KRTTimeUntilNextDailyAnalyticsReportForKey(KRTResumeBrowsingLastDailyReportTimeKey);
    // Going through the queue even for a short wait means the rounds don't nest on the stack.
    outside::dispatch::Queue::main()->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(wait)),
                                            [cycle = std::move(cycle)] { performResumeBrowsingDailyReport(cycle); });
}

}  // namespace

void reportResumeBrowsingDailyUsageWithSectionEnabled(KRTAnalyticsLogger& logger, bool sectionEnabled, std::int64_t numberOfTopics,
                                                       std::int64_t numberOfRemoteTopics, std::int64_t numberOfRecentlyClosedTopics) {
    // The closure captures copies, so it doesn't depend on this function's arguments still
    // existing when it runs.
    logger.sendEvent(KRTResumeBrowsingDailyReportEventName, [=] {
        return Value::Dictionary{{"sectionEnabled", sectionEnabled},
                                 {"numberOfTopics", numberOfTopics},
                                 {"numberOfRemoteTopics", numberOfRemoteTopics},
                                 {"numberOfRecentlyClosedTopics", numberOfRecentlyClosedTopics}};
    });
}

void reportResumeBrowsingOpenedTopicWithSource(KRTAnalyticsLogger& logger, std::uint8_t source) {
    logger.sendEvent(KRTResumeBrowsingOpenedTopicEventName, [=] { return Value::Dictionary{{"source", source}}; });
}

void reportResumeBrowsingExpandedTopicWithSource(KRTAnalyticsLogger& logger, std::uint8_t source, bool openedTab) {
    logger.sendEvent(KRTResumeBrowsingExpandedTopicEventName, [=] { return Value::Dictionary{{"source", source}, {"openedTab", openedTab}}; });
}

void reportResumeBrowsingContextMenuAction(KRTAnalyticsLogger& logger, std::uint8_t action, std::uint8_t source) {
    logger.sendEvent(KRTResumeBrowsingContextMenuActionEventName, [=] { return Value::Dictionary{{"action", action}, {"source", source}}; });
}

void scheduleResumeBrowsingDailyReportWithClusterManager(std::shared_ptr<KRTAnalyticsLogger> logger,
                                                         std::shared_ptr<KRTResumeBrowsingClusterManager> clusterManager,
                                                         std::function<std::vector<std::string>()> profileIdentifiersProvider) {
    static std::atomic<bool> started{false};
    // exchange returns the previous value, so of several simultaneous first callers exactly one
    // sees false and goes on. The arguments of later calls are dropped.
    if (started.exchange(true)) return;
    scheduleNextResumeBrowsingDailyReport(std::make_shared<ResumeBrowsingDailyReportCycle>(
        ResumeBrowsingDailyReportCycle{std::move(logger), std::move(clusterManager), std::move(profileIdentifiersProvider)}));
}
