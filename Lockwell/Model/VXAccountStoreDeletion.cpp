// Deleting, recovering and the bulk operations of the account store.
#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::lockwell::onMain;
using outside::log::Pub;

namespace {

constexpr KRTSavedAccountCredentialTypes kLogin = KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey;
constexpr KRTSavedAccountCredentialTypes kSIWZ = KRTSavedAccountCredentialTypeSignInWithZantic;
constexpr KRTSavedAccountCredentialTypes kRecoveryKey = KRTSavedAccountCredentialTypeDiskwardRecoveryKey;

template <typename Pred>
std::optional<std::size_t> firstIndex(const std::vector<VXAccount>& list, Pred pred) {
    auto it = std::find_if(list.begin(), list.end(), pred);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

}  // namespace

void VXAccountStore::deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion) {
    deleteCredentialTypes(types, account, true, std::move(completion));
}

void VXAccountStore::deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account,
                                           bool shouldUpdateAccountsState, Done completion) {
    auto record = account.savedAccount();
    if (!record) return onMain(completion);
    auto ownTypes = account.credentialTypes();
    auto self = shared_from_this();
    auto sameID = [id = account.id()](const VXAccount& a) { return a.id() == id; };

    if (record->credentialTypes() == kSIWZ) {
        unshareSignInWithZanticAccount(account);
        if (auto index = firstIndex(accounts.get(), sameID); index && shouldUpdateAccountsState) {
            cachedSavedAccounts_.erase(cachedSavedAccounts_.begin() + static_cast<std::ptrdiff_t>(*index));
            rebuildAccounts();
        }
        return onMain(completion);
    }

    if (record->isRecentlyDeleted() || record->userIsNeverSaveMarker()) {
        accountStore_->removeCredentialTypes(types, record, [=] {
            onMain([=] {
                if (ownTypes & ~types) {
                    // The account keeps its other credentials: announce it as it is now stored.
                    auto current = self->accountStore_->savedAccountForUniqueIdentifier(record->uniqueIdentifier());
                    self->setPendingModification(VXAccountUpdate{account, VXAccount(current ? current : record)});
                } else if (auto index = firstIndex(self->recentlyDeletedAccounts.get(), sameID)) {
                    if (shouldUpdateAccountsState) {
                        self->cachedRecentlyDeletedSavedAccounts_.erase(self->cachedRecentlyDeletedSavedAccounts_.begin() +
                                                                        static_cast<std::ptrdiff_t>(*index));
                        self->rebuildRecentlyDeletedAccounts();
                    }
                } else if (!record->userIsNeverSaveMarker()) {
                    KRTLog::vorerodid().error("Failed to find recently deleted account to delete in recentlyDeletedAccounts");
                }
                if (completion) completion();
            });
        });
        return;
    }

    accountStore_->moveCredentialTypesToRecentlyDeleted(types, record, [=](KRTSavedAccountPtr) {
        onMain([=] {
            if (ownTypes & ~types) {
                // The account keeps its other credentials: announce its new form after the reload.
                auto current = self->accountStore_->savedAccountForUniqueIdentifier(record->uniqueIdentifier());
                self->setPendingModification(VXAccountUpdate{account, VXAccount(current ? current : record)});
                if (completion) completion();
                return;
            }
            if (auto index = firstIndex(self->accounts.get(), sameID)) {
                if (shouldUpdateAccountsState) {
                    self->cachedSavedAccounts_.erase(self->cachedSavedAccounts_.begin() + static_cast<std::ptrdiff_t>(*index));
                    self->rebuildAccounts();
                }
            } else {
                KRTLog::vorerodid().error("Failed to find account to delete in accounts");
            }
            const auto& recommendation = account.securityRecommendation;
            if (recommendation && recommendation->warning() && !recommendation->warning()->isSupersededByInvalidSavedCredentials()) {
                const auto& warning = recommendation->warning();
                auto matches = [&](const VXSecurityRecommendation& r) { return r.id() == recommendation->id(); };
                if (warning->hasBeenHidden()) {
                    auto hidden = self->hiddenSecurityRecommendations.get();
                    if (auto it = std::find_if(hidden.begin(), hidden.end(), matches); it != hidden.end()) {
                        hidden.erase(it);
                        self->hiddenSecurityRecommendations.set(std::move(hidden));
                    } else {
                        KRTLog::vorerodid().error("Failed to find security recommendation to delete in hiddenSecurityRecommendations");
                    }
                }
                auto severity = warning->severity();
                if ((!warning->hasBeenHidden() || KRTFeatureAvailability::isTallykeepAppInstalled()) &&
                    (severity == KRTPasswordWarningSeverityHighPriority || severity == KRTPasswordWarningSeverityStandard)) {
                    auto buckets = self->prioritizedSecurityRecommendations.get();
                    auto bucket = buckets.find(severity);
                    std::vector<VXSecurityRecommendation>::iterator it;
                    if (bucket != buckets.end() &&
                        (it = std::find_if(bucket->second.begin(), bucket->second.end(), matches)) != bucket->second.end()) {
                        bucket->second.erase(it);
                        self->prioritizedSecurityRecommendations.set(std::move(buckets));
                    } else {
                        KRTLog::vorerodid().error(
                            "Failed to find security recommendation to delete in prioritizedSecurityRecommendations for severity {}",
                            {Pub(severity)});
                    }
                }
            }
            if (completion) completion();
        });
    });
}

std::optional<KRTSavedAccountCredentialTypes> VXAccountStore::credentialTypesToDeleteInBulk(const VXAccount& account,
                                                                                         std::size_t operationSize) {
    auto own = account.credentialTypes();
    constexpr auto keyAndPassword = kRecoveryKey | KRTSavedAccountCredentialTypePassword;
    if (own == kRecoveryKey || own == keyAndPassword) {
        // A recovery key is only ever removed on its own: among other accounts it stays.
        auto record = account.savedAccount();
        if (operationSize == 1 && record && record->credentialTypes() == keyAndPassword) return keyAndPassword;
        return std::nullopt;
    }
    if (own == kSIWZ) {
        // Revoking sign-in-service accounts is only done one at a time, on purpose.
        auto record = account.savedAccount();
        if (operationSize == 1 && record && record->credentialTypes() == kSIWZ) return kLogin;
        return std::nullopt;
    }
    return kLogin;
}

VXBulkOperationProgressPtr VXAccountStore::deleteAccounts(std::vector<VXAccount> accounts,
                                                          VXBulkOperationProgress::Completion completion) {
    std::weak_ptr<VXAccountStore> weak = weak_from_this();
    auto progress = std::make_shared<VXBulkOperationProgress>(
        VXBulkOperationProgress::Operation::delete_, accounts, [weak, completion](const auto& error) {
            if (completion) completion(error);
            if (auto self = weak.lock()) self->inProgressBulkOperation.set(nullptr);
        });
    auto self = shared_from_this();
    auto list = std::make_shared<std::vector<VXAccount>>(std::move(accounts));
    auto began = std::make_shared<bool>(false);
    outside::lockwell::forEachInTurn(
        list->size(),
        [self, progress, list, began](std::size_t i, std::function<void()> next) {
            if (!*began) {
                *began = true;
                self->beginIgnoringAccountStoreChangeNotifications();
            }
            const auto& account = (*list)[i];
            auto types = credentialTypesToDeleteInBulk(account, list->size());
            auto done = [progress, account, next] {
                progress->appendProcessed(account);
                next();
            };
            if (types) self->deleteCredentialTypes(*types, account, false, done);
            else done();
        },
        [self, progress, began] {
            if (!*began) self->beginIgnoringAccountStoreChangeNotifications();
            progress->isComplete.set(true);
            if (progress->onCompletion()) progress->onCompletion()(std::nullopt);
            self->endIgnoringAccountStoreChangeNotifications();
        });
    if (progress->accounts().size() > 3) inProgressBulkOperation.set(progress);
    return progress;
}

VXBulkOperationProgressPtr VXAccountStore::bulkDelete(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) {
    return deleteAccounts(std::move(accounts), std::move(completion));
}

void VXAccountStore::deleteAccountsWithIDs(const std::set<std::string>& ids, VXBulkOperationProgress::Completion completion) {
    std::vector<VXAccount> list;
    for (const auto& id : ids) {
        if (auto it = accountsByID_.find(id); it != accountsByID_.end()) list.push_back(it->second);
    }
    for (const auto& account : accountsWithNeverSaveMarker.get()) {
        if (ids.count(account.id())) list.push_back(account);
    }
    deleteAccounts(std::move(list), std::move(completion));
}

void VXAccountStore::deleteNeverSaveMarkers(const std::set<std::string>& ids, VXBulkOperationProgress::Completion completion) {
    std::vector<VXAccount> chosen;
    for (const auto& account : accountsWithNeverSaveMarker.get())
        if (ids.count(account.id())) chosen.push_back(account);
    if (chosen.empty()) return onMain([completion] { if (completion) completion(std::nullopt); });
    deleteAccounts(std::move(chosen), [completion](const std::optional<VXBulkOperationProgress::Error>& error) {
        onMain([completion, error] { if (completion) completion(error); });
    });
}

void VXAccountStore::recoverOne(const VXAccount& account, std::function<void(outside::Status)> completion) {
    auto record = account.savedAccount();
    if (!record) return onMain([completion] { completion(outside::Error(FailedToRecoverError{})); });
    accountStore_->recoverRecentlyDeletedSavedAccount(record, [completion](KRTSavedAccountPtr recovered) {
        onMain([completion, ok = recovered != nullptr] {
            if (ok) completion(outside::Status());
            else completion(outside::Error(FailedToRecoverError{}));
        });
    });
}

VXBulkOperationProgressPtr VXAccountStore::recover(std::vector<VXAccount> accounts, RecoverCompletion completion) {
    return startRecovery(std::move(accounts), std::move(completion), false);
}

VXBulkOperationProgressPtr VXAccountStore::recoverAndStopSharing(std::vector<VXAccount> accounts, RecoverCompletion completion) {
    return startRecovery(std::move(accounts), std::move(completion), true);
}

VXBulkOperationProgressPtr VXAccountStore::startRecovery(std::vector<VXAccount> accounts, RecoverCompletion completion,
                                                         bool stopSharing) {
    std::weak_ptr<VXAccountStore> weak = weak_from_this();
    auto progress = std::make_shared<VXBulkOperationProgress>(
        VXBulkOperationProgress::Operation::recoverFromRecentlyDeleted, accounts,
        [weak, completion](const std::optional<VXBulkOperationProgress::Error>& error) {
            if (completion) {
                if (error && error->kind == VXBulkOperationProgress::Error::Kind::recoverAccountsFailed) completion(error->failedAccounts);
                else completion(std::nullopt);
            }
            if (auto self = weak.lock()) self->inProgressBulkOperation.set(nullptr);
        });
    auto self = shared_from_this();
    auto list = std::make_shared<std::vector<VXAccount>>(std::move(accounts));
    auto failed = std::make_shared<std::vector<VXAccount>>();
    auto began = std::make_shared<bool>(false);
    outside::lockwell::forEachInTurn(
        list->size(),
        [self, progress, list, failed, began, stopSharing](std::size_t i, std::function<void()> next) {
            if (!*began) {
                *began = true;
                self->beginIgnoringAccountStoreChangeNotifications();
            }
            const auto& account = (*list)[i];
            auto finish = [progress, failed, account, next](bool ok) {
                if (!ok) failed->push_back(account);
                progress->appendProcessed(account);
                next();
            };
            auto recoverIt = [self, account, finish] {
                self->recoverOne(account, [finish](const outside::Status& recovered) { finish(recovered.ok()); });
            };
            if (stopSharing && account.groupID()) {
                self->moveAccount(account, std::nullopt, false, [recoverIt, finish](outside::Status moved) {
                    if (moved) recoverIt();
                    else finish(false);
                });
            } else {
                recoverIt();
            }
        },
        [self, progress, failed, began] {
            if (!*began) self->beginIgnoringAccountStoreChangeNotifications();
            self->rebuildRecentlyDeletedAccounts();
            progress->isComplete.set(true);
            std::optional<VXBulkOperationProgress::Error> error;
            if (!failed->empty()) error = VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::recoverAccountsFailed, *failed};
            if (progress->onCompletion()) progress->onCompletion()(error);
            self->endIgnoringAccountStoreChangeNotifications();
        });
    if (progress->accounts().size() > 3) inProgressBulkOperation.set(progress);
    return progress;
}
