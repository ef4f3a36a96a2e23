// Navigation requests (show an account, a searched item, the add-account sheet) and the
// reactions to the account and groups stores.
#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Outside/Dispatch/Queue.h"

using ListKind = VXAppAccountsListModel::Configuration::Kind;

// Decides by the list's configuration and the account's group, without looking at the items
// listed. An account in group G1 is found in the all list and in the list of G1; one without a
// group is found in all and myVorerodid. Passkeys and wifi lists give false, so showAccount()
// leaves them for another source.
bool VXAppRootNavigationModel::currentListContains(const VXAccount& account) const {
    auto list = contentState.get().as<VXAppAccountsListModel>();
    if (!list) return false;
    const auto& configuration = list->configuration();
    if (configuration.kind == ListKind::all) return true;
    const auto group = account.groupID();
    if (!group) return configuration.kind == ListKind::myVorerodid;
    return configuration.kind == ListKind::group && configuration.groupID == group;
}

void VXAppRootNavigationModel::showAccount(const VXAccount& account) {
    // When the list shown can already contain the account, the source is kept and the window does
    // not jump elsewhere.
    if (!currentListContains(account)) {
        const auto group = account.groupID();
        selectSource(group ? Source::group(*group) : Source::allVorerodid());
    }
    // After the current call chain, once the list shown has been rebuilt.
    outside::dispatch::Queue::main()->async([self = shared_from_this(), id = account.id()] {
        if (auto list = self->contentState.get().as<VXAppAccountsListModel>()) list->selectAndScrollToItem(VXItem::ID::account(id));
    });
}

void VXAppRootNavigationModel::showSearchedItem(const VXItem::ID& itemID) {
    detailState.set(Detail{VXMultipleItemsDetailsModel::make({itemID}, VXItemDetailsContext::accountsList)});
    auto self = shared_from_this();  // kept while the request rebuilds the content
    selectSource(Source::allVorerodid());
    // Not queued, since selectSource() has rebuilt the content by now and emptied the list's
    // selection. The list's report of this selection then sets the detail that fits the item: a
    // Wi-Fi detail for a network, an accounts detail for an account.
    if (auto list = contentState.get().as<VXAppAccountsListModel>()) list->selectedItemIDs.set({itemID});
}

void VXAppRootNavigationModel::showAutomaticSecurityUpgrades() {
    // Set before the source is selected, so the list already carries the request when it becomes
    // the content. The rebuild resets the list's selected accounts but leaves this flag alone.
    securityRecommendationsViewModel()->shouldPresentAutomaticUpgradesModal.set(true);
    selectSource(Source::securityRecommendations());
}

void VXAppRootNavigationModel::presentAddAccountSheet(const std::string& suggestedDomain) {
    VXAddAccountModel::Configuration configuration{suggestedDomain, "", std::nullopt, std::nullopt};
    // A sheet opened while a group is shown proposes that group.
    if (auto list = contentState.get().as<VXAppAccountsListModel>(); list && list->configuration().kind == ListKind::group) {
        configuration.groupID = list->configuration().groupID;
    }
    // An empty std::function would not do here: completion is called without a test, and that
    // would throw std::bad_function_call.
    presentAddAccountSheet(configuration, [](bool) {});
}

void VXAppRootNavigationModel::presentAddAccountSheet(const VXAddAccountModel::Configuration& configuration,
                                                      std::function<void(bool saved)> completion) {
    if (addAccountSheetModel.get()) return;  // one sheet at a time; the request is dropped
    // The sheet's model is held by this object, so a strong capture would be a cycle. The caller's
    // completion runs for saved and unsaved endings alike, and even when this model is gone.
    auto model = VXAddAccountModel::make(configuration, [weak = weak_from_this(), completion = std::move(completion)](bool saved) {
        if (auto self = weak.lock(); self && saved) self->expectingNewAccount.set(true);
        completion(saved);
    });
    addAccountSheetModel.set(VXIdentifiableObject<VXAddAccountModel>{std::move(model)});
}

// Reacts just while expectingNewAccount is set, as the add-account sheet does on saving, so other
// new accounts do not move the window. The flag survives an account that cannot be loaded yet and
// is lowered before showing, so one save brings up one account.
void VXAppRootNavigationModel::handleNewAccount(const std::string& id) {
    if (!expectingNewAccount.get()) return;
    auto store = accountStore.get();
    auto account = store ? store->account(id, /*includingRecentlyDeleted=*/false) : std::nullopt;
    if (!account) return;  // not loaded yet: the next announcement may have it
    expectingNewAccount.set(false);
    showAccount(*account);
}

void VXAppRootNavigationModel::handleNewlyCreatedGroup(const std::optional<VXNewlyCreatedGroup>& created) {
    if (!created) return;
    selectSource(Source::group(created->groupID));
    // A moved account is still on its way: the update of that account finishes the flow.
    if (!created->movedAccountID) {
        // Clearing the value notifies the observer that start() installed, which calls this
        // handler again with nothing and ends at the first return.
        if (auto store = groupsStore.get()) store->newlyCreatedGroup.set(std::nullopt);
    }
}

// Second half of the new-group flow when an account was moved into the group. Updates of accounts
// without a group, or in a group other than the pending one, are ignored.
void VXAppRootNavigationModel::handleAccountUpdated(const VXAccount&, const VXAccount& newAccount) {
    const auto group = newAccount.groupID();
    if (!group) return;
    auto store = groupsStore.get();
    if (!store) return;
    const auto created = store->newlyCreatedGroup.get();
    if (!created || created->groupID != *group) return;
    // Selected again because the user may have gone to another source while the account was on its
    // way.
    selectSource(Source::group(*group));
    if (auto list = contentState.get().as<VXAppAccountsListModel>(); list && created->movedAccountID) {
        list->selectAndScrollToItem(VXItem::ID::account(*created->movedAccountID));
    }
    // Ends the flow, so later updates in this group no longer move the window.
    store->newlyCreatedGroup.set(std::nullopt);
}

// The error is stored before the flag goes up, so the dialog finds it in place. Assigning nothing
// clears the error but does not lower showExportErrorDialog.
void VXAppRootNavigationModel::setExportError(std::optional<outside::Error> error) {
    const bool present = error.has_value();
    exportError.set(std::move(error));
    if (present) showExportErrorDialog.set(true);
}
