// Presence updates: accepting, throttling and serialising requests, retries of a lock another
// device holds, and the records and lock protocol one update runs.
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupPresenceUpdater.h"

#include <cstdio>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/QSError.h"

using outside::dispatch::Queue;
using outside::dispatch::Timer;
using outside::log::Pub;

namespace {

using Err = std::optional<outside::Error>;

const outside::log::Handle& presenceLog() { return lumora_tabGroupsLog(); }

std::string describe(const std::optional<QSRecordID>& id) { return id ? id->description() : "(null)"; }

// An absent field and a field that holds no reference both give nothing, so callers treat either
// as a record that points to no tab.
std::optional<QSRecordID> tabOf(const QSRecord& record) {
    const QSRecordValue* value = record.objectForKey("TabGroupTab");
    const QSReference* reference = value ? value->asReference() : nullptr;
    if (!reference) return std::nullopt;
    return reference->recordID;
}

// Gives nothing when the field is absent; callers turn that into 0, so a record without a lock
// value counts as unlocked.
std::optional<std::int64_t> lockOf(const QSRecord& record) {
    const QSRecordValue* value = record.objectForKey("Lock");
    return value ? value->asInt64() : std::nullopt;
}

// The fetch of the private record uses this to tell a record that does not exist yet, which is
// normal and leads to its creation, from a real failure. No error at all answers false.
bool isUnknownItem(const std::optional<outside::Error>& error) {
    return error && QSErrorIs(*error, QSErrorCode::UnknownItem);
}

}  // namespace

// MARK: Requests

struct CloudTabGroupPresenceUpdater::Request {
    // Nothing means that the presence is to be cleared: the old shared record is deleted and no
    // new one is created.
    std::optional<QSRecordID> tab;
    QSOperationGroup group;
    // Wraps the caller's handler with the result logging. It is called either when the request is
    // given up before it starts or by the finish handler of a started run, not by both, because
    // starting clears inSlot.
    Completion report;
    // The slot: set until the request starts or is given up; the slot's lock guards it.
    std::mutex slotLock;
    // Tells whether the request still owes its answer to the waiting stage. Whoever turns it false
    // under slotLock takes over the duty to answer.
    bool inSlot = true;
    // Answers the reporting handler once, with false, when the request never started.
    void giveUpIfNeverStarted() {
        {
            // The flag is tested and cleared under one lock, so when the thread that supersedes a
            // request and the queued body of that request both give it up, the second one returns
            // here and the handler hears false once.
            std::lock_guard lock(slotLock);
            if (!inSlot) return;
            inSlot = false;
        }
        // Runs after slotLock is released, because the handler is the caller's code and may ask
        // for another presence, which can take locks again.
        report(false);
    }
};

// The updater has to be owned by a shared_ptr before its first request, since its methods rely on
// weak_from_this and shared_from_this.
std::shared_ptr<CloudTabGroupPresenceUpdater> CloudTabGroupPresenceUpdater::initWithCloudBookmarkStore(std::shared_ptr<CloudBookmarkStore> store) {
    return std::shared_ptr<CloudTabGroupPresenceUpdater>(new CloudTabGroupPresenceUpdater(std::move(store)));
}

// The store must not be null, as its zone is read during construction. The initialiser of
// privatePresenceRecordID_ reads store_, not the moved-from parameter, so store_ has to stay
// declared before it in the class.
CloudTabGroupPresenceUpdater::CloudTabGroupPresenceUpdater(std::shared_ptr<CloudBookmarkStore> store)
    : store_(std::move(store)), privatePresenceRecordID_(CloudTabGroupPrivatePresenceRecordName, store_->bookmarksRecordZoneID()) {
    // The object's address in the label tells the queues of several updaters apart in a debugger
    // or crash log.
    char label[160];
    std::snprintf(label, sizeof label, "com.zantic.Lumora.CloudBookmarks.CloudTabGroupPresenceUpdater.%s.%p._processUpdateQueue",
                  "CloudTabGroupPresenceUpdater", static_cast<const void*>(this));
    // The queue is serial, and the protocol steps run on it; that is what lets the cached records
    // and the retry members go without a lock of their own. Suspending the wrapper holds back
    // further requests while one update is under way.
    processUpdateQueue_ = std::make_shared<CloudTabGroupSuspendableQueue>(Queue::makeSerial(label, outside::dispatch::QoS::UserInitiated));
}

// Every request still waiting gets its answer here: the one in the slot, and the one whose retry
// timer has not fired. A run waiting for the store holds a strong reference, so the updater does
// not go in the middle of a store call.
CloudTabGroupPresenceUpdater::~CloudTabGroupPresenceUpdater() {
    // Their timers end with the updater. Nothing else holds the updater now, so the members
    // only the update queue touches are free to read.
    std::shared_ptr<Request> waiting;
    {
        std::lock_guard lock(lastScheduledUpdateLock_);
        if (throttledScheduledUpdateTimer_) throttledScheduledUpdateTimer_->cancel();
        waiting = std::move(lastScheduledUpdateBlock_);
    }
    // Answered outside the lock for the same reason as in a normal request: the handler is foreign
    // code.
    if (waiting) waiting->giveUpIfNeverStarted();
    if (retryTimer_) retryTimer_->cancel();
    if (Completion handler = std::move(currentRetryCompletionHandler_)) {
        // The handler resumes the queue; this balances it.
        processUpdateQueue_->suspend();
        handler(false);
    }
}

// May be called from any thread, since what it touches is guarded by lastScheduledUpdateLock_.
// There is one slot for a waiting request: a newer request takes it, and the older one is answered
// with false. The completion may be empty; otherwise it is called on the update queue, or on the
// thread that supersedes the request or destroys the updater.
void CloudTabGroupPresenceUpdater::setPresenceToTabWithRecordID(std::optional<QSRecordID> tabRecordID, QSOperationGroup group, Completion completion) {
    auto request = std::make_shared<Request>();
    request->tab = tabRecordID;
    request->group = group;
    request->report = [tab = describe(tabRecordID), name = group.name, completion = std::move(completion)](bool success) {
        if (success) {
            presenceLog().notice("•*• Successfully updated presence to tabRecordID: {}, {}", {Pub(tab), Pub(name)});
        } else {
            presenceLog().error("•*• Failed to update presence to tabRecordID: {}, {}", {Pub(tab), Pub(name)});
        }
        if (completion) completion(success);
    };

    std::shared_ptr<Request> superseded;
    {
        // Guards the slot, the throttle timer and the next allowed start time together, so that a
        // request starting on the queue cannot see one of them changed without the others.
        std::lock_guard lock(lastScheduledUpdateLock_);
        superseded = std::move(lastScheduledUpdateBlock_);
        // The timer of the older request is dropped, but the new one is measured to the same
        // nextEarliestScheduleTime_. A burst of requests therefore replaces what will run without
        // pushing back when it runs.
        if (throttledScheduledUpdateTimer_) throttledScheduledUpdateTimer_->cancel();
        throttledScheduledUpdateTimer_.reset();
        lastScheduledUpdateBlock_ = request;
        const auto now = outside::dispatch::now();
        // Holds the request strongly and the updater weakly: a queued body does not keep the
        // updater alive, and if the updater is gone the request is still answered.
        auto body = [weak = weak_from_this(), request] {
            if (auto self = weak.lock()) return self->_runRequest(request);
            request->giveUpIfNeverStarted();
        };
        // If the interval were 10 seconds, a request at 0 would run at once and set the next start
        // to 10. One at 4 would get a timer of 6 seconds, and one at 7 would replace it with a
        // timer of 3 seconds.
        if (now < nextEarliestScheduleTime_) {
            // The timer fires on the underlying queue even while the wrapper is suspended, so its
            // handler only enqueues the body through the wrapper. Running the body directly would
            // start a second update beside one that is still in progress.
            throttledScheduledUpdateTimer_ = Timer::make(processUpdateQueue_->queue(), nextEarliestScheduleTime_ - now, false,
                                                         [queue = processUpdateQueue_, body] { queue->async(body); });
            throttledScheduledUpdateTimer_->setTolerance(kTimerLeeway);
        } else {
            processUpdateQueue_->async(body);
            // Set already on queueing, so that a second request made before the first has started
            // is throttled too. _runRequest moves it forward again at the real start.
            nextEarliestScheduleTime_ = now + kMinimumScheduleInterval;
        }
    }
    // A waiting older request is superseded: it never starts.
    if (superseded) superseded->giveUpIfNeverStarted();
}

// Runs on the update queue for each queued body, also for requests superseded in the meantime.
// Those fail the slot test and end without touching the store.
void CloudTabGroupPresenceUpdater::_runRequest(const std::shared_ptr<Request>& request) {
    bool started = false;
    {
        // The order is lastScheduledUpdateLock_ first, then slotLock. giveUpIfNeverStarted takes
        // slotLock alone, and its callers have released the outer lock by then, so the two cannot
        // block each other.
        std::lock_guard lock(lastScheduledUpdateLock_);
        std::lock_guard slot(request->slotLock);
        // Both conditions are needed. A superseding call replaces the slot first and clears inSlot
        // a moment later, outside the lock; in between, only the comparison with the slot shows
        // that this request is out of date.
        if (request->inSlot && lastScheduledUpdateBlock_ == request) {
            started = true;
            if (throttledScheduledUpdateTimer_) throttledScheduledUpdateTimer_->cancel();
            throttledScheduledUpdateTimer_.reset();
            lastScheduledUpdateBlock_.reset();
            // The interval counts from the real start, which can be much later than the queueing
            // if an earlier update held the queue.
            nextEarliestScheduleTime_ = outside::dispatch::now() + kMinimumScheduleInterval;
            request->inSlot = false;
        }
    }
    // A retry of an older request that still waits ends here.
    _clearRetryHandlerIsCancelling(true);
    if (!started) {
        presenceLog().info("•*• Cancelling updating presence to tabRecordID: {}, {}", {Pub(describe(request->tab)), Pub(request->group.name)});
        return request->giveUpIfNeverStarted();
    }
    // From here until finish runs, further requests stay queued. Each path below has to end in one
    // call of finish, or in a retry wait that resumes the queue itself; a path that forgets it
    // would block every later request.
    processUpdateQueue_->suspend();
    presenceLog().notice("•*• Starting updating presence to tabRecordID: {}, {}", {Pub(describe(request->tab)), Pub(request->group.name)});
    // Captures the queue rather than the updater, so the queue is resumed even when the updater
    // has gone. The report comes before the resume, so the next request starts after the handler
    // has returned.
    auto finish = [queue = processUpdateQueue_, report = request->report](bool success) {
        report(success);
        queue->resume();
    };
    // The user's record ID comes first because the name of the shared record and its Participant
    // reference are made from it. Without it the request fails before any record is touched.
    _cacheUserRecordIDIfNeededInOperationGroup(request->group, [weak = weak_from_this(), request, finish](bool cached) {
        auto self = weak.lock();
        if (!self || !cached) return finish(false);
        self->_updatePresenceInTabIfNeededWithRecordID(request->tab, request->group, false, finish);
    });
}

// Carries on a protocol step on the update queue after a store answer. If the updater has gone by
// then, the completion is answered with false in place of the step, so a step must call or pass on
// that same completion itself.
void CloudTabGroupPresenceUpdater::_continue(Completion completion, std::function<void(CloudTabGroupPresenceUpdater&)> step) {
    // Store answers come on the store's queues; the steps run on the update queue itself (the
    // suspension holds back only other requests).
    processUpdateQueue_->queue()->async([weak = weak_from_this(), completion = std::move(completion), step = std::move(step)] {
        auto self = weak.lock();
        if (!self) return completion(false);
        step(*self);
    });
}

// Asks the store until it has succeeded once and then keeps the answer for the updater's lifetime.
// With a cached ID the completion runs synchronously, before this method returns.
void CloudTabGroupPresenceUpdater::_cacheUserRecordIDIfNeededInOperationGroup(const QSOperationGroup& group, Completion completion) {
    if (cachedUserRecordID_) {
        presenceLog().info("UserRecordID is already cached");
        return completion(true);
    }
    // The strong reference keeps the updater alive until the store answers; the other store calls
    // of the protocol do the same.
    store_->fetchUserIdentityInOperationGroup(group, [owner = shared_from_this(), completion](std::optional<QSRecordID> userRecordID, Err error) {
        owner->_continue(completion, [userRecordID = std::move(userRecordID), error, completion](CloudTabGroupPresenceUpdater& me) {
            if (!userRecordID) {
                presenceLog().info("Could not cache UserRecordID, the user has probably not interacted with the server or it is not possible to communicate "
                           "with the serve, giving up, error: {}",
                           {Pub(lumora_errors::privacyPreservingDescription(error))});
                return completion(false);
            }
            presenceLog().notice("Successfully cached UserRecordID");
            me.cachedUserRecordID_ = *userRecordID;
            // Set together with the ID, so the record name and the Participant reference always
            // speak of the same user.
            me.cachedSharedPresenceRecordName_ = _sharedPresenceRecordNameForUserRecordID(*me.cachedUserRecordID_);
            completion(true);
        });
    });
}

// The name depends on the user alone, so a user has one shared presence record per zone. For a
// user record named "u1" it is the prefix followed by "u1", whichever tab or device it stands for.
std::string CloudTabGroupPresenceUpdater::_sharedPresenceRecordNameForUserRecordID(const QSRecordID& userRecordID) {
    return std::string(CloudTabGroupSharedPresenceRecordNamePrefix) + userRecordID.recordName;
}

// The choice follows the zone of the tab: a zone in the private database keeps the record there,
// and any other zone is reached through the shared database. Deleting an old record has to use the
// old tab's zone here, not the new one's.
std::shared_ptr<QSDatabase> CloudTabGroupPresenceUpdater::_sharedPresenceRecordDatabaseForTabRecordZone(const QSRecordZoneID& zone) const {
    return lumora_isInPrivateDatabase(zone) ? store_->container()->privateCloudDatabase() : store_->container()->sharedCloudDatabase();
}

// Needs the cached name, so it may be used only after _cacheUserRecordIDIfNeededInOperationGroup
// has succeeded; _runRequest sees to that order.
QSRecordID CloudTabGroupPresenceUpdater::_sharedPresenceRecordIDInZone(const QSRecordZoneID& zone) const {
    return QSRecordID(cachedSharedPresenceRecordName_.value_or(""), zone);
}

// Parks the running update while another device holds the lock. The completion is kept, not
// called, and the queue is resumed, so the suspend and resume counts stay balanced only if whoever
// takes the completion up suspends the queue again first.
void CloudTabGroupPresenceUpdater::_setUpRetryTimerToSetPresenceInTabWithRecordID(std::optional<QSRecordID> tab, const QSOperationGroup& group,
                                                                                 Completion completion) {
    currentRetryCompletionHandler_ = std::move(completion);
    // As with the throttle timer, the handler goes through the wrapper, so a retry that comes due
    // during a newer update waits for its end.
    retryTimer_ = Timer::make(processUpdateQueue_->queue(), kRetryDelay, false, [weak = weak_from_this(), queue = processUpdateQueue_, tab, group] {
        queue->async([weak, queue, tab, group] {
            auto self = weak.lock();
            if (!self) return;  // answered when the updater went
            if (!self->retryTimer_) return;  // ended by a newer request meanwhile
            // Copied before the clearing below, which moves the member out and drops it.
            Completion handler = self->currentRetryCompletionHandler_;
            self->_clearRetryHandlerIsCancelling(false);
            // Takes back the suspension given up when the wait began; the handler's resume at the
            // end of the retry matches it.
            queue->suspend();
            self->_updatePresenceInTabIfNeededWithRecordID(tab, group, true, handler);
        });
    });
    retryTimer_->setTolerance(kTimerLeeway);
    // Newer requests may run while the retry waits.
    processUpdateQueue_->resume();
}

// Ends a waiting retry. With cancelling true its request is answered with false; with false the
// caller has taken over the handler and must see that it is called. Without a timer there is
// nothing to end.
void CloudTabGroupPresenceUpdater::_clearRetryHandlerIsCancelling(bool cancelling) {
    if (!retryTimer_) return;
    // The members are emptied before the handler is called, so nothing reached from the handler
    // can find the same retry and answer it twice.
    Completion handler = std::move(currentRetryCompletionHandler_);
    retryTimer_->cancel();
    retryTimer_.reset();
    currentRetryCompletionHandler_ = nullptr;
    if (cancelling && handler) {
        // The handler resumes the queue; this balances it.
        processUpdateQueue_->suspend();
        handler(false);
    }
}

// MARK: The lock protocol

void CloudTabGroupPresenceUpdater::_updatePresenceInTabIfNeededWithRecordID(std::optional<QSRecordID> tab, QSOperationGroup group, bool isRetry,
                                                                            Completion completion) {
    // Each attempt, a retry included, starts by reading the private record afresh. It holds the
    // tab this user is present in and the lock that the user's devices share: 0 or absent is free,
    // 1 is held, and any other value fails the update.
    store_->fetchRecordWithID(privatePresenceRecordID_, store_->container()->privateCloudDatabase(), group,
                              [owner = shared_from_this(), tab, group, isRetry, completion](std::optional<QSRecord> record, std::optional<QSRecordID>, Err error) {
                                  owner->_continue(completion, [tab, group, isRetry, completion, record = std::move(record), error](CloudTabGroupPresenceUpdater& me) {
                                      if (error && !isUnknownItem(error)) {
                                          presenceLog().error("Could not fetch current private presence record with error: {}",
                                                      {Pub(lumora_errors::privacyPreservingDescription(error))});
                                          return completion(false);
                                      }
                                      // After an unknown item error the record counts as missing,
                                      // whatever else came with the answer.
                                      const std::optional<QSRecord> fetched = error ? std::nullopt : record;
                                      const auto current = fetched ? tabOf(*fetched) : std::nullopt;
                                      if (!current && !tab) {
                                          presenceLog().notice("Presence update not needed because the old and new presence are both nil");
                                          return completion(true);
                                      }
                                      if (!fetched) {
                                          presenceLog().info("Private presence record is missing, create it");
                                          return me._acquireLockToSetPresenceInTabWithRecordID(tab, group, isRetry, completion);
                                      }
                                      const auto lock = lockOf(*fetched).value_or(0);
                                      if (lock == 0) {
                                          // The user is already present in this tab and nobody is
                                          // changing it, so the lock is not needed: only the
                                          // lifetime of the shared record may have to be extended.
                                          if (current && tab && *current == *tab) {
                                              return me._performSharedPresenceInTabHeartbeatUpdateIfNeededWithRecordID(*tab, group, completion);
                                          }
                                          // Becomes the base of the locking save and, once the
                                          // lock is held, the source of the old tab whose shared
                                          // record must be deleted.
                                          me.cachedPrivatePresenceRecord_ = fetched;
                                          return me._acquireLockToSetPresenceInTabWithRecordID(tab, group, isRetry, completion);
                                      }
                                      if (lock != 1) {
                                          presenceLog().error("Private presence record has an unknown lock value {}", {Pub(lock)});
                                          return completion(false);
                                      }
                                      // A retry that still finds the lock held stops here, without
                                      // testing its age or waiting again.
                                      if (isRetry) {
                                          presenceLog().info("Presence record is still locked after retry; giving up");
                                          return completion(false);
                                      }
                                      me._checkPrivatePresenceLockValidityWithRecord(*fetched, tab, group, completion);
                                  });
                              });
}

// Keeps an existing shared record alive and does not create one: a failed fetch or an absent
// record answers false. The answer is true if the record lives long enough already or the
// extension was saved.
void CloudTabGroupPresenceUpdater::_performSharedPresenceInTabHeartbeatUpdateIfNeededWithRecordID(QSRecordID tab, QSOperationGroup group,
                                                                                                  Completion completion) {
    presenceLog().info("Will fetch shared presence for heartbeat update for tabRecordID: {}", {Pub(tab.description())});
    const auto database = _sharedPresenceRecordDatabaseForTabRecordZone(tab.zoneID);
    store_->fetchRecordWithID(
        _sharedPresenceRecordIDInZone(tab.zoneID), database, group,
        [owner = shared_from_this(), tab, group, database, completion](std::optional<QSRecord> record, std::optional<QSRecordID>, Err error) {
            owner->_continue(completion, [tab, group, database, completion, record = std::move(record), error](CloudTabGroupPresenceUpdater& me) {
                if (error || !record) {
                    presenceLog().error("Could not fetch current shared presence record with error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
                    return completion(false);
                }
                const auto now = outside::dispatch::wallNow();
                // The server's expiry decides when the record goes; the readable field is its copy
                // for records saved before the server kept one.
                const auto expiration = record->expirationDate() ? record->expirationDate() : CloudTabGroupRecordExpirationDate(*record);
                // With a margin of 60 seconds, a record that expires in 90 is left alone and one
                // that expires in 30 is saved again, so repeated requests for the same tab mostly
                // cost one fetch. A record without an expiry date is always extended.
                if (expiration && expiration->secondsSince(now) > kCloudTabGroupSharedPresenceProlongMargin) {
                    return completion(true);
                }
                // A copy of the fetched record, not a new one, so the save applies to the version
                // just read and keeps its other fields.
                QSRecord prolonged = *record;
                CloudTabGroupSetRecordLifetime(prolonged, kCloudTabGroupSharedPresenceLifetime);
                me.store_->saveOrLoadRecord(prolonged, database, group, [owner = me.shared_from_this(), tab, completion](std::optional<QSRecord>, bool saved, Err saveError) {
                    owner->_continue(completion, [tab, saved, saveError, completion](CloudTabGroupPresenceUpdater&) {
                        if (saveError) {
                            presenceLog().error("Failed to prolong lifetime of shared presence record for tabRecordID: {}, error: {}",
                                        {Pub(tab.description()), Pub(lumora_errors::privacyPreservingDescription(saveError))});
                            return completion(false);
                        }
                        if (saved) {
                            presenceLog().info("Did prolong lifetime of shared presence record for tabRecordID: {}", {Pub(tab.description())});
                        } else {
                            presenceLog().info("Failed to prolong lifetime of shared presence record for tabRecordID: {} because it was updated before we could save it",
                                       {Pub(tab.description())});
                        }
                        completion(saved);
                    });
                });
            });
        });
}

// First attempt at the lock, built on the last known private record if there is one. The missing
// previous copy marks it as the first attempt, which decides how a conflict is handled.
void CloudTabGroupPresenceUpdater::_acquireLockToSetPresenceInTabWithRecordID(std::optional<QSRecordID> tab, QSOperationGroup group, bool isRetry,
                                                                              Completion completion) {
    QSRecord record = cachedPrivatePresenceRecord_ ? *cachedPrivatePresenceRecord_ : QSRecord(CloudTabGroupPresenceRecordType, privatePresenceRecordID_);
    _acquireLockUsingPrivatePresenceRecord(std::move(record), std::move(tab), std::nullopt, std::move(group), isRetry, std::move(completion));
}

// Takes the lock by saving the private record with Lock 1. The save can succeed, come back with
// the server's differing copy, or fail without a record. A copy with a free lock is tried once
// more at once; if that attempt conflicts too, the update waits for the retry timer.
void CloudTabGroupPresenceUpdater::_acquireLockUsingPrivatePresenceRecord(QSRecord record, std::optional<QSRecordID> tab, std::optional<QSRecord> previous,
                                                                          QSOperationGroup group, bool isRetry, Completion completion) {
    presenceLog().info("Attempting to acquire update presence lock with ID: {}", {Pub(record.recordID().description())});
    // The new tab is written in the same save as the lock. The old tab is lost from the record by
    // this, which is why the earlier copy travels along as previous.
    record.setObject("TabGroupTab", tab ? std::optional<QSRecordValue>(QSReference{*tab, QSReferenceAction::None}) : std::nullopt);
    record.setObject("Lock", QSRecordValue(std::int64_t{1}));
    CloudTabGroupSetRecordLifetime(record, kCloudTabGroupPrivatePresenceLifetime);
    store_->saveOrLoadRecord(
        record, store_->container()->privateCloudDatabase(), group,
        [owner = shared_from_this(), tab, previous, group, isRetry, completion](std::optional<QSRecord> returned, bool saved, Err error) {
            owner->_continue(completion, [tab, previous, group, isRetry, completion, returned = std::move(returned), saved, error](CloudTabGroupPresenceUpdater& me) {
                if (saved && returned) {
                    presenceLog().info("Did acquire lock to update presence");
                    // An explicit previous copy wins, as it is the server's version that this save
                    // replaced. Otherwise the cached record serves, but only with a change tag,
                    // which shows that it came from the server.
                    std::optional<QSRecord> before = previous;
                    if (!before && me.cachedPrivatePresenceRecord_ && me.cachedPrivatePresenceRecord_->recordChangeTag() &&
                        !me.cachedPrivatePresenceRecord_->recordChangeTag()->empty()) {
                        before = me.cachedPrivatePresenceRecord_;
                    }
                    return me._replaceSharedPresenceRecordWithTabRecordID(tab, *returned, before, group, isRetry, completion);
                }
                if (!returned) {
                    presenceLog().error("Could not update presence record with error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
                    return completion(false);
                }
                if (previous) {
                    if (isRetry) {
                        presenceLog().error("Failed to acquire the lock again after a retry, the presence record was changed after we got the previous copy, give up.");
                        return completion(false);
                    }
                    presenceLog().error("Failed to acquire the lock again, the presence record was changed after we got the previous copy, try again later.");
                    return me._setUpRetryTimerToSetPresenceInTabWithRecordID(tab, group, completion);
                }
                // The other device got there first and holds the lock, so its age decides between
                // stealing and waiting.
                if (lockOf(*returned).value_or(0) == 1) return me._checkPrivatePresenceLockValidityWithRecord(*returned, tab, group, completion);
                // The server's copy is passed twice: as the base, so that the next save builds on
                // the current version, and as previous, so that its tab is still known after being
                // overwritten.
                me._acquireLockUsingPrivatePresenceRecord(*returned, tab, *returned, group, false, completion);
            });
        });
}

// Decides what to do about a lock that is held: one left behind by a device that never released it
// is taken over, a recent one is waited for. A record without a modification date counts as
// recent.
void CloudTabGroupPresenceUpdater::_checkPrivatePresenceLockValidityWithRecord(QSRecord record, std::optional<QSRecordID> tab, QSOperationGroup group,
                                                                               Completion completion) {
    const auto modified = record.modificationDate();
    // If the limit were 30 seconds, a lock saved 45 seconds ago would be stolen, while one saved
    // 10 seconds ago would lead to a retry after kRetryDelay.
    if (modified && outside::dispatch::wallNow().secondsSince(*modified) > kCloudTabGroupPresenceLockStealAge) {
        presenceLog().info("The presence lock is too old, we are going to try to steal it.");
        // Copied before the record is moved into the call. It still names the other device's tab,
        // whose shared record has to be removed after the steal.
        QSRecord previous = record;
        return _acquireLockUsingPrivatePresenceRecord(std::move(record), std::move(tab), std::move(previous), std::move(group), false, std::move(completion));
    }
    _setUpRetryTimerToSetPresenceInTabWithRecordID(std::move(tab), group, std::move(completion));
}

// Runs with the lock held. current is the private record as saved with Lock 1 and is needed for
// the release; previous is the state before and tells which shared record is out of date.
void CloudTabGroupPresenceUpdater::_replaceSharedPresenceRecordWithTabRecordID(std::optional<QSRecordID> tab, QSRecord current,
                                                                               std::optional<QSRecord> previous, QSOperationGroup group, bool isRetry,
                                                                               Completion completion) {
    const auto previousTab = previous ? tabOf(*previous) : std::nullopt;
    if (!previousTab) {
        presenceLog().info("No previous presence record to delete");
        return _createSharedPresenceRecordWithTabRecordID(std::move(tab), std::move(current), std::move(group), isRetry, std::move(completion));
    }
    // Same tab as before: deleting and recreating would make the presence vanish for a moment, so
    // the record is only extended. The result of that is ignored, since the lock has to be
    // released either way.
    if (tab && *previousTab == *tab) {
        return _performSharedPresenceInTabHeartbeatUpdateIfNeededWithRecordID(*tab, group, [weak = weak_from_this(), current, group, completion](bool) {
            auto self = weak.lock();
            if (!self) return completion(false);
            self->_releaseLockForPrivatePresenceRecord(current, group, completion);
        });
    }
    const QSRecordID old = _sharedPresenceRecordIDInZone(previousTab->zoneID);
    presenceLog().info("Deleting previous presence record with ID: {} to tab: {}", {Pub(old.description()), Pub(describe(tab))});
    // The new record is created only after the deletion has been answered. When both tabs are in
    // one zone, old and new record share the same ID, so running the two at once could delete the
    // new record or make its creation conflict.
    store_->deleteRecordWithID(old, _sharedPresenceRecordDatabaseForTabRecordZone(old.zoneID), group,
                               [owner = shared_from_this(), old, tab, current, group, isRetry, completion](std::optional<QSRecordID>, Err error) {
                                   owner->_continue(completion, [old, tab, current, group, isRetry, completion, error](CloudTabGroupPresenceUpdater& me) {
                                       if (error) {
                                           presenceLog().error("Failed to delete previous presence record with ID: {}, error: {}",
                                                       {Pub(old.description()), Pub(lumora_errors::privacyPreservingDescription(error))});
                                       } else {
                                           presenceLog().notice("Did delete old presence record with ID {}", {Pub(old.description())});
                                       }
                                       // A failed deletion does not stop the update, because the
                                       // way to the release of the lock leads through the creation
                                       // step.
                                       me._createSharedPresenceRecordWithTabRecordID(tab, current, group, isRetry, completion);
                                   });
                               });
}

// Expects the lock to be held and the old shared record to be dealt with. Whatever happens to the
// creation, the lock is released afterwards, and the result of the release is what the request
// reports.
void CloudTabGroupPresenceUpdater::_createSharedPresenceRecordWithTabRecordID(std::optional<QSRecordID> tab, QSRecord current, QSOperationGroup group,
                                                                              bool /*isRetry*/, Completion completion) {
    if (!tab) {
        presenceLog().info("No need to create a new shared presence record");
        return _releaseLockForPrivatePresenceRecord(std::move(current), std::move(group), std::move(completion));
    }
    QSRecord shared(CloudTabGroupPresenceRecordType, _sharedPresenceRecordIDInZone(tab->zoneID));
    // Dereferenced without a test; the user's ID is cached before the protocol begins and is not
    // cleared in between.
    shared.setObject("Participant", QSReference{*cachedUserRecordID_, QSReferenceAction::None});
    shared.setObject("TabGroupTab", QSReference{*tab, QSReferenceAction::DeleteSelf});
    CloudTabGroupSetRecordLifetime(shared, kCloudTabGroupSharedPresenceLifetime);
    store_->saveOrLoadRecord(shared, _sharedPresenceRecordDatabaseForTabRecordZone(tab->zoneID), group,
                             [owner = shared_from_this(), current, group, completion](std::optional<QSRecord> returned, bool saved, Err error) {
                                 owner->_continue(completion, [current, group, completion, returned, saved, error](CloudTabGroupPresenceUpdater& me) {
                                     if (saved) {
                                         presenceLog().info("Did successfully create shared presence record.");
                                     } else if (returned) {
                                         presenceLog().error("Shared presence record already exists, it must have been added somewhere else. Attempt to release the lock.");
                                     } else {
                                         presenceLog().error("Failed to create shared presence record, error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
                                     }
                                     // Reached after success, conflict and failure alike. Stopping
                                     // on an error would leave Lock at 1 and make the next update
                                     // wait until the lock is old enough to steal.
                                     me._releaseLockForPrivatePresenceRecord(current, group, completion);
                                 });
                             });
}

// Last step under the lock. The record must be the copy returned by the locking save, so that the
// release conflicts if another device has taken the lock since. The tab stays in the record and is
// what the next update compares with.
void CloudTabGroupPresenceUpdater::_releaseLockForPrivatePresenceRecord(QSRecord record, QSOperationGroup group, Completion completion) {
    presenceLog().info("Releasing update presence lock with ID: {}", {Pub(record.recordID().description())});
    record.setObject("Lock", QSRecordValue(std::int64_t{0}));
    CloudTabGroupSetRecordLifetime(record, kCloudTabGroupPrivatePresenceLifetime);
    store_->saveOrLoadRecord(record, store_->container()->privateCloudDatabase(), group,
                             [owner = shared_from_this(), completion](std::optional<QSRecord> returned, bool saved, Err error) {
                                 owner->_continue(completion, [completion, returned, saved, error](CloudTabGroupPresenceUpdater& me) {
                                     if (saved) {
                                         presenceLog().info("Did successfully release lock private presence record.");
                                     } else if (returned) {
                                         presenceLog().error("Lock private presence record was modified while updating presence, the lock was probably taken away from this device.");
                                     } else {
                                         presenceLog().error("Failed to release lock private presence record, error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
                                     }
                                     // Keeps the newest known copy: the released record, or the
                                     // server's version after a conflict. After a failure it
                                     // becomes empty, so that the next update does not build on a
                                     // copy in doubt.
                                     me.cachedPrivatePresenceRecord_ = returned;
                                     completion(saved);
                                 });
                             });
}
