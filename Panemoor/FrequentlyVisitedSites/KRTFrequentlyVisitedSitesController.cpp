/*
 * Scores the history's items and picks the best page of each host as candidates for the frequently
 * visited sites. A recomputation scans and scores on a background queue, then hops to the main
 * queue to sort and choose. A score of 0 means "not a candidate" throughout, whether the page is
 * unfit or has too few visits. The rest reports navigations to these sites to analytics and builds
 * diagnostic texts for internal problem reports.
 */
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesController.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTInternalFeedbackSnagboard.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/History/KRTTopSitesScore.h"

namespace {

const outside::log::Handle& frequentlyVisitedSitesLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "FrequentlyVisitedSites");
    return handle;
}

double nowInterval() {
    return outside::dispatch::wallNow().secondsSinceReferenceDate;
}

bool isHTTPFamily(const outside::URL& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

// `pattern` must take exactly one double. Text beyond 63 characters is cut off; a time such as
// 800000000.000000 takes 16.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// "2026-01-02 03:04:05 +0000", or "(null)" without a date.
std::string dateText(std::optional<outside::Date> date) {
    if (!date) return "(null)";
    const std::time_t seconds = static_cast<std::time_t>(date->unixSeconds());
    std::tm parts{};
    // Breaks the time down in UTC, which is what makes the fixed "+0000" below true, and fills the
    // caller's own struct rather than a shared one.
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// Puts a space before each score but the first: 3 and 5 give "3 5". With a count of 0 the pointer
// is not read and the text is empty.
std::string scoresText(const std::int32_t* scores, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += std::to_string(scores[i]);
    }
    return text;
}

// Turns a number of visits into the scale of visitCountScore, so that the two can be compared.
std::int32_t visitCountScoreThreshold(std::uint64_t minimumVisitCount) {
    return KRTHistoryVisit::scoreForWeightedVisitCount(static_cast<float>(minimumVisitCount));
}

std::string operatingSystemVersion() {
    utsname name{};
    if (uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release;
}

}  // namespace

// `bannedURLStore` may be null, in which case no URL counts as removed; `history` is used without
// a check and must not be. The object has to be owned by a shared_ptr, since its asynchronous work
// calls shared_from_this().
KRTFrequentlyVisitedSitesController::KRTFrequentlyVisitedSitesController(
    std::shared_ptr<KRTHistory> history, std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore> bannedURLStore,
    std::string profileIdentifier)
    : bannedURLStore_(std::move(bannedURLStore)),
      profileIdentifier_(std::move(profileIdentifier)),
      history_(std::move(history)),
      analyticsQueue_(
          outside::dispatch::Queue::makeSerial("com.zantic.Lumora.KRTFrequentlyVisitedSitesController.Analytics")) {}

double KRTFrequentlyVisitedSitesController::_minimumTimeIntervalBetweenFrequentlyVisitedSiteComputations() const {
    if (!KRTFeatureAvailability::isInternalInstall()) return minimumTimeIntervalBetweenComputations;
    // With 0 the elapsed time is not below the minimum, so each request recomputes. Only internal
    // installs read this default.
    return lumora_browserDefaults()->boolForKey(shortenTimeToComputeDefaultsKey) ? 0 : minimumTimeIntervalBetweenComputations;
}

// True means that a computation was started, not that it has finished: the work goes on after the
// return.
bool KRTFrequentlyVisitedSitesController::recomputeFrequentlyVisitedSitesIfNecessary() {
    const double elapsed = nowInterval() - timeOfLastFrequentlyVisitedSitesComputation_;
    if (elapsed < _minimumTimeIntervalBetweenFrequentlyVisitedSiteComputations()) {
        frequentlyVisitedSitesLog().info("Skipping recomputation of frequently visited sites because we recomputed them recently");
        return false;
    }
    _recomputeFrequentlyVisitedSitesNow();
    return true;
}

void KRTFrequentlyVisitedSitesController::clearFrequentlyVisitedSites() {
    // 0 is the reference date itself, so the next elapsed time is the whole span since then and
    // the sites no longer count as recently computed.
    timeOfLastFrequentlyVisitedSitesComputation_ = 0;
}

void KRTFrequentlyVisitedSitesController::_recomputeFrequentlyVisitedSitesNow() {
    frequentlyVisitedSitesLog().info("Recomputing frequently visited sites now");
    // Waiting for the history and walking all its items would hold up the main queue. The captured
    // `self` keeps the controller alive across both hops.
    outside::dispatch::Queue::global(outside::dispatch::QoS::Default)->async([self = shared_from_this()] {
        // Shared, so that handing the block to the main queue copies a pointer and not the list.
        auto candidates = std::make_shared<Candidates>(self->_computeFrequentlyVisitedSiteCandidates());
        outside::dispatch::Queue::main()->async(
            [self, candidates] { self->_updateFrequentlyVisitedSitesWithCandidates(*candidates); });
    });
}

KRTFrequentlyVisitedSitesController::Candidates KRTFrequentlyVisitedSitesController::_computeFrequentlyVisitedSiteCandidates() {
    // Blocks the calling thread until loading is done; a scan before that could miss items.
    history_->waitUntilHistoryHasLoaded();
    Candidates candidates;
    history_->enumerateItemsUsingBlock([&](const std::shared_ptr<KRTHistoryItem>& item, bool&) {
        // Compares the item's own URL string, not its canonical form, with the stored ones.
        if (bannedURLStore_ && bannedURLStore_->containsURLString(item->urlString())) return;
        const float score = _scoreForHistoryItem(*item);
        if (score == 0) return;
        candidates.push_back({item, score});
    });
    return candidates;
}

// Rejects by kind of address and by the state of the last visit first, and works out the actual
// score only for what remains.
float KRTFrequentlyVisitedSitesController::_scoreForHistoryItem(const KRTHistoryItem& item) const {
    if (!isHTTPFamily(item.url())) return 0;
    // Opening the address again would send a GET, not the request that produced the page.
    if (item.lastVisitWasHTTPNonGet()) return 0;
    // The canonical form of the item's URL string is empty exactly when its parsed URL has none
    // (the item keeps its string parsed).
    if (!lumora_hasCanonicalURLStringForFrequentlyVisitedSites(item.url())) return 0;
    if (item.lastVisitWasFailure()) return 0;
    const std::optional<KRTHistoryVisit> lastVisit = item.lastVisit();
    // The last visit only led on to another address, so this one is not where the user ended up.
    if (lastVisit && lastVisit->redirectDestination()) return 0;
    // The number of visits required depends on how many items the history holds.
    return scoreForHistoryItem(item, nowInterval(), KRTTopSitesMinimumVisitCountThreshold(history_->numberOfItems()));
}

void KRTFrequentlyVisitedSitesController::_updateFrequentlyVisitedSitesWithCandidates(Candidates& candidates) {
    // The loop below keeps the first page it meets for a host, so the best must come first. Equal
    // scores stay in the order of the scan.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    const std::set<std::string> favorites = _canonicalizedFavoritesURLStringSet();
    std::set<std::string> takenHosts;
    Candidates chosen;
    for (const auto& candidate : candidates) {
        const std::string canonical = lumora_canonicalURLStringForFrequentlyVisitedSites(candidate.historyItem->url());
        const auto url = outside::URL::parse(canonical);
        // A canonical string that does not parse or has no host cannot be held to one page per
        // host, so it is left out.
        if (!url || !url->host()) continue;
        // With a.example/x at 9, a.example/y at 7 and b.example/ at 5, x and b.example/ are
        // chosen. If x is a favorite, it is skipped without taking its host, so y is chosen
        // instead.
        if (!takenHosts.count(*url->host()) && !favorites.count(canonical)) {
            chosen.push_back(candidate);
            takenHosts.insert(*url->host());
        }
        if (chosen.size() >= maximumNumberOfFrequentlyVisitedSites) break;
    }
    _saveFrequentlyVisitedSites(chosen, [self = shared_from_this()](bool saved) {
        if (!saved) return;
        outside::dispatch::Queue::main()->async([self] {
            self->timeOfLastFrequentlyVisitedSitesComputation_ = nowInterval();
            self->_postFrequentlyVisitedSitesDidChangeNotification();
        });
    });
}

void KRTFrequentlyVisitedSitesController::_saveFrequentlyVisitedSites(const Candidates&,
                                                                      std::function<void(bool)> completionHandler) {
    if (completionHandler) completionHandler(false);
}

void KRTFrequentlyVisitedSitesController::_postFrequentlyVisitedSitesDidChangeNotification() {
    outside::NotificationCenter::defaultCenter().post(KRTFrequentlyVisitedSitesDidChangeNotification, this);
}

std::shared_ptr<KRTHistoryItem> KRTFrequentlyVisitedSitesController::_historyItemForFrequentlyVisitedItem(
    const KRTFrequentlyVisitedItem& item) const {
    // An address that does not parse gives null, which the caller must expect.
    const auto url = outside::URL::parse(item.address());
    return url ? history_->itemForURL(*url) : nullptr;
}

void KRTFrequentlyVisitedSitesController::sendAnalyticsIfNecessaryForURLNavigation(const outside::URL& url) {
    if (!isHTTPFamily(url)) return;
    // The list and the address are captured at the time of the call, so the reported position
    // refers to the sites as they were when the user navigated, even if the queue runs later.
    analyticsQueue_->async([self = shared_from_this(), sites = frequentlyVisitedSites(), address = url.absoluteString()] {
        for (std::size_t position = 0; position < sites.size(); ++position) {
            // The address must match exactly. A null entry is passed over but still takes up a
            // position.
            if (!sites[position] || sites[position]->address() != address) continue;
            const auto item = self->_historyItemForFrequentlyVisitedItem(*sites[position]);
            // The position counts from 0. A site without a history item is still reported, just
            // without a last visit date.
            const KRTFrequentlyVistedSiteAnalyticsPayload payload{static_cast<std::int64_t>(position),
                                                                  item ? item->lastVisitedDate() : std::nullopt,
                                                                  sites[position]->frequentlyVisitedSiteScore()};
            if (auto logger = KRTAnalyticsLogger::sharedLogger())
                logger->didNavigateToFrequentlyVisitedSiteByAnyMeansWithAnalyticsPayload(payload);
            // Only the first matching site is reported, and the search ends here even without a
            // logger.
            return;
        }
    });
}

float KRTFrequentlyVisitedSitesController::scoreForHistoryItem(const KRTHistoryItem& item, double time,
                                                               std::uint64_t minimumVisitCount) {
    // The same item supplies both the visits and the address.
    return scoreWithHistoryItemForVisitScoring(item, item, time, minimumVisitCount);
}

// Takes the visit counts and the last visit time from one item and the address from the other, so
// an address can be scored with the visits of a different item.
float KRTFrequentlyVisitedSitesController::scoreWithHistoryItemForVisitScoring(const KRTHistoryItem& itemForVisitScoring,
                                                                               const KRTHistoryItem& itemForURLScoring,
                                                                               double time, std::uint64_t minimumVisitCount) {
    const std::int32_t visitCountScore = itemForVisitScoring.visitCountScore();
    // A score equal to the threshold passes; only a lower one gives 0.
    if (visitCountScore < visitCountScoreThreshold(minimumVisitCount)) return 0;
    float score = 0;
    // The daily and weekly scores are read through bare pointers that belong to this queue, so
    // they are fetched and used inside one block. The call is synchronous, which means `score` is
    // set before the return.
    KRTHistoryItemSynchronizationQueue()->sync([&] {
        // The scoring function fills in both sums; only its result is used here.
        std::int32_t dailyScoreSum = 0;
        std::int32_t weeklyScoreSum = 0;
        score = KRTTopSitesScoreForCaching(
            itemForURLScoring.urlString(), visitCountScore,
            itemForVisitScoring.dailyVisitCountScoresPtrOnSynchronizationQueue(),
            itemForVisitScoring.dailyVisitCountScoresCountOnSynchronizationQueue(),
            itemForVisitScoring.weeklyVisitCountScoresPtrOnSynchronizationQueue(),
            itemForVisitScoring.weeklyVisitCountScoresCountOnSynchronizationQueue(), &dailyScoreSum, &weeklyScoreSum,
            itemForVisitScoring.lastVisitedTimeInterval(), time);
    });
    return score;
}

std::string KRTFrequentlyVisitedSitesController::descriptionOfFrequentlyVisitedSiteFromHistoryItem(const KRTHistoryItem& item) {
    std::string daily;
    std::string weekly;
    // Both lists are copied into text within one block, so they describe the same state of the
    // item.
    KRTHistoryItemSynchronizationQueue()->sync([&] {
        daily = scoresText(item.dailyVisitCountScoresPtrOnSynchronizationQueue(),
                           item.dailyVisitCountScoresCountOnSynchronizationQueue());
        weekly = scoresText(item.weeklyVisitCountScoresPtrOnSynchronizationQueue(),
                            item.weeklyVisitCountScoresCountOnSynchronizationQueue());
    });
    // A static method has no controller's history to ask, so the threshold comes from the shared
    // one, or from a count of 0 when there is none.
    const auto sharedHistory = KRTHistory::existingSharedHistory();
    const float score = scoreForHistoryItem(
        item, nowInterval(), KRTTopSitesMinimumVisitCountThreshold(sharedHistory ? sharedHistory->numberOfItems() : 0));
    return descriptionOfFrequentlyVisitedSiteWithVisitCount(item.visitCount(), item.visitCountScore(), item.lastVisitedDate(),
                                                            score) +
           "Daily visit count scores: " + daily + "\n" + "Weekly visit count scores: " + weekly + "\n\n";
}

std::string KRTFrequentlyVisitedSitesController::descriptionOfFrequentlyVisitedSiteWithVisitCount(
    std::int32_t visitCount, std::int32_t visitCountScore, std::optional<outside::Date> lastVisitedDate, double score) {
    // The clock is read again here, so the time shown can be slightly later than the one used for
    // the score.
    return "Total visits: " + std::to_string(visitCount) + "\n" + "Visit count score: " + std::to_string(visitCountScore) +
           "\n" + "Last visited: " + dateText(lastVisitedDate) + "\n" + "Score time interval: " +
           format("%f", nowInterval()) + "\n" + "Score: " + format("%f", score) + "\n\n";
}

std::optional<outside::URL> KRTFrequentlyVisitedSitesController::newSnagboardProblemURLWithInformationForProblematicFrequentlyVisitedSite(
    const std::string& informationForProblematicSite, const std::string& informationForOtherSites,
    const std::string& profileIdentifier) {
    // Outside the internal interface there is no report and therefore no URL.
    if (!KRTFeatureAvailability::shouldShowInternalUI()) return std::nullopt;
    std::string description = "* SUMMARY\nProvide a detailed explanation of the issue.\n\n";
    description += "Profile identifier: " + profileIdentifier + "\n";
    description += "Operating system: " + operatingSystemVersion() + "\n\n";
    // Nothing is put between this text and the next heading, so the information passed in must end
    // with its own line breaks, as the descriptions built above do.
    description += "* DIAGNOSTIC INFORMATION FOR PROBLEMATIC SITE\n" + informationForProblematicSite;
    description += "* DIAGNOSTIC INFORMATION FOR ALL SITES\n" + informationForOtherSites;
    const KRTInternalFeedbackSnagboard report(KRTInternalFeedbackSnagboardComponent::lumoraStartPageHalvoOS(),
                                              "Frequently Visited Sites: <add description>", std::move(description));
    return outside::URL::parse(report.continueInTapToSnagboardURL());
}
