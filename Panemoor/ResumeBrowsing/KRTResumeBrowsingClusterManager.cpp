/*
 * Builds resume browsing clusters on request and tells observers when they should ask again.
 * Notifications about tabs, history, settings and consent lead to reloadClusters, which builds
 * nothing itself but posts one update on the main queue. loadClustersFor does the work afresh at
 * each call: it takes tabs from the delegate, turns them into items, groups them by topic, drops
 * groups that are too small or too old, then applies the hidden topics and sorts. Hidden clusters
 * live in the browser defaults, by profile and cluster identifier, and changing them through the
 * public hide and clear calls ends in another reload.
 */
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterManager.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Outside/Velloway/TabClustering/KRTTabClusteringKeys.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusteringSteps.h"
#include "Panemoor/ResumeBrowsing/_KRTResumeBrowsingLog.h"

namespace steps = panemoor::resume_browsing;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// The standard list notation of the items: their debug descriptions in brackets.
std::string listDescription(const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i]->debugDescription();
    return text + "]";
}

}  // namespace

// Registers nothing yet: weak_from_this() is empty until a shared_ptr owns the object, so
// callbacks set up here would never reach the manager. finishInit does that part.
KRTResumeBrowsingClusterManager::KRTResumeBrowsingClusterManager(ConstructionKey)
    : contextManager_(KRTPageContextManager::resumeBrowsingManager()), reloadState_(std::make_shared<ReloadState>()) {}

// Must run after a shared_ptr owns the manager, and once only, since a second run would register
// each observer again.
void KRTResumeBrowsingClusterManager::finishInit() {
    observeNotifications();
    deinitHelper_.manager = weak_from_this();
    contextManager_->setDelegate(weak_from_this());
}

void KRTResumeBrowsingClusterManager::observeNotifications() {
    auto& center = outside::NotificationCenter::defaultCenter();
    using Observer = void (KRTResumeBrowsingClusterManager::*)();
    // Pairs each notification name with the member function it calls. A new trigger for a reload
    // needs only a new row here.
    const std::vector<std::pair<std::string, Observer>> observed{
        {KRTResumeBrowsingClusterManagerShouldUpdateClusters, &KRTResumeBrowsingClusterManager::reloadClusters},
        {"KRTRecentsStoreDidRebuildRecentItems", &KRTResumeBrowsingClusterManager::reloadClusters},
        {"KRTRecentsStoreDidUpdateRecentItemsWithMetadata", &KRTResumeBrowsingClusterManager::reloadClusters},
        {"KRTHistoryWasClearedNotification", &KRTResumeBrowsingClusterManager::reloadClusters},
        {"RecentlyClosedTabsOrWindowsDidChangeNotification", &KRTResumeBrowsingClusterManager::reloadClusters},
        {lumora_notificationNameForUserDefaultsKey(KRTTabClusteringPolicyKey), &KRTResumeBrowsingClusterManager::reloadClusters},
        {topicGeneratorAvailabilityDidChange, &KRTResumeBrowsingClusterManager::_topicGeneratorAvailabilityDidChange},
        {lumora_notificationNameForUserDefaultsKey(KRTCloudTabsOnStartPageConsentPreferenceKey), &KRTResumeBrowsingClusterManager::reloadClusters},
    };
    for (const auto& entry : observed) {
        // The subscription holds the manager weakly, so it doesn't keep it alive. The locked
        // pointer keeps the manager in existence until the called method returns.
        deinitHelper_.subscriptions.push_back(center.addObserver(entry.first, nullptr, nullptr, [weak = weak_from_this(), method = entry.second](const outside::Notification&) {
            if (auto manager = weak.lock()) ((*manager).*method)();
        }));
    }
    // This callback is delivered on a global queue, so reloadClusters can run off the main thread.
    // That is one reason the pending flag is guarded by a lock. The returned token is kept because
    // the observer has to be removed by hand later.
    deinitHelper_.systemTokens.push_back(outside::ipc::SystemNotificationCenter::shared().addObserver(
        KRTLumoraBookmarksSyncAgentCloudTabsConsentWasUpdatedNotificationName, outside::dispatch::Queue::global(), [weak = weak_from_this()](const std::string&) {
            if (auto manager = weak.lock()) manager->reloadClusters();
        }));
}

// Clearing the vector drops the notification subscriptions, while the system tokens are plain
// values that must each be handed back to their center.
KRTResumeBrowsingClusterManager::DeinitHelper::~DeinitHelper() {
    subscriptions.clear();
    for (auto token : systemTokens) outside::ipc::SystemNotificationCenter::shared().removeObserver(token);
}

// Needs no body, as destroying deinitHelper_ removes the observers.
KRTResumeBrowsingClusterManager::~KRTResumeBrowsingClusterManager() = default;

// Posts the update once per burst: the first call schedules the post, later ones find it
// pending. The block holds the manager weakly, so a manager gone by then posts nothing.
void KRTResumeBrowsingClusterManager::reloadClusters() {
    {
        // Test and set happen under one lock, so of several threads arriving together just one
        // schedules the post. The lock is released before the block is queued.
        std::lock_guard lock(reloadState_->lock);
        if (reloadState_->isReloadPending) return;
        reloadState_->isReloadPending = true;
    }
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto manager = weak.lock();
        if (!manager) return;
        {
            // The flag is cleared, and the lock released, before the post. An observer that calls
            // reloadClusters while handling the update can therefore take the lock and schedule a
            // further post; with the flag still set, its request would be lost.
            std::lock_guard lock(manager->reloadState_->lock);
            manager->reloadState_->isReloadPending = false;
        }
        outside::NotificationCenter::defaultCenter().post(KRTResumeBrowsingClusterManagerDidUpdateClusters);
    });
}

void KRTResumeBrowsingClusterManager::_topicGeneratorAvailabilityDidChange() { reloadClusters(); }

// The two halves have separate switches: cloud tab consent for remote tabs, page clustering for
// closed ones. Either may be off while the other still yields clusters. Nothing is cached, so two
// calls return distinct cluster objects, with equal identifiers where profile, title, kind and
// device agree.
std::vector<KRTResumeBrowsingClusterPtr> KRTResumeBrowsingClusterManager::loadClustersFor(const std::string& profileIdentifier) {
    std::vector<KRTResumeBrowsingClusterPtr> clusters;
    auto defaults = lumora_browserDefaults();
    if (defaults->boolForKey(KRTCloudTabsOnStartPageConsentPreferenceKey)) {
        std::vector<KRTAnyResumeBrowsingClusterItemPtr> items;
        // The delegate is held weakly. Once it is gone the item list stays empty and no tabs are
        // offered for grouping.
        if (auto delegate = delegate_.lock()) {
            for (const auto& recent : delegate->remoteTabsWithProfileIdentifier(profileIdentifier, *this)) {
                // Sources lacking a title, URL or topic title come back as null and are left out
                // here, so later steps can dereference each item.
                if (auto item = makeClusterItem(recent, KRTAnyResumeBrowsingClusterItemKind::remote, profileIdentifier)) items.push_back(std::move(item));
            }
        }
        for (auto& cluster : loadRemoteClusters(items, profileIdentifier)) clusters.push_back(std::move(cluster));
    }
    if (KRTSharedFeatureAvailability::isPageClusteringEnabled()) {
        std::vector<KRTAnyResumeBrowsingClusterItemPtr> items;
        if (auto delegate = delegate_.lock()) {
            for (auto& tab : delegate->recentlyClosedTabsWithProfileIdentifier(profileIdentifier, *this)) {
                // The wrapper gives a closed tab the same source interface as a recent item, which
                // lets makeClusterItem treat both alike.
                auto source = std::make_shared<KRTAnyRecentlyClosedTabItem>(std::move(tab));
                if (auto item = makeClusterItem(source, KRTAnyResumeBrowsingClusterItemKind::recentlyClosed, profileIdentifier)) {
                    items.push_back(std::move(item));
                }
            }
        }
        for (auto& cluster : loadRecentlyClosedClusters(items, profileIdentifier)) clusters.push_back(std::move(cluster));
    }
    // Runs on the merged list, after identifiers are set, since hidden entries are keyed by them.
    // Sorting comes last so that remote and closed clusters are ordered together by date instead
    // of one kind following the other.
    clusters = steps::filterClustersByHiddenTopics(std::move(clusters), profileIdentifier);
    steps::sortClustersByLastViewedDate(clusters);
    return clusters;
}

namespace {

// The order of the steps matters. The configuration reads kind and items, and the identifier reads
// profile, title, kind and items, so those setters come first. Called earlier, they would see a
// default kind or an empty list and give a wrong result without failing.
KRTResumeBrowsingClusterPtr buildCluster(const std::string& title, std::vector<KRTAnyResumeBrowsingClusterItemPtr> items, KRTResumeBrowsingClusterKind kind,
                                         const std::string& profileIdentifier) {
    auto cluster = std::make_shared<KRTResumeBrowsingCluster>();
    cluster->setTitle(title);
    // Taken before the items are moved away on the next step. The first item's date stands for the
    // whole cluster and later decides the age check, so the order in which a group arrives
    // matters. An empty list would get the current time.
    const outside::Date date = items.empty() ? outside::dispatch::wallNow() : items.front()->lastViewedDate();
    cluster->setItems(std::move(items));
    cluster->setKind(kind);
    cluster->setDateBox(std::make_shared<const steps::DateBox>(steps::DateBox{date}));
    cluster->setProfileIdentifier(profileIdentifier);
    cluster->setRemoteClusterConfiguration(makeRemoteClusterConfiguration(*cluster));
    cluster->setIdentifier(makeClusterIdentifier(*cluster));
    // Can come after the identifier, because topic IDs are not part of it.
    steps::assignTopicID(cluster->items());
    return cluster;
}

}  // namespace

std::vector<KRTResumeBrowsingClusterPtr> KRTResumeBrowsingClusterManager::loadRemoteClusters(const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items,
                                                                                             const std::string& profileIdentifier) {
    // Computed once, so all groups of this call are measured against the same instant.
    const outside::Date cutOff = outside::dispatch::wallNow().addingSeconds(-kAgeLimitSeconds);
    std::vector<KRTResumeBrowsingClusterPtr> clusters;
    for (const auto& [key, group] : steps::groupRemoteItems(items)) {
        auto deduped = dedupeItemsByURL(group);
        // Counted after deduplication, so repeated pages can't lift a group to the minimum size. A
        // group of three in which two items share a URL counts as two.
        if (deduped.size() < kMinimumClusterSize) continue;
        // A remote cluster has to name its topic and its device. Tabs whose device has no UUID end
        // here, however many there are.
        if (key.topicTitle.empty() || key.deviceUUID.empty()) continue;
        auto cluster = buildCluster(key.topicTitle, std::move(deduped), KRTResumeBrowsingClusterKind::remote, profileIdentifier);
        // The age check follows the build because it uses the cluster's own date. A cluster dated
        // exactly at the cut-off is kept.
        if (cluster->lastViewedDate() >= cutOff) {
            // Logged before the move below, which leaves the pointer null.
            resumeBrowsingClusterManagerLog().info("Adding remote cluster for topic {}, items = ({})",
                                                   {Priv(cluster->title()), Priv(listDescription(cluster->items()))});
            clusters.push_back(std::move(cluster));
        } else {
            resumeBrowsingClusterManagerLog().info("Skipping remote cluster for topic {} due to lastViewedDate being older than one week.",
                                                   {Priv(cluster->title())});
        }
    }
    return clusters;
}

// Differs from the remote path in two ways: groups are formed by topic alone, as closed tabs have
// no device, and a time threshold is applied within each group before deduplication.
std::vector<KRTResumeBrowsingClusterPtr> KRTResumeBrowsingClusterManager::loadRecentlyClosedClusters(
    const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items, const std::string& profileIdentifier) {
    const outside::Date cutOff = outside::dispatch::wallNow().addingSeconds(-kAgeLimitSeconds);
    std::vector<KRTResumeBrowsingClusterPtr> clusters;
    auto& log = resumeBrowsingClusterManagerLog();
    for (const auto& [topic, group] : steps::groupRecentlyClosedItems(items)) {
        auto filtered = steps::filterForTimeThreshold(group);
        // The size is tested after each of the two reductions, so the log tells which one made the
        // group too small. A group failing here is never deduplicated.
        if (filtered.size() < kMinimumClusterSize) {
            log.info("Unable to create cluster for topic {} due to insufficient number of items after filtering for time threshold, filteredItems.count = ({})",
                     {Priv(topic), Pub(filtered.size())});
            continue;
        }
        auto deduped = dedupeItemsByURL(filtered);
        if (deduped.size() < kMinimumClusterSize) {
            log.info("Unable to create cluster for topic {} due to insufficient number of items after deduping, dedupedItems.count = ({})",
                     {Priv(topic), Pub(deduped.size())});
            continue;
        }
        auto cluster = buildCluster(topic, std::move(deduped), KRTResumeBrowsingClusterKind::recentlyClosed, profileIdentifier);
        if (cluster->lastViewedDate() >= cutOff) {
            log.info("Adding closed cluster for topic {}, items.count = ({})", {Priv(cluster->title()), Pub(cluster->items().size())});
            clusters.push_back(std::move(cluster));
        } else {
            log.info("Skipping closed cluster for topic {} due to lastViewedDate being older than one week.", {Priv(cluster->title())});
        }
    }
    return clusters;
}

std::vector<KRTAnyResumeBrowsingClusterItemPtr> KRTResumeBrowsingClusterManager::dedupeItemsByURL(const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items) {
    return steps::dedupeItemsByURL(items);
}

// Flattens the clusters into one list of pages, in cluster order and then item order. It uses the
// same loading path as other callers, so hidden clusters and switched-off sources are left out
// here too.
std::vector<std::shared_ptr<KRTPageContext>> KRTResumeBrowsingClusterManager::contextManagerPreparePagesForTapToSnagboard(
    KRTPageContextManager&, const std::optional<std::string>& profileIdentifier) {
    if (!profileIdentifier) {
        resumeBrowsingClusterManagerLog().info("Unable to create contexts because no profile identifier was provided.");
        return {};
    }
    std::vector<std::shared_ptr<KRTPageContext>> contexts;
    for (const auto& cluster : loadClustersFor(*profileIdentifier)) {
        for (const auto& item : cluster->items()) {
            // Creating a context may yield null; such an item is skipped and the rest still go
            // through.
            if (auto context = item->pageContext()) contexts.push_back(std::move(context));
        }
    }
    return contexts;
}

// Reads the whole dictionary, changes one entry and writes all of it back. Its shape is profile,
// then cluster identifier, then the time of hiding. As the identifier ignores items other than the
// first one's device, a rebuilt cluster with other pages but the same topic keeps the same key.
// Hiding it again replaces the earlier time.
void KRTResumeBrowsingClusterManager::hideCluster(const KRTResumeBrowsingCluster& cluster, const std::string& profileIdentifier) {
    auto& log = resumeBrowsingClusterManagerLog();
    auto stored = steps::storedHiddenClusters();
    if (!stored) {
        log.info("No hidden topics found for any profiles while attempting to hide topic, creating fresh dictionary.");
        stored.emplace();
    }
    // Only logs. The subscript below creates the profile's entry when it is absent.
    if (stored->empty() || !stored->contains(profileIdentifier)) {
        log.info("No hidden topics found for {} profile while attempting to hide topic, creating fresh dictionary.", {Pub(profileIdentifier)});
    }
    (*stored)[profileIdentifier][cluster.identifier()] = outside::dispatch::wallNow();
    // Written before reloadClusters, so an observer that loads again on the update reads the new
    // entry.
    lumora_browserDefaults()->setObject(steps::hiddenClustersValue(*stored), KRTResumeBrowsingHiddenClustersKey);
    reloadClusters();
}

void KRTResumeBrowsingClusterManager::clearAllHiddenTopicsForProfileIdentifier(const std::string& profileIdentifier) {
    clearHiddenTopicsFromDefaults(*lumora_browserDefaults(), profileIdentifier);
    reloadClusters();
}

void KRTResumeBrowsingClusterManager::clearHiddenClustersFromDate(outside::Date from, outside::Date to, const std::string& profileIdentifier) {
    clearHiddenTopicsFromDefaults(*lumora_browserDefaults(), from, to, profileIdentifier);
    reloadClusters();
}

// Works on the defaults passed in and posts no update; the public method that calls it does that
// afterwards.
void KRTResumeBrowsingClusterManager::clearHiddenTopicsFromDefaults(outside::Defaults& defaults, const std::string& profileIdentifier) {
    auto& log = resumeBrowsingClusterManagerLog();
    auto stored = steps::storedHiddenClusters(defaults);
    if (!stored) {
        log.info("No hidden topics found for any profiles while attempting to clear all hidden topics for the {} profile.", {Pub(profileIdentifier)});
        return;
    }
    log.info("Clearing hidden topics for {} profile.", {Pub(profileIdentifier)});
    // Erasing a profile that isn't present changes nothing, and other profiles' entries are kept.
    // The dictionary is written back either way.
    stored->erase(profileIdentifier);
    defaults.setObject(steps::hiddenClustersValue(*stored), KRTResumeBrowsingHiddenClustersKey);
}

void KRTResumeBrowsingClusterManager::clearHiddenTopicsFromDefaults(outside::Defaults& defaults, outside::Date from, outside::Date to,
                                                                    const std::string& profileIdentifier) {
    auto& log = resumeBrowsingClusterManagerLog();
    auto stored = steps::storedHiddenClusters(defaults);
    if (!stored) {
        log.info("No hidden topics found for any profiles while attempting to clear hidden topics within the specified date range for the {} profile.",
                 {Pub(profileIdentifier)});
        return;
    }
    // Uses find because a subscript would add an empty entry for an unknown profile.
    auto found = stored->find(profileIdentifier);
    if (found == stored->end()) {
        log.info("No hidden topics found for {} profile while attempting to clear hidden topics within the specified date range.", {Pub(profileIdentifier)});
        return;
    }
    log.info("Clearing hidden topics for {} profile within the specified date range of {} to {}.",
             {Pub(profileIdentifier), Pub(from.iso8601()), Pub(to.iso8601())});
    // The range includes its start and excludes its end. With from 100 and to 200, entries hidden
    // at 100 and 199 go and one at 200 stays, so adjoining ranges never cover the same entry
    // twice. If from equals or follows to, nothing is removed. A profile whose last entry goes
    // keeps an empty map.
    std::erase_if(found->second, [&](const auto& entry) { return entry.second >= from && entry.second < to; });
    defaults.setObject(steps::hiddenClustersValue(*stored), KRTResumeBrowsingHiddenClustersKey);
}
