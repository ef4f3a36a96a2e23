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

namespace {

// One bulk move, one account at a time on the main queue. A cancel seen before the next account
// (or after the last) stops the run and takes back, newest first, every account it has moved.
struct BulkMove : std::enable_shared_from_this<BulkMove> {
    std::shared_ptr<VXAccountStore> store;
    VXBulkOperationProgressPtr progress;
    std::optional<KRTSavedAccount::GroupID> target;
    std::vector<VXAccount> moved;  // as they were before their move
    std::vector<VXAccount> failed;

    void step(std::size_t i) {
        if (progress->isCancelled.get()) {
            progress->accountsToMoveBack.set(moved.size());
            return moveBack();
        }
        const auto& accounts = progress->accounts();
        if (i == accounts.size()) return finish(std::nullopt);
        const VXAccount account = accounts[i];
        auto self = shared_from_this();
        auto done = [self, account, i](bool ok) {
            (ok ? self->moved : self->failed).push_back(account);
            self->progress->appendProcessed(account);
            onMain([self, i] { self->step(i + 1); });
        };
        if (account.groupID() == target || !store->canMove(account, target)) return done(false);
        store->moveAccount(account, target, false, [done](outside::Status status) { done(static_cast<bool>(status)); });
    }

    void moveBack() {
        if (moved.empty()) return finish(VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveCancelled,
                                                                        progress->accountsNotMovedBack.get()});
        const VXAccount account = moved.back();
        moved.pop_back();
        auto self = shared_from_this();
        auto done = [self, account](bool ok) {
            onMain([self, account, ok] {
                self->progress->appendMovedBack(account, ok);
                self->moveBack();
            });
        };
        // Records are immutable: the one to move back is the store's current record of it.
        auto record = account.savedAccount();
        const auto& saved = store->savedAccountStore();
        auto current = record ? saved->savedAccountForUniqueIdentifier(record->uniqueIdentifier()) : nullptr;
        if (!current) return done(false);
        std::optional<std::string> home;
        if (auto group = account.groupID()) home = group->rawValue;
        saved->_moveSavedAccount(current, home, [done](bool ok) { done(ok); });
    }

    void finish(std::optional<VXBulkOperationProgress::Error> error) {
        progress->isComplete.set(true);
        if (!error && !failed.empty()) error = VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveAccountsFailed, failed};
        if (progress->onCompletion()) progress->onCompletion()(error);
        store->endIgnoringAccountStoreChangeNotifications();
    }
};

}  // namespace

VXBulkOperationProgressPtr VXAccountStore::moveAccounts(std::vector<VXAccount> accounts, std::optional<VXSharingGroup> group,
                                                        std::function<void(const std::optional<MoveAccountsFailure>&)> completionHandler) {
    std::weak_ptr<VXAccountStore> weak = weak_from_this();
    std::optional<std::string> groupName;
    if (group) groupName = group->name;
    const bool shown = accounts.size() > 3;
    auto progress = std::make_shared<VXBulkOperationProgress>(
        VXBulkOperationProgress::Operation::move, accounts,
        [weak, completionHandler, groupName, shown](const std::optional<VXBulkOperationProgress::Error>& error) {
            using Kind = VXBulkOperationProgress::Error::Kind;
            const bool cancelled = error && error->kind == Kind::moveCancelled;
            if (completionHandler) {
                if (error && (error->kind == Kind::moveAccountsFailed || cancelled)) {
                    completionHandler(MoveAccountsFailure{error->failedAccounts, groupName, cancelled});
                } else {
                    completionHandler(std::nullopt);
                }
            }
            // A cancelled run that the dialog shows stays published until the user has read
            // what it did; the dialog withdraws it.
            if (cancelled && shown) return;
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
    if (shown) inProgressBulkOperation.set(progress);
    return progress;
}

VXBulkOperationProgressPtr VXAccountStore::moveAccountsReportingProgressError(std::vector<VXAccount> accounts,
                                                                              std::optional<VXSharingGroup> group,
                                                                              VXBulkOperationProgress::Completion onCompletion) {
    return moveAccounts(std::move(accounts), std::move(group), [onCompletion](const std::optional<MoveAccountsFailure>& failure) {
        if (!onCompletion) return;
        using Kind = VXBulkOperationProgress::Error::Kind;
        if (failure) onCompletion(VXBulkOperationProgress::Error{failure->cancelled ? Kind::moveCancelled : Kind::moveAccountsFailed, failure->failedAccounts});
        else onCompletion(std::nullopt);
    });
}
