#include "Hosts/Browser/BrowserPrivacyReport.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportData.h"

using namespace outside;

namespace lumora::browser {

namespace {

constexpr const char* kPrivacyReportErrorDomain = "com.zantic.Lumora.BrowserPrivacyReport";
constexpr std::size_t kTopTrackers = 5;

PrivacyReportSummary summaryOf(const KRTPrivacyReportData& report) {
    PrivacyReportSummary summary;
    summary.hasData = report.hasData();
    summary.trackersPrevented = static_cast<std::int64_t>(report.knownTrackers().size());
    summary.sitesContacted = static_cast<std::int64_t>(report.trackedFirstParties().size());
    summary.sitesVisited = static_cast<std::int64_t>(report.firstPartiesFromHistory().size());
    summary.ratioOfSitesContacted = report.ratioOfTrackedFirstPartiesToAllVisited();
    if (const auto& most = report.mostSeenKnownTracker()) {
        summary.mostSeenTracker = most->domain();
        summary.mostSeenTrackerSites = static_cast<std::int64_t>(most->firstParties().size());
    }
    // The report keeps its trackers most sites first; equal counts keep the report's order.
    for (const auto& tracker : report.knownTrackers()) {
        if (summary.topTrackers.size() == kTopTrackers) break;
        summary.topTrackers.emplace_back(tracker->domain(), static_cast<std::int64_t>(tracker->firstParties().size()));
    }
    return summary;
}

}  // namespace

std::filesystem::path contentBlockerStatisticsPath(const std::filesystem::path& profile) { return profile / "ContentBlockerStatistics.db"; }

void loadPrivacyReport(const std::filesystem::path& profile, int days, std::shared_ptr<KRTHistory> history,
                       std::function<void(Result<PrivacyReportSummary>)> completion) {
    if (days <= 0) return completion(Error::withDescription(kPrivacyReportErrorDomain, 1, "The report's period must be at least one day"));
    auto statistics = KRTContentBlockerStatisticsStore::openAtURL(contentBlockerStatisticsPath(profile));
    if (!statistics) return completion(statistics.error());
    if (!history) {
        auto opened = KRTHistory::openInProfileFolder(profile);
        if (!opened) return completion(opened.error());
        history = std::move(*opened);
    }
    KRTPrivacyReportData::Sources sources;
    // The profile's pages load in its own store ("WebsiteData", as the browser opens it), whose
    // resource load statistics give the third parties its pages loaded.
    sources.fetchExistingDataStores = [profile](const std::vector<std::string>&, std::function<void(std::vector<webengine::WebsiteDataStorePtr>)> done) {
        done({webengine::WebsiteDataStore::persistentDataStore(profile / "WebsiteData")});
    };
    sources.contentBlockerStatistics = std::move(*statistics);
    auto report = KRTPrivacyReportData::initWithProfileIdentifiers({}, {history}, std::move(sources));
    const Date end = dispatch::wallNow();
    const Date start = end.addingSeconds(-86400.0 * days);
    report->loadDataFromStartDate(start, end, [report, completion = std::move(completion)] { completion(summaryOf(*report)); });
}

Result<PrivacyReportSummary> loadPrivacyReport(const std::filesystem::path& profile, int days, std::shared_ptr<KRTHistory> history,
                                               std::chrono::milliseconds deadline) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Result<PrivacyReportSummary>> result;
    };
    // The report's loads start on the main queue: waiting there would only end at the deadline.
    if (dispatch::Queue::main()->isCurrent())
        return Error::withDescription(kPrivacyReportErrorDomain, 3, "The privacy report cannot be waited for on the main queue");
    auto answer = std::make_shared<Answer>();
    loadPrivacyReport(profile, days, std::move(history), [answer](Result<PrivacyReportSummary> result) {
        std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
        answer->changed.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->changed.wait_for(lock, deadline, [&] { return answer->result.has_value(); }))
        return Error::withDescription(kPrivacyReportErrorDomain, 2, "The privacy report did not load in time");
    return std::move(*answer->result);
}

}  // namespace lumora::browser
