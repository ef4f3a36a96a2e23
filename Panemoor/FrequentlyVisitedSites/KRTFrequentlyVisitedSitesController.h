// Decides when the start page's frequently visited sites of one profile are recomputed, which
// history items may enter the list, how each is scored, which are chosen and when the change is
// announced; reports navigations that land on a listed site; builds diagnostic texts and an
// internal feedback report link for a site that looks wrong.
//
// The host browser subclasses it: the current list, the favorites, storing the chosen list and
// the history-loaded hook are its own (the base versions hold no data). Own it through a
// shared_ptr (the computation and analytics hold it while they run).
//
// Threads: recomputeFrequentlyVisitedSitesIfNecessary and clearFrequentlyVisitedSites on the main
// thread; candidates are computed on the default-priority global queue and chosen on the main
// queue, where the time of the last computation is stamped and
// KRTFrequentlyVisitedSitesDidChangeNotification (object: the controller) posted after a
// successful save. Analytics run on the controller's serial queue on a copy of the list. Never
// call the score operations on KRTHistoryItemSynchronizationQueue().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTFrequentlyVisitedSiteCandidate.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesBannedURLStore.h"

inline constexpr const char* KRTFrequentlyVisitedSitesDidChangeNotification = "FrequentlyVisitedSitesDidChange";

// An element of the host's list.
class KRTFrequentlyVisitedItem {
public:
    virtual ~KRTFrequentlyVisitedItem() = default;
    // The site's URL string.
    virtual std::string address() const = 0;
    // Passed on to analytics unchanged.
    virtual outside::Value frequentlyVisitedSiteScore() const = 0;
};

class KRTFrequentlyVisitedSitesController : public std::enable_shared_from_this<KRTFrequentlyVisitedSitesController> {
public:
    using Candidates = std::vector<KRTFrequentlyVisitedSiteCandidate>;

    inline static constexpr std::size_t maximumNumberOfFrequentlyVisitedSites = 12;
    inline static constexpr double minimumTimeIntervalBetweenComputations = 300;
    // In the browser's defaults, read on internal installs only: true recomputes every time.
    inline static constexpr const char* shortenTimeToComputeDefaultsKey = "ShortenTimeToComputeFrequentlyVisitedSites";

    KRTFrequentlyVisitedSitesController(std::shared_ptr<KRTHistory> history,
                                        std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore> bannedURLStore,
                                        std::string profileIdentifier);
    virtual ~KRTFrequentlyVisitedSitesController() = default;
    KRTFrequentlyVisitedSitesController(const KRTFrequentlyVisitedSitesController&) = delete;
    KRTFrequentlyVisitedSitesController& operator=(const KRTFrequentlyVisitedSitesController&) = delete;

    // Starts a recomputation unless the last stored one is too recent; answers whether it did.
    bool recomputeFrequentlyVisitedSitesIfNecessary();
    // Forgets when the list was last computed, so that the next call recomputes. Removes nothing.
    void clearFrequentlyVisitedSites();
    void sendAnalyticsIfNecessaryForURLNavigation(const outside::URL& url);
    const std::string& profileIdentifier() const { return profileIdentifier_; }
    const outside::dispatch::QueuePtr& analyticsQueue() const { return analyticsQueue_; }

    double _minimumTimeIntervalBetweenFrequentlyVisitedSiteComputations() const;
    void _recomputeFrequentlyVisitedSitesNow();
    Candidates _computeFrequentlyVisitedSiteCandidates();
    float _scoreForHistoryItem(const KRTHistoryItem& item) const;
    void _updateFrequentlyVisitedSitesWithCandidates(Candidates& candidates);
    void _postFrequentlyVisitedSitesDidChangeNotification();
    std::shared_ptr<KRTHistoryItem> _historyItemForFrequentlyVisitedItem(const KRTFrequentlyVisitedItem& item) const;

    // The host's hooks.
    virtual std::vector<std::shared_ptr<const KRTFrequentlyVisitedItem>> frequentlyVisitedSites() { return {}; }
    virtual std::set<std::string> _canonicalizedFavoritesURLStringSet() { return {}; }
    // Stores the chosen list; the callback (any thread) tells whether it was stored.
    virtual void _saveFrequentlyVisitedSites(const Candidates& chosen, std::function<void(bool)> completionHandler);
    virtual void _frequentlyVisitedSitesDidLoadHistory() {}

    // `time` in reference-date seconds.
    static float scoreForHistoryItem(const KRTHistoryItem& item, double time, std::uint64_t minimumVisitCount);
    static float scoreWithHistoryItemForVisitScoring(const KRTHistoryItem& itemForVisitScoring,
                                                     const KRTHistoryItem& itemForURLScoring, double time,
                                                     std::uint64_t minimumVisitCount);
    static std::string descriptionOfFrequentlyVisitedSiteFromHistoryItem(const KRTHistoryItem& item);
    static std::string descriptionOfFrequentlyVisitedSiteWithVisitCount(std::int32_t visitCount, std::int32_t visitCountScore,
                                                                        std::optional<outside::Date> lastVisitedDate,
                                                                        double score);
    // For installs that show the internal interface; none elsewhere.
    static std::optional<outside::URL> newSnagboardProblemURLWithInformationForProblematicFrequentlyVisitedSite(
        const std::string& informationForProblematicSite, const std::string& informationForOtherSites,
        const std::string& profileIdentifier);

private:
    const std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore> bannedURLStore_;
    const std::string profileIdentifier_;
    const std::shared_ptr<KRTHistory> history_;
    // Main thread only.
    double timeOfLastFrequentlyVisitedSitesComputation_ = 0;
    const outside::dispatch::QueuePtr analyticsQueue_;
};
