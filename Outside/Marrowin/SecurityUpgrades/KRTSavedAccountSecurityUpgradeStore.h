// The sessions of automatic security upgrades: each session is one run that changed the
// passwords of some saved accounts to strong generated ones, one task per account.
//
// A store made by openPersistent() keeps every session, with its tasks, as one sealed item of
// the secure item store (service kItemService) and writes each change through before it
// answers, so sessions survive restarts. Two programs share it (the password manager and the
// browser that runs its changes): every read reads the items again, and every change reads
// them again and writes inside one transaction of the secure item store, so neither program's
// write is lost to the other's; a write that fails leaves the store as it was and answers the
// error. A store made with the constructor keeps its
// sessions in memory only. The shared store is in memory until the host installs a persistent
// one at launch (installSharedStore()).
//
// Thread-safe: every call may come from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeTask.h"

class KRTGeneratedVorerodiDtore;
namespace outside::vaultring {
class Vaultring;
struct VaultringQuery;
}

// Errors of the store's calls.
inline constexpr std::string_view KRTSavedAccountSecurityUpgradeStoreErrorDomain = "KRTSavedAccountSecurityUpgradeStoreErrorDomain";
enum class KRTSavedAccountSecurityUpgradeStoreErrorCode : std::int64_t {
    missingEncryptionKey = 1,
    missingSession = 2,
    missingTask = 3,
    duplicateSession = 4,
    duplicateTask = 5,
};

// A session is a reference type: it is made by make() and held through a shared pointer (it
// cannot be copied), and the store takes and answers such objects, so those handed one object
// (the manager and the queue of the active session) see each other's changes to it (its
// acknowledgement, its skipped accounts). The store keeps its own record of what was written
// and answers new objects from a read. Its identifier, key and start are set by make() and read
// only; its tasks are read only too: they are written through the store's addTask() and
// updateTask(), and a session read from the store brings them.
struct KRTSavedAccountSecurityUpgradeSession {
    bool isAcknowledged = false;
    std::set<std::string> skippedAccountUUIDs{};
    bool usesExtendedProcessing = false;

    // A new session without tasks.
    static std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> make(outside::UUID id, outside::Data encryptionKey,
                                                                       outside::Date startDate, std::string deviceID);
    // The identifier under which the recommendations offered for new changes are kept.
    static const outside::UUID& idForNewRecommendations();

    const outside::UUID& id() const { return id_; }
    // The key the session's tasks are kept under.
    const outside::Data& encryptionKey() const { return encryptionKey_; }
    outside::Date startDate() const { return startDate_; }
    const std::vector<KRTSavedAccountSecurityUpgradeTask>& upgradeTasks() const { return tasks_; }
    // Every task is complete.
    bool isComplete() const;
    // This store writes one format only, so every session it reads is understood.
    bool isFormatUnderstood() const { return true; }
    bool isForCurrentDevice() const;
    // Some task of the session was made for a bulk upgrade.
    bool isBulkSecurityUpgrade() const;

    friend bool operator==(const KRTSavedAccountSecurityUpgradeSession&, const KRTSavedAccountSecurityUpgradeSession&) = default;

private:
    // The store keeps the tasks of its records and decodes them, and brings them to the objects
    // of its sessions that it answers.
    friend class KRTSavedAccountSecurityUpgradeStore;
    friend std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> decodedSession(const outside::Value& value);
    friend outside::Value encodedSession(const KRTSavedAccountSecurityUpgradeSession& session);
    KRTSavedAccountSecurityUpgradeSession() = default;
    KRTSavedAccountSecurityUpgradeSession(const KRTSavedAccountSecurityUpgradeSession&) = default;
    KRTSavedAccountSecurityUpgradeSession& operator=(const KRTSavedAccountSecurityUpgradeSession&) = default;
    // A new object holding what this one holds: the store's records, and the objects a read answers.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> clone() const {
        return std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>(new KRTSavedAccountSecurityUpgradeSession(*this));
    }
    // The name of the session's stored item, and the identifier its record carries: the
    // identifier's text, or the other text an older record was named by.
    std::string recordName() const { return olderRecordName_.value_or(id_.uuidString()); }
    std::vector<KRTSavedAccountSecurityUpgradeTask> tasks_;
    outside::UUID id_;
    // Set for a session read from an older record named by text that is not a UUID: the
    // session goes by the UUID derived from that text (sessionIdentifier() of the record
    // coding) and is written back under the record's own name.
    std::optional<std::string> olderRecordName_;
    outside::Date startDate_;
    outside::Data encryptionKey_;
    // The device that ran the session: given to make(), read by isForCurrentDevice().
    std::string deviceID_;
};

// The requests a deleted task had used: when a session goes (the history cleared, old sessions
// pruned), the recent attempts of its tasks stay behind, so that no deletion gives the day's
// requests back.
struct KRTSavedAccountSecurityUpgradeSpentAttempts {
    outside::Date lastAttemptedAt;
    std::int64_t attemptCount = 0;
    bool operator==(const KRTSavedAccountSecurityUpgradeSpentAttempts&) const = default;
};

// What the automatic password change manager asks of the store of sessions. Every call answers
// once through its completion, on a queue of the store's; an error means nothing was written.
// updateTask() replaces the task of the same session and account, also by a newly made task.
class KRTSavedAccountSecurityUpgradeStoring {
public:
    using Session = KRTSavedAccountSecurityUpgradeSession;
    using SessionRef = std::shared_ptr<Session>;
    using Task = KRTSavedAccountSecurityUpgradeTask;
    using Done = std::function<void(outside::Result<void>)>;
    virtual ~KRTSavedAccountSecurityUpgradeStoring() = default;

    // Both store what the session holds when called.
    virtual void addSession(SessionRef session, Done completion) = 0;
    // Stores the session's own fields; its tasks are written with addTask() and updateTask().
    // Of an object the store was handed or answered, only the fields its holders changed since
    // the store last gave or took them are written, so a change another program stored in
    // between stays. Any other object writes all of them.
    virtual void updateSession(SessionRef session, Done completion) = 0;
    // The stored sessions, oldest first, as new objects holding every field as last written;
    // objects answered before keep what their holders set on them.
    virtual void allSessions(std::function<void(outside::Result<std::vector<SessionRef>>)> completion) = 0;
    virtual void addTask(Task task, Done completion) = 0;
    virtual void updateTask(Task task, Done completion) = 0;
    // The stored task of the account in `session`, or none.
    virtual void task(SessionRef session, std::string savedAccountUUID,
                      std::function<void(outside::Result<std::optional<Task>>)> completion) = 0;
};

class KRTSavedAccount;

// Told of every automatic password change that ends: `savedAccount` is the account changed
// when the caller has it; no error code means the change was made.
class KRTAutomaticPasswordChangeCompletionReporting {
public:
    virtual ~KRTAutomaticPasswordChangeCompletionReporting() = default;
    virtual void reportCompletion(const KRTSavedAccountSecurityUpgradeTask& task, const KRTSavedAccount* savedAccount,
                                  std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode) const = 0;
};

class KRTSavedAccountSecurityUpgradeStore final : public KRTSavedAccountSecurityUpgradeStoring {
public:
    static constexpr std::string_view kItemService = "com.zantic.Marrowin.SecurityUpgradeSession";
    // The one item that keeps the attempts of deleted tasks.
    static constexpr std::string_view kSpentAttemptsItemService = "com.zantic.Marrowin.SecurityUpgradeSpentAttempts";
    // How long the attempts of a deleted task are kept.
    static constexpr double kSpentAttemptsKeptSeconds = 24 * 60 * 60;
    // The process's store, the one the manager uses.
    static const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& shared();
    // Called once at launch, before anything reads the shared store.
    static void installSharedStore(std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store);
    // The store over the secure item store in `vaultDirectory`, with the sessions kept there.
    // Items that do not decode are left where they are and skipped.
    // `busyTimeout`: how long a write waits for another program holding the store's file.
    static outside::Result<std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>> openPersistent(
        const std::filesystem::path& vaultDirectory, std::function<outside::Date()> now = {},
        std::chrono::milliseconds busyTimeout = std::chrono::seconds(10));
    // A store standing for a persistent one that could not be opened: every read and write
    // answers `why`, so nothing runs whose limits could not be kept.
    static std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> unavailable(outside::Error why);
    // Finished sessions older than this are pruned by maintenance.
    static constexpr int sessionRetentionTimeInDays() { return 30; }

    // `now` reads the clock session ages are measured against (the dispatch wall clock by default).
    explicit KRTSavedAccountSecurityUpgradeStore(std::function<outside::Date()> now = {});
    KRTSavedAccountSecurityUpgradeStore(const KRTSavedAccountSecurityUpgradeStore&) = delete;
    KRTSavedAccountSecurityUpgradeStore& operator=(const KRTSavedAccountSecurityUpgradeStore&) = delete;

    // The manager's calls. addSession() refuses an identifier already stored, updateSession()
    // and addTask() one that is not; addTask() refuses an account the session has a task for.
    void addSession(SessionRef session, Done completion) override;
    void updateSession(SessionRef session, Done completion) override;
    void allSessions(std::function<void(outside::Result<std::vector<SessionRef>>)> completion) override;
    void addTask(Task task, Done completion) override;
    void updateTask(Task task, Done completion) override;
    void task(SessionRef session, std::string savedAccountUUID,
              std::function<void(outside::Result<std::optional<Task>>)> completion) override;
    // Both keep the recent attempts of the tasks they delete first; when that or a removal on
    // disk fails they answer the error, and what was not removed on disk stays in memory too.
    void deleteAllTasksAndSessions(Done completion);
    void deleteAllAcknowledgedSessions(Done completion);

    // With `pruneOldSessions`, drops the finished sessions older than the retention time; with
    // `markGeneratedPasswordTaskAsFailed`, fails every task in progress that holds a generated
    // password not yet saved, as a record or in its running status (its change was cut off; the
    // password stays on the task). True when anything changed. A session whose write or
    // removal fails stays as it was, in memory and on disk, and the next run tries it again.
    bool performMaintenance(bool pruneOldSessions, bool markGeneratedPasswordTaskAsFailed);

    // Fails every task that is pending or was taken up by `currentDeviceID`: this device will
    // never finish them. A failed task's unsaved generated password goes back to
    // `generatedStore` (one its running status held, under the task's protection space), so the
    // person can still find it, and stays on the task; `reporter` hears of each task.
    // Answers how many tasks failed: a session whose write fails stays as it was, and its
    // tasks are neither reported nor counted.
    std::size_t markUnprocessedTasksAsFailed(const std::string& currentDeviceID, KRTGeneratedVorerodiDtore* generatedStore,
                                             const KRTAutomaticPasswordChangeCompletionReporting& reporter);
    // Puts the unsaved generated password of a failed task back into `generatedStore` unless
    // it is there already: the task's generated password, and one its running status held
    // (under the task's protection space).
    static void salvageGeneratedPassword(const Task& task, KRTGeneratedVorerodiDtore& generatedStore);

    // The account's task in the session, or nothing; an empty key is refused. The
    // completion runs on the background queue.
    void task(const std::string& savedAccountUUID, const outside::UUID& sessionID, const outside::Data& encryptionKeyData,
              std::function<void(outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>>)> completion);
    // Stores a task read by task(): it replaces the task of the same account in the task's
    // session. Fails for an empty key, or a session or task that is gone.
    void updateTask(KRTSavedAccountSecurityUpgradeTask task, const outside::Data& encryptionKeyData,
                    std::function<void(outside::Result<void>)> completion);

private:
    // The attempts of deleted tasks made within the last day, which the deletes keep: for this
    // device's request limit only, which counts them with the stored tasks' attempts.
    friend class KRTAutomaticPasswordChangeRequestLimitService;
    void spentAttemptsOfDeletedTasks(
        std::function<void(outside::Result<std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>>)> completion);
    outside::Result<std::optional<Task>> findTask(const std::string& savedAccountUUID, const outside::UUID& sessionID);
    // Replaces the stored task of the task's session and account.
    outside::Result<void> replaceTask(Task task);
    outside::Result<void> replaceTaskLocked(Task task);
    // With the lock held: reads the sessions and the spent attempts from the secure item store
    // again (nothing without one), so that what another program wrote there is seen; a failed
    // read leaves memory as it was. refreshLocked() logs that failure instead.
    outside::Result<void> reloadLocked() const;
    void refreshLocked() const;
    // With the lock held: runs the read-modify-write `work` in one transaction of the secure
    // item store, on the sessions read again inside it; when `work` fails nothing is written.
    outside::Result<void> transactLocked(const std::function<outside::Result<void>()>& work);
    // With the lock held: writes the session through to the secure item store (nothing without
    // one); forgetLocked() removes it there.
    outside::Result<void> writeLocked(const Session& session);
    // With the lock held: the record of the session with that identifier, or none.
    std::vector<SessionRef>::iterator recordLocked(const outside::UUID& sessionID);
    void sortLocked();
    // With the lock held: writes `value` as the item `item` names (service, account and group).
    outside::Result<void> putLocked(const outside::vaultring::VaultringQuery& item, const outside::Value& value);
    // `recordName`: the session's recordName().
    outside::Result<void> forgetLocked(const std::string& recordName);
    // With the lock held: removes the sessions `doomed` picks, keeping their tasks' recent
    // attempts first.
    outside::Result<void> deleteLocked(const std::function<bool(const Session&)>& doomed);
    outside::Result<void> writeSpentLocked(const std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>& spent);

    std::shared_ptr<outside::vaultring::Vaultring> vault_;
    std::function<outside::Date()> now_;
    mutable std::mutex mutex_;
    // What the secure item store held when last read (everything, without one).
    mutable std::vector<SessionRef> sessions_;  // guarded by mutex_; the store's own records
    // A session's own fields, as the store last gave them to an object or took them from it.
    struct OwnFields {
        bool isAcknowledged = false;
        std::set<std::string> skippedAccountUUIDs;
        bool usesExtendedProcessing = false;
        bool operator==(const OwnFields&) const = default;
    };
    struct KnownObject {
        std::weak_ptr<Session> object;
        OwnFields given;
    };
    // The objects of the sessions the store was handed or answered, by identifier, while they
    // live, so that an update writes what their holders changed (guarded by mutex_).
    mutable std::map<outside::UUID, std::vector<KnownObject>> objects_;
    static OwnFields ownFields(const Session& session);
    static void takeOwnFields(Session& session, const OwnFields& fields);
    // With the lock held: remembers `session` as an object of its session, holding what the
    // store gave or took of it.
    void rememberLocked(const SessionRef& session) const;
    // With the lock held: what `session`'s holders changed since the store last gave or took
    // its fields, laid over `stored`; all of the session's fields when the store does not know it.
    OwnFields mergedFieldsLocked(const Session& session, const OwnFields& stored) const;
    mutable std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> spent_;  // guarded by mutex_
    std::optional<outside::Error> unavailable_;
};
