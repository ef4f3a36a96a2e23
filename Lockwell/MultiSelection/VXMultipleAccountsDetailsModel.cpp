#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"

#include <algorithm>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"

namespace {
std::shared_ptr<VXAccountStore> accountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

bool containsID(const std::vector<VXAccount>& accounts, const std::string& id) {
    return std::any_of(accounts.begin(), accounts.end(), [&](const VXAccount& a) { return a.id() == id; });
}
}  // namespace

std::shared_ptr<VXAppAccountDetailsModel> VXMultipleAccountsDetailsModel::State::single() const {
    auto* model = std::get_if<std::shared_ptr<VXAppAccountDetailsModel>>(&value);
    return model ? *model : nullptr;
}

VXMultipleAccountsDetailsModel::VXMultipleAccountsDetailsModel(std::set<std::string> ids, VXAccountDetailsContext context,
                                                               std::optional<KRTSavedAccount::GroupID> groupID)
    : accountIDs_(std::move(ids)), context_(std::move(context)), groupID_(std::move(groupID)), state_{State::Empty{}} {}

std::shared_ptr<VXMultipleAccountsDetailsModel> VXMultipleAccountsDetailsModel::make(std::set<std::string> accountIDs,
                                                                                   VXAccountDetailsContext context,
                                                                                   std::optional<KRTSavedAccount::GroupID> groupID) {
    std::shared_ptr<VXMultipleAccountsDetailsModel> model(
        new VXMultipleAccountsDetailsModel(std::move(accountIDs), std::move(context), std::move(groupID)));
    model->subscribe();
    return model;
}

std::shared_ptr<VXMultipleAccountsDetailsModel> VXMultipleAccountsDetailsModel::make(std::optional<std::string> accountID,
                                                                                   VXAccountDetailsContext context) {
    std::set<std::string> ids;
    if (accountID) ids.insert(std::move(*accountID));
    return make(std::move(ids), std::move(context), std::nullopt);
}

void VXMultipleAccountsDetailsModel::subscribe() {
    auto store = accountStore();
    if (!store) return;
    const bool recentlyDeleted = std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context_.value);
    // The store's values are not replayed on subscription: the current ones are taken first.
    subscriptions_.push_back(store->accounts.observe([weak = weak_from_this()](const auto&, const auto& now) {
        if (auto self = weak.lock()) self->accountsDidChange(now);
    }));
    subscriptions_.push_back(store->recentlyDeletedAccounts.observe([weak = weak_from_this(), recentlyDeleted](const auto&, const auto& now) {
        auto self = weak.lock();
        if (self && recentlyDeleted) self->updateState(now);
    }));
    // Showing or hiding hidden recommendations changes which accounts of that list count.
    subscriptions_.push_back(store->showHiddenSecurityRecommendations.observe([weak = weak_from_this()](bool, bool) {
        auto self = weak.lock();
        if (!self || !std::holds_alternative<std::shared_ptr<VXAppSecurityRecommendationsModel>>(self->context_.value)) return;
        if (auto current = accountStore()) self->accountsDidChange(current->accounts.get());
    }));
    if (recentlyDeleted) updateState(store->recentlyDeletedAccounts.get());
    else accountsDidChange(store->accounts.get());
}

void VXMultipleAccountsDetailsModel::accountsDidChange(const std::vector<VXAccount>& accounts) {
    if (std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context_.value)) return;
    auto store = accountStore();
    std::vector<VXAccount> kept;
    if (std::holds_alternative<VXAccountDetailsContext::Passkeys>(context_.value) && store) {
        const auto withPasskeys = store->accountsWithPasskeys.get();
        for (auto& a : accounts) if (containsID(withPasskeys, a.id())) kept.push_back(a);
    } else if (std::holds_alternative<VXAccountDetailsContext::VerificationCodes>(context_.value) && store) {
        const auto withCodes = store->accountsWithTOTPGenerators.get();
        for (auto& a : accounts) if (containsID(withCodes, a.id())) kept.push_back(a);
    } else if (std::holds_alternative<std::shared_ptr<VXAppSecurityRecommendationsModel>>(context_.value)) {
        const bool showHidden = store && store->showHiddenSecurityRecommendations.get();
        for (auto& a : accounts) {
            if (a.securityRecommendation && (showHidden || a.securityRecommendation->status() != VXSecurityRecommendation::Status::hidden)) kept.push_back(a);
        }
    } else {
        kept = accounts;
    }
    updateState(kept);
}

void VXMultipleAccountsDetailsModel::updateState(const std::vector<VXAccount>& accounts) {
    auto store = accountStore();
    if (!store || !store->hasLoadedAccounts.get()) {
        setState(State{State::Empty{false, groupID_}});
        return;
    }
    std::vector<VXAccount> selected;
    for (auto& a : accounts) if (accountIDs_.contains(a.id())) selected.push_back(a);
    if (selected.size() == 1) {
        // The same account keeps its details model, so an edit in progress survives a reload.
        if (auto current = state_.single(); current && current->account() == selected.front()) return;
        setState(State{VXAppAccountDetailsModel::make(selected.front())});
        return;
    }
    if (selected.size() > 1) {
        setState(State{std::move(selected)});
        return;
    }
    const auto count = groupID_ ? std::count_if(accounts.begin(), accounts.end(), [&](const VXAccount& a) { return a.groupID() == groupID_; })
                                : static_cast<std::ptrdiff_t>(accounts.size());
    setState(State{State::Empty{count == 0, groupID_}});
}

void VXMultipleAccountsDetailsModel::setState(State state) {
    state_ = std::move(state);
    stateChanged_.send();
}

VXBulkOperationProgressPtr VXMultipleAccountsDetailsModel::deleteAccounts(std::vector<VXAccount> accounts) {
    auto store = accountStore();
    if (!store) return nullptr;
    return store->deleteAccounts(std::move(accounts), {});
}
