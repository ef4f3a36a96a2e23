// Publishes in which tab of a shared tab group the user is. One update moves the presence
// from the tab recorded last to the requested one (or removes it): a private record per user
// ("UserTabGroupPresence" in the main zone) names the current tab and is the lock among the
// user's devices ("Lock" 1 while one updates), and a shared record per user in the tab's zone
// ("UserPresence_<user>") is what the other participants read.
//
// Requests come from any thread. Updates run one at a time on the updater's queue, which stays
// suspended from the start of an update to its end; a request waiting for its start is
// superseded by a newer one (its handler gets false); starts are at least 3 s apart. A lock
// another device holds is tried once more 5 s later (newer requests may run meanwhile and end
// that retry), and taken over when untouched for 60 s. Every handler runs exactly once.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSuspendableQueue.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"

class CloudTabGroupPresenceUpdater : public std::enable_shared_from_this<CloudTabGroupPresenceUpdater> {
public:
    using Completion = std::function<void(bool)>;

    static std::shared_ptr<CloudTabGroupPresenceUpdater> initWithCloudBookmarkStore(std::shared_ptr<CloudBookmarkStore> store);
    // A request still waiting for its start or for its retry gets false.
    ~CloudTabGroupPresenceUpdater();

    static constexpr std::chrono::seconds kMinimumScheduleInterval{3};
    static constexpr std::chrono::seconds kRetryDelay{5};
    // How late the throttle and retry timers may fire.
    static constexpr std::chrono::milliseconds kTimerLeeway{500};

    // None removes the presence. `completion` gets whether the presence is as requested.
    void setPresenceToTabWithRecordID(std::optional<QSRecordID> tabRecordID, QSOperationGroup group, Completion completion);

    const std::shared_ptr<CloudBookmarkStore>& store() const { return store_; }
    const QSRecordID& privatePresenceRecordID() const { return privatePresenceRecordID_; }

private:
    explicit CloudTabGroupPresenceUpdater(std::shared_ptr<CloudBookmarkStore> store);

    struct Request;
    void _runRequest(const std::shared_ptr<Request>& request);
    void _cacheUserRecordIDIfNeededInOperationGroup(const QSOperationGroup& group, Completion completion);
    void _setUpRetryTimerToSetPresenceInTabWithRecordID(std::optional<QSRecordID> tab, const QSOperationGroup& group, Completion completion);
    void _clearRetryHandlerIsCancelling(bool cancelling);
    static std::string _sharedPresenceRecordNameForUserRecordID(const QSRecordID& userRecordID);
    std::shared_ptr<QSDatabase> _sharedPresenceRecordDatabaseForTabRecordZone(const QSRecordZoneID& zone) const;
    QSRecordID _sharedPresenceRecordIDInZone(const QSRecordZoneID& zone) const;

    // The steps of one update (the lock protocol).
    void _updatePresenceInTabIfNeededWithRecordID(std::optional<QSRecordID> tab, QSOperationGroup group, bool isRetry, Completion completion);
    void _performSharedPresenceInTabHeartbeatUpdateIfNeededWithRecordID(QSRecordID tab, QSOperationGroup group, Completion completion);
    void _acquireLockToSetPresenceInTabWithRecordID(std::optional<QSRecordID> tab, QSOperationGroup group, bool isRetry, Completion completion);
    void _acquireLockUsingPrivatePresenceRecord(QSRecord record, std::optional<QSRecordID> tab, std::optional<QSRecord> previous,
                                                QSOperationGroup group, bool isRetry, Completion completion);
    void _checkPrivatePresenceLockValidityWithRecord(QSRecord record, std::optional<QSRecordID> tab, QSOperationGroup group, Completion completion);
    void _replaceSharedPresenceRecordWithTabRecordID(std::optional<QSRecordID> tab, QSRecord current, std::optional<QSRecord> previous,
                                                     QSOperationGroup group, bool isRetry, Completion completion);
    void _createSharedPresenceRecordWithTabRecordID(std::optional<QSRecordID> tab, QSRecord current, QSOperationGroup group, bool isRetry,
                                                    Completion completion);
    void _releaseLockForPrivatePresenceRecord(QSRecord record, QSOperationGroup group, Completion completion);

    // Runs `step` on the update queue with the updater, or answers false when it is gone.
    void _continue(Completion completion, std::function<void(CloudTabGroupPresenceUpdater&)> step);

    const std::shared_ptr<CloudBookmarkStore> store_;
    const QSRecordID privatePresenceRecordID_;
    std::shared_ptr<CloudTabGroupSuspendableQueue> processUpdateQueue_;

    // Only on the update queue.
    std::shared_ptr<outside::dispatch::Timer> retryTimer_;
    Completion currentRetryCompletionHandler_;
    std::optional<QSRecord> cachedPrivatePresenceRecord_;
    std::optional<QSRecordID> cachedUserRecordID_;
    std::optional<std::string> cachedSharedPresenceRecordName_;

    // Guarded by lastScheduledUpdateLock_.
    std::mutex lastScheduledUpdateLock_;
    outside::dispatch::TimePoint nextEarliestScheduleTime_{};
    std::shared_ptr<outside::dispatch::Timer> throttledScheduledUpdateTimer_;
    std::shared_ptr<Request> lastScheduledUpdateBlock_;
};
