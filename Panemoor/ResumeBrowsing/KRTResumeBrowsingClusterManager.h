// The resume browsing topics of each browser profile: clusters of pages the person was reading
// on other devices or in tabs closed lately. Every request asks the delegate (the browser) for
// the tabs again, groups them by topic, drops small, week-old and hidden groups and returns
// the clusters newest first; nothing is kept between requests. When something clusters depend
// on changes, KRTResumeBrowsingClusterManagerDidUpdateClusters is posted once on the main
// queue and the browser asks again.
//
// Requests run on the caller's thread and call the delegate there. reloadClusters may be
// called on any thread. The hidden topics live in the browser defaults.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Subscription.h"
#include "Outside/Velloway/TabClustering/KRTPageContextManager.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingCluster.h"

namespace outside {
class Defaults;
}

inline constexpr const char* KRTResumeBrowsingClusterManagerDidUpdateClusters = "KRTResumeBrowsingClusterManagerDidUpdateClusters";
inline constexpr const char* KRTResumeBrowsingClusterManagerShouldUpdateClusters = "KRTResumeBrowsingClusterManagerShouldUpdateClusters";

class KRTResumeBrowsingClusterManager;

class KRTResumeBrowsingClusterManagerDelegate {
public:
    virtual ~KRTResumeBrowsingClusterManagerDelegate() = default;
    virtual std::vector<KRTRecentItemPtr> remoteTabsWithProfileIdentifier(const std::string& profileIdentifier,
                                                                          KRTResumeBrowsingClusterManager& manager) = 0;
    virtual std::vector<KRTResumeBrowsingRecentlyClosedTabItemPtr> recentlyClosedTabsWithProfileIdentifier(const std::string& profileIdentifier,
                                                                                                           KRTResumeBrowsingClusterManager& manager) = 0;
};

class KRTResumeBrowsingClusterManager : public KRTPageContextManagerDelegate, public std::enable_shared_from_this<KRTResumeBrowsingClusterManager> {
public:
    static constexpr std::size_t kMinimumClusterSize = 3;
    static constexpr double kAgeLimitSeconds = 604800;

    // A manager (or one of a subclass) observing its notifications and set as its context
    // manager's delegate. The observers hold the manager weakly, so it is made shared first.
    template <typename Manager = KRTResumeBrowsingClusterManager>
    static std::shared_ptr<Manager> make() {
        auto manager = std::make_shared<Manager>();
        manager->observeNotifications();
        manager->contextManager_->setDelegate(manager);
        return manager;
    }
    // A manager that observes nothing yet: make() starts the observing.
    KRTResumeBrowsingClusterManager();
    ~KRTResumeBrowsingClusterManager() override;

    void setDelegate(std::weak_ptr<KRTResumeBrowsingClusterManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<KRTResumeBrowsingClusterManagerDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<KRTPageContextManager>& contextManager() const { return contextManager_; }
    void setContextManager(std::shared_ptr<KRTPageContextManager> manager) { contextManager_ = std::move(manager); }

    std::vector<KRTResumeBrowsingClusterPtr> clusters(const std::string& profileIdentifier) { return loadClustersFor(profileIdentifier); }
    virtual std::vector<KRTResumeBrowsingClusterPtr> clustersForProfileIdentifier(const std::string& profileIdentifier) {
        return loadClustersFor(profileIdentifier);
    }
    virtual std::vector<KRTResumeBrowsingClusterPtr> loadClustersFor(const std::string& profileIdentifier);
    virtual std::vector<KRTResumeBrowsingClusterPtr> loadRemoteClusters(const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items,
                                                                        const std::string& profileIdentifier);
    virtual std::vector<KRTResumeBrowsingClusterPtr> loadRecentlyClosedClusters(const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items,
                                                                                const std::string& profileIdentifier);
    virtual std::vector<KRTAnyResumeBrowsingClusterItemPtr> dedupeItemsByURL(const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items);

    // Announces, once, that clusters should be fetched again.
    void reloadClusters();
    // Observer of the topic generator's availability: clusters are fetched again.
    void _topicGeneratorAvailabilityDidChange();

    std::vector<std::shared_ptr<KRTPageContext>> contextManagerPreparePagesForTapToSnagboard(KRTPageContextManager& manager,
                                                                                           const std::optional<std::string>& profileIdentifier) override;

    // Hidden topics, kept in the browser defaults by cluster identifier with the time hidden.
    void hideCluster(const KRTResumeBrowsingCluster& cluster, const std::string& profileIdentifier);
    void clearAllHiddenTopicsForProfileIdentifier(const std::string& profileIdentifier);
    // Removes the entries hidden at or after `from` and before `to`.
    void clearHiddenClustersFromDate(outside::Date from, outside::Date to, const std::string& profileIdentifier);
    static void clearHiddenTopicsFromDefaults(outside::Defaults& defaults, const std::string& profileIdentifier);
    static void clearHiddenTopicsFromDefaults(outside::Defaults& defaults, outside::Date from, outside::Date to, const std::string& profileIdentifier);

    // The flag and its lock, shared with the scheduled announcement.
    struct ReloadState {
        std::mutex lock;
        bool isReloadPending = false;
    };

private:
    // Registers for the notifications that make clusters stale; each calls its observer method
    // on the manager, held weakly.
    void observeNotifications();

    std::weak_ptr<KRTResumeBrowsingClusterManagerDelegate> delegate_;
    std::shared_ptr<KRTPageContextManager> contextManager_;
    const std::shared_ptr<ReloadState> reloadState_;
    std::vector<outside::Subscription> subscriptions_;
    std::vector<std::uint64_t> systemTokens_;
};
