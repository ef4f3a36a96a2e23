// The privacy report: which known trackers the browser kept from following the user over a
// period (30 days by default), on which of the sites they visited, and who owns them. Built
// from four sources: the web engine's resource load statistics of the profiles' website data
// stores (third parties that tracking prevention acted on: "prevented"), the content blocker
// statistics (third parties whose loads were blocked: "blocked"), the profiles' browsing
// histories (which first parties were visited in the period) and the known-tracker list.
// Nothing is sent anywhere: every source is on the device.
//
// Class operations keep per-profile summaries for the start page in the browser's defaults,
// and list the known trackers of one web view's page.
//
// Loads start on the main queue; visited domains are merged and the report is computed on the
// shared fetching queue "com.zantic.Velloway.KRTPrivacyReportData", where the completion of
// loadDataFromStartDate runs. The prefetch state lives on the object's prefetch queue. The
// results have no lock: read them after the completion ran, and run one load at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportDataProvider.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportMetrics.h"
#include "Panemoor/WebViewHelpers/WebView/KRTKnownTrackerFilter.h"

class KRTPrivacyReportData : public KRTPrivacyReportDataProvider, public std::enable_shared_from_this<KRTPrivacyReportData> {
public:
    // One entry of a store's resource load statistics summary: a third party and the first
    // parties it was loaded under, each with when it was last updated (seconds since 1970).
    using ResourceLoadStatisticsFirstParty = outside::webengine::ResourceLoadStatisticsFirstParty;
    using ResourceLoadStatisticsThirdParty = outside::webengine::ResourceLoadStatisticsThirdParty;

    // Where the report reads from; a member left empty is the system's.
    struct Sources {
        // The existing website data stores of the profiles: the browser's own.
        std::function<void(const std::vector<std::string>& profileIdentifiers,
                           std::function<void(std::vector<outside::webengine::WebsiteDataStorePtr>)>)>
            fetchExistingDataStores;
        // A store's resource load statistics summary: the store's own.
        std::function<void(const outside::webengine::WebsiteDataStorePtr&, std::function<void(std::vector<ResourceLoadStatisticsThirdParty>)>)>
            resourceLoadStatisticsSummary;
        // The domains of the subresources a web view's page loaded: the default website data
        // store's answer.
        std::function<void(const outside::webengine::WebViewPtr&, std::function<void(std::vector<std::string>)>)> loadedSubresourceDomains;
        // The browser's content blocker statistics.
        std::shared_ptr<KRTContentBlockerStatisticsStore> contentBlockerStatistics;
        // The known-tracker filter; none makes one at initialization.
        std::shared_ptr<const KRTKnownTrackerFilter> knownTrackerFilter;
    };

    static std::shared_ptr<KRTPrivacyReportData> initWithProfileIdentifiers(std::set<std::string> profileIdentifiers,
                                                                          std::vector<std::shared_ptr<KRTHistory>> histories);
    static std::shared_ptr<KRTPrivacyReportData> initWithProfileIdentifiers(std::set<std::string> profileIdentifiers,
                                                                          std::vector<std::shared_ptr<KRTHistory>> histories, Sources sources);

    // The last 30 days. While a prefetch loads, the handler waits for it; after one, it runs
    // at once; otherwise a load starts and the handler runs when it ends.
    void loadDataWithCompletionHandler(std::function<void()> completionHandler) override;
    void loadDataFromStartDate(outside::Date startDate, outside::Date endDate, std::function<void()> completionHandler) override;
    void prefetchData();
    void discardPrefetchedData();

    const Trackers& knownTrackers() const override { return knownTrackers_; }
    const Trackers& preventedKnownTrackers() const override { return preventedKnownTrackers_; }
    const Trackers& blockedKnownTrackers() const override { return blockedKnownTrackers_; }
    const PrivacyReportSortDescriptors& knownTrackersSortDescriptors() const override { return knownTrackersSortDescriptors_; }
    // None restores the default order (most first parties first); the lists are sorted again.
    void setKnownTrackersSortDescriptors(std::optional<PrivacyReportSortDescriptors> descriptors) override;
    const TrackedFirstParties& trackedFirstParties() const override { return trackedFirstParties_; }
    const PrivacyReportSortDescriptors& trackedFirstPartiesSortDescriptors() const override { return trackedFirstPartiesSortDescriptors_; }
    // None restores the default order (most trackers first); the list is sorted again.
    void setTrackedFirstPartiesSortDescriptors(std::optional<PrivacyReportSortDescriptors> descriptors) override;
    const std::shared_ptr<KRTKnownTrackingThirdParty>& mostSeenKnownTracker() const override { return mostSeenKnownTracker_; }
    const std::set<std::string>& trackerOwnerNames() const override { return trackerOwnerNames_; }
    double ratioOfTrackedFirstPartiesToAllVisited() const override { return ratio_; }
    bool hasData() const override { return !knownTrackers_.empty(); }

    const std::set<std::string>& firstPartiesFromHistory() const { return firstPartiesFromHistory_; }
    const std::optional<std::string>& webViewFirstPartyHighLevelDomainFromHost() const { return webViewFirstPartyDomain_; }
    const std::vector<std::string>& webViewLoadedThirdParties() const { return webViewLoadedThirdParties_; }
    const std::vector<std::shared_ptr<KRTHistory>>& histories() const { return histories_; }
    const std::set<std::string>& profileIdentifiers() const { return profileIdentifiers_; }
    // Optional: a page whose own loads join the report. Kept weakly; main queue.
    std::shared_ptr<outside::webengine::WebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<outside::webengine::WebView>& webView) { webView_ = webView; }
    const std::shared_ptr<const KRTKnownTrackerFilter>& knownTrackerFilter() const { return sources_.knownTrackerFilter; }
    // The serial queue "com.zantic.Velloway.KRTPrivacyReportData.DataPrefetchQueue" that owns the
    // prefetch state and the waiting handlers.
    const outside::dispatch::QueuePtr& dataPrefetchQueue() const { return dataPrefetchQueue_; }
    // 2 none, 1 loading, 0 ready. Both read on the prefetch queue and wait for it, so they are
    // never called from it.
    std::int64_t prefetchState() const;
    std::vector<std::function<void()>> prefetchCompletionHandlers() const;

    // The start page's cache, in the browser's defaults.
    static std::optional<std::uint64_t> cachedNumberOfTrackersOnStartPageForProfileWithIdentifier(const std::string& profileIdentifier);
    static void setCachedNumberOfTrackersOnStartPage(std::optional<std::uint64_t> numberOfTrackers, const std::string& profileIdentifier);
    static std::optional<KRTPrivacyReportMetrics> cachedPrivacyReportDataOnStartPageForProfileWithIdentifier(const std::string& profileIdentifier);
    static void setCachedPrivacyReportDataOnStartPage(const std::optional<KRTPrivacyReportMetrics>& metrics, const std::string& profileIdentifier);
    static void clearCachedDataForProfilesWithIdentifiers(const std::set<std::string>& profileIdentifiers);
    static void clearCachedDataForProfilesWithIdentifiersNotInSet(const std::set<std::string>& profileIdentifiers);

    // The known trackers among the subresource domains the web view's page loaded, and among the
    // third parties blocked on the page's site from `after` to `before`. On the main queue.
    static void getKnownTrackingDomainsForWebView(const outside::webengine::WebViewPtr& webView, outside::Date after, outside::Date before,
                                                  std::function<void(std::vector<std::string> loaded, std::vector<std::string> blocked)> completionHandler);
    static void getKnownTrackingDomainsForWebView(const outside::webengine::WebViewPtr& webView, outside::Date after, outside::Date before,
                                                  std::function<void(std::vector<std::string> loaded, std::vector<std::string> blocked)> completionHandler,
                                                  Sources sources);

private:
    // Third party domain to first party domains, in the order the domains were first met.
    using DomainMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

    KRTPrivacyReportData(std::set<std::string> profileIdentifiers, std::vector<std::shared_ptr<KRTHistory>> histories, Sources sources);
    static Sources completed(Sources sources);
    void startDefaultLoad(std::function<void()> completionHandler);
    void loadWebViewData(std::function<void()> next);
    void loadRange(outside::Date startDate, outside::Date endDate, std::function<void()> completionHandler);
    void loadBlocked(outside::Date startDate, outside::Date endDate, std::vector<ResourceLoadStatisticsThirdParty> loaded,
                     std::function<void()> completionHandler);
    void ingest(DomainMap prevented, DomainMap blocked, outside::Date startDate, outside::Date endDate, std::function<void()> completionHandler);
    void computeStatistics();
    void sortTrackerLists();
    void sortTrackedFirstParties();
    void visitedFirstParties(outside::Date startDate, outside::Date endDate, std::function<void(std::set<std::string>)> completion);
    void latestVisitOfDomain(const std::string& domain, std::function<void(std::optional<outside::Date>)> completion);
    static void clearCachedData(const std::set<std::string>& profileIdentifiers, bool keepListed);

    Sources sources_;
    outside::dispatch::QueuePtr dataPrefetchQueue_;
    std::int64_t prefetchState_ = 2;                                  // prefetch queue only
    std::vector<std::function<void()>> prefetchCompletionHandlers_;  // prefetch queue only

    std::set<std::string> firstPartiesFromHistory_;
    std::optional<std::string> webViewFirstPartyDomain_;
    std::vector<std::string> webViewLoadedThirdParties_;
    Trackers knownTrackers_;
    Trackers preventedKnownTrackers_;
    Trackers blockedKnownTrackers_;
    PrivacyReportSortDescriptors knownTrackersSortDescriptors_;
    TrackedFirstParties trackedFirstParties_;
    PrivacyReportSortDescriptors trackedFirstPartiesSortDescriptors_;
    std::shared_ptr<KRTKnownTrackingThirdParty> mostSeenKnownTracker_;
    std::set<std::string> trackerOwnerNames_;
    double ratio_ = 0;
    std::vector<std::shared_ptr<KRTHistory>> histories_;
    std::set<std::string> profileIdentifiers_;
    std::weak_ptr<outside::webengine::WebView> webView_;
};
