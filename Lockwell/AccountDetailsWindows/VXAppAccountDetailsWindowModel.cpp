#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowModel.h"

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Queue.h"

std::shared_ptr<VXAccountStore> VXAppAccountDetailsWindowModel::accountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

std::shared_ptr<VXAppAccountDetailsWindowModel> VXAppAccountDetailsWindowModel::make(outside::ui::Binding<std::optional<std::string>> accountID) {
    std::shared_ptr<VXAppAccountDetailsWindowModel> model(new VXAppAccountDetailsWindowModel(std::move(accountID)));
    const auto store = accountStore();
    if (!store) return model;
    const std::weak_ptr<VXAppAccountDetailsWindowModel> weak = model;
    model->subscriptions_.push_back(store->accountUpdatedPublisher().subscribe([weak](const VXAccountUpdate& update) {
        if (auto self = weak.lock()) self->accountWasUpdated(update.oldAccount, update.newAccount);
    }));
    const auto changed = [weak] {
        if (auto self = weak.lock()) self->storeChanged();
    };
    model->subscriptions_.push_back(store->accounts.observeChanges(changed));
    model->subscriptions_.push_back(store->recentlyDeletedAccounts.observeChanges(changed));
    // The lists count as delivered once when subscribed: the first lookup follows a second later.
    model->storeChanged();
    if (const auto id = model->accountID_.get())
        if (auto account = store->account(*id, true)) model->detailsModel.set(VXAppAccountDetailsModel::make(*account));
    return model;
}

void VXAppAccountDetailsWindowModel::accountWasUpdated(const VXAccount& oldAccount, const VXAccount& newAccount) {
    const auto id = accountID_.get();
    if (!id || *id != oldAccount.id()) return;
    const auto store = accountStore();
    if (store && store->accountsByID().count(newAccount.id())) accountID_.set(newAccount.id());
}

void VXAppAccountDetailsWindowModel::storeChanged() {
    // Every change within the delay replaces the waiting lookup (a timer cancels when it goes),
    // so several changes make one lookup, a second after the last.
    const std::weak_ptr<VXAppAccountDetailsWindowModel> weak = weak_from_this();
    pendingLookup_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), lookupDelay, false, [weak] {
        if (auto self = weak.lock()) self->lookUpAgain();
    });
}

void VXAppAccountDetailsWindowModel::lookUpAgain() {
    const auto id = accountID_.get();
    const auto store = accountStore();
    if (!id || !store) return;
    const auto found = store->account(*id, true);
    if (!found) {
        // Gone for good (a recently deleted account is still found): the details stay shown.
        accountID_.set(std::nullopt);
        return;
    }
    if (shownAccount() == found) return;
    detailsModel.set(VXAppAccountDetailsModel::make(*found));
}

std::optional<VXAccount> VXAppAccountDetailsWindowModel::shownAccount() const {
    const auto details = detailsModel.get();
    if (!details) return std::nullopt;
    return details->account();
}

std::string VXAppAccountDetailsWindowModel::title() const {
    const auto shown = shownAccount();
    return shown ? shown->title() : std::string();
}
