// The privacy report of one browser profile as the start page shows it: the known trackers the
// content rules kept from the sites visited in the last 30 days, counted by the library's report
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
class KRTPrivacyReportData;

namespace outside::webengine {
class WebView;
}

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

// The report of the profile folder `profile` as the start page keeps it: the library's report
// of the folder's profile, the browser's default one, over `history` (the history the host has
// open for the profile; opened from the folder when null) and the browser's stores, which it
// keeps in the folder (`keepPrivacyReportStoresInProfile`), for the report's own period, the
// last 30 days. The page has it
// fetched ahead as it opens and asks for it when it shows the section; what was fetched ahead
// is given until it is discarded, after which each ask loads anew.
class BrowserPrivacyReport {
public:
    static outside::Result<std::shared_ptr<BrowserPrivacyReport>> open(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history);

    // Starts loading the report ahead of the first ask.
    void prefetch();
    // Forgets what was fetched ahead.
    void discardPrefetched();
    // The page open beside the start page (kept weakly; main queue): the next load counts the
    // third parties it loaded on its site, and its site as visited.
    void setPage(const std::shared_ptr<outside::webengine::WebView>& page);
    // The report: what was fetched ahead (once it is in), or a new load. `completion` runs once,
    // on one of the report's queues.
    void load(std::function<void(PrivacyReportSummary)> completion);
    // The same, waiting at most `deadline` and failing with the reason otherwise. Call it off
    // the main queue, which must be running; on the main queue it fails at once.
    outside::Result<PrivacyReportSummary> wait(std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    explicit BrowserPrivacyReport(std::shared_ptr<KRTPrivacyReportData> report) : report_(std::move(report)) {}
    std::shared_ptr<KRTPrivacyReportData> report_;
};

// The known trackers of the page open beside the start page: those among the third parties it
// loaded, then those the content rules refused on its site in the report's period, each once.
// Main queue; `completion` runs there.
void knownTrackersOfPage(const std::shared_ptr<outside::webengine::WebView>& page, std::function<void(std::vector<std::string>)> completion);

// The browser's stores that the report reads are the profile folder's: its content blocker
// statistics ("ContentBlockerStatistics.db") and, outside a web app (which keeps its own),
// the default website data store ("WebsiteData"), where its pages load. Call it before either
// store is first used.
void keepPrivacyReportStoresInProfile(const std::filesystem::path& profile, bool webApp);

// One load of the profile's report (`BrowserPrivacyReport::open` and `load`); fails with the
// reason when the profile's stores cannot be opened.
void loadPrivacyReport(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history,
                       std::function<void(outside::Result<PrivacyReportSummary>)> completion);
// The same, waiting at most `deadline` (`BrowserPrivacyReport::wait`).
outside::Result<PrivacyReportSummary> loadPrivacyReport(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history = {},
                                                        std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The profile's store of blocked loads.
std::filesystem::path contentBlockerStatisticsPath(const std::filesystem::path& profile);

}  // namespace lumora::browser
