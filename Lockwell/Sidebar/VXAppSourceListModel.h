// The sidebar's model in one main window: which source is selected, the list model behind the
// search results, and the state of what the sidebar presents. The owner (the window's
// navigation model) learns of every real change of the selected source through
// performAction, and of an item picked in the search results through searchedItemSelected;
// it installs both right after creating the model, then calls connectSearchList().
//
// Assigning the selected source again sends nothing; every real change sends exactly one
// selectionUpdated(old, new), after the new value is stored.
//
// Queue contract: main queue only; the callbacks run inside the write that causes them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/GroupManagement/VXNewGroupContext.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Dispatch/Observable.h"
#include "Lockwell/Sidebar/VXMoveAccountsListModel.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXAccountStore;
class VXAppAccountsSearchListModel;
class VXGroupsStore;

class VXAppSourceListModel : public std::enable_shared_from_this<VXAppSourceListModel> {
public:
    struct Source {
        enum class Kind { allVorerodid, passkeys, invitations, invitation, group, recentlyDeleted, securityRecommendations, verificationCodes, wifi };
        Kind kind = Kind::allVorerodid;
        std::optional<KRTSavedAccount::GroupID> groupID;  // only for `invitation` and `group`

        static Source allVorerodid() { return {Kind::allVorerodid, {}}; }
        static Source passkeys() { return {Kind::passkeys, {}}; }
        static Source invitations() { return {Kind::invitations, {}}; }
        static Source invitation(KRTSavedAccount::GroupID id) { return {Kind::invitation, std::move(id)}; }
        static Source group(KRTSavedAccount::GroupID id) { return {Kind::group, std::move(id)}; }
        static Source recentlyDeleted() { return {Kind::recentlyDeleted, {}}; }
        static Source securityRecommendations() { return {Kind::securityRecommendations, {}}; }
        static Source verificationCodes() { return {Kind::verificationCodes, {}}; }
        static Source wifi() { return {Kind::wifi, {}}; }
        friend bool operator==(const Source&, const Source&) = default;
        // The case's index as an unsigned word, then, for `invitation` and `group`, the group
        // identifier's hash: equal sources hash alike.
        std::size_t hashValue() const;
    };

    struct Action {
        struct SelectionUpdated {
            std::optional<Source> oldValue, newValue;
            friend bool operator==(const SelectionUpdated&, const SelectionUpdated&) = default;
        };
        struct ShowAddAccountSheet { friend bool operator==(ShowAddAccountSheet, ShowAddAccountSheet) { return true; } };
        std::variant<SelectionUpdated, ShowAddAccountSheet> value;
        friend bool operator==(const Action&, const Action&) = default;
        // 1 for `showAddAccountSheet`; for `selectionUpdated` 0, then the old and the new value,
        // each the byte 0 when absent or the byte 1 followed by the source's hash.
        std::size_t hashValue() const;
    };

    // Identified by its id; kept in a value that notifies on every assignment, so asking for
    // the log again presents it again.
    struct GeneratedVorerodidTransition {
        std::string id;
    };

    static std::shared_ptr<VXAppSourceListModel> make();

    // The three values below that notify on every assignment (also of none over none) do so
    // with outside::Notify::always; every other value is told only of a real change.
    outside::Observable<std::optional<GeneratedVorerodidTransition>> generatedVorerodidSheetPresentationTransition{outside::Notify::always};
    // Accounts dropped on a group row, waiting for the user to confirm the move.
    outside::Observable<std::optional<VXMoveAccountsListModel::MoveAccountsConfirmation>> moveAccountsConfirmation{outside::Notify::always};
    // Accounts dropped on the tile grid for deletion, waiting for the delete confirmation.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemsAlertConfiguration;
    // The accounts a move left where they were, and the destination's name.
    outside::Observable<std::optional<VXMoveAccountsListModel::MoveAccountsFailure>> moveAccountsFailure{outside::Notify::always};
    // A sign-in service account dropped on the tile grid for deletion, which cannot go that way.
    outside::Observable<std::optional<VXAccount>> failedToDeleteSiwzAccount;
    outside::Observable<std::optional<bool>> isInExpandedSplitView;
    outside::Observable<std::optional<Source>> selectedSource;
    outside::Observable<std::shared_ptr<VXAppAccountsSearchListModel>> searchModel;
    outside::Observable<bool> searchFieldIsPresented{false};
    outside::Observable<bool> groupsSectionIsExpanded{true};
    // While set, the window presents the new-group flow with this context.
    outside::Observable<std::optional<VXNewGroupContext>> contextForPresentedNewGroupFlow;

    std::function<void(const Action&)> performAction = [](const Action&) {};
    std::function<void(const VXItem::ID&)> searchedItemSelected = [](const VXItem::ID&) {};

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore;
    VXDependency<std::shared_ptr<VXGroupsStore>> groupsStore;

    // The list's selection: the selected source, or all vorerodid when none is.
    Source sourceListSelection() const { return selectedSource.get().value_or(Source::allVorerodid()); }
    void setSourceListSelection(Source source) { selectedSource.set(std::move(source)); }
    // True while invitations are pending, or while the invitations source is selected.
    bool showsInvitationsSource() const;

    // Forwards the search list's selection to searchedItemSelected, at once for what it holds now.
    void connectSearchList();

private:
    VXAppSourceListModel();
    void attachSearchForwarding(const std::shared_ptr<VXAppAccountsSearchListModel>& searchList);
};

template <>
struct std::hash<VXAppSourceListModel::Source> {
    std::size_t operator()(const VXAppSourceListModel::Source& source) const { return source.hashValue(); }
};
template <>
struct std::hash<VXAppSourceListModel::Action> {
    std::size_t operator()(const VXAppSourceListModel::Action& action) const { return action.hashValue(); }
};
