// The usage events of the start page's resume browsing section, sent through an analytics
// logger (which keeps them on this machine): a daily report of the topics there are and
// whether the section is on, and one event each time a topic is opened, expanded or acted on
// from its context menu. Source and action codes are the caller's and are sent unchanged.
//
// The report events are sent on the calling thread; the daily cycle runs on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterManager.h"

inline constexpr const char* KRTResumeBrowsingDailyReportEventName = "com.zantic.Lumora.ResumeBrowsing.DailyReport";
inline constexpr const char* KRTResumeBrowsingOpenedTopicEventName = "com.zantic.Lumora.ResumeBrowsing.OpenedTopic";
inline constexpr const char* KRTResumeBrowsingExpandedTopicEventName = "com.zantic.Lumora.ResumeBrowsing.ExpandedTopic";
inline constexpr const char* KRTResumeBrowsingContextMenuActionEventName = "com.zantic.Lumora.ResumeBrowsing.ContextMenuAction";

void reportResumeBrowsingDailyUsageWithSectionEnabled(KRTAnalyticsLogger& logger, bool sectionEnabled, std::int64_t numberOfTopics,
                                                       std::int64_t numberOfRemoteTopics, std::int64_t numberOfRecentlyClosedTopics);
void reportResumeBrowsingOpenedTopicWithSource(KRTAnalyticsLogger& logger, std::uint8_t source);
void reportResumeBrowsingExpandedTopicWithSource(KRTAnalyticsLogger& logger, std::uint8_t source, bool openedTab);
void reportResumeBrowsingContextMenuAction(KRTAnalyticsLogger& logger, std::uint8_t action, std::uint8_t source);

// Starts the daily report cycle once per process (later calls do nothing): when a report is
// due (a day after the time stored under KRTResumeBrowsingLastDailyReportTimeKey, at once
// when none is), reports whether the default section manager has the resume browsing section
// on and the topics of every profile `profileIdentifiersProvider` names, stores the time and
// waits for the next. The pending step holds the logger, the manager and the provider.
void scheduleResumeBrowsingDailyReportWithClusterManager(std::shared_ptr<KRTAnalyticsLogger> logger,
                                                         std::shared_ptr<KRTResumeBrowsingClusterManager> clusterManager,
                                                         std::function<std::vector<std::string>()> profileIdentifiersProvider);
