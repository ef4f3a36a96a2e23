// Registers the database subscriptions that make the record server send push hints, as a
// persistent, network-gated background activity, and keeps at it until every subscription is
// in place: a missing subscription is saved (older identifiers it replaces are deleted in the
// same request), a failed attempt is retried on a timer after min(max(retry-after, 10 s) ×
// (failures + 1), 210 s), and after seven failures in a row the activity is given up and a
// new one registered five hours later. Losing the network defers the activity; a device that
// is not signed in, or has sync unavailable, stops until something registers it again.
//
// Each of its requests (fetching a subscription, saving one, deleting older ones) is itself
// asked again after a passing failure (network, busy or rate-limited server) as
// `KRTSkyledgerOperationRetryManager` decides; only its last answer counts for the attempt.
//
// It is the sync controller's own part (the controller derives from it): the controller gives
// it its databases when it is made and answers its questions (whether the account syncs, how the
// account is named, what follows an attempt) by overriding them. Each subscription has a bit;
// the registration manages the bits it was given a database for. Main queue only, apart from the
// activity check-ins, which run on their own serial queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"

class QSContainer;

class SkyledgerSubscriptionRegistration {
public:
    enum Bit : unsigned {
        BookmarksPrivateDatabase = 1,
        CloudTabsPrivateDatabase = 2,
        CloudTabsSharedDatabase = 4,
        SettingsPrivateDatabase = 8,
    };
    struct Row {
        Bit bit;
        const char* logName;
        const char* subscriptionID;
        std::vector<std::string> olderSubscriptionIDs;
    };
    // In the order they are registered.
    static const std::vector<Row>& rows();

    static constexpr const char* kActivityIdentifier = "com.zantic.LumoraBookmarksSyncAgent.IPC.ZoneSubscriptionRegistration";
    static constexpr unsigned kFailedAttemptsBeforeGivingUp = 7;
    static constexpr std::int64_t kDelayAfterGivingUpSeconds = 18000;

    using Databases = std::map<Bit, std::shared_ptr<QSDatabase>>;

    virtual ~SkyledgerSubscriptionRegistration() = default;

    // Tells the holder of the service's push connection which topics it wants delivered: all
    // of them while sync is enabled, none otherwise. Called once every database subscription
    // is registered (and by the controller after each account change). Nothing by default.
    virtual void updatePushTopicSubscriptions() {}

    // Checks in the registration activity (registering it when `registerIfNeeded`, else only
    // carrying on one an earlier process registered) after `delaySeconds`. `resetSubscriptions`
    // are registered again even if they were in place. `ignoreOngoingRegistration` forces a
    // fresh registration of every subscription: an attempt in progress has its result ignored.
    void registerSubscriptions(bool registerIfNeeded, bool ignoreOngoingRegistration, unsigned resetSubscriptions,
                               QSOperationConfiguration::QualityOfService qualityOfService, std::int64_t delaySeconds);

    static double retryIntervalSeconds(unsigned numberOfFailedAttempts, const std::optional<outside::Error>& lastError);
    // The names of the subscriptions in `bits`, joined with ", ".
    static std::string namesOfSubscriptions(unsigned bits);

    unsigned allSubscriptions() const { return all_; }
    unsigned lastSuccessfulSubscriptions() const { return lastSuccessful_; }
    unsigned remainingSubscriptionsToRegister() const { return remaining_; }
    unsigned numberOfFailedAttempts() const { return failedAttempts_; }
    bool isRegistrationInProgress() const { return inProgress_; }
    // The account went: nothing counts as registered any more (main queue).
    void forgetRegisteredSubscriptions() {
        lastSuccessful_ = 0;
        remaining_ = 0;
    }

protected:
    SkyledgerSubscriptionRegistration() = default;
    // The databases of the subscriptions, where the activity is registered (null: nothing is
    // checked in), the queue on which a request that failed for a passing reason is sent again
    // (the controller's operation dispatch queue) and the operation queue that runs the requests
    // (the controller's; null: one of the registration's own). Once, before the first registration.
    void setUpSubscriptionRegistration(Databases databases, outside::ipc::ActivityScheduler* scheduler,
                                       outside::dispatch::QueuePtr operationDispatchQueue, std::shared_ptr<QSOperationQueue> operationQueue);

    // Asked before each attempt: false when the account has sync unavailable (the attempt then
    // ends for good).
    virtual bool isSyncAvailableForSubscriptionRegistration() = 0;
    // The primary account as the attempt's lines name it (written as a private value).
    virtual std::string accountDescriptionForSubscriptionRegistration() = 0;
    // After every attempt, with what is registered and the attempt's error. Nothing by default.
    virtual void didFinishSubscriptionRegistrationAttempt(unsigned successful, const std::optional<outside::Error>& error);
    // The registration as its later work holds it (weakly).
    virtual std::weak_ptr<SkyledgerSubscriptionRegistration> weakSubscriptionRegistration() = 0;

    // Checks the controller's activity `identifier` in with `criteria` (registering it when
    // `registerIfNeeded`, else only carrying on one an earlier process registered); each run
    // calls `perform` with the activity and its completion. On the activity check-in queue.
    using ActivityCompletion = std::function<void(bool finished, bool keepRegistered)>;
    using ActivityPerform = std::function<void(const std::shared_ptr<outside::ipc::Activity>&, ActivityCompletion)>;
    void _checkInIPCActivityWithIdentifier(const char* identifier, outside::ipc::ActivityCriteria criteria, bool registerIfNeeded,
                                           ActivityPerform perform);

private:
    struct RetryTimer;
    using SubscriptionAnswer = std::function<void(std::optional<QSSubscription>, std::optional<outside::Error>)>;

    // Each firing of the timer is an attempt in the activity's run, whose work its group holds.
    void startRetryTimer(std::shared_ptr<outside::ipc::Activity> activity, ActivityCompletion completion,
                         QSOperationConfiguration::QualityOfService qualityOfService);
    void attempt(const std::shared_ptr<RetryTimer>& timer, const std::shared_ptr<outside::ipc::Activity>& activity, ActivityCompletion completion,
                 QSOperationConfiguration::QualityOfService qualityOfService);
    void didRegister(unsigned successful, const std::shared_ptr<RetryTimer>& timer, std::optional<outside::Error> lastError,
                     const ActivityCompletion& completion);
    void cancelTimer(const std::shared_ptr<RetryTimer>& timer);
    void registerRemaining(unsigned remaining, unsigned lastSuccessful, const QSOperationGroup& group,
                           std::function<void(unsigned, std::optional<outside::Error>)> completion);
    void saveSubscriptionIfNeeded(const Row& row, const std::shared_ptr<QSDatabase>& database, const QSOperationGroup& group,
                                  SubscriptionAnswer completion);
    void deleteOlderSubscriptions(const Row& row, const std::shared_ptr<QSDatabase>& database, const QSOperationGroup& group);

    Databases databases_;
    outside::ipc::ActivityScheduler* scheduler_ = nullptr;
    unsigned all_ = 0;
    unsigned lastSuccessful_ = 0;
    unsigned remaining_ = 0;
    unsigned failedAttempts_ = 0;
    bool inProgress_ = false;
    bool ignoreOngoingResult_ = false;
    std::shared_ptr<RetryTimer> timer_;
    std::shared_ptr<outside::dispatch::Queue> activityCheckInQueue_;
    // Where the answers of the subscription requests are taken (and their retries sent from).
    std::shared_ptr<outside::dispatch::Queue> subscriptionOperationDispatchQueue_;
    std::shared_ptr<QSOperationQueue> subscriptionOperationQueue_;
};
