// Moving accounts between the personal store and shared groups.
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

using outside::lockwell::onMain;

namespace {

std::optional<std::string> groupString(const std::optional<KRTSavedAccount::GroupID>& group) {
    if (!group) return std::nullopt;
    return group->rawValue;
}

outside::Error failedToMove() {
    return outside::Error(std::string(VXAccountStore::ErrorDomain), static_cast<std::int64_t>(VXAccountStore::ErrorCode::FailedToMove));
}

}  // namespace

bool VXAccountStore::canMove(const VXAccount& account, const std::optional<GroupID>& groupID) const {
    auto record = account.savedAccount();
    if (!record) return false;
    return accountStore_->_canMoveSavedAccount(record, groupString(groupID));
}

void VXAccountStore::moveAccount(const VXAccount& account, const std::optional<GroupID>& groupID, bool presentDetailsSheetAfterMove,
                                 std::function<void(outside::Status)> completion) {
    auto record = account.savedAccount();
    if (!record) return onMain([completion] { completion(failedToMove()); });
    auto types = record->credentialTypes();
    auto self = shared_from_this();
    accountStore_->_moveSavedAccount(record, groupString(groupID), [=](bool moved) {
        onMain([=] {
            if (!moved) return completion(failedToMove());
            if (presentDetailsSheetAfterMove || types == KRTSavedAccountCredentialTypeSignInWithZantic) {
                // Records are immutable; the moved account is the store's current record of it.
                auto current = self->accountStore_->savedAccountForUniqueIdentifier(record->uniqueIdentifier());
                self->setPendingModification(VXAccountUpdate{account, VXAccount(current ? current : record)});
            }
            completion(outside::Status());
        });
    });
}

VXBulkOperationProgressPtr VXAccountStore::moveAccounts(std::vector<VXAccount> accounts, std::optional<VXSharingGroup> group,
                                                        std::function<void(const std::optional<MoveAccountsFailure>&)> completionHandler) {
    std::weak_ptr<VXAccountStore> weak = weak_from_this();
    std::optional<std::string> groupName;
    if (group) groupName = group->name;
    auto progress = std::make_shared<VXBulkOperationProgress>(
        VXBulkOperationProgress::Operation::move, accounts,
        [weak, completionHandler, groupName](const std::optional<VXBulkOperationProgress::Error>& error) {
            if (completionHandler) {
                if (error && error->kind == VXBulkOperationProgress::Error::Kind::moveAccountsFailed) {
                    completionHandler(MoveAccountsFailure{error->failedAccounts, groupName});
                } else {
                    completionHandler(std::nullopt);
                }
            }
            if (auto self = weak.lock()) self->inProgressBulkOperation.set(nullptr);
        });
    auto self = shared_from_this();
    auto list = std::make_shared<std::vector<VXAccount>>(std::move(accounts));
    auto failed = std::make_shared<std::vector<VXAccount>>();
    auto began = std::make_shared<bool>(false);
    std::optional<GroupID> target;
    if (group) target = group->id;
    outside::lockwell::forEachInTurn(
        list->size(),
        [self, progress, list, failed, began, target](std::size_t i, std::function<void()> next) {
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
            if (account.groupID() == target || !self->canMove(account, target)) return finish(false);
            self->moveAccount(account, target, false, [finish](outside::Status moved) { finish(static_cast<bool>(moved)); });
        },
        [self, progress, failed, began] {
            if (!*began) self->beginIgnoringAccountStoreChangeNotifications();
            progress->isComplete.set(true);
            std::optional<VXBulkOperationProgress::Error> error;
            if (!failed->empty()) error = VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveAccountsFailed, *failed};
            if (progress->onCompletion()) progress->onCompletion()(error);
            self->endIgnoringAccountStoreChangeNotifications();
        });
    if (progress->accounts().size() > 3) inProgressBulkOperation.set(progress);
    return progress;
}

VXBulkOperationProgressPtr VXAccountStore::moveAccountsReportingProgressError(std::vector<VXAccount> accounts,
                                                                              std::optional<VXSharingGroup> group,
                                                                              VXBulkOperationProgress::Completion onCompletion) {
    return moveAccounts(std::move(accounts), std::move(group), [onCompletion](const std::optional<MoveAccountsFailure>& failure) {
        if (!onCompletion) return;
        if (failure) onCompletion(VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveAccountsFailed, failure->failedAccounts});
        else onCompletion(std::nullopt);
    });
}
