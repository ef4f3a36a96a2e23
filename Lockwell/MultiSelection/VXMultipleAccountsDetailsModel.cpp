/*
 * Keeps one pane state in step with the account store for a selection that never changes after
 * construction. make builds the object and subscribes; each publication then runs through
 * accountsDidChange, which narrows the store's accounts to the list the context names, and
 * updateState, which picks out the selected ids and chooses between empty, single and multiple.
 * Recently deleted accounts bypass the narrowing and go straight to updateState. Every new state
 * passes through setState, which stores it and then notifies.
 */
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"

#include <algorithm>
#include <unordered_set>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

namespace {
// Looked up afresh on each call instead of being kept in the model; the result may be null, and
// callers check it before use.
std::shared_ptr<VXAccountStore> accountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

}  // namespace

// Null for the empty and the multiple state, so callers can use the result itself as the test for
// a single account.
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
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new.
    std::shared_ptr<VXMultipleAccountsDetailsModel> model(
        new VXMultipleAccountsDetailsModel(std::move(accountIDs), std::move(context), std::move(groupID)));
    // Has to follow the construction above: weak_from_this gives an empty pointer until a
    // shared_ptr owns the object, and every callback would then do nothing.
    model->subscribe();
    return model;
}

std::shared_ptr<VXMultipleAccountsDetailsModel> VXMultipleAccountsDetailsModel::make(std::optional<std::string> accountID,
                                                                                   VXAccountDetailsContext context) {
    std::set<std::string> ids;
    // Without an id the set stays empty, so no account can ever match and the state remains an
    // empty one.
    if (accountID) ids.insert(std::move(*accountID));
    return make(std::move(ids), std::move(context), std::nullopt);
}

void VXMultipleAccountsDetailsModel::subscribe() {
    // With no store nothing is observed, and the state stays as constructed: not an empty list,
    // and without the group.
    auto store = accountStore();
    if (!store) return;
    const bool recentlyDeleted = std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context_.value);
    // The store's values are not replayed on subscription: the current ones are taken first.
    subscriptions_.push_back(store->accounts.observe([weak = weak_from_this()](const auto&, const auto& now) {
        // The callbacks hold the model weakly because the model owns the subscriptions; a strong
        // pointer here could keep it alive through its own subscription.
        if (auto self = weak.lock()) self->accountsDidChange(now);
    }));
    // Registered for every context, but the flag lets it act for the recently deleted list alone;
    // elsewhere these accounts must not replace the list being shown.
    subscriptions_.push_back(store->recentlyDeletedAccounts.observe([weak = weak_from_this(), recentlyDeleted](const auto&, const auto& now) {
        auto self = weak.lock();
        if (self && recentlyDeleted) self->updateState(now);
    }));
    // Showing or hiding hidden recommendations changes which accounts of that list count.
    subscriptions_.push_back(store->showHiddenSecurityRecommendations.observe([weak = weak_from_this()](bool, bool) {
        auto self = weak.lock();
        if (!self || !std::holds_alternative<std::shared_ptr<VXAppSecurityRecommendationsModel>>(self->context_.value)) return;
        if (auto current = accountStore()) self->accountsDidChange(*current->accounts.snapshot());
    }));
    // The recommendations list's own table and its loading decide which accounts count and
    // whether the list is empty, so their changes recompute the state too.
    if (auto* recommendations = std::get_if<std::shared_ptr<VXAppSecurityRecommendationsModel>>(&context_.value); recommendations && *recommendations) {
        auto recompute = [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            if (auto current = accountStore()) self->accountsDidChange(*current->accounts.snapshot());
        };
        subscriptions_.push_back((*recommendations)->accountIDToRecommendation.observe([recompute](const auto&, const auto&) { recompute(); }));
        subscriptions_.push_back((*recommendations)->isLoaded.observe([recompute](bool, bool) { recompute(); }));
    }
    // The first state. The recently deleted list has its own source, and the other contexts try
    // the index before falling back to the full walk.
    if (recentlyDeleted) updateState(*store->recentlyDeletedAccounts.snapshot());
    else if (!showSingleFromIndex(*store)) accountsDidChange(*store->accounts.snapshot());
}

bool VXMultipleAccountsDetailsModel::showSingleFromIndex(const VXAccountStore& store) {
    // A click selects one account: its details come from the store's index instead of a walk
    // over every account. Only while every id is indexed once, so the walk would find just it.
    if (accountIDs_.size() != 1 || !std::holds_alternative<VXAccountDetailsContext::Standard>(context_.value)) return false;
    // Equal sizes show that no two accounts share an id. With three accounts of which two share
    // one, the index holds two entries, 2 differs from 3, and the walk decides, since it may find
    // both.
    if (!store.hasLoadedAccounts.get() || store.accountsByID().size() != store.accounts.snapshot()->size()) return false;
    auto found = store.accountsByID().find(*accountIDs_.begin());
    if (found == store.accountsByID().end()) return false;
    // Sets the state without comparing it with the current one, which is fine while subscribe is
    // the sole caller: no details model exists yet that an edit could be using.
    setState(State{VXAppAccountDetailsModel::make(found->second)});
    return true;
}

void VXMultipleAccountsDetailsModel::accountsDidChange(const std::vector<VXAccount>& accounts) {
    // This context is fed by its own publications; letting ordinary accounts through would
    // overwrite its state with accounts from another list.
    if (std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context_.value)) return;
    auto store = accountStore();
    // The accounts of a narrower list: those whose ids it holds, in the order of `accounts`.
    auto keepListed = [&accounts](const std::vector<VXAccount>& list) {
        // The narrower list supplies ids alone, while the values and their order come from
        // accounts: with accounts A, B, C and a list C, A the result is A, C.
        std::unordered_set<std::string> ids;
        ids.reserve(list.size());
        for (const auto& a : list) ids.insert(a.id());
        std::vector<VXAccount> kept;
        for (const auto& a : accounts)
            if (ids.contains(a.id())) kept.push_back(a);
        return kept;
    };
    // Without a store this and the next test fail and the whole list goes on to updateState, which
    // then reports a plain empty state anyway.
    if (std::holds_alternative<VXAccountDetailsContext::Passkeys>(context_.value) && store) {
        updateState(keepListed(*store->accountsWithPasskeys.snapshot()));
    } else if (std::holds_alternative<VXAccountDetailsContext::VerificationCodes>(context_.value) && store) {
        updateState(keepListed(*store->accountsWithTOTPGenerators.snapshot()));
    } else if (auto* recommendations = std::get_if<std::shared_ptr<VXAppSecurityRecommendationsModel>>(&context_.value)) {
        // An account counts while the list's model holds a recommendation for it that is shown.
        const bool showHidden = store && store->showHiddenSecurityRecommendations.get();
        std::vector<VXAccount> kept;
        // A null list model keeps no account, and updateState does not call such a list empty
        // either.
        if (*recommendations) {
            const auto table = (*recommendations)->accountIDToRecommendation.get();
            for (auto& a : accounts) {
                const auto found = table.find(a.id());
                if (found != table.end() && (showHidden || found->second.status() != VXSecurityRecommendation::Status::hidden)) kept.push_back(a);
            }
        }
        updateState(kept);
    } else {
        updateState(accounts);
    }
}

void VXMultipleAccountsDetailsModel::updateState(const std::vector<VXAccount>& accounts) {
    auto store = accountStore();
    // Until the accounts have loaded, a missing account proves nothing, so the state is empty
    // without claiming that the list is.
    if (!store || !store->hasLoadedAccounts.get()) {
        setState(State{State::Empty{false, groupID_}});
        return;
    }
    std::vector<VXAccount> selected;
    // Walks the list rather than the ids, which gives list order and drops ids that are no longer
    // listed: with a and b selected and b gone, a alone remains and the single state follows.
    for (auto& a : accounts) if (accountIDs_.contains(a.id())) selected.push_back(a);
    // Equality is that of the whole account value, not just its id, so a changed account gets a
    // new details model. When nothing changed, no notification is sent.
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
    // Reached when no selected account is listed. With a group, its members alone count: five
    // listed accounts, none of them in the group, give 0 and an empty list, while two members give
    // 2 and a list that merely lacks the selection.
    const auto count = groupID_ ? std::count_if(accounts.begin(), accounts.end(), [&](const VXAccount& a) { return a.groupID() == groupID_; })
                                : static_cast<std::ptrdiff_t>(accounts.size());
    // A recommendations list is empty only once its model has loaded.
    bool isEmptyList = count == 0;
    if (auto* recommendations = std::get_if<std::shared_ptr<VXAppSecurityRecommendationsModel>>(&context_.value))
        isEmptyList = isEmptyList && *recommendations && (*recommendations)->isLoaded.get();
    setState(State{State::Empty{isEmptyList, groupID_}});
}

void VXMultipleAccountsDetailsModel::setState(State state) {
    // Stored before sending, so that an observer reading state() during the notification sees the
    // new value.
    state_ = std::move(state);
    stateChanged_.send();
}

VXBulkOperationProgressPtr VXMultipleAccountsDetailsModel::deleteAccounts(std::vector<VXAccount> accounts) {
    auto store = accountStore();
    if (!store) return nullptr;
    // Leaves the state alone; the pane moves on when the store publishes its changed accounts.
    return store->deleteAccounts(std::move(accounts), {});
}
