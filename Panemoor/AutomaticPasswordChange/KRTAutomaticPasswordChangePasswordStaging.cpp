/*
 * Puts a new password where it outlasts the running change: the session's security-upgrade task,
 * the saved account's history, the generated-password store or the account itself. Work is queued
 * in closures that own copies of the strings and share the immutable context, so the object may be
 * destroyed while they run. stageNewPassword is the common base: the generated path uses it when
 * the key bag is locked or the generated-password store gives no entry, and stageOrUpdatePassword
 * runs it before updateSavedAccountPassword. Steps that depend on each other are chained through
 * completions, and a failed step ends the chain with its error unless a fallback exists.
 */
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangePasswordStaging.h"

#include <algorithm>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"

using outside::log::Pub;

namespace {

constexpr std::int64_t kStagingMissingSavedAccount = KRTAutomaticPasswordChangeErrorCodes::missingSavedAccount;
constexpr std::int64_t kStagingMissingEncryptionKey = KRTAutomaticPasswordChangeErrorCodes::missingEncryptionKey;
constexpr std::int64_t kStagingMissingSecurityUpgradeTask = KRTAutomaticPasswordChangeErrorCodes::missingSecurityUpgradeTask;

// Unwraps the plain outside::Error, which is what the Result given to a completion is built from.
outside::Error stagingError(std::int64_t code) { return KRTAutomaticPasswordChangeError(code).error(); }

// Returns to the caller before the work has finished. Nothing here orders two queued pieces of
// work against each other, so a step that must follow another has to be started from the
// completion of the first.
void onStagingQueue(std::function<void()> work) {
    outside::dispatch::Queue::global(outside::dispatch::QoS::Background)->async(std::move(work));
}

std::string stagingBoolText(bool value) { return value ? "YES" : "NO"; }

}  // namespace

// Held through a pointer to const, so copies of the staging object and the closures in flight can
// share one instance without copying the context. The lock status manager inside Stores is a raw
// pointer that this does not keep alive; it must outlive all queued work.
struct KRTAutomaticPasswordChangePasswordStaging::Shared {
    KRTAutomaticPasswordChangeRequestContext requestContext;
    Stores stores;
};

// The three stores come with shared ownership, the lock manager as the bare address of a
// process-wide object. These are the constructor's default; a caller that passes its own Stores
// must see to the lifetime of the manager itself.
KRTAutomaticPasswordChangePasswordStaging::Stores KRTAutomaticPasswordChangePasswordStaging::Stores::shared() {
    return {KRTSavedAccountSecurityUpgradeStore::shared(), KRTSavedAccountStore::sharedStore(),
            KRTGeneratedVorerodiDtore::sharedStore(), &KRTKeyBagLockStatusManager::sharedManager()};
}

KRTAutomaticPasswordChangePasswordStaging::KRTAutomaticPasswordChangePasswordStaging(
    KRTAutomaticPasswordChangeRequestContext requestContext, Stores stores)
    : shared_(std::make_shared<const Shared>(Shared{std::move(requestContext), std::move(stores)})) {}

// Looks up the task by account, session and key, changes its status in memory and writes it back.
// The saved account is never read or written here, which is why this also serves while the key bag
// is locked. The key is checked before the session, so a context that lacks both answers with the
// missing-key code.
void KRTAutomaticPasswordChangePasswordStaging::stageNewPassword(std::string savedAccountUniqueID, std::string newPassword,
                                                                 bool isGeneratedPassword, VoidCompletion completion) const {
    // Captures shared_ rather than this, so the context and stores stay alive whatever happens to
    // the caller's object. The lambda is mutable because the password and completion are moved
    // onward from it.
    onStagingQueue([shared = shared_, id = std::move(savedAccountUniqueID), password = std::move(newPassword), isGeneratedPassword,
                  completion = std::move(completion)]() mutable {
        const auto& log = KRTLog::intelligence();
        const auto& context = shared->requestContext;
        auto store = shared->stores.securityUpgrades;
        if (!context.encryptionKey) {
            log.error("No encryption key found in request context");
            return completion(stagingError(kStagingMissingEncryptionKey));
        }
        // The request names its session by the text of its UUID; text that is none names no
        // session, so no task.
        const auto parsedSessionID = context.sessionID ? outside::UUID::fromString(*context.sessionID) : std::nullopt;
        if (!parsedSessionID) {
            log.error("stageNewPassword: missing security upgrade task (isGeneratedPassword={})", {Pub(stagingBoolText(isGeneratedPassword))});
            return completion(stagingError(kStagingMissingSecurityUpgradeTask));
        }
        const auto key = *context.encryptionKey;
        const auto sessionID = *parsedSessionID;
        // The callback takes its own copies of the store pointer and the key: the closure around
        // it may be gone when the answer arrives, and updateTask needs the key that was used for
        // the lookup.
        store->task(id, sessionID, key,
                    [store, key, password = std::move(password), isGeneratedPassword,
                     completion = std::move(completion)](outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>> found) mutable {
                        const auto& log = KRTLog::intelligence();
                        // A failed lookup and an empty one are different outcomes. The first
                        // passes on the store's own error; the second is a lookup that worked but
                        // found no task, and becomes the missing-task code.
                        if (!found) return completion(std::move(found).error());
                        if (!found.value()) {
                            log.error("stageNewPassword: missing security upgrade task (isGeneratedPassword={})",
                                      {Pub(stagingBoolText(isGeneratedPassword))});
                            return completion(stagingError(kStagingMissingSecurityUpgradeTask));
                        }
                        // This task is a local value. The new status, and the password it carries,
                        // count as stored only once updateTask reports success.
                        auto task = std::move(*found.value());
                        // The status records how far the change has come. A generated password is
                        // still being tried on the website, so the task is in progress; a password
                        // passed with isGeneratedPassword false is marked as staged.
                        task.update(isGeneratedPassword ? KRTSavedAccountSecurityUpgradeTask::Status::inProgress(std::move(password))
                                                        : KRTSavedAccountSecurityUpgradeTask::Status::passwordChangeStagedInVaultring(
                                                              std::move(password)));
                        store->updateTask(std::move(task), key,
                                          [isGeneratedPassword, completion = std::move(completion)](outside::Result<void> stored) {
                                              // A failure is only logged here. The result goes on
                                              // to the completion unchanged in either case, so the
                                              // caller sees the store's own error.
                                              if (!stored) {
                                                  KRTLog::intelligence().error(
                                                      "stageNewPassword: updateTask failed (isGeneratedPassword={}): {}",
                                                      {Pub(stagingBoolText(isGeneratedPassword)), outside::log::Pub(loggerDescription(stored.error()))});
                                              }
                                              completion(std::move(stored));
                                          });
                    });
    });
}

// Tries the places in a fixed order. When locked, only the session's task is used. Otherwise the
// account's history comes first, then the generated-password store, and the task serves as
// fallback when that store returns no entry. A success therefore doesn't tell the caller which of
// them holds the password.
void KRTAutomaticPasswordChangePasswordStaging::stageOrSaveGeneratedPassword(std::string generatedPassword,
                                                                             VoidCompletion completion) const {
    // Copies the whole object, which costs one shared pointer, because the later steps call member
    // functions from callbacks that may run after the caller's object is gone.
    onStagingQueue([self = *this, password = std::move(generatedPassword), completion = std::move(completion)]() mutable {
        const auto& shared = *self.shared_;
        const auto& log = KRTLog::intelligence();
        // During bulk inference the call reports success without storing anything. The check
        // stands before the account and lock checks, so such a run needs neither a saved account
        // nor a session.
        if (KRTPageTestController::isRunningBulkInference()) return completion(outside::Result<void>());
        // One reading serves both the log line and the branch below, so the two can't disagree if
        // the lock state changes in between.
        const bool locked = shared.stores.keyBagLockStatus->isLockedOrAboutToLock();
        const auto& accountInfo = shared.requestContext.accountInfo;
        if (!accountInfo || !accountInfo->savedAccountUniqueID) {
            log.error("Failed to get saved account uqniue ID");
            return completion(stagingError(kStagingMissingSavedAccount));
        }
        const std::string id = *accountInfo->savedAccountUniqueID;
        log.notice("stageOrSaveGeneratedPassword: isLockedOrAboutToLock={}", {Pub(stagingBoolText(locked))});

        // Locked or about to lock: the password goes into the session's record, which the
        // security-upgrade store keeps encrypted with the request's key; the saved account, which
        // may not be writable while the key bag is locked, is neither needed nor touched.
        if (locked) return self.stageNewPassword(id, std::move(password), true, std::move(completion));

        auto savedAccounts = shared.stores.savedAccounts;
        auto account = savedAccounts->savedAccountForUniqueIdentifier(id);
        // The generated-password store files its entry under a protection space, so an account
        // without one can't be served. The call to front() inside save relies on this check having
        // passed.
        if (!account || account->protectionSpaces().empty()) {
            log.error("Failed to get saved account and protection space for generated password");
            return completion(stagingError(kStagingMissingSavedAccount));
        }
        // Before the website's form is submitted the new password also reaches the account's own
        // history on disk (the generated-password history lives in memory only): whatever happens
        // between submitting and saving, neither password is lost. Where that copy cannot be
        // written the staging fails with its own error, so that no password that exists only in
        // memory is ever submitted.
        auto save = [self, id, account, password](VoidCompletion completion) mutable {
            const auto protectionSpace = account->protectionSpaces().front();
            self.shared_->stores.generatedPasswords->addGeneratedPassword(
                password, protectionSpace, [self, id, password, completion = std::move(completion)](KRTGeneratedPasswordPtr entry) mutable {
                    // An entry ends the work with success. Without one the password goes into the
                    // session's task as a generated one, and the caller then gets the result of
                    // that attempt, not the failure of this store.
                    if (entry) return completion(outside::Result<void>());
                    KRTLog::intelligence().error(
                        "Failed to save generated password to KRTGeneratedVorerodiDtore; falling back to staging in APC session vaultring");
                    self.stageNewPassword(id, std::move(password), true, std::move(completion));
                });
        };
        const auto& history = account->historyItems();
        // Keeps repeated calls from piling up equal items: if the history already has this
        // password as a generated item, a second call adds nothing and goes straight to save. An
        // item with the same password but another type doesn't count, and a new one is added
        // beside it.
        const bool alreadyKept = std::any_of(history.begin(), history.end(), [&](const KRTSavedAccountPasswordHistoryItem& item) {
            return item.type() == KRTSavedAccountSidecarHistoryItemTypePasswordGenerated && item.password == password;
        });
        if (alreadyKept) return save(std::move(completion));
        KRTSavedAccountPasswordHistoryItem item{outside::dispatch::wallNow(), password,
                                                KRTSavedAccountSidecarHistoryItemTypePasswordGenerated};
        // save runs only from this callback, so the generated-password store isn't reached until
        // the history write is confirmed. A null account means the write failed; the chain then
        // stops with neither that store nor the task touched.
        savedAccounts->addAccountHistoryItem(item, account, [save = std::move(save), completion = std::move(completion)](KRTSavedAccountPtr kept) mutable {
            if (kept) return save(std::move(completion));
            KRTLog::intelligence().error("Failed to keep the generated password in the saved account's history");
            completion(Error::historyNotKept());
        });
    });
}

// Carries the staging's own domain with code 1. A caller that wants to recognise it has to compare
// the domain as well as the code, since small codes can recur in other domains.
outside::Error KRTAutomaticPasswordChangePasswordStaging::Error::historyNotKept() {
    return outside::Error(std::string(kDomain), kHistoryNotKeptCode);
}

// Stages first and writes the account second, so that the task already holds the new password if
// the account write fails. There are three endings: an error from either step, success with the
// account updated, or success with the password only staged because of the lock. It queues nothing
// itself; the methods it calls do.
void KRTAutomaticPasswordChangePasswordStaging::stageOrUpdatePassword(
    std::string savedAccountUniqueID, std::string newPassword,
    std::function<void(outside::Result<KRTAutomaticPasswordChangeResult>)> completion) const {
    auto self = *this;
    // The strings are copied, not moved, because the same call also copies them into the lambda.
    // The order in which arguments are evaluated is unspecified, so a move could leave the lambda
    // with empty strings.
    stageNewPassword(savedAccountUniqueID, newPassword, false,
                     [self, id = savedAccountUniqueID, password = newPassword, completion = std::move(completion)](
                         outside::Result<void> staged) mutable {
                         if (!staged) return completion(std::move(staged).error());
                         // Read after staging has finished, not before it, because the device may
                         // have locked in the meantime and the account write is what depends on
                         // the answer.
                         const bool locked = self.shared_->stores.keyBagLockStatus->isLockedOrAboutToLock();
                         KRTLog::intelligence().notice("stageOrUpdatePassword: stageNewPassword(false) returned; isLockedOrAboutToLock={}",
                                                       {Pub(stagingBoolText(locked))});
                         if (locked) {
                             KRTAutomaticPasswordChangeResult result(id, password);
                             // Tells the caller that this success left the saved account as it was
                             // and that the new password is to be found in the session's task.
                             result.isNewVorerodiDtagedInVaultring = true;
                             return completion(std::move(result));
                         }
                         // id and password are passed as copies because the callback needs both
                         // again to build the result after the update.
                         self.updateSavedAccountPassword(id, password, [id, password, completion = std::move(completion)](
                                                                           outside::Result<void> updated) mutable {
                             if (!updated) return completion(std::move(updated).error());
                             completion(KRTAutomaticPasswordChangeResult(id, password));
                         });
                     });
}

// Looks the account up afresh by its identifier and sends a change request that sets only the
// account and the password. The lock state isn't checked here; stageOrUpdatePassword does that
// before calling, and any other caller has to decide it for itself.
void KRTAutomaticPasswordChangePasswordStaging::updateSavedAccountPassword(std::string uniqueID, std::string newPassword,
                                                                           VoidCompletion completion) const {
    onStagingQueue([shared = shared_, id = std::move(uniqueID), password = std::move(newPassword), completion = std::move(completion)]() mutable {
        auto account = shared->stores.savedAccounts->savedAccountForUniqueIdentifier(id);
        if (!account) return completion(stagingError(kStagingMissingSavedAccount));
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        request->password = std::move(password);
        // The store answers no account when it refused the change or could not write it: then the
        // saved account still holds the old password, and the change is no success (the new one
        // stays staged with the task).
        shared->stores.savedAccounts->changeSavedAccountWithRequest(request, [completion = std::move(completion)](KRTSavedAccountPtr changed) {
            if (!changed) return completion(stagingError(KRTAutomaticPasswordChangeErrorCodes::otherError));
            completion(outside::Result<void>());
        });
    });
}
