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
#include <type_traits>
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

    // Only make() hands out a manager, so every one lives in a shared pointer: the observers and
    // the scheduled announcement hold it weakly, and a manager held otherwise would never clear
    // its pending flag nor hear a notification. A subclass takes the key and passes it on
    // (`using KRTResumeBrowsingClusterManager::KRTResumeBrowsingClusterManager;`).
    class ConstructionKey {
        friend class KRTResumeBrowsingClusterManager;
        ConstructionKey() = default;
    };
    // A new manager (or one of a subclass), set up as init does: no delegate, the resume
    // browsing context manager, no announcement pending; then observing its notifications on
    // the default and the system-wide centre, and the delegate of its context manager.
    template <typename Manager = KRTResumeBrowsingClusterManager>
    static std::shared_ptr<Manager> make() {
        static_assert(std::is_base_of_v<KRTResumeBrowsingClusterManager, Manager>);
        auto manager = std::make_shared<Manager>(ConstructionKey{});
        manager->finishInit();
        return manager;
    }
    explicit KRTResumeBrowsingClusterManager(ConstructionKey);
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
    // Ends the observing when the manager goes: it owns the registrations on both notification
    // centres and drops them in its destructor. Each registration names the manager weakly, so
    // by the time the helper ends there is nothing of the manager left to reach; removing the
    // registrations is what remains to do, and it must happen here, as the manager itself has
    // no other place that runs exactly once at its end whatever subclass it is.
    class DeinitHelper {
    public:
        std::weak_ptr<KRTResumeBrowsingClusterManager> manager;
        std::vector<outside::Subscription> subscriptions;
        std::vector<std::uint64_t> systemTokens;
        DeinitHelper() = default;
        DeinitHelper(const DeinitHelper&) = delete;
        DeinitHelper& operator=(const DeinitHelper&) = delete;
        ~DeinitHelper();
    };

    // init's steps after the fields: the observers, then the helper's back reference and the
    // context manager's delegate.
    void finishInit();
    // Registers for the notifications that make clusters stale; each calls its observer method
    // on the manager, held weakly.
    void observeNotifications();

    std::weak_ptr<KRTResumeBrowsingClusterManagerDelegate> delegate_;
    DeinitHelper deinitHelper_;
    std::shared_ptr<KRTPageContextManager> contextManager_;
    const std::shared_ptr<ReloadState> reloadState_;
};
