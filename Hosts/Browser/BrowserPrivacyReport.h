// The privacy report of one browser profile as the start page shows it: the known trackers the
// content rules kept from the sites visited in the last days, counted by the library's report
// over the profile's own stores (its "ContentBlockerStatistics.db" and its history). Nothing
// is sent anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"

class KRTHistory;

namespace lumora::browser {

struct PrivacyReportSummary {
    // False: nothing was blocked on the sites visited in the period (the report's "no data").
    bool hasData = false;
    // Known trackers kept from following the person.
    std::int64_t trackersPrevented = 0;
    // Visited sites on which known trackers were met, and all sites visited in the period.
    std::int64_t sitesContacted = 0;
    std::int64_t sitesVisited = 0;
    // sitesContacted / sitesVisited; 0 without visits.
    double ratioOfSitesContacted = 0;
    // The tracker met on the most sites ("" for none), and on how many.
    std::string mostSeenTracker;
    std::int64_t mostSeenTrackerSites = 0;
    // The known trackers, most sites first (then by domain): domain and number of sites.
    std::vector<std::pair<std::string, std::int64_t>> topTrackers;
    bool operator==(const PrivacyReportSummary&) const = default;
};

// The report for the last `days` days of the profile folder `profile`, over `history` (the
// history the host has open for the profile; opened from the folder when null). The loads
// start on the main queue; `completion` runs once, on the report's fetching queue.
void loadPrivacyReport(const std::filesystem::path& profile, int days, std::shared_ptr<KRTHistory> history,
                       std::function<void(outside::Result<PrivacyReportSummary>)> completion);
// The same, waiting at most `deadline` for the report and failing with the reason otherwise.
// Call it off the main queue, which must be running; on the main queue it fails at once.
outside::Result<PrivacyReportSummary> loadPrivacyReport(const std::filesystem::path& profile, int days,
                                                        std::shared_ptr<KRTHistory> history = {},
                                                        std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The profile's store of blocked loads.
std::filesystem::path contentBlockerStatisticsPath(const std::filesystem::path& profile);

}  // namespace lumora::browser
