// The browser's view of the system's privacy proxy: whether the account is a subscriber and
// has the subscriber tier on, which traffic classes are routed through the proxy, whether the
// service is up and whether the proxy is active on the current default network. The values
// come from the system's privacy proxy client; a copy is kept in the standard defaults so a new
// process starts with the last known values. The manager refreshes when the system announces a
// configuration or service status change and when the default network path changes, switches
// the proxy between off, trackers only and trackers and websites, and posts
// KRTPrivacyProxyChangeNotification (object: the manager, no details) on the main queue when
// anything changed.
//
// Readers may be called from any thread. State changes run one at a time on the internal
// queue, each holding it until the client has answered; client answers, system notifications
// and the first refresh run on the notification queue. The change notification and
// completions come on the main queue, but for the completion of a failed traffic change,
// which comes on the notification queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Error.h"
#include "Outside/Desktop/NetworkPathEvaluator.h"
#include "Outside/Desktop/PrivacyProxyClient.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

inline constexpr const char* KRTPrivacyProxyChangeNotification = "KRTPrivacyProxyChangeNotification";

// The states setPrivacyProxyState takes and `state` reports.
inline constexpr std::int64_t KRTPrivacyProxyStateOff = 0;
inline constexpr std::int64_t KRTPrivacyProxyStateTrackersOnly = 1;
inline constexpr std::int64_t KRTPrivacyProxyStateTrackersAndWebsites = 2;

class KRTPrivacyProxyAvailabilityManager : public std::enable_shared_from_this<KRTPrivacyProxyAvailabilityManager> {
public:
    using StateCompletion = std::function<void(std::optional<outside::Error>)>;

    // What the manager talks to; left empty, the system's: the privacy proxy client, the shared
    // default network path evaluator and the standard defaults.
    struct Environment {
        std::shared_ptr<outside::desktop::PrivacyProxyClient> client;
        outside::desktop::NetworkPathEvaluator* pathEvaluator = nullptr;
        std::shared_ptr<outside::Defaults> defaults;
    };

    // One per process, made on first use.
    static std::shared_ptr<KRTPrivacyProxyAvailabilityManager> sharedManager();
    // Reads the persisted values, then starts the first refresh on the notification queue;
    // notifications and path changes are observed once it has finished.
    static std::shared_ptr<KRTPrivacyProxyAvailabilityManager> make();
    static std::shared_ptr<KRTPrivacyProxyAvailabilityManager> make(Environment environment);
    ~KRTPrivacyProxyAvailabilityManager();
    KRTPrivacyProxyAvailabilityManager(const KRTPrivacyProxyAvailabilityManager&) = delete;
    KRTPrivacyProxyAvailabilityManager& operator=(const KRTPrivacyProxyAvailabilityManager&) = delete;

    bool isPrivacyProxyFreeTierAvailable() const { return true; }
    bool isPrivacyProxyActive() const;
    std::int64_t state() const;
    bool isPrivacyProxyOnForEitherTier() const { return state() != KRTPrivacyProxyStateOff; }
    bool isPrivacyProxyOnInNimbraSettings() const;
    bool isUserAccountInSubscriberTierForPrivacyProxy() const;
    bool isPrivacyProxyRestrictedToTrackersByUser() const;
    bool isPrivacyProxySetToTrackersAndWebsites() const;
    bool isPrivacyProxyPaidTierUnavailableInUserCountry() const;
    bool shouldPromptUsersToTurnOnHushrouteForLumora() const;
    bool shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy() const;
    bool isPrivacyProxyRoutingUnencryptedTrafficInEnhancedPrivacyMode() const;

    // A subscriber account turns on trackers and websites, any other trackers only.
    void setPrivacyProxyEnabled(bool enabled, StateCompletion completionHandler = {});
    // 0 off, 1 trackers only, 2 trackers and websites; any other state changes nothing.
    void setPrivacyProxyState(std::int64_t state, StateCompletion completionHandler = {});

    bool initialized() const { return initialized_.load(); }
    void setInitialized(bool initialized) { initialized_.store(initialized); }

    // Reads every value from the client again; the completion runs on the main queue.
    void _updatePrivacyProxyStateWithCompletionHandler(std::function<void()> completionHandler);
    static bool _isPrivacyProxyActiveForInterface(const outside::desktop::NetworkInterface& interface,
                                                  const std::vector<outside::desktop::PrivacyProxyNetworkStatus>& networkStatuses);

private:
    struct Values {
        bool isPrivacyProxyOnInNimbraSettings = false;
        bool isPrivacyProxyPaidTierUnavailableInUserCountry = false;
        std::uint64_t privacyProxyTrafficBitfield = 0;
        std::uint64_t privacyProxyAccountType = 0;
        std::uint64_t privacyProxyServiceStatus = 0;
        bool isPrivacyProxyActiveOnDefaultNetwork = false;
        bool operator==(const Values&) const = default;
    };
    struct RefreshAnswers;

    explicit KRTPrivacyProxyAvailabilityManager(Environment environment);
    void start();
    Values values() const;
    static std::int64_t stateOf(const Values& values);
    void applyRefresh(const std::shared_ptr<RefreshAnswers>& answers, std::function<void()> completionHandler);
    void changeState(std::int64_t state, StateCompletion completionHandler);
    void observeChanges();
    // The internal queue: work waits while a state change holds it for the client's answers.
    void onInternalQueue(std::function<void()> work);
    void releaseInternalQueue();

    std::shared_ptr<outside::desktop::PrivacyProxyClient> client_;
    outside::desktop::NetworkPathEvaluator* pathEvaluator_;
    std::shared_ptr<outside::Defaults> defaults_;

    mutable std::mutex lock_;
    Values values_;  // guarded by lock_

    outside::dispatch::QueuePtr internalQueue_;
    outside::dispatch::QueuePtr notificationQueue_;
    // Internal queue only: whether a state change holds it, and the work that waits meanwhile.
    bool internalQueueHeld_ = false;
    std::deque<std::function<void()>> waitingOnInternalQueue_;

    std::mutex registrationsMutex_;
    std::optional<std::uint64_t> configurationChangeToken_;
    std::optional<std::uint64_t> serviceStatusChangeToken_;
    outside::Subscription pathSubscription_;

    std::atomic<bool> initialized_{false};
};
