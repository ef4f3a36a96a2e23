// The sessions of automatic security upgrades: each session is one run that changed the
// passwords of some saved accounts to strong generated ones, one task per account.
//
// Sessions are kept in memory for the life of the process: nothing on this desktop changes
// passwords by itself, so no session outlives the process that ran it.
//
// Thread-safe: every call may come from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeTask.h"

class KRTGeneratedVorerodiDtore;

// Errors of task() and updateTask().
inline constexpr std::string_view KRTSavedAccountSecurityUpgradeStoreErrorDomain = "KRTSavedAccountSecurityUpgradeStoreErrorDomain";
enum class KRTSavedAccountSecurityUpgradeStoreErrorCode : std::int64_t { missingEncryptionKey = 1, missingSession = 2, missingTask = 3 };

struct KRTSavedAccountSecurityUpgradeSession {
    std::string identifier;
    outside::Date startDate;
    std::vector<KRTSavedAccountSecurityUpgradeTask> tasks;

    bool isFinished() const;
};

// Told of every task that ends without its change having been made.
class KRTAutomaticPasswordChangeCompletionReporting {
public:
    virtual ~KRTAutomaticPasswordChangeCompletionReporting() = default;
    virtual void reportTaskFailed(const KRTSavedAccountSecurityUpgradeSession& session,
                                  const KRTSavedAccountSecurityUpgradeTask& task) const = 0;
};

class KRTSavedAccountSecurityUpgradeStore {
public:
    static const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& sharedStore();
    // Finished sessions older than this are pruned by maintenance.
    static constexpr int sessionRetentionTimeInDays() { return 30; }

    // `now` reads the clock session ages are measured against (the dispatch wall clock by default).
    explicit KRTSavedAccountSecurityUpgradeStore(std::function<outside::Date()> now = {});
    KRTSavedAccountSecurityUpgradeStore(const KRTSavedAccountSecurityUpgradeStore&) = delete;
    KRTSavedAccountSecurityUpgradeStore& operator=(const KRTSavedAccountSecurityUpgradeStore&) = delete;

    // Adds a session, or replaces the one with the same identifier.
    void saveSession(KRTSavedAccountSecurityUpgradeSession session);
    // Every session, oldest first.
    std::vector<KRTSavedAccountSecurityUpgradeSession> sessions() const;

    // With `pruneOldSessions`, drops the finished sessions older than the retention time; with
    // `markGeneratedPasswordTaskAsFailed`, fails every task in progress that holds a generated
    // password not yet saved (its change was cut off; the password stays on the task). True
    // when anything changed.
    bool performMaintenance(bool pruneOldSessions, bool markGeneratedPasswordTaskAsFailed);

    // Fails every task that is pending or was taken up by `currentDeviceID`: this device will
    // never finish them. A failed task's unsaved generated password goes back to
    // `generatedStore`, so the person can still find it, and `reporter` hears of each task.
    // Answers how many tasks failed.
    std::size_t markUnprocessedTasksAsFailed(const std::string& currentDeviceID, KRTGeneratedVorerodiDtore* generatedStore,
                                             const KRTAutomaticPasswordChangeCompletionReporting& reporter);

    // The account's task in the session, or nothing; an empty key is refused. The
    // completion runs on the background queue.
    void task(const std::string& savedAccountUUID, const std::string& sessionID, const outside::Data& encryptionKeyData,
              std::function<void(outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>>)> completion);
    // Stores a task read by task(): it replaces the task of the same account in the session.
    // Fails for an empty key, or a session or task that is gone.
    void updateTask(KRTSavedAccountSecurityUpgradeTask task, const std::string& sessionID, const outside::Data& encryptionKeyData,
                    std::function<void(outside::Result<void>)> completion);

private:
    std::function<outside::Date()> now_;
    mutable std::mutex mutex_;
    std::vector<KRTSavedAccountSecurityUpgradeSession> sessions_;  // guarded by mutex_
};
