// Moving accounts between the personal store and shared groups.
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

using outside::lockwell::onMain;

namespace {

// Turns a group ID into the plain string the store's calls take; nullopt, meaning no group, passes
// through as nullopt and not as an empty string.
std::optional<std::string> groupString(const std::optional<KRTSavedAccount::GroupID>& group) {
    if (!group) return std::nullopt;
    return group->rawValue;
}

outside::Error failedToMove() { return VXAccountStore::FailedToMoveError{}; }

}  // namespace

// An account without a saved record cannot be moved, so the store is asked only when there is one.
bool VXAccountStore::canMove(const VXAccount& account, const std::optional<GroupID>& groupID) const {
    auto record = account.savedAccount();
    if (!record) return false;
    return accountStore_->_canMoveSavedAccount(record, groupString(groupID));
}

// Without a saved record the move fails with FailedToMoveError, and that answer also goes through
// onMain, so callers get both outcomes the same way.
void VXAccountStore::moveAccount(const VXAccount& account, const std::optional<GroupID>& groupID, bool presentDetailsSheetAfterMove,
                                 std::function<void(outside::Status)> completion) {
    auto record = account.savedAccount();
    if (!record) return onMain([completion] { completion(failedToMove()); });
    // Read before the move starts, because the callback below decides by the types the record had
    // beforehand.
    auto types = record->credentialTypes();
    auto self = shared_from_this();
    // The [=] capture copies the account behind the reference, along with `self` and the record,
    // so the callback does not depend on the caller's objects living on.
    accountStore_->_moveSavedAccount(record, groupString(groupID), [=](bool moved) {
        onMain([=] {
            if (!moved) return completion(failedToMove());
            // The second test is an equality: a record that holds any other credential type as
            // well does not match, and is announced only when the caller asked for the details
            // sheet.
            if (presentDetailsSheetAfterMove || types == KRTSavedAccountCredentialTypeSignInWithZantic) {
                // Records are immutable; the moved account is the store's current record of it.
                auto current = self->accountStore_->savedAccountForUniqueIdentifier(record->uniqueIdentifier());
                // If the lookup finds nothing, the old record stands in, so the update has a
                // record either way. It is set before the completion runs, which can therefore
                // rely on it.
                self->setPendingModification(VXAccountUpdate{account, VXAccount(current ? current : record)});
            }
            completion(outside::Status());
        });
    });
}

namespace {

// One bulk move on the main queue, one account after the other: each move is awaited before the
// next starts, and the progress follows account by account. It runs to its end.
struct BulkMove : std::enable_shared_from_this<BulkMove> {
    // Strong reference: the store stays alive until the run is over, even if its other owners let
    // go.
    std::shared_ptr<VXAccountStore> store;
    VXBulkOperationProgressPtr progress;
    // nullopt means out of all groups. An account whose groupID() is nullopt too then counts as
    // already there, and step() marks it failed.
    std::optional<KRTSavedAccount::GroupID> target;
    std::vector<VXAccount> failed;

    // Handles account i, then queues i + 1. With two accounts the calls are step(0), step(1) and
    // step(2), the last of which only finishes; an empty list goes from step(0) straight to
    // finish() and reports success.
    void step(std::size_t i) {
        const auto& accounts = progress->accounts();
        if (i == accounts.size()) return finish();
        const VXAccount account = accounts[i];
        auto self = shared_from_this();
        // A failure is noted but does not stop the run, and the failed account counts as processed
        // too, so the progress reaches its full length either way.
        auto done = [self, account, i](bool ok) {
            if (!ok) self->failed.push_back(account);
            self->progress->appendProcessed(account);
            onMain([self, i] { self->step(i + 1); });
        };
        // An account already in the target, or one the store may not move, fails as it is.
        if (account.groupID() == target || !store->canMove(account, target)) return done(false);
        store->moveAccount(account, target, false, [done](outside::Status status) { done(static_cast<bool>(status)); });
    }

    // Completion is flagged before the callback runs, so the callback sees a finished progress.
    // Ending the ignore period comes last and balances the begin call in moveAccounts; without it
    // the store would go on ignoring change notifications.
    void finish() {
        progress->isComplete.set(true);
        // Stays nullopt when every account moved. If one of three fails, the error lists that one
        // and the other two remain moved: nothing is rolled back.
        std::optional<VXBulkOperationProgress::Error> error;
        if (!failed.empty()) error = VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveAccountsFailed, failed};
        if (progress->onCompletion()) progress->onCompletion()(error);
        store->endIgnoringAccountStoreChangeNotifications();
    }
};

}  // namespace

VXBulkOperationProgressPtr VXAccountStore::moveAccounts(std::vector<VXAccount> accounts, std::optional<VXSharingGroup> group,
                                                        std::function<void(const std::optional<MoveAccountsFailure>&)> completionHandler) {
    // The store can hold the progress, which holds this completion; a strong capture here would
    // close a reference cycle.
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
    auto run = std::make_shared<BulkMove>();
    run->store = shared_from_this();
    run->progress = progress;
    if (group) run->target = group->id;
    onMain([run] {
        run->store->beginIgnoringAccountStoreChangeNotifications();
        run->step(0);
    });
    // Only larger moves are published as the operation in progress: three accounts run without it,
    // four set it.
    if (progress->accounts().size() > 3) inProgressBulkOperation.set(progress);
    return progress;
}

VXBulkOperationProgressPtr VXAccountStore::moveAccountsReportingProgressError(std::vector<VXAccount> accounts,
                                                                              std::optional<VXSharingGroup> group,
                                                                              VXBulkOperationProgress::Completion onCompletion) {
    // Runs the same move and translates the failure back into a progress error; the group name it
    // carried is dropped.
    return moveAccounts(std::move(accounts), std::move(group), [onCompletion](const std::optional<MoveAccountsFailure>& failure) {
        if (!onCompletion) return;
        if (failure) onCompletion(VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveAccountsFailed, failure->failedAccounts});
        else onCompletion(std::nullopt);
    });
}
