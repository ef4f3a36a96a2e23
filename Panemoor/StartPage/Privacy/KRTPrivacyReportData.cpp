/*
 * Builds a report of which known trackers were met on which visited sites, and keeps small
 * per-profile summaries in the browser defaults. A load is one chain of callbacks: subresources of
 * the current page, statistics from each data store, content blocker statistics, the known tracker
 * filter, then the histories. ingest() joins these into the tracker lists, and computeStatistics()
 * turns the lists around into sites with their trackers. The chain gathers on the main queue and
 * ends on a serial fetching queue, while the prefetch state lives on a serial queue of its own.
 * The cache functions work without a load.
 */
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportData.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/Privacy/KRTPrivacyPreferenceKeys.h"
#include "Panemoor/StartPage/Privacy/_KRTPrivacyLogs.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

using namespace outside;
using outside::log::Pub;
using outside::webengine::WebsiteDataStorePtr;
using outside::webengine::WebViewPtr;

namespace {

// Doubles as the "nothing found yet" value of Window and as the open end of the default load, so a
// time compared with it as an end date passes.
constexpr Date kDistantFuture{63113904000.0};
constexpr int kDefaultPeriodInDays = 30;

// The counters and partial results of the history requests are changed on this one serial queue,
// which is why they need no lock. The static is made on first use and lives on, so the returned
// reference stays valid.
const dispatch::QueuePtr& fetchingQueue() {
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.Velloway.KRTPrivacyReportData", dispatch::QoS::UserInitiated);
    return queue;
}

// Descending by count: the tracker met on the most sites comes first.
PrivacyReportSortDescriptors defaultKnownTrackersSortDescriptors() { return {{"firstParties.@count", false}}; }
PrivacyReportSortDescriptors defaultTrackedFirstPartiesSortDescriptors() { return {{"trackers.@count", false}}; }

// Compared rather than subtracted, because the counts are unsigned: 2 - 5 would wrap round to a
// huge positive number.
int compareCounts(std::size_t x, std::size_t y) { return x < y ? -1 : x > y ? 1 : 0; }

// Makes a three-way result out of a "comes before" test by asking it both ways. When neither
// domain precedes the other the answer is 0, and the next descriptor gets to decide.
int compareDomains(const std::string& a, const std::string& b) { return lumora_domainPrecedesDomain(a, b) ? -1 : lumora_domainPrecedesDomain(b, a) ? 1 : 0; }

// -1, 0 or 1 by one descriptor's key. A key the records lack counts every two records as equal:
// an order by a key nothing has would otherwise end the process for a descriptor the caller
// got wrong, where leaving the order as it is loses nothing.
int compareTrackers(const KRTKnownTrackingThirdParty& a, const KRTKnownTrackingThirdParty& b, const std::string& key) {
    if (key == "firstParties.@count") return compareCounts(a.firstParties().size(), b.firstParties().size());
    if (key == "domain") return compareDomains(a.domain(), b.domain());
    if (key == "ownerName") return a.ownerName().compare(b.ownerName()) < 0 ? -1 : a.ownerName() == b.ownerName() ? 0 : 1;
    return 0;
}

int compareFirstParties(const KRTTrackedFirstParty& a, const KRTTrackedFirstParty& b, const std::string& key) {
    if (key == "trackers.@count") return compareCounts(a.trackers().size(), b.trackers().size());
    if (key == "blockedTrackers.@count") return compareCounts(a.blockedTrackers().size(), b.blockedTrackers().size());
    if (key == "preventedTrackers.@count") return compareCounts(a.preventedTrackers().size(), b.preventedTrackers().size());
    if (key == "domain") return compareDomains(a.domain(), b.domain());
    return 0;
}

// Sorts by several keys: the first descriptor that tells two records apart decides, and later ones
// count just for ties. The sort is stable, so records equal under every descriptor keep the order
// they had before.
template <typename T, typename Compare>
void sortBy(std::vector<std::shared_ptr<T>>& list, const PrivacyReportSortDescriptors& descriptors, Compare compare) {
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        for (const auto& descriptor : descriptors) {
            int order = compare(*a, *b, descriptor.key);
            // A descending order flips the test, not the result of the whole comparison, so equal
            // records still answer false both ways as std::stable_sort requires. With counts 5 and
            // 2 and ascending false, compare gives 1, and 1 > 0 puts the 5 first.
            if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
}

template <typename T>
void sortByDomain(std::vector<std::shared_ptr<T>>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return lumora_domainPrecedesDomain(a->domain(), b->domain()); });
}

// Finds the list for a key or appends an empty one, keeping keys in the order they were first met.
// The reference points into the vector, so it must not be used after a later call that appends,
// which may move the entries.
std::vector<std::string>& entryOf(std::vector<std::pair<std::string, std::vector<std::string>>>& map, const std::string& key) {
    for (auto& entry : map)
        if (entry.first == key) return entry.second;
    return map.emplace_back(key, std::vector<std::string>{}).second;
}

// Null means the key is absent, which is different from a key whose list is empty. ingest() relies
// on this to tell whether a domain came from the blocked map.
const std::vector<std::string>* findEntry(const std::vector<std::pair<std::string, std::vector<std::string>>>& map, const std::string& key) {
    for (const auto& entry : map)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// The earliest time, or `start` as soon as one is before it; the distant future for none.
struct Window {
    explicit Window(Date start) : start(start) {}
    // False once a time before the start ended the scan.
    bool add(Date time) {
        // Clamps to the start and tells the caller to stop, since no later time could move the
        // result further. With a start of 100, the times 300 and 200 leave 200; a following 50
        // sets 100 and returns false. A time equal to the start sets 100 as well but lets the scan
        // go on.
        if (time < start) {
            value = start;
            return false;
        }
        if (time < value) value = time;
        return true;
    }
    Date start;
    // Later than the times it is compared with in practice, so the first one added replaces it,
    // and std::min of two windows picks the one that saw something.
    Date value = kDistantFuture;
};

// Gives nothing for a missing view, an address that does not parse, or one without a host such as
// about:blank. Callers then leave the page out of the first parties instead of filing trackers
// under an empty name.
std::optional<std::string> pageDomainOf(const WebViewPtr& webView) {
    if (!webView) return std::nullopt;
    auto url = URL::parse(webView->url());
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return highLevelDomain(*url->host());
}

// The name of the folder that holds the database, not of the database file: "A/B/History.db" gives
// "B". It is used in log lines.
std::string historyName(const KRTHistory& history) { return history.databaseURL().parent_path().filename().string(); }

// Steps back by calendar days in local time instead of subtracting a fixed number of seconds, so
// the clock time stays the same across a daylight saving change.
Date thirtyCalendarDaysBefore(Date now) {
    std::time_t seconds = static_cast<std::time_t>(now.unixSeconds());
    std::tm local{};
    localtime_r(&seconds, &local);
    // May fall to zero or below; mktime carries it into the month before. For 10 March this gives
    // day -20, which is 8 February in a year with a 28-day February.
    local.tm_mday -= kDefaultPeriodInDays;
    // Lets mktime work out whether daylight saving holds on the target day. The value localtime_r
    // left belongs to today and could shift the result by an hour.
    local.tm_isdst = -1;
    // std::tm holds whole seconds, so the part cut off by the cast is set aside here and added
    // back to the result.
    const double fraction = now.unixSeconds() - static_cast<double>(seconds);
    return Date::fromUnixSeconds(static_cast<double>(std::mktime(&local)) + fraction);
}

}  // namespace

std::shared_ptr<KRTPrivacyReportData> KRTPrivacyReportData::initWithProfileIdentifiers(std::set<std::string> profileIdentifiers,
                                                                                      std::vector<std::shared_ptr<KRTHistory>> histories) {
    return initWithProfileIdentifiers(std::move(profileIdentifiers), std::move(histories), Sources{});
}

// Hands out a shared pointer because the loading methods call shared_from_this() to stay alive
// through their callbacks, and that needs an object already owned by one.
std::shared_ptr<KRTPrivacyReportData> KRTPrivacyReportData::initWithProfileIdentifiers(std::set<std::string> profileIdentifiers,
                                                                                      std::vector<std::shared_ptr<KRTHistory>> histories,
                                                                                      Sources sources) {
    return std::shared_ptr<KRTPrivacyReportData>(new KRTPrivacyReportData(std::move(profileIdentifiers), std::move(histories), std::move(sources)));
}

// Null histories are dropped, so the later loops can dereference each entry without a check.
// Repeats are found by pointer, not by the database they stand for.
KRTPrivacyReportData::KRTPrivacyReportData(std::set<std::string> profileIdentifiers, std::vector<std::shared_ptr<KRTHistory>> histories,
                                           Sources sources)
    : sources_(completed(std::move(sources))),
      dataPrefetchQueue_(dispatch::Queue::makeSerial("com.zantic.Velloway.KRTPrivacyReportData.DataPrefetchQueue")),
      knownTrackersSortDescriptors_(defaultKnownTrackersSortDescriptors()),
      trackedFirstPartiesSortDescriptors_(defaultTrackedFirstPartiesSortDescriptors()),
      profileIdentifiers_(std::move(profileIdentifiers)) {
    // A set: each history once, in the order given.
    for (auto& history : histories)
        if (history && std::find(histories_.begin(), histories_.end(), history) == histories_.end()) histories_.push_back(std::move(history));
}

// Fills in just the members the caller left empty, so one source can be replaced while the others
// keep their defaults. Both the object and the static one-page query pass their sources through
// here before using them.
KRTPrivacyReportData::Sources KRTPrivacyReportData::completed(Sources sources) {
    if (!sources.fetchExistingDataStores) sources.fetchExistingDataStores = lumora_fetchExistingDataStoresForProfilesWithIdentifiers;
    if (!sources.resourceLoadStatisticsSummary)
        sources.resourceLoadStatisticsSummary = [](const WebsiteDataStorePtr& store, std::function<void(std::vector<ResourceLoadStatisticsThirdParty>)> completion) {
            auto summary = store ? store->resourceLoadStatisticsSummary() : std::vector<ResourceLoadStatisticsThirdParty>{};
            // The summary is already at hand, but it is delivered through the main queue so that
            // the completion does not run inside the call that asked for it. A missing store
            // answers with an empty list in the same way.
            dispatch::Queue::main()->async([completion = std::move(completion), summary = std::move(summary)] { completion(summary); });
        };
    if (!sources.loadedSubresourceDomains)
        sources.loadedSubresourceDomains = [](const WebViewPtr& webView, std::function<void(std::vector<std::string>)> completion) {
            // The default website data store answers for the pages it serves; without one (a web
            // app whose store cannot be made) the page loaded nothing it can tell of.
            auto store = lumora_defaultDataStore();
            if (!store) return dispatch::Queue::main()->async([completion = std::move(completion)] { completion({}); });
            store->getLoadedSubresourceDomainsForWebView(webView, std::move(completion));
        };
    if (!sources.contentBlockerStatistics) sources.contentBlockerStatistics = KRTContentBlockerStatisticsStore::sharedStore();
    if (!sources.knownTrackerFilter) sources.knownTrackerFilter = std::make_shared<const KRTKnownTrackerFilter>();
    return sources;
}

// MARK: Prefetching

void KRTPrivacyReportData::loadDataWithCompletionHandler(std::function<void()> completionHandler) {
    // State 1 means a prefetch is running, so the handler waits in the list; 0 means its data is
    // ready, so the handler runs at once; anything else starts a load of its own. The check and
    // the push happen in one step of the prefetch queue, so a prefetch can't finish between them
    // and leave the handler waiting. Waiting and immediate handlers run on the prefetch queue,
    // those of a separate load on the fetching queue.
    auto self = shared_from_this();
    dataPrefetchQueue_->async([self, completionHandler = std::move(completionHandler)]() mutable {
        switch (self->prefetchState_) {
        case 1: self->prefetchCompletionHandlers_.push_back(std::move(completionHandler)); break;
        case 0: completionHandler(); break;
        default: self->startDefaultLoad(std::move(completionHandler)); break;
        }
    });
}

void KRTPrivacyReportData::prefetchData() {
    // The state becomes 1 before the load starts, so that requests arriving from then on join this
    // load instead of starting another.
    auto self = shared_from_this();
    dataPrefetchQueue_->async([self] {
        self->prefetchState_ = 1;
        self->startDefaultLoad([self] {
            // The load completes on the fetching queue; the state and the handler list belong to
            // the prefetch queue, so the rest moves back there.
            self->dataPrefetchQueue_->async([self] {
                // A discard during the load has set the state to 2. The late result must then not
                // mark the data as ready.
                if (self->prefetchState_ != 1) return;
                self->prefetchState_ = 0;
                // The handlers stay in the list until the prefetched data is discarded.
                for (const auto& handler : self->prefetchCompletionHandlers_) handler();
            });
        });
    });
}

void KRTPrivacyReportData::discardPrefetchedData() {
    // Changes the state and drops handlers still waiting, without calling them. The lists of the
    // last load stay as they are until another load replaces them; what changes is that the next
    // request loads afresh.
    auto self = shared_from_this();
    dataPrefetchQueue_->async([self] {
        self->prefetchState_ = 2;
        self->prefetchCompletionHandlers_.clear();
    });
}

std::int64_t KRTPrivacyReportData::prefetchState() const {
    // The read takes its turn on the prefetch queue, so it sees the effect of a prefetchData() or
    // discardPrefetchedData() call made just before it.
    return dataPrefetchQueue_->syncResult([&] { return prefetchState_; });
}

std::vector<std::function<void()>> KRTPrivacyReportData::prefetchCompletionHandlers() const {
    return dataPrefetchQueue_->syncResult([&] { return prefetchCompletionHandlers_; });
}

// MARK: Loading

void KRTPrivacyReportData::startDefaultLoad(std::function<void()> completionHandler) {
    // The period is fixed when the load is asked for, not when the main queue gets to it.
    const Date start = thirtyCalendarDaysBefore(dispatch::wallNow());
    auto self = shared_from_this();
    dispatch::Queue::main()->async([self, start, completionHandler = std::move(completionHandler)]() mutable {
        // The page's data has to be in place first, because loadBlocked() adds it to the prevented
        // trackers. loadDataFromStartDate() goes straight to loadRange() and works with whatever
        // page data was stored last.
        self->loadWebViewData([self, start, completionHandler = std::move(completionHandler)]() mutable {
            self->loadRange(start, kDistantFuture, std::move(completionHandler));
        });
    });
}

void KRTPrivacyReportData::loadWebViewData(std::function<void()> next) {
    // The view is held weakly by the report and may be gone; the load then goes on without asking
    // for subresources. Once locked, it is captured by the callbacks so that its address can still
    // be read when the answer comes.
    auto webView = webView_.lock();
    if (!webView) {
        next();
        return;
    }
    auto self = shared_from_this();
    sources_.loadedSubresourceDomains(webView, [self, webView, next = std::move(next)](std::vector<std::string> domains) {
        dispatch::Queue::main()->async([self, webView, domains = std::move(domains), next]() mutable {
            // The domains and the page they are filed under are set in the same step on the main
            // queue, so loadBlocked(), which reads them there too, doesn't find one without the
            // other.
            self->webViewLoadedThirdParties_ = std::move(domains);
            self->webViewFirstPartyDomain_ = pageDomainOf(webView);
            next();
        });
    });
}

void KRTPrivacyReportData::loadDataFromStartDate(Date startDate, Date endDate, std::function<void()> completionHandler) {
    auto self = shared_from_this();
    dispatch::Queue::main()->async([self, startDate, endDate, completionHandler = std::move(completionHandler)]() mutable {
        self->loadRange(startDate, endDate, std::move(completionHandler));
    });
}

void KRTPrivacyReportData::loadRange(Date startDate, Date endDate, std::function<void()> completionHandler) {
    privacyReportLog().notice("Loading resource load statistics summary from {} to {}", {Pub(startDate.iso8601()), Pub(endDate.iso8601())});
    privacyReportLog().notice("Loading all resource load statistics summaries");
    std::vector<std::string> profiles(profileIdentifiers_.begin(), profileIdentifiers_.end());
    auto self = shared_from_this();
    sources_.fetchExistingDataStores(profiles, [self, startDate, endDate, completionHandler](std::vector<WebsiteDataStorePtr> stores) {
        // Collects the answers of all stores. Each store has its own slot, so the combined list
        // follows the order of the stores and not the order in which they answered. The fields
        // change on the main queue alone.
        struct Gathering {
            std::size_t outstanding = 0;
            std::vector<std::vector<ResourceLoadStatisticsThirdParty>> answers;  // by store
        };
        auto gathering = std::make_shared<Gathering>();
        // Counted before the first request goes out. Counting up request by request would let a
        // quick first answer bring the number to zero and finish too early.
        gathering->outstanding = stores.size();
        gathering->answers.resize(stores.size());
        auto finish = [self, startDate, endDate, completionHandler, gathering] {
            privacyReportLog().notice("Finished loading resource load statistics summaries");
            std::vector<ResourceLoadStatisticsThirdParty> combined;
            for (auto& answer : gathering->answers) combined.insert(combined.end(), answer.begin(), answer.end());
            self->loadBlocked(startDate, endDate, std::move(combined), completionHandler);
        };
        // With no stores nothing would ever count down, so the chain is moved on by hand. Blocker
        // statistics and the current page can still fill the report.
        if (stores.empty()) {
            dispatch::Queue::main()->async(finish);
            return;
        }
        for (std::size_t index = 0; index < stores.size(); ++index) {
            const std::string name = stores[index] ? lumora_profileIdentifier(*stores[index]) : std::string();
            privacyReportLog().notice("Loading resource load statistics summary from {}", {Pub(name)});
            self->sources_.resourceLoadStatisticsSummary(stores[index], [gathering, index, name, finish](std::vector<ResourceLoadStatisticsThirdParty> summary) {
                dispatch::Queue::main()->async([gathering, index, name, finish, summary = std::move(summary)]() mutable {
                    privacyReportLog().notice("Finished loading resource load statistics summary from {}", {Pub(name)});
                    gathering->answers[index] = std::move(summary);
                    // The last answer finishes the gathering, whichever store it is from. If three
                    // stores answer in the order 2, 0, 1, the count goes 3, 2, 1, 0, and the
                    // combined list still reads 0, 1, 2.
                    if (--gathering->outstanding == 0) finish();
                });
            });
        }
    });
}

// Finds the time window both kinds of statistics cover, builds the map of blocked and the map of
// prevented third parties with their first parties, and passes both to ingest().
void KRTPrivacyReportData::loadBlocked(Date startDate, Date endDate, std::vector<ResourceLoadStatisticsThirdParty> loaded,
                                       std::function<void()> completionHandler) {
    // The window the loaded statistics cover, and the first party seen earliest.
    Window loadedWindow(startDate);
    std::optional<std::string> earliestFirstParty;
    for (const auto& entry : loaded) {
        bool scanning = true;
        for (const auto& firstParty : entry.firstParties) {
            const Date time = Date::fromUnixSeconds(firstParty.timeLastUpdated);
            // Compared with the value after add() to see whether this time became the earliest. On
            // equal times the first party met before stays.
            const Date before = loadedWindow.value;
            if (!loadedWindow.add(time)) {
                scanning = false;
                break;
            }
            if (loadedWindow.value < before) earliestFirstParty = firstParty.domain;
        }
        // The window already sits at the start, so further entries can't lower it. The first party
        // found up to now may not be the earliest, but that has no effect: the clamping below
        // gives the start date again.
        if (!scanning) break;
    }
    privacyReportLog().notice("Loading content blocker statistics");
    auto self = shared_from_this();
    sources_.contentBlockerStatistics->getBlockedThirdPartiesFromStartDate(
        startDate, endDate, std::nullopt,
        [self, startDate, endDate, loaded = std::move(loaded), loadedWindow, earliestFirstParty, completionHandler](Result<KRTBlockedThirdParties> answer) mutable {
            KRTBlockedThirdParties blocked;
            // A failed query leaves the map empty and the load goes on with the store statistics.
            // The blocked window then keeps the distant future and loses to the loaded one in
            // std::min.
            if (answer) blocked = std::move(*answer);
            else privacyReportLog().error("Could not load content blocker statistics: {}", {Pub(answer.error().localizedDescription())});
            Window blockedWindow(startDate);
            for (const auto& [thirdParty, records] : blocked) {
                bool scanning = true;
                for (const auto& record : records)
                    if (!blockedWindow.add(record.lastSeen)) {
                        scanning = false;
                        break;
                    }
                if (!scanning) break;
            }
            Date window = std::min(loadedWindow.value, blockedWindow.value);
            // Takes the window as an argument because it is known at once in one case and after a
            // history lookup in the other. It may run on either queue, and therefore moves to the
            // main queue before it reads the page's data.
            auto buildMaps = [self, startDate, endDate, loaded = std::move(loaded), blocked = std::move(blocked), completionHandler](Date window) mutable {
                DomainMap blockedMap;
                for (const auto& [thirdParty, records] : blocked) {
                    auto& entry = entryOf(blockedMap, thirdParty);
                    for (const auto& record : records)
                        if (record.lastSeen >= window && record.lastSeen <= endDate) entry.push_back(record.firstPartyDomain);
                }
                dispatch::Queue::main()->async([self, startDate, endDate, loaded = std::move(loaded), blockedMap = std::move(blockedMap), completionHandler]() mutable {
                    DomainMap preventedMap;
                    for (const auto& entry : loaded) {
                        auto& firstParties = entryOf(preventedMap, entry.domain);
                        for (const auto& firstParty : entry.firstParties) {
                            const Date time = Date::fromUnixSeconds(firstParty.timeLastUpdated);
                            if (time >= startDate && time <= endDate) firstParties.push_back(firstParty.domain);
                        }
                    }
                    // The current page is added without a date check, as its subresources carry no
                    // times. It may already be in the list from the statistics; ingest() removes
                    // such repeats.
                    if (self->webViewFirstPartyDomain_)
                        for (const auto& thirdParty : self->webViewLoadedThirdParties_) entryOf(preventedMap, thirdParty).push_back(*self->webViewFirstPartyDomain_);
                    self->ingest(std::move(preventedMap), std::move(blockedMap), startDate, endDate, completionHandler);
                });
            };
            // Without a dated first party in the store statistics there is no domain to look up,
            // and the window stands as it is.
            if (!earliestFirstParty) {
                buildMaps(window);
                return;
            }
            // The histories may reach back further than the statistics: the window then opens at
            // the latest visit of the earliest first party, never before the start.
            self->latestVisitOfDomain(*earliestFirstParty, [startDate, window, buildMaps = std::move(buildMaps)](std::optional<Date> visit) mutable {
                // With the start on day 1 and a window from day 10, a visit on day 8 opens it at
                // 8, one on day 20 leaves it at 10, and one before day 1 gives 1. Without a visit
                // the window is unchanged.
                buildMaps(visit ? std::max(startDate, std::min(window, *visit)) : window);
            });
        });
}

// Keeps the third parties that are known trackers and were met on a visited site, then fills in
// the result members. The lists, the owner names and the statistics are all set before the
// completion handler runs, on the fetching queue.
void KRTPrivacyReportData::ingest(DomainMap prevented, DomainMap blocked, Date startDate, Date endDate, std::function<void()> completionHandler) {
    std::vector<std::string> domains;
    for (const auto& entry : prevented) domains.push_back(entry.first);
    for (const auto& entry : blocked) domains.push_back(entry.first);
    privacyReportLog().notice("Loading known trackers");
    auto self = shared_from_this();
    sources_.knownTrackerFilter->getKnownTrackersFromHighLevelDomains(domains, [self, domains, prevented = std::move(prevented), blocked = std::move(blocked), startDate, endDate,
                                     completionHandler](Value::Dictionary known) mutable {
        privacyReportLog().notice("Loading history");
        self->visitedFirstParties(startDate, endDate, [self, domains = std::move(domains), prevented = std::move(prevented), blocked = std::move(blocked),
                                                       known = std::move(known), completionHandler](std::set<std::string> visited) {
            // The page on show counts as visited even if no history has recorded it; otherwise its
            // trackers would be filtered out below.
            if (self->webViewFirstPartyDomain_) visited.insert(*self->webViewFirstPartyDomain_);
            self->firstPartiesFromHistory_ = visited;
            Trackers preventedList, blockedList;
            std::set<std::string> owners;
            for (const auto& domain : domains) {
                auto knownEntry = known.find(domain);
                if (knownEntry == known.end()) continue;
                const auto* fromBlocked = findEntry(blocked, domain);
                // The blocked map wins: a domain found there takes its first parties from it alone
                // and goes into the blocked list. The pointer can't be null, because each domain
                // was gathered from one of the two maps.
                const auto* firstPartyDomains = fromBlocked ? fromBlocked : findEntry(prevented, domain);
                std::vector<std::string> kept;
                // Keeps visited first parties, each once. A tracker left with none is skipped, so
                // every listed tracker has at least one site.
                for (const auto& firstParty : *firstPartyDomains)
                    if (visited.count(firstParty) && std::find(kept.begin(), kept.end(), firstParty) == kept.end()) kept.push_back(firstParty);
                if (kept.empty()) continue;
                std::stable_sort(kept.begin(), kept.end(), lumora_domainPrecedesDomain);
                KRTTrackingCapableThirdParty::FirstParties firstParties;
                for (auto& firstParty : kept) firstParties.push_back(std::make_shared<const KRTTrackingCapableFirstParty>(std::move(firstParty)));
                const Value* ownerValue = knownEntry->second.find("OwnerName");
                // A known tracker without a readable owner name stays in the report with an empty
                // one, which also enters the set of owners.
                std::string owner = ownerValue && ownerValue->asString() ? *ownerValue->asString() : std::string();
                // Has to come before the tracker is made, since the name is moved into it there.
                owners.insert(owner);
                auto tracker = std::make_shared<KRTKnownTrackingThirdParty>(domain, std::move(firstParties), std::move(owner));
                (fromBlocked ? blockedList : preventedList).push_back(std::move(tracker));
            }
            self->preventedKnownTrackers_ = preventedList;
            self->blockedKnownTrackers_ = blockedList;
            Trackers coalesced;
            // Maps a domain to its place in the coalesced list, so knownTrackers_ ends up with one
            // entry per domain. If "a" took place 0, a second tracker for "a" is not added but
            // merged into place 0.
            std::map<std::string, std::size_t> indexOfDomain;
            for (const auto* list : {&preventedList, &blockedList})
                for (const auto& tracker : *list) {
                    auto [it, added] = indexOfDomain.emplace(tracker->domain(), coalesced.size());
                    if (added) coalesced.push_back(tracker->thirdPartyCoalescedWithThirdParty(KRTTrackingCapableThirdParty()));
                    else coalesced[it->second] = coalesced[it->second]->thirdPartyCoalescedWithThirdParty(*tracker);
                }
            self->knownTrackers_ = std::move(coalesced);
            // Sorted before computeStatistics(), which settles ties for the most seen tracker by
            // list order.
            self->sortTrackerLists();
            self->trackerOwnerNames_ = owners;
            self->computeStatistics();
            privacyReportLog().notice("Finished loading data");
            completionHandler();
        });
    });
}

// Derives everything that depends on the three tracker lists: the most seen tracker, the first
// parties with their trackers, and the ratio. It must run again whenever those lists are replaced.
void KRTPrivacyReportData::computeStatistics() {
    mostSeenKnownTracker_ = nullptr;
    // A later tracker has to be met on strictly more sites to take over, so the first of equals
    // stays. With no trackers the pointer remains null.
    for (const auto& tracker : knownTrackers_)
        if (!mostSeenKnownTracker_ || tracker->firstParties().size() > mostSeenKnownTracker_->firstParties().size()) mostSeenKnownTracker_ = tracker;

    // First party domain to the trackers met there, once per tracker domain.
    auto byFirstParty = [](const Trackers& trackers) {
        std::map<std::string, Trackers> map;
        for (const auto& tracker : trackers)
            for (const auto& firstParty : tracker->firstParties()) {
                auto& met = map[firstParty->domain()];
                if (std::none_of(met.begin(), met.end(), [&](const auto& t) { return t->isEqual(*tracker); })) met.push_back(tracker);
            }
        return map;
    };
    auto blockedBy = byFirstParty(blockedKnownTrackers_);
    auto preventedBy = byFirstParty(preventedKnownTrackers_);
    // The union of both maps, so a site with blocked trackers alone, or prevented ones alone,
    // still gets its entry, and a site in both gets just one.
    std::set<std::string> domains;
    for (const auto& [domain, trackers] : blockedBy) domains.insert(domain);
    for (const auto& [domain, trackers] : preventedBy) domains.insert(domain);
    TrackedFirstParties tracked;
    for (const auto& domain : domains) {
        auto firstParty = std::make_shared<KRTTrackedFirstParty>(domain);
        Trackers blocked = blockedBy.count(domain) ? blockedBy[domain] : Trackers();
        Trackers preventedTrackers = preventedBy.count(domain) ? preventedBy[domain] : Trackers();
        // Each site's trackers are put in domain order, whatever order the sort descriptors gave
        // the main lists.
        sortByDomain(blocked);
        sortByDomain(preventedTrackers);
        firstParty->setBlockedTrackers(std::move(blocked));
        firstParty->setPreventedTrackers(std::move(preventedTrackers));
        tracked.push_back(std::move(firstParty));
    }
    trackedFirstParties_ = std::move(tracked);
    sortTrackedFirstParties();
    // The share of visited sites on which a tracker was met: 3 tracked sites out of 12 visited
    // give 0.25. Tracked sites passed the visited filter in ingest(), so it does not exceed 1. An
    // empty history gives 0 instead of a division by zero.
    ratio_ = firstPartiesFromHistory_.empty() ? 0 : static_cast<double>(trackedFirstParties_.size()) / static_cast<double>(firstPartiesFromHistory_.size());
}

// Sorts the member lists in place. ingest() calls it too, so descriptors set earlier also hold for
// later loads.
void KRTPrivacyReportData::sortTrackerLists() {
    for (auto* list : {&knownTrackers_, &preventedKnownTrackers_, &blockedKnownTrackers_}) sortBy(*list, knownTrackersSortDescriptors_, compareTrackers);
}

void KRTPrivacyReportData::sortTrackedFirstParties() { sortBy(trackedFirstParties_, trackedFirstPartiesSortDescriptors_, compareFirstParties); }

// No value brings the default order back. Since sorting is stable, the previous order still shows
// among ties: choosing "ownerName" after "domain" leaves the trackers of one owner in domain
// order. Descriptors equal to the current ones return early.
void KRTPrivacyReportData::setKnownTrackersSortDescriptors(std::optional<PrivacyReportSortDescriptors> descriptors) {
    auto wanted = descriptors ? std::move(*descriptors) : defaultKnownTrackersSortDescriptors();
    if (wanted == knownTrackersSortDescriptors_) return;
    knownTrackersSortDescriptors_ = std::move(wanted);
    sortTrackerLists();
}

void KRTPrivacyReportData::setTrackedFirstPartiesSortDescriptors(std::optional<PrivacyReportSortDescriptors> descriptors) {
    auto wanted = descriptors ? std::move(*descriptors) : defaultTrackedFirstPartiesSortDescriptors();
    if (wanted == trackedFirstPartiesSortDescriptors_) return;
    trackedFirstPartiesSortDescriptors_ = std::move(wanted);
    sortTrackedFirstParties();
}

// MARK: Histories

void KRTPrivacyReportData::visitedFirstParties(Date startDate, Date endDate, std::function<void(std::set<std::string>)> completion) {
    privacyReportLog().notice("Loading data from {} histories", {Pub(histories_.size())});
    // Joins the domains of all histories; being a set, it keeps a site visited in several of them
    // once.
    struct Merge {
        std::size_t outstanding = 0;
        std::set<std::string> domains;  // fetching queue only
    };
    auto merge = std::make_shared<Merge>();
    merge->outstanding = histories_.size();
    auto finish = [merge, completion] {
        privacyReportLog().notice("Finished loading history");
        completion(merge->domains);
    };
    // Posted instead of called directly, so the completion runs on the fetching queue and after
    // this method's own call, just as it does when there are histories.
    if (histories_.empty()) {
        fetchingQueue()->async(finish);
        return;
    }
    for (const auto& history : histories_) {
        const std::string name = historyName(*history);
        privacyReportLog().notice("Loading data from history {}", {Pub(name)});
        history->getHighLevelDomainsVisitedFromStartDate(startDate, endDate, true, [merge, name, finish](std::optional<std::set<std::string>> domains) {
            fetchingQueue()->async([merge, name, finish, domains = std::move(domains)] {
                // No value means this history failed. It is logged and still counted down below;
                // without that the load would wait for it forever. The domains of the other
                // histories are used.
                if (domains) {
                    merge->domains.insert(domains->begin(), domains->end());
                    privacyReportLog().notice("Finished loading data from history {}", {Pub(name)});
                } else {
                    privacyReportLog().error("Could not load data from history {}", {Pub(name)});
                }
                if (--merge->outstanding == 0) finish();
            });
        });
    }
}

// Asks every history for its last visit to the domain and answers with the latest of them, or with
// nothing if none has one. The completion runs on the fetching queue.
void KRTPrivacyReportData::latestVisitOfDomain(const std::string& domain, std::function<void(std::optional<Date>)> completion) {
    struct Latest {
        std::size_t outstanding = 0;
        std::vector<std::optional<Date>> visits;  // by history; fetching queue only
    };
    auto latest = std::make_shared<Latest>();
    latest->outstanding = histories_.size();
    latest->visits.resize(histories_.size());
    if (histories_.empty()) {
        fetchingQueue()->async([completion] { completion(std::nullopt); });
        return;
    }
    for (std::size_t index = 0; index < histories_.size(); ++index) {
        histories_[index]->getLatestVisitOfHighLevelDomain(domain, [latest, index, completion](std::optional<KRTHistoryVisit> visit) {
            fetchingQueue()->async([latest, index, completion, visit] {
                if (visit) latest->visits[index] = visit->visitTime();
                // Answers may come in any order, so the comparison waits for the last one. With
                // visits of none, 5 and 9 the result is 9.
                if (--latest->outstanding > 0) return;
                std::optional<Date> best;
                // On equal times the earlier history's visit stays.
                for (const auto& time : latest->visits)
                    if (time && (!best || *time > *best)) best = time;
                completion(best);
            });
        });
    }
}

// MARK: The start page's cache

std::optional<std::uint64_t> KRTPrivacyReportData::cachedNumberOfTrackersOnStartPageForProfileWithIdentifier(const std::string& profileIdentifier) {
    // The stored value can have two forms: a dictionary of counts by profile, or a single number
    // that stands for the default profile. With a plain 7 stored, the default profile gets 7 and
    // any other profile gets nothing.
    auto value = lumora_browserDefaults()->objectForKey(KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
    if (!value) return std::nullopt;
    if (value->asDictionary()) {
        const Value* count = value->find(profileIdentifier);
        return count ? count->asUInt64() : std::nullopt;
    }
    if (value->isNumber() && profileIdentifier == KRTDefaultProfileIdentifier) return value->asUInt64();
    return std::nullopt;
}

void KRTPrivacyReportData::setCachedNumberOfTrackersOnStartPage(std::optional<std::uint64_t> numberOfTrackers, const std::string& profileIdentifier) {
    auto defaults = lumora_browserDefaults();
    auto value = defaults->objectForKey(KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
    Value::Dictionary counts;
    if (value && value->asDictionary()) counts = *value->asDictionary();
    else if (value && value->isNumber()) counts[KRTDefaultProfileIdentifier] = *value;
    // No number removes this profile's entry and leaves the others.
    if (numberOfTrackers) counts[profileIdentifier] = Value(*numberOfTrackers);
    else counts.erase(profileIdentifier);
    defaults->setObject(Value(std::move(counts)), KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
}

std::optional<KRTPrivacyReportMetrics> KRTPrivacyReportData::cachedPrivacyReportDataOnStartPageForProfileWithIdentifier(const std::string& profileIdentifier) {
    auto data = lumora_browserDefaults()->dictionaryForKey(KRTPrivacyReportStartPageDataPreferenceKey);
    // Nothing means no profile has data stored. If the dictionary exists but lacks a usable entry
    // for this profile, the answer is empty metrics instead, so callers can tell the two apart.
    if (!data) return std::nullopt;
    auto entry = data->find(profileIdentifier);
    if (entry == data->end() || !entry->second.asDictionary()) return KRTPrivacyReportMetrics();
    return KRTPrivacyReportMetrics(*entry->second.asDictionary());
}

void KRTPrivacyReportData::setCachedPrivacyReportDataOnStartPage(const std::optional<KRTPrivacyReportMetrics>& metrics, const std::string& profileIdentifier) {
    // Missing metrics leave the stored entry untouched, unlike the tracker count above, where a
    // missing number erases it.
    if (!metrics) return;
    auto defaults = lumora_browserDefaults();
    // The whole dictionary is read, changed and written back, because the key holds the entries of
    // all profiles together.
    auto data = defaults->dictionaryForKey(KRTPrivacyReportStartPageDataPreferenceKey).value_or(Value::Dictionary());
    data[profileIdentifier] = Value(metrics->dictionaryRepresentation());
    defaults->setObject(Value(std::move(data)), KRTPrivacyReportStartPageDataPreferenceKey);
}

void KRTPrivacyReportData::clearCachedDataForProfilesWithIdentifiers(const std::set<std::string>& profileIdentifiers) {
    clearCachedData(profileIdentifiers, false);
}

void KRTPrivacyReportData::clearCachedDataForProfilesWithIdentifiersNotInSet(const std::set<std::string>& profileIdentifiers) {
    clearCachedData(profileIdentifiers, true);
}

// Serves both public variants: with keepListed false the listed profiles are cleared, with true
// all counted profiles except the listed ones.
void KRTPrivacyReportData::clearCachedData(const std::set<std::string>& profileIdentifiers, bool keepListed) {
    auto defaults = lumora_browserDefaults();
    auto value = defaults->objectForKey(KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
    // Without a dictionary there are no profiles to choose among, so the count is removed whole.
    if (!value || !value->asDictionary()) {
        defaults->removeObject(KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
        return;
    }
    Value::Dictionary counts = *value->asDictionary();
    auto data = defaults->dictionaryForKey(KRTPrivacyReportStartPageDataPreferenceKey).value_or(Value::Dictionary());
    // Collected first and erased afterwards, since erasing from the dictionary while looping over
    // it would invalidate the loop's iterator.
    std::vector<std::string> cleared;
    for (const auto& [profile, count] : counts)
        if (profileIdentifiers.count(profile) != (keepListed ? 1u : 0u)) cleared.push_back(profile);
    for (const auto& profile : cleared) {
        counts.erase(profile);
        data.erase(profile);
    }
    defaults->setObject(Value(std::move(counts)), KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey);
    defaults->setObject(Value(std::move(data)), KRTPrivacyReportStartPageDataPreferenceKey);
}

// MARK: One page

void KRTPrivacyReportData::getKnownTrackingDomainsForWebView(const WebViewPtr& webView, Date after, Date before,
                                                             std::function<void(std::vector<std::string>, std::vector<std::string>)> completionHandler) {
    getKnownTrackingDomainsForWebView(webView, after, before, std::move(completionHandler), Sources{});
}

void KRTPrivacyReportData::getKnownTrackingDomainsForWebView(const WebViewPtr& webView, Date after, Date before,
                                                             std::function<void(std::vector<std::string>, std::vector<std::string>)> completionHandler,
                                                             Sources sources) {
    // There is no report object here to keep the sources alive, so the callbacks share ownership
    // of them until the last one has run.
    auto shared = std::make_shared<Sources>(completed(std::move(sources)));
    // Read at the time of the call, before the move to the main queue, so a later navigation
    // doesn't change which page the blocker statistics are asked about.
    const auto pageDomain = pageDomainOf(webView);
    dispatch::Queue::main()->async([shared, webView, pageDomain, after, before, completionHandler = std::move(completionHandler)] {
        shared->loadedSubresourceDomains(webView, [shared, pageDomain, after, before, completionHandler](std::vector<std::string> loaded) {
            // Checks loaded and blocked domains in a single request to the filter, then splits the
            // known ones again, each list in its own order. A domain can appear in both. No
            // history is consulted here, and the two dates limit the blocked domains alone.
            auto report = [shared, loaded, completionHandler](KRTBlockedThirdParties blocked) {
                dispatch::Queue::main()->async([shared, loaded, blocked = std::move(blocked), completionHandler] {
                    std::vector<std::string> domains = loaded;
                    for (const auto& entry : blocked) domains.push_back(entry.first);
                    shared->knownTrackerFilter->getKnownTrackersFromHighLevelDomains(domains, [loaded, blocked, completionHandler](Value::Dictionary known) {
                        std::vector<std::string> knownLoaded, knownBlocked;
                        for (const auto& domain : loaded)
                            if (known.count(domain)) knownLoaded.push_back(domain);
                        for (const auto& entry : blocked)
                            if (known.count(entry.first)) knownBlocked.push_back(entry.first);
                        completionHandler(std::move(knownLoaded), std::move(knownBlocked));
                    });
                });
            };
            // Without a page domain the blocker statistics can't be narrowed to the page, so the
            // blocked list stays empty and the loaded domains are still reported.
            if (!pageDomain) {
                report({});
                return;
            }
            shared->contentBlockerStatistics->getBlockedThirdPartiesFromStartDate(after, before, *pageDomain, [report](Result<KRTBlockedThirdParties> answer) {
                // A failed query counts as nothing blocked, so the completion handler is still
                // reached with the loaded domains.
                report(answer ? std::move(*answer) : KRTBlockedThirdParties());
            });
        });
    });
}
