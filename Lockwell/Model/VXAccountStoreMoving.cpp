// Moving accounts between the personal store and shared groups.
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

#include <algorithm>

using outside::lockwell::onMain;

namespace {

std::optional<std::string> groupString(const std::optional<KRTSavedAccount::GroupID>& group) {
    if (!group) return std::nullopt;
    return group->rawValue;
}

outside::Error failedToMove() { return VXAccountStore::FailedToMoveError{}; }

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

void VXAccountStore::moveAccountsInOneWrite(std::vector<VXAccount> accounts, const std::optional<GroupID>& groupID,
                                            std::function<void(std::vector<bool>)> completion) {
    std::vector<KRTSavedAccountStore::AccountMove> moves;
    for (const auto& account : accounts) moves.push_back({account.savedAccount(), groupString(groupID)});
    auto self = shared_from_this();
    accountStore_->moveSavedAccounts(std::move(moves), [=](outside::Result<std::vector<bool>> moved) {
        onMain([=] {
            // A write that failed moved none of them.
            std::vector<bool> each = moved ? *moved : std::vector<bool>(accounts.size(), false);
            for (std::size_t k = 0; k < accounts.size(); ++k) {
                auto record = accounts[k].savedAccount();
                if (!each[k] || !record || record->credentialTypes() != KRTSavedAccountCredentialTypeSignInWithZantic) continue;
                // Records are immutable; the moved account is the store's current record of it.
                auto current = self->accountStore_->savedAccountForUniqueIdentifier(record->uniqueIdentifier());
                self->setPendingModification(VXAccountUpdate{accounts[k], VXAccount(current ? current : record)});
            }
            completion(std::move(each));
        });
    });
}

namespace {

// One bulk move on the main queue, kAccountsMovedPerWrite accounts at a time, each batch in one
// store write; progress follows batch by batch. A cancel seen before the next batch (or after the
// last) stops the run and takes back, newest first and a batch at a time, every account it has
// moved.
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
        const std::size_t end = std::min(accounts.size(), i + VXAccountStore::kAccountsMovedPerWrite);
        // The accounts that may move go to the store; the others fail as they are.
        std::vector<VXAccount> batch;
        std::vector<bool> asked;
        for (std::size_t k = i; k < end; ++k) {
            const auto& account = accounts[k];
            asked.push_back(account.groupID() != target && store->canMove(account, target));
            if (asked.back()) batch.push_back(account);
        }
        auto self = shared_from_this();
        auto done = [self, i, end, asked](const std::vector<bool>& ok) {
            const auto& accounts = self->progress->accounts();
            for (std::size_t k = i, b = 0; k < end; ++k) {
                const bool movedIt = asked[k - i] && ok[b++];
                (movedIt ? self->moved : self->failed).push_back(accounts[k]);
            }
            self->progress->appendProcessed(std::vector<VXAccount>(accounts.begin() + static_cast<std::ptrdiff_t>(i),
                                                                   accounts.begin() + static_cast<std::ptrdiff_t>(end)));
            onMain([self, end] { self->step(end); });
        };
        if (batch.empty()) return done({});
        store->moveAccountsInOneWrite(batch, target, done);
    }

    void moveBack() {
        if (moved.empty()) return finish(VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveCancelled,
                                                                        progress->accountsNotMovedBack.get()});
        // Newest first. Records are immutable: the one to move back is the store's current record.
        std::vector<VXAccount> batch;
        std::vector<KRTSavedAccountStore::AccountMove> moves;
        const auto& saved = store->savedAccountStore();
        while (!moved.empty() && batch.size() < VXAccountStore::kAccountsMovedPerWrite) {
            batch.push_back(moved.back());
            moved.pop_back();
            auto record = batch.back().savedAccount();
            std::optional<std::string> home;
            if (auto group = batch.back().groupID()) home = group->rawValue;
            moves.push_back({record ? saved->savedAccountForUniqueIdentifier(record->uniqueIdentifier()) : nullptr, home});
        }
        auto self = shared_from_this();
        saved->moveSavedAccounts(std::move(moves), [self, batch](outside::Result<std::vector<bool>> ok) {
            onMain([self, batch, ok = std::move(ok)] {
                std::vector<VXAccount> back, stayed;
                for (std::size_t k = 0; k < batch.size(); ++k) (ok && (*ok)[k] ? back : stayed).push_back(batch[k]);
                self->progress->appendMovedBack(back, stayed);
                self->moveBack();
            });
        });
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
