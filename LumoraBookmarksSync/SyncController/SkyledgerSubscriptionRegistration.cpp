/*
 * Registers one silent push subscription for each cloud database it was given, retrying on a timer
 * until all are in place or the errors tell it to stop. registerSubscriptions adjusts the bit sets
 * and checks in an activity, whose run starts a timer on the main queue. The timer calls attempt,
 * which sends a fetch and, if needed, a save per remaining row, and didRegister settles the
 * result. The check-in and the request handling use other queues, but results return to the main
 * queue before the bit sets change. setUpSubscriptionRegistration has to come first, as it fills
 * the queues, the scheduler and the set of known databases.
 */
#include "LumoraBookmarksSync/SyncController/SkyledgerSubscriptionRegistration.h"

#include <algorithm>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Transaction.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSFetchSubscriptionsOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTRetryingSkyledgerRequest.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::ipc::ActivityCriteria;
using outside::log::Pub;
using outside::log::Priv;

namespace {

// While an attempt runs its timer is parked this far out, so it cannot fire a second attempt.
constexpr auto kSuspended = std::chrono::hours(24 * 365);

std::string describe(const QSOperationGroup& group) { return "operation group " + group.name; }

// The retry-after of the error, or the longest one among a partial failure's items.
double retryAfterSeconds(const Error& error) {
    // Zero means that no error asked for a wait. One timer retries all the rows together, so the
    // longest wait counts: items asking for 20 and 45 seconds give 45.
    double seconds = 0;
    if (auto own = QSErrorRetryAfter(error)) seconds = std::chrono::duration<double>(*own).count();
    for (const auto& [item, itemError] : QSPartialErrors(error)) {
        if (auto after = QSErrorRetryAfter(itemError)) seconds = std::max(seconds, std::chrono::duration<double>(*after).count());
    }
    return seconds;
}

// Every per-item error of a partial failure (or the error itself) has one of `codes`.
bool isOnlySkyledgerErrorsOfCodes(const Error& error, std::initializer_list<std::int64_t> codes) {
    auto matches = [&](const Error& e) {
        return e.domain == QSErrorDomain && std::find(codes.begin(), codes.end(), e.code) != codes.end();
    };
    if (matches(error)) return true;
    if (!lumora_errors::isSkyledgerPartialFailureError(error)) return false;
    auto items = QSPartialErrors(error);
    // all_of is true for an empty range, so a partial failure that lists no items has to be ruled
    // out first, or it would pass as having only the wanted codes.
    return !items.empty() && std::all_of(items.begin(), items.end(), [&](const auto& item) { return matches(item.second); });
}

}  // namespace

// One activity run's timer. `suspended` is true from the start of an attempt until didRegister;
// registerSubscriptions reads it to tell a timer that waits to retry, which it may bring forward,
// from one whose requests are still out.
struct SkyledgerSubscriptionRegistration::RetryTimer {
    std::shared_ptr<outside::dispatch::Timer> timer;
    bool suspended = false;
};

// The table that ties a database's bit to its name in the log, its subscription ID and the IDs it
// replaces. If an ID is changed, the former one has to join the older IDs of the same row, or
// nothing here would delete it from that database. The rows are static, so references to them stay
// valid while requests run.
const std::vector<SkyledgerSubscriptionRegistration::Row>& SkyledgerSubscriptionRegistration::rows() {
    static const std::vector<Row> rows{
        {BookmarksPrivateDatabase, "Bookmarks Private Database", "BookmarksPrivateDatabaseSubscription",
         {"ZoneSubscription", "CloudTabsZoneSubscription"}},
        {CloudTabsPrivateDatabase, "Cloud Tabs Private Database", "CloudTabsPrivateDatabaseSubscription",
         {"CloudTabsZoneSubscription", "TabGroupsZoneSubscription", "TabGroupsPrivateDatabaseSubscription"}},
        {CloudTabsSharedDatabase, "Cloud Tabs Shared Database", "CloudTabsSharedDatabaseSubscription", {"TabGroupsSharedDatabaseSubscription"}},
        // "SettingsDatabaseSubscription" is what earlier builds of this service registered.
        {SettingsPrivateDatabase, "Settings Private Database", "SettingsPrivateDatabaseSubscription",
         {"CloudSettingsZoneSubscription", "CloudExtensionZoneSubscription", "VimbleExtensionsZoneSubscription",
          "SettingsDatabaseSubscription"}},
    };
    return rows;
}

// Joins the log names in table order, whatever order the bits were set in. Bits without a row are
// ignored, and 0 gives an empty string.
std::string SkyledgerSubscriptionRegistration::namesOfSubscriptions(unsigned bits) {
    std::string names;
    for (const auto& row : rows()) {
        if (!(bits & row.bit)) continue;
        if (!names.empty()) names += ", ";
        names += row.logName;
    }
    return names;
}

// The wait grows in a straight line with the failures, from a base of at least 10 seconds up to a
// ceiling of 210. Without a retry-after, 0 failures give 10 seconds and 1 gives 20. A retry-after
// of 30 gives 60 after 1 failure and reaches 210 after 6.
double SkyledgerSubscriptionRegistration::retryIntervalSeconds(unsigned numberOfFailedAttempts, const std::optional<Error>& lastError) {
    const double retryAfter = lastError ? retryAfterSeconds(*lastError) : 0;
    return std::min(std::max(retryAfter, 10.0) * (numberOfFailedAttempts + 1), 210.0);
}

void SkyledgerSubscriptionRegistration::setUpSubscriptionRegistration(Databases databases, outside::ipc::ActivityScheduler* scheduler,
                                                                       outside::dispatch::QueuePtr operationDispatchQueue,
                                                                       std::shared_ptr<QSOperationQueue> operationQueue) {
    databases_ = std::move(databases);
    scheduler_ = scheduler;
    activityCheckInQueue_ = lumora_activityCheckInQueue();
    subscriptionOperationDispatchQueue_ = std::move(operationDispatchQueue);
    subscriptionOperationQueue_ = operationQueue ? std::move(operationQueue)
                                                 : std::make_shared<QSOperationQueue>("com.zantic.LumoraBookmarksSyncAgent.SubscriptionOperations",
                                                                                      outside::dispatch::QoS::Utility);
    // A database that is null stays in the map but gets no bit here. The other methods mask with
    // all_ before they look a database up, so such an entry is never asked for a subscription and
    // doesn't hold back overall success.
    all_ = 0;
    for (const auto& [bit, database] : databases_) {
        if (database) all_ |= bit;
    }
}

// Does nothing by default; an override hears of each settled attempt through the Report in
// didRegister.
void SkyledgerSubscriptionRegistration::didFinishSubscriptionRegistrationAttempt(unsigned, const std::optional<Error>&) {}

// Asks for a registration; the requests themselves start later, from the activity's run. A plain
// call keeps what already succeeded apart from `resetSubscriptions`, while one that ignores an
// ongoing registration starts over with all the rows.
void SkyledgerSubscriptionRegistration::registerSubscriptions(bool registerIfNeeded, bool ignoreOngoingRegistration, unsigned resetSubscriptions,
                                                              QSOperationConfiguration::QualityOfService qualityOfService,
                                                              std::int64_t delaySeconds) {
    // inProgress_ is true only while an attempt's requests are out, not while the timer waits
    // between two attempts, so a plain call made during that wait goes on. A call turned away here
    // leaves both bit sets to the running attempt.
    if (!ignoreOngoingRegistration && inProgress_) {
        lumora_cloudBookmarksLog().info("No need to register for Skyledger subscriptions because a registration is in progress");
        return;
    }
    // Bits of unknown databases are dropped first. The others move from one set to the other, so
    // no row counts as both registered and outstanding.
    resetSubscriptions &= all_;
    lastSuccessful_ &= ~resetSubscriptions;
    remaining_ |= resetSubscriptions;
    lumora_cloudBookmarksLog().info(
        "Registering for Skyledger subscriptions ipc activity. Register if needed: {}, ignore ongoing registration: {} delay: {}, "
        "last successful registrations: {}, remaining subscriptions to register: {}",
        {Pub(registerIfNeeded ? 1 : 0), Pub(ignoreOngoingRegistration ? 1 : 0), Pub(delaySeconds), Pub(namesOfSubscriptions(lastSuccessful_)),
         Pub(namesOfSubscriptions(remaining_))});
    if (ignoreOngoingRegistration) {
        lastSuccessful_ = 0;
        remaining_ = all_;
        ignoreOngoingResult_ = true;
        // A timer waiting to retry tries at once; one whose attempt runs sees the flag when
        // that attempt ends.
        if (timer_ && !timer_->suspended) timer_->timer->reschedule(outside::dispatch::Duration::zero());
    }
    // A negative delay counts as none.
    const ActivityCriteria criteria = lumora_networkActivityCriteria(std::chrono::seconds(std::max<std::int64_t>(delaySeconds, 0)));
    // Without a scheduler there is no activity to check in (the bits above still count).
    if (!scheduler_) return;
    std::weak_ptr<SkyledgerSubscriptionRegistration> weak = weakSubscriptionRegistration();
    // The block holds the transaction, so the process stays up until the check-in has been made on
    // the other queue.
    auto transaction = outside::ipc::Transaction::begin();
    activityCheckInQueue_->async([weak, criteria, registerIfNeeded, qualityOfService, transaction] {
        auto self = weak.lock();
        if (!self) return;
        self->_checkInIPCActivityWithIdentifier(kActivityIdentifier, criteria, registerIfNeeded,
                              [weak, qualityOfService](const std::shared_ptr<outside::ipc::Activity>& activity, ActivityCompletion completion) {
                                  // The run is handed to the main queue, where the registration's fields live.
                                  Queue::main()->async([weak, activity, completion, qualityOfService] {
                                      if (auto again = weak.lock()) again->startRetryTimer(activity, completion, qualityOfService);
                                  });
                              });
    });
}

// Runs on the check-in queue and works only with the scheduler and that queue; the bit sets and
// the timer are left to the main queue.
void SkyledgerSubscriptionRegistration::_checkInIPCActivityWithIdentifier(const char* identifier, ActivityCriteria criteria, bool registerIfNeeded,
                                                                         ActivityPerform perform) {
    if (!scheduler_) return;
    lumora_checkInIPCActivity(*scheduler_, activityCheckInQueue_, identifier, criteria, registerIfNeeded, std::move(perform));
}

void SkyledgerSubscriptionRegistration::startRetryTimer(std::shared_ptr<outside::ipc::Activity> activity, ActivityCompletion completion,
                                                        QSOperationConfiguration::QualityOfService qualityOfService) {
    auto timer = std::make_shared<RetryTimer>();
    std::weak_ptr<SkyledgerSubscriptionRegistration> weak = weakSubscriptionRegistration();
    // The timer's block refers to its own RetryTimer weakly. A strong reference would close a
    // circle from the RetryTimer to its timer, to the block and back, and keep all three alive.
    std::weak_ptr<RetryTimer> weakTimer = timer;
    // With no failed attempt and no error this comes to 10 seconds.
    const auto interval = std::chrono::duration_cast<outside::dispatch::Duration>(
        std::chrono::duration<double>(retryIntervalSeconds(0, std::nullopt)));
    timer->timer = outside::dispatch::Timer::make(
        Queue::main(), interval, true,
        [weak, weakTimer, activity, completion, qualityOfService] {
            auto self = weak.lock();
            auto fired = weakTimer.lock();
            if (self && fired) self->attempt(fired, activity, completion, qualityOfService);
        },
        outside::dispatch::Duration::zero());
    // An earlier timer is left to end on its own: its attempt completes its own activity.
    timer_ = timer;
}

// Makes one try at the outstanding rows. Each path out of here has to reach didRegister, which
// clears inProgress_ and either cancels the parked timer or sets it going again.
void SkyledgerSubscriptionRegistration::attempt(const std::shared_ptr<RetryTimer>& timer, const std::shared_ptr<outside::ipc::Activity>& activity,
                                                ActivityCompletion completion, QSOperationConfiguration::QualityOfService qualityOfService) {
    timer->suspended = true;
    timer->timer->reschedule(kSuspended);
    inProgress_ = true;
    lumora_cloudBookmarksLog().info("Attempting to save {} subscriptions", {Pub(namesOfSubscriptions(remaining_))});
    // The flag is used up here: a forced request made before this attempt is served by it and gets
    // a fresh count of failures. If didRegister finds the flag set again, the request came while
    // this attempt was running.
    if (ignoreOngoingResult_) failedAttempts_ = 0;
    ignoreOngoingResult_ = false;

    const std::string account = accountDescriptionForSubscriptionRegistration();
    // The bookmark engine reads the account's properties afresh before each attempt, and the
    // controller asks its account store again.
    outside::NotificationCenter::defaultCenter().post("cloudBookmarkAccountPropertiesDidChange");
    if (!isSyncAvailableForSubscriptionRegistration()) {
        lumora_cloudBookmarksLog().info("Not attempting to register Skyledger subscriptions because syncing is not available for account: {}", {Priv(account)});
        // Reporting 0 with code 8 marks all the rows as outstanding again, and didRegister then
        // ends the timer without counting a failure.
        didRegister(0, timer, lumora_errors::errorWithCloudBookmarksCode(8), completion);
        return;
    }
    const auto group = lumora_operationGroupWithKind(0, qualityOfService, activity);
    lumora_cloudBookmarksLog().notice(
        "Attempting to register Skyledger subscriptions for account: {}, remaining subscriptions {}, last successful subscriptions {}, with {}",
        {Priv(account), Pub(namesOfSubscriptions(remaining_)), Pub(namesOfSubscriptions(lastSuccessful_)), Pub(describe(group))});
    // The callback holds the RetryTimer strongly, because timer_ may point to a newer one by the
    // time the answers are in, and didRegister must act on the timer that made this attempt.
    std::weak_ptr<SkyledgerSubscriptionRegistration> weak = weakSubscriptionRegistration();
    registerRemaining(remaining_, lastSuccessful_, group, [weak, timer, completion, group](unsigned successful, std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            lumora_cloudBookmarksLog().error("Did fail to register some Skyledger subscriptions with error: {}, successful subscriptions: {}, with {}",
                                    {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(namesOfSubscriptions(successful)), Pub(describe(group))});
        } else {
            lumora_cloudBookmarksLog().notice("Did finish attempting to register Skyledger subscriptions, successful subscriptions: {}, with {}",
                                     {Pub(namesOfSubscriptions(successful)), Pub(describe(group))});
        }
        self->didRegister(successful, timer, std::move(error), completion);
    });
}

// Ends the given timer and its run of failures. timer_ is cleared only if it still points to this
// timer, so that the end of an older attempt doesn't drop a newer timer.
void SkyledgerSubscriptionRegistration::cancelTimer(const std::shared_ptr<RetryTimer>& timer) {
    timer->timer->cancel();
    failedAttempts_ = 0;
    if (timer_ == timer) timer_.reset();
}

// Settles an attempt. The order of the cases matters: a forced request overrides any result, then
// come full success and the errors that end the timer, and only what is left counts as a failure
// and is retried.
void SkyledgerSubscriptionRegistration::didRegister(unsigned successful, const std::shared_ptr<RetryTimer>& timer,
                                                    std::optional<Error> lastError, const ActivityCompletion& completion) {
    timer->suspended = false;
    inProgress_ = false;
    // The destructor calls the hook on every way out of this method, after the fields are settled
    // and the activity's completion has been called. It refers to parameters of this method, which
    // outlive it.
    struct Report {
        SkyledgerSubscriptionRegistration& self;
        unsigned successful;
        const std::optional<Error>& error;
        ~Report() {
            self.didFinishSubscriptionRegistrationAttempt(successful, error);
        }
    } report{*this, successful, lastError};

    // This comes before the bit sets are written, since the forced request has already set them to
    // start over and this attempt's result would undo that.
    if (ignoreOngoingResult_) {
        // A forced registration started meanwhile and goes on with every subscription.
        cancelTimer(timer);
        completion(false, true);
        return;
    }
    // lastSuccessful_ is now a subset of all_, so the exclusive or leaves just the missing rows:
    // with all_ at binary 1111 and 0101 successful, 1010 remains. With no databases both sides are
    // 0, which counts as success.
    lastSuccessful_ = successful & all_;
    remaining_ = lastSuccessful_ ^ all_;
    if (lastSuccessful_ == all_) {
        lumora_cloudBookmarksLog().info("Every Skyledger subscription registration succeeded or we were already subscribed");
        updatePushTopicSubscriptions();
        cancelTimer(timer);
        completion(true, true);
        return;
    }
    lumora_cloudBookmarksLog().error("Failed to register for subscriptions to these services: {}", {Pub(namesOfSubscriptions(remaining_))});
    // The errors come per subscription inside a partial failure, so their codes are looked for
    // there too: a device that is signed out fails every subscription with 9.
    if (lastError && isOnlySkyledgerErrorsOfCodes(*lastError, {static_cast<std::int64_t>(QSErrorCode::NetworkUnavailable)})) {
        cancelTimer(timer);
        completion(false, true);
        return;
    }
    // Code 8 is what attempt passes when syncing is not available. Here too the timer ends instead
    // of trying again, and the count of failures goes back to 0.
    if (lastError && (lumora_errors::isOrContainsSkyledgerErrorOfCodes(*lastError, {static_cast<std::int64_t>(QSErrorCode::NotAuthenticated)}, false) ||
                      lastError->is(CloudBookmarksErrorDomain, 8))) {
        cancelTimer(timer);
        completion(true, true);
        return;
    }
    ++failedAttempts_;
    // Gives this activity up and asks for a later one at background quality. inProgress_ was
    // cleared above, or this plain call would be turned away. It resets nothing, so the later run
    // goes on with the rows still missing.
    if (failedAttempts_ >= kFailedAttemptsBeforeGivingUp) {
        cancelTimer(timer);
        completion(true, false);
        registerSubscriptions(true, false, 0, QSOperationConfiguration::QualityOfService::Background, kDelayAfterGivingUpSeconds);
        return;
    }
    // Brings the timer back from where attempt parked it; without this it would not fire for a
    // year. The failure just counted is included, so the first retry without a retry-after comes
    // after 20 seconds.
    timer->timer->reschedule(std::chrono::duration_cast<outside::dispatch::Duration>(
        std::chrono::duration<double>(retryIntervalSeconds(failedAttempts_, lastError))));
}

// Asks for the given rows side by side and calls `completion` once, when the last has answered.
// With nothing outstanding it completes at once, before it returns, with the earlier successes.
void SkyledgerSubscriptionRegistration::registerRemaining(unsigned remaining, unsigned lastSuccessful, const QSOperationGroup& group,
                                                          std::function<void(unsigned, std::optional<Error>)> completion) {
    remaining &= all_;
    if (remaining == 0) {
        completion(lastSuccessful, std::nullopt);
        return;
    }
    // Shared by the answers of one attempt. They all arrive on the main queue, so the counter
    // needs no lock. `successful` starts from the earlier successes: with 0011 done and 1100 asked
    // for, one more success gives 0111 or 1011.
    struct Round {
        unsigned successful;
        outside::Value::Dictionary errors;
        int pending = 0;
        std::function<void(unsigned, std::optional<Error>)> completion;
    };
    auto round = std::make_shared<Round>(Round{lastSuccessful, {}, 0, std::move(completion)});
    // The rows are counted before any request is sent, so that an early answer can't bring the
    // count to zero while others have yet to start.
    for (const auto& row : rows()) {
        if (remaining & row.bit) ++round->pending;
    }
    for (const auto& row : rows()) {
        if (!(remaining & row.bit)) continue;
        saveSubscriptionIfNeeded(row, databases_.at(row.bit), group, [round, &row, group](auto subscription, auto error) {
            if (subscription) {
                round->successful |= row.bit;
                lumora_cloudBookmarksLog().info("Registering {} subscription succeeded or we were already subscribed with {}",
                                       {Pub(row.logName), Pub(describe(group))});
            } else {
                // A failed row always gets an error, as the entry below dereferences it and an
                // attempt without errors would be logged as finished.
                if (!error) error = QSMakeError(QSErrorCode::InternalError, "No subscription and no error");
                lumora_cloudBookmarksLog().error("Registering {} subscription failed with error: <{}> with {}",
                                        {Pub(row.logName), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(describe(group))});
                round->errors.insert_or_assign(row.subscriptionID, outside::Value(*error));
            }
            if (--round->pending > 0) return;
            // The failures are packed like a partial failure from the server, keyed by
            // subscription ID, even if only one row failed. The retry-after and the error codes
            // are then read from the items in didRegister.
            std::optional<Error> partial;
            if (!round->errors.empty()) {
                partial = QSMakeError(QSErrorCode::PartialFailure, "Some subscriptions could not be registered");
                partial->set(QSPartialErrorsByItemIDKey, outside::Value(round->errors));
            }
            round->completion(round->successful, std::move(partial));
        });
    }
}

namespace {

template <typename Operation>
void addSubscriptionOperation(const std::shared_ptr<QSOperationQueue>& operationQueue, const std::shared_ptr<QSDatabase>& database,
                              const std::shared_ptr<Operation>& operation, const QSOperationGroup& group) {
    // Each operation runs at utility quality; the quality the caller asked for reaches the
    // requests only by way of the group.
    QSOperationConfiguration configuration;
    configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
    operation->setConfiguration(configuration);
    operation->setGroup(group);
    operation->setDatabase(database);
    operationQueue->addOperation(operation);
}

using FetchRequest = KRTRetryingSkyledgerRequest<std::map<std::string, QSSubscription>>;
using ModifyRequest = KRTRetryingSkyledgerRequest<std::vector<QSSubscription>, std::vector<std::string>>;

// The three subscription requests are retrying ones: a passing failure (the network, a busy or
// rate-limited server) is asked again before the attempt hears of it. Their answers are taken
// on the registration's operation queue and handed to the main queue.
void fetchSubscriptions(std::weak_ptr<const void> owner, const outside::dispatch::QueuePtr& handlingQueue,
                        const std::shared_ptr<QSOperationQueue>& operationQueue, std::vector<std::string> ids,
                        const std::shared_ptr<QSDatabase>& database, const QSOperationGroup& group, FetchRequest::Answer answer) {
    FetchRequest::send(
        std::move(owner), handlingQueue, lumora_cloudBookmarksLog(),
        [operationQueue, ids = std::move(ids), database, group](FetchRequest::Answer once) {
            // Made inside the block, which the retrying request may call again: each sending gets
            // an operation of its own, and `ids` is copied so that it is still there for the next.
            auto fetch = std::make_shared<QSFetchSubscriptionsOperation>(ids);
            fetch->fetchSubscriptionCompletionBlock = std::move(once);
            addSubscriptionOperation(operationQueue, database, fetch, group);
        },
        [answer = std::move(answer)](std::map<std::string, QSSubscription> found, std::optional<Error> error) {
            Queue::main()->async([answer, found = std::move(found), error = std::move(error)] { answer(found, error); });
        });
}

// Saves and deletes in one request. Either list may be empty: deleteOlderSubscriptions passes
// nothing to save.
void modifySubscriptions(std::weak_ptr<const void> owner, const outside::dispatch::QueuePtr& handlingQueue,
                         const std::shared_ptr<QSOperationQueue>& operationQueue, std::vector<QSSubscription> save,
                         std::vector<std::string> remove, const std::shared_ptr<QSDatabase>& database, const QSOperationGroup& group,
                         ModifyRequest::Answer answer) {
    ModifyRequest::send(
        std::move(owner), handlingQueue, lumora_cloudBookmarksLog(),
        [operationQueue, save = std::move(save), remove = std::move(remove), database, group](ModifyRequest::Answer once) {
            auto modify = std::make_shared<QSModifySubscriptionsOperation>(save, remove);
            modify->modifySubscriptionsCompletionBlock = std::move(once);
            addSubscriptionOperation(operationQueue, database, modify, group);
        },
        [answer = std::move(answer)](std::vector<QSSubscription> saved, std::vector<std::string> deleted, std::optional<Error> error) {
            Queue::main()->async([answer, saved = std::move(saved), deleted = std::move(deleted), error = std::move(error)] { answer(saved, deleted, error); });
        });
}

}  // namespace

// Looks for the subscription first and saves it only if it isn't there. `completion` gets either
// the subscription or an error, on the main queue.
void SkyledgerSubscriptionRegistration::saveSubscriptionIfNeeded(const Row& row, const std::shared_ptr<QSDatabase>& database,
                                                                 const QSOperationGroup& group, SubscriptionAnswer completion) {
    std::weak_ptr<SkyledgerSubscriptionRegistration> weak = weakSubscriptionRegistration();
    const std::string id = row.subscriptionID;
    fetchSubscriptions(weak, subscriptionOperationDispatchQueue_, subscriptionOperationQueue_, {id}, database, group, [=](std::map<std::string, QSSubscription> found, std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            // A missing subscription can show as an unknown item on the whole request or inside a
            // partial failure, and both lead on to the save. After any other error it isn't known
            // whether the subscription exists, so nothing is saved and the row fails.
            auto itemError = lumora_errors::skyledgerPartialErrorForSubscriptionID(*error, id);
            const bool missing = QSErrorIs(*error, QSErrorCode::UnknownItem) || (itemError && QSErrorIs(*itemError, QSErrorCode::UnknownItem));
            if (!missing) {
                lumora_cloudBookmarksLog().error("Fetching database subscription {} failed with error: <{}>, {}",
                                        {Pub(id), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(describe(group))});
                completion(std::nullopt, error);
                return;
            }
            lumora_cloudBookmarksLog().info("Subscription with ID {} is missing with {}", {Pub(id), Pub(describe(group))});
        }
        if (auto it = found.find(id); it != found.end()) {
            lumora_cloudBookmarksLog().info("Database subscription {} already exists", {Pub(id)});
            // The row counts as registered without waiting for this deletion.
            self->deleteOlderSubscriptions(row, database, group);
            completion(it->second, std::nullopt);
            return;
        }
        // A database-wide subscription whose pushes are silent ones.
        QSSubscription subscription{id, QSSubscription::Kind::Database, std::nullopt, QSNotificationInfo{true}};
        modifySubscriptions(weak, self->subscriptionOperationDispatchQueue_, self->subscriptionOperationQueue_, {subscription}, row.olderSubscriptionIDs, database, group,
                            [=](std::vector<QSSubscription> saved, std::vector<std::string>, std::optional<Error> saveError) {
                                auto again = weak.lock();
                                if (!again) return;
                                // Any error fails the row, even if something was saved. The next
                                // attempt fetches first, so a subscription that did get through is
                                // found then and not saved twice.
                                if (saveError || saved.empty()) {
                                    lumora_cloudBookmarksLog().error("Saving database subscription {} failed with error: <{}>, {}",
                                                            {Pub(id), Pub(lumora_errors::privacyPreservingDescription(saveError)), Pub(describe(group))});
                                    completion(std::nullopt, saveError ? saveError : QSMakeError(QSErrorCode::InternalError, "Nothing saved"));
                                    return;
                                }
                                lumora_cloudBookmarksLog().info("Saving database subscription {} succeeded with {}", {Pub(id), Pub(describe(group))});
                                again->deleteOlderSubscriptions(row, database, group);
                                completion(saved.front(), std::nullopt);
                            });
    });
}

// Clean-up whose outcome is only logged: a failure here neither fails the row nor brings a retry.
// It is asked for again whenever a later attempt finds the row's subscription in place.
void SkyledgerSubscriptionRegistration::deleteOlderSubscriptions(const Row& row, const std::shared_ptr<QSDatabase>& database,
                                                                 const QSOperationGroup& group) {
    if (row.olderSubscriptionIDs.empty()) return;
    const std::string names = [&] {
        std::string joined;
        for (const auto& id : row.olderSubscriptionIDs) joined += (joined.empty() ? "" : ", ") + id;
        return joined;
    }();
    modifySubscriptions(weakSubscriptionRegistration(), subscriptionOperationDispatchQueue_, subscriptionOperationQueue_, {}, row.olderSubscriptionIDs, database, group,
                        [names, group](auto, auto, std::optional<Error> error) {
                            if (error) {
                                lumora_cloudBookmarksLog().error("Failed to delete legacy subscriptions {} with error: <{}>, {}",
                                                        {Pub(names), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(describe(group))});
                            } else {
                                lumora_cloudBookmarksLog().info("Successfully deleted legacy subscriptions: {} with {}", {Pub(names), Pub(describe(group))});
                            }
                        });
}
