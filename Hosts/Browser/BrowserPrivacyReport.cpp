/*
 * Turns the library's report object into a plain PrivacyReportSummary and delivers it through a
 * callback or a blocking wait with a deadline. Both routes load through the shared report_ and end
 * in summaryOf, so they build their figures the same way. The free loadPrivacyReport functions
 * open a report for one load, while a host that keeps the object can fetch ahead and discard. The
 * stores behind it are pointed at the profile folder separately, by
 * keepPrivacyReportStoresInProfile, which has to run before either store is first used.
 */
#include "Hosts/Browser/BrowserPrivacyReport.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportData.h"

using namespace outside;

namespace lumora::browser {

namespace {

constexpr const char* kPrivacyReportErrorDomain = "com.zantic.Lumora.BrowserPrivacyReport";
// Caps the topTrackers list only; trackersPrevented still counts all known trackers, so 12 of them
// give a count of 12 and a list of 5.
constexpr std::size_t kTopTrackers = 5;
// The report's own period (its default load).
constexpr int kPrivacyReportPeriodInDays = 30;

// Copies the figures out as plain values, so the summary stays usable after the report is gone.
// Without a most seen tracker its name stays "" and its site count 0.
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

Result<std::shared_ptr<BrowserPrivacyReport>> BrowserPrivacyReport::open(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history) {
    // Opening the history is the one step that can make open fail. With a history handed in,
    // `profile` is not used here at all.
    if (!history) {
        auto opened = KRTHistory::openInProfileFolder(profile);
        if (!opened) return opened.error();
        history = std::move(*opened);
    }
    // The folder's profile is the browser's default one: the report reads the browser's content
    // blocker statistics and that profile's website data store, which the browser keeps in the
    // folder (`keepPrivacyReportStoresInProfile`).
    return std::shared_ptr<BrowserPrivacyReport>(
        new BrowserPrivacyReport(KRTPrivacyReportData::initWithProfileIdentifiers({KRTDefaultProfileIdentifier}, {history})));
}

void BrowserPrivacyReport::prefetch() { report_->prefetchData(); }

void BrowserPrivacyReport::discardPrefetched() { report_->discardPrefetchedData(); }

void BrowserPrivacyReport::setPage(const std::shared_ptr<webengine::WebView>& page) { report_->setWebView(page); }

void BrowserPrivacyReport::load(std::function<void(PrivacyReportSummary)> completion) {
    // The handler owns report_, not this object, so a BrowserPrivacyReport may be dropped right
    // after the call, as the callback form of loadPrivacyReport does.
    report_->loadDataWithCompletionHandler([report = report_, completion = std::move(completion)] { completion(summaryOf(*report)); });
}

Result<PrivacyReportSummary> BrowserPrivacyReport::wait(std::chrono::milliseconds deadline) {
    // Shared by the waiting thread and the load's handler. It lives on the heap because the
    // handler may run after wait has given up and its stack frame is gone.
    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<PrivacyReportSummary> summary;
    };
    // The report's loads start on the main queue: waiting there would only end at the deadline.
    if (dispatch::Queue::main()->isCurrent())
        return Error::withDescription(kPrivacyReportErrorDomain, 3, "The privacy report cannot be waited for on the main queue");
    auto answer = std::make_shared<Answer>();
    // The caller keeps the report while it waits; the load holds it only weakly, so a load still
    // going at the deadline does not keep the report (and itself) alive for ever.
    report_->loadDataWithCompletionHandler([report = std::weak_ptr(report_), answer] {
        const auto loaded = report.lock();
        if (!loaded) return;
        std::lock_guard lock(answer->mutex);
        answer->summary = summaryOf(*loaded);
        answer->changed.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    // The condition is tested before sleeping, so an answer that came in first returns at once,
    // and it is tested again after each wakeup, so a spurious one does no harm. wait_for releases
    // the mutex while it sleeps, which lets the handler store the summary.
    if (!answer->changed.wait_for(lock, deadline, [&] { return answer->summary.has_value(); }))
        return Error::withDescription(kPrivacyReportErrorDomain, 2, "The privacy report did not load in time");
    return std::move(*answer->summary);
}

void keepPrivacyReportStoresInProfile(const std::filesystem::path& profile, bool webApp) {
    KRTContentBlockerStatisticsStore::setSharedStoreURL(contentBlockerStatisticsPath(profile));
    if (!webApp) webengine::WebsiteDataStore::setDefaultDataStoreDirectory(profile / "WebsiteData");
}

void knownTrackersOfPage(const std::shared_ptr<webengine::WebView>& page, std::function<void(std::vector<std::string>)> completion) {
    // One reading of the clock gives both ends, so the span is exactly 30 * 86400 = 2,592,000
    // seconds and not calendar days.
    const Date now = dispatch::wallNow();
    KRTPrivacyReportData::getKnownTrackingDomainsForWebView(
        page, now.addingSeconds(-86400.0 * kPrivacyReportPeriodInDays), now,
        [completion = std::move(completion)](std::vector<std::string> loaded, std::vector<std::string> blocked) {
            // Blocked domains are appended to the list being searched, which also catches a repeat
            // within `blocked`: loaded {a, b} with blocked {b, c, c} gives {a, b, c}.
            for (auto& domain : blocked)
                if (std::find(loaded.begin(), loaded.end(), domain) == loaded.end()) loaded.push_back(std::move(domain));
            // Posted even when the library already answers on the main queue, so `completion` does
            // not run inside the library's handler.
            dispatch::Queue::main()->async([completion, trackers = std::move(loaded)] { completion(trackers); });
        });
}

void loadPrivacyReport(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history,
                       std::function<void(Result<PrivacyReportSummary>)> completion) {
    auto report = BrowserPrivacyReport::open(profile, std::move(history));
    // A failed open calls `completion` on the caller's thread before this function returns;
    // otherwise the answer comes from the load's handler.
    if (!report) return completion(report.error());
    (*report)->load([completion = std::move(completion)](PrivacyReportSummary summary) { completion(std::move(summary)); });
}

Result<PrivacyReportSummary> loadPrivacyReport(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history,
                                               std::chrono::milliseconds deadline) {
    auto report = BrowserPrivacyReport::open(profile, std::move(history));
    if (!report) return report.error();
    // `report` stays in this frame for the whole wait, which keeps alive the data that the load's
    // handler holds only weakly.
    return (*report)->wait(deadline);
}

}  // namespace lumora::browser
