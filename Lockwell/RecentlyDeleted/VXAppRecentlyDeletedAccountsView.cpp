// g++ 12 warns falsely that clearing an optional configuration through a binding reads
// uninitialised members (in the inlined optional move); the warning is off for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedAccountsView.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXSearchTextSync.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXItem.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/RecentlyDeleted/VXRecoverAlerts.h"
#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"
#include "Lockwell/SharedComponents/VXDismissAction.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Lockwell/SharedComponents/VXOpenInNewWindowsLabel.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXPlatterViewText.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXSupportsMultipleWindows.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/SelectionPrimaryAction.h"

using namespace outside::ui;

namespace {

using Model = VXRecentlyDeletedAccountsViewModel;
using ModelPtr = std::shared_ptr<Model>;
using OpenWindowsConfiguration = VXConfirmOpeningManyWindowsConfiguration<std::string>;
// Opens the accounts with these identifiers in item windows (asking first when they are many).
using OpenAccounts = std::function<void(const Model::AccountIDs&)>;

// Puts the arguments into a localized format. If formatting fails, the format itself is returned,
// so the person sees a sentence with its placeholders rather than nothing.
std::string fill(const std::string& format, std::vector<outside::Value> args) {
    auto filled = outside::formatLocalized(format, args);
    return filled.ok() ? std::move(filled).value() : format;
}

// Words the line under the title. Five listed accounts with two selected give “5 Items, 2
// Selected”; with one selected the text stays “5 Items”, and one listed account gives “1 Item”.
// Until loading is done no count is shown, since it could be taken for the final one.
std::string subtitleText(bool hasLoaded, std::size_t listed, std::size_t selected) {
    if (!hasLoaded) return VXLocalizedString("Loading…", "Loading… (Navigation Subtitle)");
    // The variable's name must match the one between %#@ and @ in the formats below, because that
    // is how the plural form finds its place in the sentence.
    const VXPluralVariable items{"numberOfItems", listed, "%lu Item", "%lu Items"};
    if (selected >= 2) {
        return VXLocalizedPluralString("%lu Items, %lu Selected", "%#@numberOfItems@, %#@numberOfSelectedItems@",
                                       {items, VXPluralVariable{"numberOfSelectedItems", selected, "%lu Selected", "%lu Selected"}});
    }
    return VXLocalizedPluralString("%lu Deleted Items", "%#@numberOfItems@", {items});
}

// The title of the alert that reports accounts that could not be recovered.
Element labelled(const char* english, const char* key, const char* symbol) { return Label(VXLocalizedString(english, key), symbol); }

// The recover choices and the delete button for one account (context menu).
// The section that opens the menu's accounts in windows; none where the scene cannot open any.
void appendOpenInWindowsSection(std::vector<Element>& items, const OpenAccounts& open, const Model::AccountIDs& ids) {
    if (!open) return;
    // The identifiers and the open function are captured by value, because the button is pressed
    // long after this function has returned.
    items.push_back(Section({Button(Element(VXOpenInNewWindowsLabel{static_cast<int>(ids.size())}), [open, ids] { open(ids); })
                                 .accessibilityIdentifier("OpenInNewWindowsButton")}));
}

// Builds the menu in steps that depend on the account's rights: opening in windows needs none,
// recovering needs an editable account, and deleting needs the current user to be the original
// contributor.
std::vector<Element> singleAccountMenu(const ModelPtr& model, const VXAccount& account, const OpenAccounts& open) {
    std::vector<Element> items;
    appendOpenInWindowsSection(items, open, {account.id()});
    auto record = account.savedAccount();
    // Sample data is always editable; an account of the sign-in service never is.
    const bool canEdit = account.isMock() || (record && record->canUserEditSavedAccount());
    // An account that cannot be edited keeps just the section for opening it, which may be absent
    // too, leaving the menu empty.
    if (!canEdit) return items;
    // Without a saved record this is false, so sample data that has no record is offered Recover
    // but not Delete.
    const bool contributed = record && record->isCurrentUserOriginalContributor();
    // Only the contributor of a shared account gets the choice between the group and the personal
    // list. Anyone else gets a plain Recover, which makes the same call as Recover to Group.
    if (Model::isInSharedGroup(account) && contributed) {
        items.push_back(Button(labelled("Recover to Group", "Recover to Group (Single Password)", "arrow.uturn.backward"),
                               [model, account] { model->recover(account); }));
        // Nothing is recovered yet. Setting the configuration brings up the question attached in
        // body(), and the recovery follows from its answer.
        items.push_back(Button(labelled("Recover and Stop Sharing", "Recover and Stop Sharing (Single Password)", "arrow.uturn.backward"),
                               [model, account] { model->recoverToMyVorerodidAlertConfiguration.set(VXRecoverToMyVorerodidAlertConfiguration{{account}}); }));
    } else {
        items.push_back(Button(labelled("Recover", "Recover (Single Password)", "arrow.uturn.backward"), [model, account] { model->recover(account); }));
    }
    items.push_back(Divider());
    if (contributed) {
        items.push_back(Button(labelled("Delete", "Delete (Single Password)", "trash"),
                               [model, account] { model->presentDeleteItemsAlert({account}, VXConfirmationDialogPlacement::list); },
                               ButtonRole::destructive));
    }
    return items;
}

// The menu of several accounts: its conditions test these accounts, its actions act on the
// model's selection (the same accounts when the menu belongs to the selection).
std::vector<Element> multipleAccountsMenu(const ModelPtr& model, const std::vector<VXAccount>& accounts, const Model::AccountIDs& ids,
                                          const OpenAccounts& open) {
    std::vector<Element> items;
    appendOpenInWindowsSection(items, open, ids);
    // The selection is read when the button is pressed, not when the menu is built, so it is the
    // selection of that moment that is recovered.
    auto recoverSelection = [model] { model->recover(model->selectedAccounts()); };
    // The accounts are judged together: either the whole selection is offered the two group
    // choices or it gets the single Recover.
    if (model->canRecoverToGroups(accounts)) {
        items.push_back(Button(labelled("Recover to Group", "Recover to Group (Selected Vorerodid)", "arrow.uturn.backward"), recoverSelection));
        items.push_back(Button(labelled("Recover and Stop Sharing", "Recover and Stop Sharing (Selected Vorerodid)", "arrow.uturn.backward"),
                               [model] { model->recoverToMyVorerodidAlertConfiguration.set(VXRecoverToMyVorerodidAlertConfiguration{model->selectedAccounts()}); }));
    } else {
        items.push_back(Button(labelled("Recover", "Recover (Selected Vorerodid)", "arrow.uturn.backward"), recoverSelection));
    }
    items.push_back(Divider());
    // One account contributed by somebody else is enough to leave out Delete for the whole menu.
    if (Model::allContributedByCurrentUser(accounts)) {
        items.push_back(Button(labelled("Delete", "Delete (Selected Vorerodid)", "trash"),
                               [model] { model->presentDeleteItemsAlert(model->selectedAccounts(), VXConfirmationDialogPlacement::list); }));
    }
    return items;
}

// Picks the menu by the number of accounts the model finds for the identifiers, not by the number
// of identifiers. If none is found, there is no menu.
std::vector<Element> contextMenu(const ModelPtr& model, const Model::AccountIDs& ids, const OpenAccounts& open) {
    const auto accounts = model->listedAccounts(ids);
    if (accounts.empty()) return {};
    return accounts.size() == 1 ? singleAccountMenu(model, accounts.front(), open) : multipleAccountsMenu(model, accounts, ids, open);
}

// The row's trailing swipe actions, none of them taken by a full swipe.
std::vector<Element> swipeActions(const ModelPtr& model, const VXAccount& account) {
    std::vector<Element> buttons;
    auto record = account.savedAccount();
    // Delete depends on the contributor here as it does in the context menu, so an account without
    // a saved record can only be recovered by swiping.
    if (record && record->isCurrentUserOriginalContributor()) {
        buttons.push_back(Button(labelled("Delete", "Delete (Single Password)", "trash.fill"),
                                 [model, account] { model->presentDeleteItemsAlert({account}, VXConfirmationDialogPlacement::list); })
                              .style("tint", Color::red())
                              .style("allowsFullSwipe", false));
    }
    buttons.push_back(Button(labelled("Recover", "Recover (Single Password)", "arrow.uturn.backward"), [model, account] { model->recover(account); })
                          .style("allowsFullSwipe", false));
    return buttons;
}

// An empty element stands for no header. That is the result when the personal section is the only
// one, and also for a section that is neither a group's nor the personal one.
Element sectionHeader(const Model::Section& section, bool showsHeaders) {
    if (!showsHeaders) return {};
    if (const auto* group = section.sharingGroup()) return Text(group->name);
    if (section.isMyVorerodid()) return Text(VXSharingGroup::notSharedTitle());
    return {};
}

}  // namespace

std::string VXAppRecentlyDeletedAccountsView::formattedInteger(long long value, const char* localeName) {
    return VXLocalizedInteger(value, localeName);
}

// Explains how long deleted items are kept. With the group “Family” and 30 days it begins
// “Vorerodid and passkeys deleted from “Family” are available here for 30 days”; without a group
// name the general sentence is used.
std::string VXAppRecentlyDeletedAccountsView::explanationText(const std::optional<std::string>& groupName, int retentionDays,
                                                              const char* localeName) {
    // The number is turned into text first, in the wanted locale, which is why both formats take
    // it as %@ and not as an integer.
    const std::string days = formattedInteger(retentionDays, localeName);
    if (groupName) {
        // The arguments follow the order of the placeholders: first the group's name, then the
        // days.
        return fill(VXLocalizedString("Vorerodid and passkeys deleted from “%@” are available here for %@ days. After that time, they will be "
                                      "permanently deleted."),
                    {outside::Value(*groupName), outside::Value(days)});
    }
    return fill(VXLocalizedString("Deleted vorerodid and passkeys are available here for %@ days before they are permanently deleted."),
                {outside::Value(days)});
}

Element VXAppRecentlyDeletedAccountsView::body(Context& cx) const {
    if (!model) return EmptyView();
    // The closures below capture this copy instead of the view, so the model stays alive for
    // actions that run after body() has returned.
    auto m = model;
    const bool compact = cx.environment(VXWindowHorizontalSizeClass) == UserInterfaceSizeClass::compact;
    // The library's dismiss action, which an ancestor may override for this subtree.
    const VXDismissAction dismiss = vxDismiss(cx);
    const auto sections = observe(cx, model->listedSections);
    const bool hasLoaded = observe(cx, model->hasLoadedItems);
    const std::string searchText = observe(cx, model->searchText);
    const auto selection = observe(cx, model->selectedAccountIDs);
    // The results of this and the following calls are not used. They are made so that the view is
    // built again when these values change, since the alerts and the model's own queries read them
    // elsewhere.
    observe(cx, model->accountsThatFailedToRecover);
    observe(cx, model->recoverToMyVorerodidAlertConfiguration);
    if (const auto& store = model->accountStore()) {
        observe(cx, store->recentlyDeletedAccounts);
        observe(cx, store->recentlyDeletedAccountsByGroupID);
        observe(cx, store->recentlyDeletedAccountsInPersonalVaultring);
    }
    // Stays empty when the source is no group or the groups store does not know it; the
    // explanation then uses its general wording.
    std::optional<std::string> groupName;
    if (const auto& groups = model->groupsStore()) {
        observe(cx, groups->groups);
        if (const auto* id = model->source().groupID())
            if (auto group = groups->group(*id)) groupName = group->name;
    }
    // This is about the source as a whole, while `listed` is what is shown at present. With four
    // deleted accounts and a search that matches none, this is false and `listed` is empty, which
    // leads to the “No Results” overlay.
    const bool hasNoDeleted = model->isSourceListEmpty();
    const auto listed = model->listedAccounts();
    const bool supportsMultipleWindows = cx.environment(VXSupportsMultipleWindows);
    // Kept in the view's state because it is set by a later action and read by the dialog attached
    // near the end, possibly several builds apart.
    auto pendingWindows = cx.state<std::optional<OpenWindowsConfiguration>>("confirmOpeningManyWindowsConfiguration", std::nullopt);
    const OpenAccounts openAccounts = [openWindow = cx.environment(env::openWindow), pendingWindows](const Model::AccountIDs& ids) {
        const std::string group(rawValue(VXWindowGroupIdentifier::itemDetails));
        // What this returns becomes the pending question: a configuration makes the dialog below
        // appear, and an empty result leaves nothing to ask.
        pendingWindows.set(OpenWindowsConfiguration::openWindowsOrConfirm(
            ids, VXConfirmOpeningManyWindowsItemKind::items, [openWindow, group](const std::string& id) {
                // An empty window value means there is nothing to open for this identifier, so it
                // is passed over and the others still open.
                if (auto value = VXAppDetailsWindowView::windowValue(VXItem::ID::account(id)); !value.empty()) openWindow(group, value);
            }));
    };

    Element content;
    // Only a compact width replaces an empty list, by a progress view until loading is done and
    // the empty state after that. A regular width keeps the list, without rows.
    if (compact && hasNoDeleted) {
        content = hasLoaded ? Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::deleted(), true)) : ProgressView();
    } else {
        const bool showsHeaders = !model->hasOnlyMyVorerodidSection();
        const double minimumRowHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
        std::vector<Element> rows;
        // The explanation is about the whole source, so it is left out during a search and when
        // there is nothing to explain.
        if (searchText.empty() && !hasNoDeleted) {
            rows.push_back(Element(VXPlatterView{std::nullopt, std::nullopt, VXPlatterViewContext::general,
                                                 Element(VXPlatterViewText{explanationText(groupName, KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays())})})
                               .accessibilityIdentifier("RecentlyDeletedExplanation"));
        }
        for (const auto& section : sections) {
            // Rows are identified by account, so a row stays the same row when the search or a
            // recovery moves it.
            Element sectionRows = ForEach(section.accounts, [](const VXAccount& a) { return a.id(); }, [&](const VXAccount& account) {
                // The menu of a selected row is the selection's; any other row's is its own.
                const Model::AccountIDs menuIDs = selection.contains(account.id()) ? selection : Model::AccountIDs{account.id()};
                return Element(VXAccountRow{account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                            VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                                            Color::secondary(), searchText})
                    .frame(Frame::heights(minimumRowHeight, std::nullopt))
                    .swipeActions(swipeActions(m, account))
                    .contextMenu(contextMenu(m, menuIDs, supportsMultipleWindows ? openAccounts : OpenAccounts()));
            });
            // The section's own identity is used rather than its position, so the sections after
            // it keep theirs when it disappears.
            rows.push_back(Section({sectionRows}, sectionHeader(section.section, showsHeaders)).id(section.section.identity()));
        }
        // Opening the selection (a double click on a row, which the first click has selected)
        // is the list's selection primary action: the selected accounts open in item windows,
        // asking first for ten or more.
        Element list = List(binding(cx, model, &Model::selectedAccountIDs), std::move(rows))
                           .style("scrollContentBackground", std::string("visible"))
                           .style("selectionPrimaryAction",
                                  SelectionPrimaryAction::make([m, openAccounts] { openAccounts(m->selectedAccountIDs.get()); }));
        // The second condition alone would also hold for an empty source, where blaming the search
        // would be wrong.
        if (!hasNoDeleted && listed.empty()) {
            list = list.overlay(ContentUnavailableView(Label(fill(VXLocalizedString("No Results for “%@”"), {outside::Value(searchText)}), "magnifyingglass")));
        }
        // The Delete command (the key, and the accessibility action), only for what may go.
        std::function<void()> deleteSelection;
        // The function stays empty unless the current user contributed all the selected accounts;
        // then there is no accessibility action either.
        if (Model::allContributedByCurrentUser(model->selectedAccounts())) {
            deleteSelection = [m] { m->presentDeleteItemsAlert(m->selectedAccounts(), VXConfirmationDialogPlacement::list); };
            list = list.accessibilityAction("Delete", deleteSelection);
        }
        // Moving is possible here because this is the last use; the accessibility action was set
        // up before with its own function.
        list = Element(VXOnDeleteCommand{list, std::move(deleteSelection)});
        // Narrows the model's delete configuration to the entry for the list. The menus, the swipe
        // action and the Delete command all ask with this same placement; a request made with
        // another one would not show up here.
        auto pendingDelete = entryBinding(binding(cx, model, &Model::deleteItemsAlertConfiguration), VXConfirmationDialogPlacement::list);
        // The dialog deals in items, so they are turned back into accounts for the model. Deletion
        // is permanent and happens only from this callback, after the person has confirmed.
        list = VXItemsDeleteConfirmationDialog{pendingDelete, [m](std::vector<VXItem> items) { m->deletePermanently(accountsOfItems(items)); }}
                   .apply(list);
        // Each step wraps the element and returns a new one. The result must be assigned back to
        // `list`, or the alert would be lost.
        list = VXFailedToRecoverRecentlyDeletedAccountAlert{binding(cx, model, &Model::accountsThatFailedToRecover)}.apply(list);
        // Answers the configuration set by “Recover and Stop Sharing” in both menus. The accounts
        // come back through the callback, so a selection changed in the meantime does not alter
        // what is recovered.
        list = VXRecoverToMyVorerodidAlertViewModifier{binding(cx, model, &Model::recoverToMyVorerodidAlertConfiguration),
                                                       [m](std::vector<VXAccount> accounts) { m->recoverToMyVorerodid(std::move(accounts)); }}
                   .apply(list);
        // Shows the question stored by `openAccounts`, whether it came from a menu or from the
        // primary action.
        list = confirmOpeningManyWindowsDialog<std::string>(list, pendingWindows.binding());
        // Only a change empties the source; a source empty from the start keeps the view.
        list = list.onChange<bool>(hasNoDeleted, [dismiss](const bool&, const bool& isEmpty) {
            // The handler also runs when the source goes from empty to filled, for example once
            // loading is done, so the new value has to be checked.
            if (isEmpty) dismiss();
        });
        content = list;
    }

    const std::string title = searchText.empty() ? VXLocalizedString("Recently Deleted") : VXLocalizedString("Searching “Recently Deleted”");
    // The title, subtitle and sheet are put on a group around the content, so they hold for the
    // empty state and the progress view as well as for the list.
    Element view = Group({content})
                       .toolbar({Spacer()})
                       .navigationTitle(title)
                       .style("navigationSubtitle", subtitleText(hasLoaded, listed.size(), selection.size()))
                       // The details of the account the model presents, known as shown from this list.
                       .sheet(binding(cx, model, &Model::accountForPresentedDetailsSheet), [m](const VXAccount& account) {
                           // The details view is handed this model through its environment, so it
                           // works with the same list as the view that presented it.
                           return Element(VXAccountDetailsView{account})
                               .environment(VXAccountDetailsContextEnvironmentKey, VXAccountDetailsContext::recentlyDeleted(m));
                       });
    // Typed text goes through setSearchText() and not straight into the observed value, so the
    // model can act on a change. The field wraps the finished view and therefore stays in place
    // when a search matches nothing.
    return VXContentListSearchable{Binding<std::string>([m] { return m->searchText.get(); }, [m](std::string text) { m->setSearchText(std::move(text)); }), VXAppRootNavigationContent{m}}.apply(cx, std::move(view));
}
