/*
 * Tests the analytics events for resume browsing: first the names and payloads of the four report
 * functions, then the daily report that is scheduled over a cluster manager and a list of
 * profiles. A recording logger collects the events, and a cluster manager with fixed contents
 * supplies the topics. The daily test runs on a test scheduler, so a day passes by advancing its
 * clock. It also changes shared state, the standard defaults and the default section manager, and
 * has to put both back at the end.
 */
#include <gtest/gtest.h>

#include <map>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/StartPage/KRTResumeBrowsingDefaultsKeys.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"
#include "Panemoor/StartPage/KRTResumeBrowsingAnalytics.h"

using outside::Value;

namespace {

class RecordingResumeBrowsingLogger : public KRTAnalyticsLogger {
public:
    std::vector<std::pair<std::string, Value::Dictionary>> events;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    // The payload arrives as a function; calling it at once fixes the values as they are at the
    // moment of sending.
    void sendEvent(std::string_view eventName, const std::function<Value::Dictionary()>& makePayload) override {
        events.emplace_back(std::string(eventName), makePayload());
    }
};

class FixedClusters : public KRTResumeBrowsingClusterManager {
public:
    using KRTResumeBrowsingClusterManager::KRTResumeBrowsingClusterManager;
    std::map<std::string, std::vector<std::int64_t>> kindsByProfile;
    // Builds new clusters on each call from the listed kinds. A profile without an entry gets an
    // empty one through operator[] and so yields no clusters.
    std::vector<KRTResumeBrowsingClusterPtr> clustersForProfileIdentifier(const std::string& profile) override {
        std::vector<KRTResumeBrowsingClusterPtr> out;
        for (auto kind : kindsByProfile[profile]) {
            out.push_back(std::make_shared<KRTResumeBrowsingCluster>());
            out.back()->setKind(static_cast<KRTResumeBrowsingClusterKind>(kind));
        }
        return out;
    }
};

TEST(ResumeBrowsingAnalyticsTest, EventsCarryTheirNamesAndValues) {
    RecordingResumeBrowsingLogger logger;
    reportResumeBrowsingOpenedTopicWithSource(logger, 3);
    reportResumeBrowsingExpandedTopicWithSource(logger, 1, true);
    reportResumeBrowsingContextMenuAction(logger, 7, 2);
    reportResumeBrowsingDailyUsageWithSectionEnabled(logger, false, 9, 4, 5);
    // The sources and the action are expected as std::uint8_t although plain integers are passed
    // in, while the topic counts are expected as ordinary integers.
    const std::vector<std::pair<std::string, Value::Dictionary>> expected{
        {"com.zantic.Lumora.ResumeBrowsing.OpenedTopic", {{"source", std::uint8_t{3}}}},
        {"com.zantic.Lumora.ResumeBrowsing.ExpandedTopic", {{"source", std::uint8_t{1}}, {"openedTab", true}}},
        {"com.zantic.Lumora.ResumeBrowsing.ContextMenuAction", {{"action", std::uint8_t{7}}, {"source", std::uint8_t{2}}}},
        {"com.zantic.Lumora.ResumeBrowsing.DailyReport",
         {{"sectionEnabled", false}, {"numberOfTopics", 9}, {"numberOfRemoteTopics", 4}, {"numberOfRecentlyClosedTopics", 5}}},
    };
    EXPECT_EQ(logger.events, expected);
}

TEST(ResumeBrowsingAnalyticsTest, TheDailyReportCountsEveryProfilesTopicsOnceADayInOneCycle) {
    auto defaults = outside::Defaults::standard();
    // A time left from an earlier run could put off the first report, which this test expects as
    // soon as the scheduler runs.
    defaults->removeObject(KRTResumeBrowsingLastDailyReportTimeKey);
    outside::dispatch::TestScheduler scheduler(outside::Date{5000});
    auto logger = std::make_shared<RecordingResumeBrowsingLogger>();
    auto clusters = KRTResumeBrowsingClusterManager::make<FixedClusters>();
    // Work has three topics and Personal two, so the report must say 5: the counts are summed over
    // the profiles, not sent per profile.
    clusters->kindsByProfile = {{"Work", {0, 1, 4}}, {"Personal", {0, 2}}};
    std::vector<std::string> profiles{"Work", "Personal"};
    // The profiles are captured by reference and asked for when a report is made, which lets the
    // later clear() show up in the second report.
    scheduleResumeBrowsingDailyReportWithClusterManager(logger, clusters, [&] { return profiles; });
    // A separate logger for the second call, so that an event from a second cycle would be seen
    // here and not mixed with the first logger's.
    auto second = std::make_shared<RecordingResumeBrowsingLogger>();
    scheduleResumeBrowsingDailyReportWithClusterManager(second, clusters, [&] { return profiles; });
    scheduler.runUntilIdle();

    const auto dailyReport = [](bool enabled, std::int64_t topics, std::int64_t remote, std::int64_t closed) {
        return std::pair<std::string, Value::Dictionary>{
            KRTResumeBrowsingDailyReportEventName,
            {{"sectionEnabled", enabled}, {"numberOfTopics", topics}, {"numberOfRemoteTopics", remote}, {"numberOfRecentlyClosedTopics", closed}}};
    };
    ASSERT_EQ(logger->events.size(), 1u);
    EXPECT_EQ(logger->events[0], dailyReport(true, 5, 2, 1));
    EXPECT_TRUE(second->events.empty()) << "a second call starts no second cycle";
    // The stored time is the scheduler's start time, so the report takes its date from the test
    // clock.
    EXPECT_EQ(defaults->doubleForKey(KRTResumeBrowsingLastDailyReportTimeKey), 5000);

    // Next day: the section turned off and no profiles.
    auto manager = KRTStartPageSectionManager::make(nullptr);
    manager->setSectionEnabled(KRTStartPageSectionResumeBrowsing, false);
    // The report looks up the section's state through the default manager, so the disabled section
    // has to be installed there.
    KRTStartPageSectionManager::setDefaultManager(manager);
    profiles.clear();
    // 23 hours after the first report nothing may be sent; the further hour completes the 24 and
    // brings exactly one more event.
    scheduler.advance(std::chrono::hours(23));
    EXPECT_EQ(logger->events.size(), 1u);
    scheduler.advance(std::chrono::hours(1));
    ASSERT_EQ(logger->events.size(), 2u);
    EXPECT_EQ(logger->events[1], dailyReport(false, 0, 0, 0));
    // The default manager and the stored time outlive this test, so both are cleared for whatever
    // runs next in the process.
    KRTStartPageSectionManager::setDefaultManager(nullptr);
    defaults->removeObject(KRTResumeBrowsingLastDailyReportTimeKey);
}

}  // namespace
