#include "Lockwell/AccountsList/VXAppAccountsList.h"

#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"
#include "Lockwell/AccountsList/VXAppAccountsListNewPasswordControl.h"
#include "Lockwell/AccountsList/VXItemsContextMenu.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsSortOptionsMenu.h"
#include "Lockwell/AccountsList/VXGroupHeader.h"
#include "Lockwell/GroupManagement/VXEditGroupFlow.h"
#include "Lockwell/AccountsList/VXSearchTextSync.h"
#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"
#include "Lockwell/GroupManagement/VXGroupInvitationAcceptanceFlow.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Lockwell/SetupFlows/VXTipView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/SelectionPrimaryAction.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

using Model = VXAppAccountsListModel;
using ListKind = Model::Configuration::Kind;
using OpenWindowsConfiguration = VXConfirmOpeningManyWindowsConfiguration<VXItem::ID>;

std::string fill(const std::string& format, std::vector<outside::Value> args) {
    auto filled = outside::formatLocalized(format, args);
    return filled.ok() ? std::move(filled).value() : format;
}

// The title of the source the list shows; empty for a group nobody has and for the export list.
std::string baseTitle(const Model::Configuration& configuration, const VXGroupsStore* groups) {
    switch (configuration.kind) {
    case ListKind::group:
        if (groups && configuration.groupID)
            if (auto group = groups->group(*configuration.groupID)) return group->name;
        return {};
    case ListKind::all: return KRTLookUpLocalizedString("All", "All (source)");
    case ListKind::passkeys: return KRTLookUpLocalizedString("Passkeys", "Passkeys (source)");
    case ListKind::myVorerodid: return VXSharingGroup::myVorerodidTitle();
    case ListKind::exportList: return {};
    case ListKind::wifi: return outside::deviceCapability("wapi") ? KRTLookUpLocalizedString("WLAN") : KRTLookUpLocalizedString("Wi-Fi");
    }
    return {};
}

std::optional<VXEmptyStateDetailView::Source> emptyStateSource(const Model::Configuration& configuration) {
    switch (configuration.kind) {
    case ListKind::group: return VXEmptyStateDetailView::Source::sharedGroup(*configuration.groupID);
    case ListKind::all:
    case ListKind::myVorerodid: return VXEmptyStateDetailView::Source::all();
    case ListKind::passkeys: return VXEmptyStateDetailView::Source::passkeys();
    case ListKind::wifi: return VXEmptyStateDetailView::Source::wifi();
    case ListKind::exportList: return std::nullopt;
    }
    return std::nullopt;
}

using OpenItems = std::function<void(const Model::ItemIDs&)>;

// The group's header on a platter, while nothing is searched and the group is known.
Element groupHeaderPlatter(const std::optional<VXSharingGroup>& group, const std::string& searchText, const std::shared_ptr<Model>& model) {
    if (!group || !searchText.empty()) return {};
    return VXPlatterView{std::nullopt, std::nullopt, VXPlatterViewContext::general, VStack({Element(VXGroupHeader{*group, model})})};
}

// The pending tip on a platter, at the top of the list of every item while nothing is
// searched; the family and general sharing tips show in the sidebar instead.
Element tipPlatter(const std::optional<VXTip>& tip, const std::shared_ptr<VXTipsStore>& tipsStore, const Model::Configuration& configuration,
                   const std::string& searchText) {
    if (!tip || !searchText.empty() || configuration.kind != ListKind::all) return {};
    if (tip->type == HZAccountManagerTipTypeFamilySharing || tip->type == HZAccountManagerTipTypeGeneralSharing) return {};
    return VXPlatterView{EdgeInsets{5, 0, 5, 0}, std::nullopt, VXPlatterViewContext::general,
                         Element(VXTipView{*tip, 30, 6, VXTipPresentationContext::appList, tipsStore})};
}

// After a change of sorting: the first selected item to the centre, else the first listed
// item into view from the bottom.
void scrollAfterSortChange(const Model& model, const ScrollProxy& proxy) {
    const auto selected = model.selectedItemIDs.snapshot();
    if (!selected->empty()) {
        proxy.scrollTo(AnyTag(*selected->begin()), Alignment::center());
        return;
    }
    const auto listed = model.listedItems.snapshot();
    if (!listed->empty()) proxy.scrollTo(AnyTag(listed->front().id()), Alignment{HorizontalAlignment::center, VerticalAlignment::bottom});
}

}  // namespace

std::string VXAppAccountsList::title(const Model& model, const VXGroupsStore* groups) {
    std::string base = baseTitle(model.configuration(), groups);
    if (model.searchText.get().empty()) return base;
    return fill(KRTLookUpLocalizedString("Searching “%@”"), {outside::Value(std::move(base))});
}

std::string VXAppAccountsList::subtitle(const Model& model) {
    if (!model.hasLoadedItems.get()) return KRTLookUpLocalizedString("Loading…", "Loading… (Navigation Subtitle)");
    const ListKind kind = model.configuration().kind;
    if (kind == ListKind::exportList) return {};
    const auto listed = model.listedItems.snapshot();
    const auto selected = model.selectedItemIDs.snapshot();
    std::uint64_t selectedCount = 0;
    if (!selected->empty())
        for (const auto& item : *listed) selectedCount += selected->contains(item.id()) ? 1 : 0;
    struct Family {
        const char* countKey;
        const char* selectionKey;
        const char* one;
        const char* other;
    };
    const Family family = kind == ListKind::passkeys ? Family{"%lu Passkeys", "%lu Passkeys, %lu Selected", "%lu Passkey", "%lu Passkeys"}
                          : kind == ListKind::wifi   ? Family{"%lu Networks", "%lu Networks, %lu Selected", "%lu Network", "%lu Networks"}
                                                 : Family{"%lu Items", "%lu Items, %lu Selected", "%lu Item", "%lu Items"};
    const VXPluralVariable items{"numberOfItems", listed->size(), family.one, family.other};
    if (selectedCount < 2) return VXLocalizedPluralString(family.countKey, "%#@numberOfItems@", {items});
    return VXLocalizedPluralString(family.selectionKey, "%#@numberOfItems@, %#@numberOfSelectedItems@",
                                   {items, VXPluralVariable{"numberOfSelectedItems", selectedCount, "%lu Selected", "%lu Selected"}});
}

void VXAppAccountsList::editGroupFlowEnded(const std::weak_ptr<Model>& model, bool groupRemoved) {
    if (!groupRemoved) return;
    if (auto list = model.lock()) list->performAction(Model::Action{Model::Action::PopToRoot{}});
}

Element VXAppAccountsList::body(Context& cx) const {
    const auto searchModel = cx.environment(VXSearchModelEnvironmentKey);
    const auto sizeClass = cx.environment(VXWindowHorizontalSizeClass);
    const bool compact = sizeClass == UserInterfaceSizeClass::compact;
    const auto& configuration = model->configuration();
    const bool hasItems = !observeSnapshot(cx, model->items)->empty();
    const auto listed = observeSnapshot(cx, model->listedItems);
    const auto highlight = observe(cx, model->highlightSearchText);
    const auto searchText = observe(cx, model->searchText);
    const bool hasLoaded = observe(cx, model->hasLoadedItems);
    observe(cx, model->selectedItemIDs);
    observe(cx, model->sortOption);
    observe(cx, model->sortOrder);
    const auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    std::optional<VXSharingGroup> currentGroup;
    if (groups && configuration.kind == ListKind::group) {
        observe(cx, groups->groups);
        observe(cx, groups->invitations);
        currentGroup = groups->group(*configuration.groupID);
    }

    auto pendingWindows = cx.state<std::optional<OpenWindowsConfiguration>>("confirmOpeningManyWindowsConfiguration", std::nullopt);
    const OpenItems openItems = [openWindow = cx.environment(env::openWindow), pendingWindows](const Model::ItemIDs& ids) {
        const std::string group(rawValue(VXWindowGroupIdentifier::itemDetails));
        pendingWindows.set(OpenWindowsConfiguration::openWindowsOrConfirm(
            ids, VXConfirmOpeningManyWindowsItemKind::items, [openWindow, group](const VXItem::ID& id) {
                if (auto value = VXAppDetailsWindowView::windowValue(id); !value.empty()) openWindow(group, value);
            }));
    };

    Element content;
    if (compact && !hasItems) {
        // Loading, then the source's empty state; a shared group's header stays at the top.
        Element back;
        if (!hasLoaded) back = ProgressView();
        else if (auto source = emptyStateSource(configuration)) back = Element(VXEmptyStateDetailView(*source, true));
        Element header = groupHeaderPlatter(currentGroup, searchText, model);
        Element front = header.isEmpty() ? Element() : VStack({List({header}).frame(Frame::heights(std::nullopt, std::nullopt, 100.0)), Spacer()});
        content = ZStack({back, front}).style("scrollDisabled", true);
    } else {
        auto selection = unobservedBinding(model, &Model::selectedItemIDs);
        // The rows of a run of items: the collection of item rows, each following its own
        // selected state, with the Wi-Fi store of the dependency store.
        auto watch = observeMembership(cx, model, &Model::selectedItemIDs);
        const auto wifiStore = VXDependency<std::shared_ptr<VXWiFiNetworksStore>>{VXDependencyKeyPaths::wifiStore}.get();
        auto rows = [&](std::shared_ptr<const std::vector<VXItem>> run) {
            return Element(VXAppAccountsCollectionView{std::move(run), highlight, model, wifiStore, nullptr, {}, watch});
        };
        std::vector<Element> children;
        // The first row: the tip, then the group's header.
        const auto tipsStore = VXDependency<std::shared_ptr<VXTipsStore>>{VXDependencyKeyPaths::tipsStore}.get();
        const std::optional<VXTip> tip = tipsStore ? observe(cx, tipsStore->tip) : std::nullopt;
        if (Element platter = tipPlatter(tip, tipsStore, configuration, searchText); !platter.isEmpty()) children.push_back(platter);
        if (Element header = groupHeaderPlatter(currentGroup, searchText, model); !header.isEmpty()) children.push_back(header);
        const bool isSearchPresented = searchModel && observe(cx, searchModel->isPresented);
        if (model->shouldShowSections(sizeClass, isSearchPresented)) {
            // Each section's rows read its items where they are in the published sections.
            const auto sections = observeSnapshot(cx, model->listedItemSections);
            for (const auto& section : *sections) {
                children.push_back(Section({rows(std::shared_ptr<const std::vector<VXItem>>(sections, &section.items))},
                                           Text(section.sectionName))
                                       .id(section.sectionName));
            }
        } else {
            children.push_back(rows(listed));
        }
        std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> generatedModel;
        if (!searchText.empty() && (configuration.kind == ListKind::all || configuration.kind == ListKind::myVorerodid)) {
            generatedModel = VXGeneratedVorerodidSearchResultsModel::make(searchText);
            children.push_back(Element(VXGeneratedVorerodidSearchResultsRow{generatedModel, searchText, [m = model, searchModel] {
                if (searchModel) searchModel->isFocused.set(false);
                m->isGeneratedVorerodidSheetPresented.set(!m->isGeneratedVorerodidSheetPresented.get());
            }}));
        }
        const auto generatedCount = generatedModel ? observe(cx, generatedModel->numberOfGeneratedVorerodidMatchingSearchText) : 0;
        const double rowHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
        Element list = List(selection, std::move(children))
                           // Rows are sized from a template of that height; the first row (its
                           // tip and group header platters) is sized apart, by its own content.
                           .style("rowHeight", rowHeight)
                           .style("firstRowHeightTemplate", true)
                           .style("draggingFormation", std::string("pile"))
                           // Opening the selection (a double click) opens its items in windows,
                           // asking first for ten or more.
                           .style("selectionPrimaryAction", SelectionPrimaryAction::make([m = model, openItems] { openItems(m->selectedItemIDs.get()); }))
                           .style("scrollContentBackground", std::string("visible"));
        // The placeholder names the text the shown results are for, not the one being typed,
        // and stays away while generated passwords match it: their row is a result too. It
        // shows only for a search whose results are in: a list whose items are all hidden
        // without a search (networks in the `all` list) would otherwise say "No Results for “”"
        // for a search nobody made. Generated passwords count only where their row is listed
        // (the lists of every item and of My Vorerodid): elsewhere a search they alone match
        // would leave an empty list with neither results nor the placeholder.
        if (hasItems && listed->empty() && generatedCount == 0 && !searchText.empty() && !highlight.empty()) {
            list = list.overlay(ContentUnavailableView(Label(fill(KRTLookUpLocalizedString("No Results for “%@”"), {outside::Value(highlight)}),
                                                             "magnifyingglass")));
        }
        list = Element(VXItemsContextMenu<VXItem::ID>{
            entryBinding(binding(cx, model, &Model::deleteItemsAlertConfiguration), VXConfirmationDialogPlacement::list),
            [m = model](const std::vector<VXItem::ID>& ids) { return m->listedItemsWithIDs(Model::ItemIDs(ids.begin(), ids.end())); },
            {}, list});
        content = ScrollViewReader([list, m = model](ScrollProxy proxy) {
            // A request to scroll is honoured once (also when present at first) and cleared.
            return list
                .onChange<std::optional<VXItem::ID>>(
                    m->itemIDToScrollTo.get(),
                    [m, proxy](const auto&, const std::optional<VXItem::ID>& id) {
                        if (!id) return;
                        proxy.scrollTo(AnyTag(*id));
                        m->itemIDToScrollTo.set(std::nullopt);
                    },
                    /*initial=*/true)
                .onChange<VXSortOption>(m->sortOption.get(), [m, proxy](const auto&, const auto&) { scrollAfterSortChange(*m, proxy); })
                .onChange<VXSortOrder>(m->sortOrder.get(), [m, proxy](const auto&, const auto&) { scrollAfterSortChange(*m, proxy); });
        });
        observe(cx, model->itemIDToScrollTo);
        content = confirmOpeningManyWindowsDialog<VXItem::ID>(content, pendingWindows.binding())
                      .environment(sourceRowStyle, VXSourceRowStyle::navigationList)
                      .environment(VXDifferentiateAccountsWithGroupNameEnvironmentKey, !currentGroup.has_value());
    }

    // Delete asks to confirm deleting the listed items that are selected now (none: no Delete
    // command). The command never takes the key from a focused text field (the search field).
    std::function<void()> deleteSelection;
    if (auto selected = model->listedItemsWithIDs(model->selectedItemIDs.get()); !selected.empty()) {
        deleteSelection = [m = model, selected = std::move(selected)] { m->presentDeleteConfirmation(selected, VXConfirmationDialogPlacement::list); };
    }
    // A confirmed deletion runs with the default animation; its task is not awaited.
    content = VXItemsDeleteConfirmationDialog{entryBinding(binding(cx, model, &Model::deleteItemsAlertConfiguration),
                                                           VXConfirmationDialogPlacement::list),
                                              [m = model](std::vector<VXItem> confirmed) { withAnimation([&] { m->deleteItems(confirmed); }); }}
                  .apply(Element(VXOnDeleteCommand{std::move(content), std::move(deleteSelection)}));

    std::vector<Element> toolbar;
    if (configuration.kind != ListKind::exportList && configuration.kind != ListKind::wifi)
        toolbar.push_back(Element(VXAppAccountsSortOptionsMenu{model, true}));
    if (configuration.kind == ListKind::group || configuration.kind == ListKind::all || configuration.kind == ListKind::myVorerodid)
        toolbar.push_back(Element(VXAppAccountsListNewPasswordControl{model}));

    // The menu bar's commands (sorting, exporting the selection) act on the focused list.
    Element view = Group({content})
                       .navigationTitle(title(*model, groups.get()))
                       .style("navigationSubtitle", subtitle(*model))
                       .toolbar(std::move(toolbar))
                       // "Manage" on the group's header: the group's edit flow, which closes
                       // its own sheet when it ends; a group left or deleted there is gone, so
                       // the list goes back to the root.
                       .sheet(binding(cx, model, &Model::isEditSheetPresented),
                              [currentGroup, m = std::weak_ptr<Model>(model)] {
                                  if (!currentGroup) return Element();
                                  return Element(VXEditGroupFlow{*currentGroup,
                                                                 [m](VXEditGroupFlow::Action action) {
                                                                     editGroupFlowEnded(m, action == VXEditGroupFlow::Action::groupRemoved);
                                                                 }})
                                      .frame(VXGroupInvitationAcceptanceFlow::sheetFrame());
                              })
                       // "Move Vorerodid to Group": ticking accounts into this list's group (into
                       // My Vorerodid outside a group); the sheet closes once the move started.
                       .sheet(binding(cx, model, &Model::isMoveAccountsSheetPresented),
                              [currentGroup, m = std::weak_ptr<Model>(model)] {
                                  return NavigationStack(Element(VXMoveAccountsList{currentGroup, VXMoveAccountsList::Context::default_, [m] {
                                      if (auto list = m.lock()) list->isMoveAccountsSheetPresented.set(false);
                                  }}));
                              })
                       // After an invitation was accepted: the steps of joining its group.
                       .sheet(Binding<std::optional<IdentifiableGroupID>>(
                                  [ids = binding(cx, model, &Model::groupIDForInvitationAcceptanceFlow)] { return IdentifiableGroupID::from(ids.get()); },
                                  [ids = binding(cx, model, &Model::groupIDForInvitationAcceptanceFlow)](std::optional<IdentifiableGroupID> item) {
                                      ids.set(IdentifiableGroupID::groupID(item));
                                  }),
                              [groups](const IdentifiableGroupID& item) {
                                  auto group = groups ? groups->group(item.id) : std::nullopt;
                                  // One sheet per group id: another id starts the steps anew.
                                  return (group ? Element(VXGroupInvitationAcceptanceFlow{*group}) : Element()).id(AnyTag(item.id.rawValue));
                              })
                       .sheet(binding(cx, model, &Model::isGeneratedVorerodidSheetPresented),
                              [searchText] { return Element(VXGeneratedVorerodidLogView({}, true, searchText)); })
                       .focusedObject(model);
    view = Element(VXAllowsTwoLineLargeTitlesModifier{true, std::move(view)});
    return VXContentListSearchable{binding(cx, model, &Model::searchText), VXAppRootNavigationContent{model}}.apply(cx, std::move(view));
}
