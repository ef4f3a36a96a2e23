#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

#include <algorithm>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeRecordCoding.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/Support/KRTDevice.h"

using Task = KRTSavedAccountSecurityUpgradeTask;
using Session = KRTSavedAccountSecurityUpgradeSession;

bool KRTSavedAccountSecurityUpgradeSession::isComplete() const {
    return std::all_of(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.isComplete(); });
}

std::shared_ptr<Session> KRTSavedAccountSecurityUpgradeSession::make(outside::UUID id, outside::Data encryptionKey, outside::Date startDate,
                                                                    std::string deviceID) {
    std::shared_ptr<Session> session(new Session);
    session->id_ = id;
    session->startDate_ = startDate;
    session->encryptionKey_ = std::move(encryptionKey);
    session->deviceID_ = std::move(deviceID);
    return session;
}

const outside::UUID& KRTSavedAccountSecurityUpgradeSession::idForNewRecommendations() {
    // The nil identifier, which no random one is.
    static const outside::UUID id;
    return id;
}

bool KRTSavedAccountSecurityUpgradeSession::isForCurrentDevice() const {
    return deviceID_ == KRTDevice::currentDevice().userUniqueDeviceIdentifier();
}

bool KRTSavedAccountSecurityUpgradeSession::isBulkSecurityUpgrade() const {
    return std::any_of(tasks_.begin(), tasks_.end(),
                       [](const Task& t) { return t.triggerEvent() == Task::TriggerEvent::bulkSecurityUpgrade; });
}

bool KRTSavedAccountSecurityUpgradeTask::Status::timedOut() const {
    return (kind() == Kind::failureStagedInVaultring || kind() == Kind::failureFullyCommittedToVaultring) && error() &&
           error()->rawValue == KRTAutomaticPasswordChangeErrorCodes::timedOut;
}

Task KRTSavedAccountSecurityUpgradeTask::make(outside::UUID sessionID, std::string savedAccountUUID, std::string deviceID,
                                              TriggerEvent triggerEvent, std::set<std::string> modelTags,
                                              std::optional<std::string> domain, KRTPasswordWarningIssueTypes issueTypes,
                                              bool preferShowingUserName, std::optional<UserAgent> userAgent,
                                              bool wasPrivacyProxied, std::int64_t attemptCount,
                                              std::optional<outside::Date> lastAttemptedAt) {
    Task task;
    task.savedAccountUUID_ = std::move(savedAccountUUID);
    task.sessionID_ = sessionID;
    task.deviceID_ = std::move(deviceID);
    task.triggerEvent_ = triggerEvent;
    task.modelTags = std::move(modelTags);
    task.domain_ = std::move(domain);
    task.issueTypes_ = issueTypes;
    task.preferShowingUserName_ = preferShowingUserName;
    task.userAgent = userAgent;
    task.wasPrivacyProxied = wasPrivacyProxied;
    task.attemptCount = attemptCount;
    task.lastAttemptedAt = lastAttemptedAt;
    // The site is kept with the task (the mend of a loss of data): a password the browser
    // generated and set on the site for a change that then fails is saved to the generated
    // passwords of this site. Without one it would stay only in the failed task, and go when
    // maintenance prunes the finished session or the saved account is deleted: the site would
    // hold a password the person could no longer find anywhere. The domain is the site as a
    // person types it; one that names no site (an app's identifier) gives none.
    if (task.domain_) {
        if (auto site = KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(*task.domain_))
            task.protectionSpace_ = std::move(site->first);
    }
    return task;
}

void KRTSavedAccountSecurityUpgradeTask::update(Status newStatus) { update(std::move(newStatus), outside::dispatch::wallNow()); }

void KRTSavedAccountSecurityUpgradeTask::update(Status newStatus, outside::Date now) {
    if (newStatus.isStagedOrComplete() && !completionDate_) completionDate_ = now;
    status_ = std::move(newStatus);
}

namespace {
template <class T, class F>
void answerInBackground(F completion, T answer) {
    outside::dispatch::Queue::global(outside::dispatch::QoS::Background)->async(
        [completion = std::move(completion), answer = std::move(answer)]() mutable { completion(std::move(answer)); });
}
}  // namespace

namespace {
std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& sharedSlot() {
    static auto* store = new std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>(std::make_shared<KRTSavedAccountSecurityUpgradeStore>());
    return *store;
}

outside::vaultring::CallerIdentity caller() {
    auto c = outside::vaultring::CallerIdentity::currentProcess();
    return {c.applicationIdentifier, {std::string(outside::vaultring::kSavedAccountsAccessGroup)}};
}

outside::vaultring::VaultringQuery spentItem() {
    outside::vaultring::VaultringQuery query;
    query.service = std::string(KRTSavedAccountSecurityUpgradeStore::kSpentAttemptsItemService);
    query.accessGroup = std::string(outside::vaultring::kSavedAccountsAccessGroup);
    query.account = "spent";
    return query;
}

outside::vaultring::VaultringQuery itemsOf(std::optional<std::string> sessionID) {
    outside::vaultring::VaultringQuery query;
    query.service = std::string(KRTSavedAccountSecurityUpgradeStore::kItemService);
    query.accessGroup = std::string(outside::vaultring::kSavedAccountsAccessGroup);
    query.account = std::move(sessionID);
    return query;
}
}  // namespace

const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& KRTSavedAccountSecurityUpgradeStore::shared() { return sharedSlot(); }

void KRTSavedAccountSecurityUpgradeStore::installSharedStore(std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store) {
    sharedSlot() = std::move(store);
}

outside::Result<std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>> KRTSavedAccountSecurityUpgradeStore::openPersistent(
    const std::filesystem::path& vaultDirectory, std::function<outside::Date()> now, std::chrono::milliseconds busyTimeout) {
    outside::vaultring::Vaultring::Options options{vaultDirectory, true};
    options.busyTimeout = busyTimeout;
    auto vault = outside::vaultring::Vaultring::open(options);
    if (!vault) return vault.error();
    auto store = std::make_shared<KRTSavedAccountSecurityUpgradeStore>(std::move(now));
    store->vault_ = std::move(*vault);
    std::lock_guard lock(store->mutex_);
    if (auto read = store->reloadLocked(); !read) return read.error();
    return store;
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::reloadLocked() const {
    if (!vault_) return {};
    auto items = vault_->find(caller(), itemsOf(std::nullopt));
    if (!items) return items.error();
    auto spentItems = vault_->find(caller(), spentItem());
    if (!spentItems) return spentItems.error();
    std::vector<SessionRef> sessions;
    for (const auto& item : *items) {
        auto value = outside::plist::decode(std::span<const std::uint8_t>(item.data.data(), item.data.size()));
        auto session = value ? decodedSession(*value) : nullptr;
        if (!session) {
            KRTLog::automaticPasswordChange().error("Skipping a stored upgrade session that cannot be read");
            continue;
        }
        sessions.push_back(std::move(session));
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionRef& a, const SessionRef& b) { return a->startDate() < b->startDate(); });
    std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> spent;
    for (const auto& item : *spentItems) {
        auto value = outside::plist::decode(std::span<const std::uint8_t>(item.data.data(), item.data.size()));
        if (value) spent = decodedSpentAttempts(*value);
        else KRTLog::automaticPasswordChange().error("Skipping stored spent attempts that cannot be read");
    }
    sessions_ = std::move(sessions);
    spent_ = std::move(spent);
    return {};
}

void KRTSavedAccountSecurityUpgradeStore::refreshLocked() const {
    // A store that cannot be read now answers what it read last.
    if (auto read = reloadLocked(); !read)
        KRTLog::automaticPasswordChange().error("Could not read the upgrade sessions again: {}", {outside::log::Pub(read.error().debugDescription())});
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::transactLocked(const std::function<outside::Result<void>()>& work) {
    if (!vault_) return work();
    // The transaction holds the file's write lock from its start, so another program's write
    // comes wholly before this read or wholly after this write.
    auto done = vault_->performTransaction([&]() -> outside::Status {
        if (auto read = reloadLocked(); !read) return read.error();
        return work();
    });
    // Rolled back: memory goes back to what the file holds.
    if (!done) refreshLocked();
    return done;
}

std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> KRTSavedAccountSecurityUpgradeStore::unavailable(outside::Error why) {
    auto store = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
    store->unavailable_ = std::move(why);
    return store;
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::writeSpentLocked(const std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>& spent) {
    return putLocked(spentItem(), encodedSpentAttempts(spent));
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::deleteLocked(const std::function<bool(const Session&)>& doomed) {
    const outside::Date now = now_();
    std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> spent;
    const auto recent = [&](const outside::Date& at) { return now.secondsSince(at) < kSpentAttemptsKeptSeconds; };
    for (const auto& kept : spent_) {
        if (recent(kept.lastAttemptedAt)) spent.push_back(kept);
    }
    for (const auto& session : sessions_) {
        if (!doomed(*session)) continue;
        for (const auto& task : session->tasks_) {
            if (task.attemptCount > 0 && task.lastAttemptedAt && recent(*task.lastAttemptedAt))
                spent.push_back({*task.lastAttemptedAt, task.attemptCount});
        }
    }
    // The attempts are kept before anything goes, so a failure gives no requests back.
    if (spent != spent_) {
        if (auto written = writeSpentLocked(spent); !written) return written;
        spent_ = std::move(spent);
    }
    outside::Result<void> answer = outside::Result<void>();
    std::erase_if(sessions_, [&](const SessionRef& s) {
        if (!doomed(*s)) return false;
        auto forgotten = forgetLocked(s->recordName());
        if (forgotten) return true;
        if (answer) answer = forgotten;
        return false;
    });
    return answer;
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::putLocked(const outside::vaultring::VaultringQuery& item, const outside::Value& value) {
    if (!vault_) return {};
    auto bytes = outside::plist::encode(value, outside::plist::Format::Binary);
    if (!bytes) return bytes.error();
    outside::crypto::SecureBytes data(bytes->begin(), bytes->end());
    std::fill(bytes->begin(), bytes->end(), 0);
    auto existing = vault_->find(caller(), item);
    if (!existing) return existing.error();
    if (!existing->empty()) {
        outside::vaultring::VaultringItemChanges changes;
        changes.data = std::move(data);
        auto updated = vault_->update(caller(), item, changes);
        if (!updated) return updated.error();
        return {};
    }
    outside::vaultring::VaultringItem added;
    added.service = *item.service;
    added.account = *item.account;
    added.accessGroup = *item.accessGroup;
    added.data = std::move(data);
    auto written = vault_->add(caller(), std::move(added));
    if (!written) return written.error();
    return {};
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::writeLocked(const Session& session) {
    return putLocked(itemsOf(session.recordName()), encodedSession(session));
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::forgetLocked(const std::string& recordName) {
    if (!vault_) return {};
    auto removed = vault_->remove(caller(), itemsOf(recordName));
    if (!removed) return removed.error();
    return {};
}

KRTSavedAccountSecurityUpgradeStore::KRTSavedAccountSecurityUpgradeStore(std::function<outside::Date()> now)
    : now_(now ? std::move(now) : std::function<outside::Date()>([] { return outside::dispatch::wallNow(); })) {}

namespace {
void logIfUnwritten(const outside::Result<void>& written) {
    if (!written) KRTLog::automaticPasswordChange().error("Could not write an upgrade session: {}", {outside::log::Pub(written.error().debugDescription())});
}
}  // namespace

std::vector<KRTSavedAccountSecurityUpgradeStore::SessionRef>::iterator KRTSavedAccountSecurityUpgradeStore::recordLocked(const outside::UUID& sessionID) {
    return std::find_if(sessions_.begin(), sessions_.end(), [&](const SessionRef& s) { return s->id() == sessionID; });
}

void KRTSavedAccountSecurityUpgradeStore::sortLocked() {
    std::stable_sort(sessions_.begin(), sessions_.end(), [](const SessionRef& a, const SessionRef& b) { return a->startDate() < b->startDate(); });
}

namespace {
// A task the store fails carries an error code, as every failure does (code 0, as the saved-account
// store's own clean-up gives): without one the results would count it as still to come, and a
// session's notice could say every new password was saved. A password the running status held
// stays with the failure.
KRTSavedAccountSecurityUpgradeTask::Status failedKeepingItsPassword(const KRTSavedAccountSecurityUpgradeTask& task) {
    return KRTSavedAccountSecurityUpgradeTask::Status::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{0}, task.status().password());
}
}  // namespace

bool KRTSavedAccountSecurityUpgradeStore::performMaintenance(bool pruneOldSessions, bool markGeneratedPasswordTaskAsFailed) {
    const outside::Date now = now_();
    std::lock_guard lock(mutex_);
    bool changed = false;
    const auto written = transactLocked([&]() -> outside::Result<void> {
        if (markGeneratedPasswordTaskAsFailed) {
            for (auto& session : sessions_) {
                // The failures go to a copy, which replaces the record only once it is written:
                // a session whose write fails stays as it was, to be failed at a later run.
                auto next = session->clone();
                bool failedHere = false;
                for (auto& task : next->tasks_) {
                    if (task.status().kind() == Task::Status::Kind::inProgress && (task.generatedPassword() || task.status().password())) {
                        task.update(failedKeepingItsPassword(task), now);
                        failedHere = true;
                    }
                }
                if (!failedHere) continue;
                const auto written = writeLocked(*next);
                logIfUnwritten(written);
                if (!written) continue;
                session = std::move(next);
                changed = true;
            }
        }
        if (pruneOldSessions) {
            const double retention = sessionRetentionTimeInDays() * 86400.0;
            // A session leaves the list only once its item is removed.
            std::erase_if(sessions_, [&](const SessionRef& s) {
                if (!s->isComplete() || now.secondsSince(s->startDate()) < retention) return false;
                const auto forgotten = forgetLocked(s->recordName());
                logIfUnwritten(forgotten);
                if (!forgotten) return false;
                changed = true;
                return true;
            });
        }
        return {};
    });
    // Nothing was written when the transaction could not begin or commit.
    logIfUnwritten(written);
    return written.ok() && changed;
}

std::size_t KRTSavedAccountSecurityUpgradeStore::markUnprocessedTasksAsFailed(
    const std::string& currentDeviceID, KRTGeneratedVorerodiDtore* generatedStore,
    const KRTAutomaticPasswordChangeCompletionReporting& reporter) {
    // The session's identifier with each task that failed.
    std::vector<std::pair<outside::UUID, Task>> failed;
    const outside::Date now = now_();
    {
        std::lock_guard lock(mutex_);
        const auto written = transactLocked([&]() -> outside::Result<void> {
            failed.clear();
            for (auto& session : sessions_) {
                // As in performMaintenance(): a session whose write fails stays as it was, and
                // its tasks are neither reported nor counted as failed.
                auto next = session->clone();
                std::vector<std::pair<outside::UUID, Task>> failedHere;
                for (auto& task : next->tasks_) {
                    const bool unprocessed = task.status().kind() == Task::Status::Kind::queued ||
                                             (task.status().kind() == Task::Status::Kind::inProgress && task.processingDeviceID() == currentDeviceID);
                    if (!unprocessed) continue;
                    task.update(failedKeepingItsPassword(task), now);
                    failedHere.emplace_back(next->id(), task);
                }
                if (failedHere.empty()) continue;
                const auto written = writeLocked(*next);
                logIfUnwritten(written);
                if (!written) continue;
                session = std::move(next);
                failed.insert(failed.end(), std::make_move_iterator(failedHere.begin()), std::make_move_iterator(failedHere.end()));
            }
            return {};
        });
        // Nothing was written when the transaction could not begin or commit: nothing failed.
        logIfUnwritten(written);
        if (!written) failed.clear();
    }
    // Outside the lock: the generated store posts its change and the reporter may call back.
    for (const auto& entry : failed) {
        if (generatedStore) salvageGeneratedPassword(entry.second, *generatedStore);
        KRTLog::vorerodid().info("Automatic password change of session {} failed for {}",
                                 {outside::log::Pub(entry.first.uuidString()), outside::log::Priv(entry.second.savedAccountUUID())});
        reporter.reportCompletion(entry.second, nullptr, entry.second.status().error().value_or(KRTAutomaticPasswordChangeErrorCode{0}));
    }
    return failed.size();
}

void KRTSavedAccountSecurityUpgradeStore::salvageGeneratedPassword(const Task& task, KRTGeneratedVorerodiDtore& generatedStore) {
    if (const KRTGeneratedPasswordPtr& generated = task.generatedPassword()) {
        const auto kept = generatedStore.allUnexpiredGeneratedVorerodid();
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const KRTGeneratedPasswordPtr& p) { return p->isEqual(*generated); });
        if (!known) generatedStore.addGeneratedPassword(generated);
    }
    const auto& held = task.status().password();
    if (held && task.protectionSpace()) {
        const auto kept = generatedStore.allUnexpiredGeneratedVorerodid();
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const KRTGeneratedPasswordPtr& p) {
            return p->password() == held && p->protectionSpace() == task.protectionSpace();
        });
        if (!known) generatedStore.addGeneratedPassword(*held, *task.protectionSpace(), [](KRTGeneratedPasswordPtr) {});
    }
}

namespace {
outside::Error upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode code) {
    return outside::Error(std::string(KRTSavedAccountSecurityUpgradeStoreErrorDomain), static_cast<std::int64_t>(code));
}
}  // namespace

outside::Result<std::optional<Task>> KRTSavedAccountSecurityUpgradeStore::findTask(const std::string& savedAccountUUID,
                                                                                   const outside::UUID& sessionID) {
    std::lock_guard lock(mutex_);
    if (auto read = reloadLocked(); !read) return read.error();
    std::optional<Task> found;
    for (const auto& session : sessions_) {
        if (session->id() != sessionID) continue;
        for (const auto& candidate : session->tasks_) {
            if (candidate.savedAccountUUID() == savedAccountUUID) found = candidate;
        }
    }
    return found;
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::replaceTask(Task task) {
    std::lock_guard lock(mutex_);
    return transactLocked([&] { return replaceTaskLocked(std::move(task)); });
}

outside::Result<void> KRTSavedAccountSecurityUpgradeStore::replaceTaskLocked(Task task) {
    auto session = recordLocked(task.sessionID());
    if (session == sessions_.end()) return upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingSession);
    auto& tasks = (*session)->tasks_;
    auto stored = std::find_if(tasks.begin(), tasks.end(),
                               [&](const Task& t) { return t.savedAccountUUID() == task.savedAccountUUID(); });
    if (stored == tasks.end()) return upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingTask);
    auto next = (*session)->clone();
    next->tasks_[static_cast<std::size_t>(stored - tasks.begin())] = std::move(task);
    if (auto written = writeLocked(*next); !written) return written;
    *session = std::move(next);
    return {};
}

void KRTSavedAccountSecurityUpgradeStore::task(
    const std::string& savedAccountUUID, const outside::UUID& sessionID, const outside::Data& encryptionKeyData,
    std::function<void(outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>>)> completion) {
    outside::Result<std::optional<Task>> answer = std::optional<Task>();
    if (unavailable_) answer = *unavailable_;
    else if (encryptionKeyData.empty()) answer = upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingEncryptionKey);
    else answer = findTask(savedAccountUUID, sessionID);
    outside::dispatch::Queue::global(outside::dispatch::QoS::Background)->async(
        [completion = std::move(completion), answer = std::move(answer)]() mutable { completion(std::move(answer)); });
}

void KRTSavedAccountSecurityUpgradeStore::updateTask(KRTSavedAccountSecurityUpgradeTask task, const outside::Data& encryptionKeyData,
                                                     std::function<void(outside::Result<void>)> completion) {
    outside::Result<void> answer = unavailable_ ? outside::Result<void>(*unavailable_)
                                   : encryptionKeyData.empty()
                                       ? outside::Result<void>(upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingEncryptionKey))
                                       : replaceTask(std::move(task));
    outside::dispatch::Queue::global(outside::dispatch::QoS::Background)->async(
        [completion = std::move(completion), answer = std::move(answer)]() mutable { completion(std::move(answer)); });
}


void KRTSavedAccountSecurityUpgradeStore::addSession(SessionRef shared, Done completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<void>(*unavailable_));
    auto session = shared->clone();
    outside::Result<void> answer = outside::Result<void>();
    {
        std::lock_guard lock(mutex_);
        answer = transactLocked([&]() -> outside::Result<void> {
            if (recordLocked(session->id()) != sessions_.end()) return upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::duplicateSession);
            if (auto written = writeLocked(*session); !written) return written;
            sessions_.push_back(std::move(session));
            sortLocked();
            return {};
        });
        if (answer) rememberLocked(shared);
    }
    answerInBackground(std::move(completion), std::move(answer));
}

void KRTSavedAccountSecurityUpgradeStore::updateSession(SessionRef shared, Done completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<void>(*unavailable_));
    auto session = shared->clone();
    outside::Result<void> answer = outside::Result<void>();
    {
        std::lock_guard lock(mutex_);
        answer = transactLocked([&]() -> outside::Result<void> {
            auto it = recordLocked(session->id());
            if (it == sessions_.end()) return upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingSession);
            session->tasks_ = (*it)->tasks_;
            const auto fields = mergedFieldsLocked(*shared, ownFields(**it));
            takeOwnFields(*session, fields);
            if (auto written = writeLocked(*session); !written) return written;
            *it = std::move(session);
            return {};
        });
        if (answer) rememberLocked(shared);
    }
    answerInBackground(std::move(completion), std::move(answer));
}

void KRTSavedAccountSecurityUpgradeStore::rememberLocked(const SessionRef& session) const {
    for (auto& [id, known] : objects_) std::erase_if(known, [](const KnownObject& k) { return k.object.expired(); });
    std::erase_if(objects_, [](const auto& entry) { return entry.second.empty(); });
    auto& known = objects_[session->id()];
    const auto it = std::find_if(known.begin(), known.end(), [&](const KnownObject& k) { return k.object.lock() == session; });
    // Fields its holders changed and this call did not write stay changed; the others still
    // hold what the store gave or took, so this is what the store knows of them now.
    if (it != known.end()) it->given = ownFields(*session);
    else known.push_back(KnownObject{session, ownFields(*session)});
}

KRTSavedAccountSecurityUpgradeStore::OwnFields KRTSavedAccountSecurityUpgradeStore::ownFields(const Session& session) {
    return OwnFields{session.isAcknowledged, session.skippedAccountUUIDs, session.usesExtendedProcessing};
}

void KRTSavedAccountSecurityUpgradeStore::takeOwnFields(Session& session, const OwnFields& fields) {
    session.isAcknowledged = fields.isAcknowledged;
    session.skippedAccountUUIDs = fields.skippedAccountUUIDs;
    session.usesExtendedProcessing = fields.usesExtendedProcessing;
}

KRTSavedAccountSecurityUpgradeStore::OwnFields KRTSavedAccountSecurityUpgradeStore::mergedFieldsLocked(const Session& session,
                                                                                                       const OwnFields& stored) const {
    const auto known = objects_.find(session.id());
    if (known == objects_.end()) return ownFields(session);
    const auto it = std::find_if(known->second.begin(), known->second.end(),
                                 [&](const KnownObject& k) { return k.object.lock().get() == &session; });
    if (it == known->second.end()) return ownFields(session);
    const OwnFields& given = it->given;
    OwnFields merged = stored;
    if (session.isAcknowledged != given.isAcknowledged) merged.isAcknowledged = session.isAcknowledged;
    if (session.skippedAccountUUIDs != given.skippedAccountUUIDs) merged.skippedAccountUUIDs = session.skippedAccountUUIDs;
    if (session.usesExtendedProcessing != given.usesExtendedProcessing) merged.usesExtendedProcessing = session.usesExtendedProcessing;
    return merged;
}

void KRTSavedAccountSecurityUpgradeStore::allSessions(std::function<void(outside::Result<std::vector<SessionRef>>)> completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<std::vector<SessionRef>>(*unavailable_));
    outside::Result<std::vector<SessionRef>> answer = std::vector<SessionRef>();
    {
        std::lock_guard lock(mutex_);
        if (auto read = reloadLocked(); !read) answer = read.error();
        else {
            std::vector<SessionRef> objects;
            for (const auto& record : sessions_) {
                // A new object with what is stored, here or by another program; the objects
                // answered before keep what their holders set on them.
                auto object = record->clone();
                rememberLocked(object);
                objects.push_back(std::move(object));
            }
            answer = std::move(objects);
        }
    }
    answerInBackground(std::move(completion), std::move(answer));
}

void KRTSavedAccountSecurityUpgradeStore::addTask(Task task, Done completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<void>(*unavailable_));
    outside::Result<void> answer = outside::Result<void>();
    {
        std::lock_guard lock(mutex_);
        answer = transactLocked([&]() -> outside::Result<void> {
            auto it = recordLocked(task.sessionID());
            if (it == sessions_.end()) return upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingSession);
            const auto& tasks = (*it)->tasks_;
            if (std::any_of(tasks.begin(), tasks.end(), [&](const Task& t) { return t.savedAccountUUID() == task.savedAccountUUID(); }))
                return upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::duplicateTask);
            auto next = (*it)->clone();
            next->tasks_.push_back(std::move(task));
            if (auto written = writeLocked(*next); !written) return written;
            *it = std::move(next);
            return {};
        });
    }
    answerInBackground(std::move(completion), std::move(answer));
}

void KRTSavedAccountSecurityUpgradeStore::updateTask(Task task, Done completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<void>(*unavailable_));
    answerInBackground(std::move(completion), replaceTask(std::move(task)));
}

void KRTSavedAccountSecurityUpgradeStore::task(SessionRef session, std::string savedAccountUUID,
                                               std::function<void(outside::Result<std::optional<Task>>)> completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<std::optional<Task>>(*unavailable_));
    if (!session) return answerInBackground(std::move(completion), outside::Result<std::optional<Task>>(upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingSession)));
    answerInBackground(std::move(completion), findTask(savedAccountUUID, session->id()));
}

void KRTSavedAccountSecurityUpgradeStore::spentAttemptsOfDeletedTasks(
    std::function<void(outside::Result<std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>>)> completion) {
    outside::Result<std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>> answer = std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>();
    if (unavailable_) {
        answer = *unavailable_;
    } else {
        std::lock_guard lock(mutex_);
        if (auto read = reloadLocked(); !read) answer = read.error();
        else answer = spent_;
    }
    answerInBackground(std::move(completion), std::move(answer));
}

void KRTSavedAccountSecurityUpgradeStore::deleteAllTasksAndSessions(Done completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<void>(*unavailable_));
    outside::Result<void> answer = outside::Result<void>();
    {
        std::lock_guard lock(mutex_);
        answer = transactLocked([&] { return deleteLocked([](const Session&) { return true; }); });
    }
    answerInBackground(std::move(completion), std::move(answer));
}

void KRTSavedAccountSecurityUpgradeStore::deleteAllAcknowledgedSessions(Done completion) {
    if (unavailable_) return answerInBackground(std::move(completion), outside::Result<void>(*unavailable_));
    outside::Result<void> answer = outside::Result<void>();
    {
        std::lock_guard lock(mutex_);
        answer = transactLocked([&] { return deleteLocked([](const Session& s) { return s.isAcknowledged; }); });
    }
    answerInBackground(std::move(completion), std::move(answer));
}
