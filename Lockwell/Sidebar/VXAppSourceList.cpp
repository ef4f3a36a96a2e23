#include "Lockwell/Sidebar/VXAppSourceList.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"
#include "Lockwell/AccountsList/VXItemsContextMenu.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Model/VXSignInWithZanticAccount.h"
#include "Lockwell/SetupFlows/VXTipView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/SharedComponents/VXObservedDependency.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"
#include "Lockwell/Sidebar/VXGroupInvitationsRow.h"
#include "Lockwell/Sidebar/VXGroupRow.h"
#include "Lockwell/Sidebar/VXSourceGrid.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTMakeAccessibilityIdentifier.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Transaction.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Source = VXAppSourceListModel::Source;

const EnvironmentKey<bool> VXIsInExpandedSplitView{"isInExpandedSplitView", true};

namespace {

// Accounts dropped on a group's row: those not in that group already (an account of My
// Vorerodid differs from every group) wait for the move confirmation, in dropped order. The
// drop is taken whatever it held.
bool dropAccounts(const std::shared_ptr<VXAppSourceListModel>& model, const std::shared_ptr<VXAccountStore>& store, const VXSharingGroup& group,
                  const std::vector<AnyTag>& payloads) {
    std::vector<std::string> ids;
    for (const auto& payload : payloads)
        if (const auto* item = payload.get<VXTransferItem>())
            if (auto dragged = VXDraggableAccount::transferRepresentation().importItem(*item)) ids.push_back(dragged->id);
    if (!store || ids.empty()) return true;
    std::vector<VXAccount> toMove;
    for (auto& account : store->accountsWithIDs(ids))
        if (account.groupID() != std::optional(group.id)) toMove.push_back(std::move(account));
    if (!toMove.empty()) model->moveAccountsConfirmation.set(VXMoveAccountsListModel::MoveAccountsConfirmation{std::move(toMove), group});
    return true;
}

// The saved accounts among `accounts`: mock accounts are moved but never named.
OngoingCredentialSharingAlertConfiguration::Accounts savedAccountsAmong(const std::vector<VXAccount>& accounts) {
    OngoingCredentialSharingAlertConfiguration::Accounts saved;
    for (const auto& account : accounts)
        if (!account.isMock())
            if (auto record = account.savedAccount()) saved.push_back(std::move(record));
    return saved;
}

struct MoveUnit {
    friend bool operator==(MoveUnit, MoveUnit) { return true; }
};

// The move confirmation, and the "Unable to Move" alert that follows a move some accounts
// did not take.
Element withMoveAlerts(Context& cx, Element content, const std::shared_ptr<VXAppSourceListModel>& model,
                       const std::shared_ptr<VXAccountStore>& accountStore) {
    const auto confirmation = observe(cx, model->moveAccountsConfirmation);
    const auto failure = observe(cx, model->moveAccountsFailure);
    std::string title, message;
    if (auto texts = OngoingCredentialSharingAlertConfiguration::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(
            savedAccountsAmong(confirmation ? confirmation->accountsToMove : std::vector<VXAccount>{}),
            confirmation ? confirmation->destinationGroup.name : std::string(), /*isDragAndDropOperation=*/true)) {
        title = texts->first;
        message = texts->second;
    }
    auto m = model;
    Binding<bool> confirming([m] { return m->moveAccountsConfirmation.get().has_value(); },
                             [m](bool on) {
                                 if (!on) m->moveAccountsConfirmation.set(std::nullopt);
                             });
    auto move = [m, accountStore] {
        if (auto pending = m->moveAccountsConfirmation.get()) {
            if (const auto& store = accountStore) {
                std::weak_ptr<VXAppSourceListModel> weak = m;
                store->moveAccounts(pending->accountsToMove, pending->destinationGroup,
                                    [weak](const std::optional<VXAccountStore::MoveAccountsFailure>& failed) {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        if (failed) self->moveAccountsFailure.set(VXMoveAccountsListModel::MoveAccountsFailure{*failed});
                                        else self->moveAccountsFailure.set(std::nullopt);
                                    });
            }
        }
        m->moveAccountsConfirmation.set(std::nullopt);
    };
    Element confirmed = VXConfirmationDialogOrAlertViewModifier<MoveUnit>{
        title,
        confirming,
        VXTitleVisibility::automatic,
        MoveUnit{},
        std::nullopt,
        [move, m](const MoveUnit&) {
            return std::vector<Element>{Button(KRTLookUpLocalizedString("Move To Group", "Move To Group (D&D)"), move),
                                        Button(KRTLookUpLocalizedString("Cancel"), [m] { m->moveAccountsConfirmation.set(std::nullopt); },
                                               ButtonRole::cancel)};
        },
        [message](const MoveUnit&) -> Element { return Text(message); },
        VXDialogSeverity::standard}
                            .apply(std::move(content));
    // Two alerts cannot hang on one view, so the failure alert hangs on a group around it.
    std::string failureMessage;
    if (failure)
        failureMessage = OngoingCredentialSharingAlertConfiguration::alertSubtitleForDraggingAndDroppingAccountsToGroups(
                             savedAccountsAmong(failure->failedAccounts), failure->destinationGroupName)
                             .value_or("");
    Binding<bool> failing([m] { return m->moveAccountsFailure.get().has_value(); },
                          [m](bool on) {
                              if (!on) m->moveAccountsFailure.set(std::nullopt);
                          });
    return Group({confirmed}).alert(OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToMoveToGroup(), failing, {}, failure ? Text(failureMessage) : Element());
}

// The stores the sidebar observes, taken from the dependency store once for the sidebar's life.
struct SidebarStores {
    std::shared_ptr<VXAccountStore> accountStore;
    std::shared_ptr<VXGroupsStore> groupsStore;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore;
    std::shared_ptr<VXTipsStore> tipsStore;
};

Element groupsSection(Context& cx, const std::shared_ptr<VXAppSourceListModel>& model, const SidebarStores& stores) {
    std::vector<Element> rows;
    if (const auto& groups = stores.groupsStore) {
        observe(cx, model->selectedSource);
        if (model->showsInvitationsSource())
            rows.push_back(Element(VXGroupInvitationsRow{groups}).tag(Source::invitations()));
        const auto shown = observe(cx, groups->groups);
        // Accounts cannot be dropped on a group while the security recommendations are shown.
        const bool acceptsDrops = model->selectedSource.get() != Source::securityRecommendations();
        rows.push_back(ForEach(
            shown, [](const VXSharingGroup& group) { return group.id; },
            [model, acceptsDrops, accountStore = stores.accountStore](const VXSharingGroup& group) {
                return Element(VXGroupRow{group, accountStore})
                    .tag(Source::group(group.id))
                    .dropDestination([model, accountStore, group](const std::vector<AnyTag>& payloads) {
                        return dropAccounts(model, accountStore, group, payloads);
                    },
                                     acceptsDrops);
            }));
    }
    // Below the groups, the current tip when it is one of the two sharing tips, on a platter
    // that dims while the window is inactive.
    if (const auto& tips = stores.tipsStore) {
        const auto tip = tips->tip.get();
        if (tip && (tip->type == HZAccountManagerTipTypeFamilySharing || tip->type == HZAccountManagerTipTypeGeneralSharing))
            rows.push_back(Element(VXDimsWhenInactiveModifier{Element(
                VXPlatterView{EdgeInsets{5, 0, 5, 0}, 11.0, VXPlatterViewContext::sidebar,
                              Element(VXTipView{*tip, 30, 6, VXTipPresentationContext::sidebar, tips})})}));
    }
    // Both "New Shared Group" buttons ask for the ordinary group form of the new-group flow,
    // which the window presents from the model.
    auto startNewGroup = [model] { model->contextForPresentedNewGroupFlow.set(VXNewGroupContext::general()); };
    Element header = Text(KRTLookUpLocalizedString("Shared Groups")).padding(EdgeInsets{0, 6, 0, 0});
    Element newGroupMenuItem;
    Element newGroupButton;
    if (KRTFeatureAvailability::isOngoingCredentialSharingEnabled()) {
        newGroupMenuItem = Button(Label(OngoingCredentialSharingStrings::newGroupButtonMenuTitle(), "folder.badge.plus"), startNewGroup)
                               .accessibilityIdentifier("NewGroupButton");
        // The section's action is labelled with its title and symbol and, as a section's
        // action, shows the symbol alone; the title names it for accessibility and as its tooltip.
        const std::string title = OngoingCredentialSharingStrings::newGroupButtonTitle();
        newGroupButton = Button(Label(title, "plus.circle"), startNewGroup)
                             .style("labelStyle", std::string("iconOnly"))
                             .help(title)
                             .accessibilityLabel(title)
                             .style("buttonStyle", std::string("borderless"))
                             .accessibilityIdentifier("NewGroupButton");
    }
    header = HStack({header.lineLimit(1).fixedSize(true, false).contextMenu({newGroupMenuItem}), Spacer(), newGroupButton});
    return Section(std::move(rows), header, binding(cx, model, &VXAppSourceListModel::groupsSectionIsExpanded));
}

void deleteConfirmedItems(std::vector<VXItem> confirmed) {
    auto store = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    if (!store) return;
    withAnimation([&] {
        outside::dispatch::Queue::main()->async([store, confirmed = std::move(confirmed)] { store->deleteItems(confirmed, {}); });
    });
}

Element searchList(Context& cx, const std::shared_ptr<VXAppSourceListModel>& model, const std::shared_ptr<VXAppAccountsSearchListModel>& search) {
    const auto listed = observeSnapshot(cx, search->listedItems);
    const auto pattern = observe(cx, search->searchText);
    auto selectedSet = binding(cx, std::static_pointer_cast<VXAppAccountsListModel>(search), &VXAppAccountsListModel::selectedItemIDs);
    Binding<std::optional<VXItem::ID>> selection(
        [selectedSet] {
            auto set = selectedSet.get();
            return set.empty() ? std::nullopt : std::optional(*set.begin());
        },
        [selectedSet](std::optional<VXItem::ID> id) { selectedSet.set(id ? VXAppAccountsListModel::ItemIDs{*id} : VXAppAccountsListModel::ItemIDs{}); });
    auto listModel = std::static_pointer_cast<VXAppAccountsListModel>(search);
    // The results, and while nothing is typed the most recently created items suggested above them.
    observeSnapshot(cx, search->items);
    std::vector<Element> content;
    content.push_back(VXAppAccountsCollectionView{listed, pattern, listModel,
                                                  VXDependency<std::shared_ptr<VXWiFiNetworksStore>>{VXDependencyKeyPaths::wifiStore}.get(),
                                                  std::make_shared<const std::vector<VXItem>>(search->recentItems()),
                                                  KRTLookUpLocalizedString("Recents")});
    // While something is typed, the generated vorerodid that match it have a row of their own.
    if (!pattern.empty()) {
        auto m = model;
        content.push_back(VXGeneratedVorerodidSearchResultsRow{VXGeneratedVorerodidSearchResultsModel::make(pattern), pattern, [m] {
            m->generatedVorerodidSheetPresentationTransition.set(VXAppSourceListModel::GeneratedVorerodidTransition{"generatedVorerodid"});
        }});
    }
    Element list = List(selection, std::move(content)).listStyle("plain").style("scrollContentBackground", std::string("visible"));
    auto deleting = entryBinding(binding(cx, listModel, &VXAppAccountsListModel::deleteItemsAlertConfiguration), VXConfirmationDialogPlacement::list);
    list = Element(VXItemsContextMenu<VXItem::ID>{
        deleting,
        [listModel](const std::vector<VXItem::ID>& ids) {
            // The recent items may hold networks the listing leaves out: what the listing
            // lacks is looked up among all the model's items.
            auto found = listModel->listedItemsWithIDs(VXAppAccountsListModel::ItemIDs(ids.begin(), ids.end()));
            if (found.size() >= ids.size()) return found;
            VXAppAccountsListModel::ItemIDs missing(ids.begin(), ids.end());
            for (const auto& item : found) missing.erase(item.id());
            for (const auto& item : *listModel->items.snapshot())
                if (missing.erase(item.id())) found.push_back(item);
            return found;
        },
        {},
        list});
    // A delete asked for in the results is confirmed here; in the default animation a task on
    // the main queue has the item store delete them, nobody waiting for it.
    return VXItemsDeleteConfirmationDialog{deleting, deleteConfirmedItems}.apply(list);
}

}  // namespace

bool VXAppSourceList::showsSearchResults(const VXAppSourceListModel& model) {
    auto search = model.searchModel.get();
    if (!search) return false;
    if (!search->searchText.get().empty()) return true;
    return model.searchFieldIsPresented.get() && !search->recentItems().empty();
}

bool VXAppSourceList::showsNoSearchResults(const VXAppSourceListModel& model) {
    auto search = model.searchModel.get();
    return search && search->listedItems.get().empty() && showsSearchResults(model);
}

Element VXAppSourceList::body(Context& cx) const {
    auto search = observe(cx, model->searchModel);
    if (search) observe(cx, search->searchText);
    observe(cx, model->searchFieldIsPresented);
    if (search) observeSnapshot(cx, search->items);
    const bool expanded = cx.environment(VXIsInExpandedSplitView);
    // The four stores, taken from the dependency store when the sidebar is first shown and
    // kept; whatever one of them publishes shows the sidebar again.
    const SidebarStores stores{observedDependency(cx, "accountStore", VXDependencyKeyPaths::accountStore),
                               observedDependency(cx, "groupsStore", VXDependencyKeyPaths::groupsStore),
                               observedDependency(cx, "generatedVorerodiDtore", VXDependencyKeyPaths::generatedVorerodiDtore),
                               observedDependency(cx, "tipsStore", VXDependencyKeyPaths::tipsStore)};
    if (stores.accountStore) observe(cx, stores.accountStore->objectWillChange);
    if (stores.groupsStore) {
        observe(cx, stores.groupsStore->invitations);
        observe(cx, stores.groupsStore->groups);
        observe(cx, stores.groupsStore->hasLoadedGroups);
    }
    if (stores.generatedVorerodiDtore) observeSnapshot(cx, stores.generatedVorerodiDtore->generatedVorerodid);
    if (stores.tipsStore) observe(cx, stores.tipsStore->tip);

    Element content;
    if (showsSearchResults(*model)) {
        content = searchList(cx, model, search);
        if (showsNoSearchResults(*model)) {
            // The placeholder names the text searched for; with only the recents listed there is none.
            const std::string text = search ? search->searchText.get() : std::string();
            std::string title = KRTLookUpLocalizedString("No Results");
            if (!text.empty()) {
                const std::string format = KRTLookUpLocalizedString("No Results for “%@”");
                auto filled = outside::formatLocalized(format, {outside::Value(text)});
                title = filled.ok() ? std::move(filled).value() : format;
            }
            content = content.overlay(ContentUnavailableView(Label(title, "magnifyingglass"),
                                                             Text(KRTLookUpLocalizedString("Check the spelling or try a new search."))));
        }
    } else {
        auto m = model;
        observe(cx, model->selectedSource);
        Binding<std::optional<Source>> selection([m] { return std::optional(m->sourceListSelection()); },
                                                 [m](std::optional<Source> chosen) {
                                                     if (chosen) m->setSourceListSelection(*chosen);
                                                 });
        std::vector<Element> sections{Section({Element(VXSourceGrid{model})
                                                   .dropDestination([](const std::vector<AnyTag>&) { return false; }, /*isEnabled=*/false)
                                                   .fixedSize(false, true)
                                                   .listRowInsets(EdgeInsets{12, -5, 4, -5})
                                                   .style("accessibilityRoleDescription", KRTLookUpLocalizedString("Grid"))
                                                   .accessibilityLabel(KRTLookUpLocalizedString("Filters"))
                                                   .style("accessibilityElement", std::string("contain"))})};
        if (KRTFeatureAvailability::isOngoingCredentialSharingEnabled()) sections.push_back(groupsSection(cx, model, stores));
        content = List(selection, std::move(sections))
                      .environment(sourceRowStyle, VXSourceRowStyle::sourceList)
                      .accessibilityIdentifier(KRTMakeAccessibilityIdentifier("GridView", {{"InSidebar", expanded ? "true" : "false"}}));
    }
    auto m = model;
    // The model is told the columns are side by side when the sidebar first shows and at
    // every change of the flag, whatever its value: the sidebar only exists when they are.
    // The generated vorerodid log, opened already searched for what the search list holds.
    Binding<std::optional<VXAppSourceListModel::GeneratedVorerodidTransition>> logTransition(
        [m] { return m->generatedVorerodidSheetPresentationTransition.get(); },
        [m](std::optional<VXAppSourceListModel::GeneratedVorerodidTransition> value) { m->generatedVorerodidSheetPresentationTransition.set(std::move(value)); });
    observe(cx, model->generatedVorerodidSheetPresentationTransition);
    const std::string initialSearch = search ? search->searchText.get() : std::string();
    content = content.sheet(logTransition, [initialSearch](const VXAppSourceListModel::GeneratedVorerodidTransition&) {
        return Element(VXGeneratedVorerodidLogView({}, /*alwaysShowSearchBar=*/true, initialSearch));
    });
    // The new-group flow asked for by the "New Shared Group" buttons (and whoever else sets the
    // model's context): its ordinary form with the accounts picker and the standard messaging
    // availability. Its own group, as one view holds one sheet.
    content = Group({content}).sheet(binding(cx, model, &VXAppSourceListModel::contextForPresentedNewGroupFlow), [](const VXNewGroupContext& context) {
        return Element(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::showAccountsPicker(), context});
    });
    return withMoveAlerts(cx, Group({content}), model, stores.accountStore)
        .onChange<bool>(expanded, [m](const bool&, const bool&) { m->isInExpandedSplitView.set(true); }, /*initial=*/true)
        .navigationTitle(VXLocalizedTallykeepAppName());
}
