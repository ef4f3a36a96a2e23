// Content selection → detail, and the guard that keeps unsaved edits from being lost.
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Dispatch/Queue.h"

using SourceKind = VXAppSourceListModel::Source::Kind;
using ItemIDs = VXAppAccountsListModel::ItemIDs;

namespace {
// Network IDs are dropped: a selection of account a1 and network n1 gives {a1}.
std::set<std::string> accountIDsOf(const ItemIDs& items) {
    std::set<std::string> ids;
    for (auto& item : items) {
        if (auto* id = item.accountID()) ids.insert(*id);
    }
    return ids;
}

ItemIDs itemIDsOf(const std::set<std::string>& accountIDs) {
    ItemIDs ids;
    for (auto& id : accountIDs) ids.insert(VXItem::ID::account(id));
    return ids;
}

// Bridges the guard's sets to the codes list, which selects at most one account; an empty set
// becomes "nothing selected".
std::optional<std::string> firstOf(const std::set<std::string>& ids) {
    if (ids.empty()) return std::nullopt;
    return *ids.begin();
}
}  // namespace

// Serves both as the test for unsaved edits and as the way to reach the editor. Each step may end
// the search: the detail is not an accounts detail, it has no single account, that account shows
// no combined editor, or the editor has nothing unsaved.
std::shared_ptr<VXCombinedAccountDetailsModel> VXAppRootNavigationModel::editedAccountDetailsModel() const {
    auto details = detailState.get().as<VXMultipleAccountsDetailsModel>();
    if (!details) return nullptr;
    auto single = details->state().single();
    if (!single) return nullptr;
    auto editor = single->state.get().combined();
    return editor && editor->hasUnsavedChanges() ? editor : nullptr;
}

void VXAppRootNavigationModel::handleAccountsListAction(const VXAppAccountsListModel::Action& action,
                                                        const std::shared_ptr<VXAppAccountsListModel>& list) {
    // Lists are kept after they leave the screen and still report, for instance when
    // updateContent() empties their selection before showing them. Without this check such a
    // report would replace the detail of another source.
    if (contentState.get().as<VXAppAccountsListModel>() != list) return;  // not the list on screen
    using Action = VXAppAccountsListModel::Action;
    if (std::holds_alternative<Action::ShowAllVorerodid>(action.value)) {
        selectSource(Source::allVorerodid());
    } else if (std::holds_alternative<Action::ShowAddAccountSheet>(action.value)) {
        presentAddAccountSheet("");
    } else if (std::holds_alternative<Action::PopToRoot>(action.value)) {
        // In the compact layout the root is the sidebar itself, reached by selecting no source;
        // otherwise the root is the all-accounts list.
        selectSource(isCompact.get() ? std::nullopt : std::optional(Source::allVorerodid()));
    } else if (auto* update = std::get_if<Action::SelectionUpdated>(&action.value)) {
        if (editedAccountDetailsModel()) {
            guardSelectionChange(accountIDsOf(update->oldValue), accountIDsOf(update->newValue));
            return;
        }
        const auto& configuration = list->configuration();
        const auto groupID = configuration.kind == VXAppAccountsListModel::Configuration::Kind::group ? configuration.groupID : std::nullopt;
        // Copied from the list rather than taken from the action, so the detail is built from what
        // is selected at the time of handling.
        const ItemIDs selection = list->selectedItemIDs.get();
        const auto accounts = accountIDsOf(selection);
        std::set<VXWiFiNetwork::ID> networks;
        for (auto& item : selection) {
            if (auto* network = item.wifiNetworkID()) networks.insert(*network);
        }
        const auto source = sourceListModel_->selectedSource.get();
        // The selection's content picks the detail: {a1, n1} gives the mixed items detail, {n1}
        // the Wi-Fi detail and {a1} the accounts detail. An empty selection says nothing by
        // itself, so the source decides: an empty Wi-Fi detail under wifi, an empty accounts
        // detail elsewhere.
        if (!accounts.empty() && !networks.empty()) {
            detailState.set(Detail{VXMultipleItemsDetailsModel::make(selection, VXItemDetailsContext::accountsList)});
        } else if (!networks.empty() || (source && source->kind == SourceKind::wifi)) {
            detailState.set(Detail{VXMultipleWiFiDetailsModel::make(std::move(networks))});
        } else {
            const bool passkeys = source && source->kind == SourceKind::passkeys;
            detailState.set(Detail{VXMultipleAccountsDetailsModel::make(
                accounts, passkeys ? VXAccountDetailsContext::passkeys() : VXAccountDetailsContext::standard(), groupID)});
        }
    }
}

void VXAppRootNavigationModel::handleInvitationsListAction(const VXGroupInvitationsListModel::Action& action) {
    // Reads the member and not the accessor, which would create the list merely to compare it.
    if (!invitationsViewModel_ || contentState.get().as<VXGroupInvitationsListModel>() != invitationsViewModel_) return;
    if (auto* accepted = std::get_if<VXGroupInvitationsListModel::Action::Accepted>(&action.value)) {
        // Must be stored before the source is selected: groupViewModel() reads it during that
        // selection to start the acceptance flow.
        groupIDForRecentlyAcceptedInvitation.set(accepted->groupID);
        selectSource(Source::group(accepted->groupID));
        return;
    }
    // No invitation left: the narrow layout goes back to the sidebar.
    const auto expanded = sourceListModel_->isInExpandedSplitView.get();
    // An unset value counts as expanded. Unset or true selects the all-accounts source; false
    // selects none.
    selectSource(!expanded || *expanded ? std::optional(Source::allVorerodid()) : std::nullopt);
}

void VXAppRootNavigationModel::handleRecentlyDeletedSelection() {
    auto list = recentlyDeletedViewModel_;
    if (!list || contentState.get().as<VXRecentlyDeletedAccountsViewModel>() != list) return;
    detailState.set(Detail{VXMultipleAccountsDetailsModel::make(list->selectedAccountIDs.get(), VXAccountDetailsContext::recentlyDeleted(list),
                                                                 std::nullopt)});
}

void VXAppRootNavigationModel::handleSecurityRecommendationsSelection(const AccountIDs& oldValue, const AccountIDs& newValue) {
    auto list = securityRecommendationsViewModel_;
    if (!list || contentState.get().as<VXAppSecurityRecommendationsModel>() != list) return;
    // The list's report of a restored selection also passes here and must reach the guard a second
    // time, which is what resets its flag.
    if (editedAccountDetailsModel()) {
        guardSelectionChange(oldValue, newValue);
        return;
    }
    detailState.set(Detail{VXMultipleAccountsDetailsModel::make(newValue, VXAccountDetailsContext::securityRecommendations(list), std::nullopt)});
}

// Sets no detail itself: emptying the selection makes the list report, and its handler then builds
// a detail with no accounts. Accounts lists and invitations are left as they are.
void VXAppRootNavigationModel::closeDetails() {
    const Content content = contentState.get();
    if (auto list = content.as<VXAppSecurityRecommendationsModel>()) return list->selectedAccountIDs.set({});
    if (auto list = content.as<VXRecentlyDeletedAccountsViewModel>()) return list->selectedAccountIDs.set({});
    if (auto list = content.as<VXVerificationCodesListModel>()) return list->selectedAccountID.set(std::nullopt);
}

void VXAppRootNavigationModel::handleVerificationCodesSelection(const std::optional<std::string>& oldValue,
                                                                const std::optional<std::string>& newValue) {
    auto list = verificationCodesViewModel_;
    if (!list || contentState.get().as<VXVerificationCodesListModel>() != list) return;
    // Only a move from one code to another is held back; selecting from or to nothing is not.
    if (editedAccountDetailsModel() && oldValue && newValue) {
        // Each ID is wrapped in a set of one to share the guard with the other lists, and
        // firstOf() unwraps it there.
        guardSelectionChange({*oldValue}, {*newValue});
        return;
    }
    detailState.set(Detail{VXMultipleAccountsDetailsModel::make(newValue, VXAccountDetailsContext::verificationCodes())});
}

// Example: going from source A to B with unsaved edits raises the flag, queues the prompt and
// selects A again. The sidebar reports that step, this method runs a second time, finds the flag
// up, lowers it and returns. The flag is therefore down again once the restore is done, ready for
// the next change.
void VXAppRootNavigationModel::guardSourceChange(const std::optional<Source>& from, const std::optional<Source>& to) {
    // The second pass is the sidebar reporting the restore below.
    if (didShowUncommittedChangesAlert.get()) {
        didShowUncommittedChangesAlert.set(false);
        return;
    }
    // Raised before the restore; otherwise the report of the restore would be taken for a new
    // change and guarded in turn.
    didShowUncommittedChangesAlert.set(true);
    presentUncommittedChangesAlert([self = shared_from_this(), to] { self->selectSource(to); });
    selectSource(from);
}

// The same two-pass scheme for a selection within a list. With a1 edited and a2 clicked, the list
// goes back to {a1}, the prompt appears, and {a2} is set once the user confirms.
void VXAppRootNavigationModel::guardSelectionChange(const AccountIDs& from, const AccountIDs& to) {
    if (didShowUncommittedChangesAlert.get()) {
        didShowUncommittedChangesAlert.set(false);
        return;
    }
    didShowUncommittedChangesAlert.set(true);
    const Content content = contentState.get();
    if (auto list = content.as<VXAppAccountsListModel>()) {
        // The closure keeps this very list and its own copy of the target, so the confirmed
        // selection goes to the list where the change was made.
        presentUncommittedChangesAlert([list, to] { list->selectedItemIDs.set(itemIDsOf(to)); });
        list->selectedItemIDs.set(itemIDsOf(from));
    } else if (auto recommendations = content.as<VXAppSecurityRecommendationsModel>()) {
        presentUncommittedChangesAlert([recommendations, to] { recommendations->selectedAccountIDs.set(to); });
        recommendations->selectedAccountIDs.set(from);
    } else if (auto codes = content.as<VXVerificationCodesListModel>()) {
        presentUncommittedChangesAlert([codes, to] { codes->selectedAccountID.set(firstOf(to)); });
        codes->selectedAccountID.set(firstOf(from));
    }
}

// Without unsaved edits nothing is asked and then is not called. The editor is looked up now and
// held by the queued work, so the prompt goes to the editor that caused it.
void VXAppRootNavigationModel::presentUncommittedChangesAlert(std::function<void()> then) {
    auto editor = editedAccountDetailsModel();
    if (!editor) return;
    // Asked after the restore of the old selection has completed.
    outside::dispatch::Queue::main()->async([editor, then = std::move(then)] {
        editor->presentUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAlertReason::defaultReason,
                                               [then](bool confirmed) {
                                                   // When the user declines, there is nothing to undo,
                                                   // because the old selection was already put back.
                                                   if (confirmed) then();
                                               });
    });
}
