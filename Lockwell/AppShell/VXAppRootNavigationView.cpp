#include "Lockwell/AppShell/VXAppRootNavigationView.h"

#include <chrono>

#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AccountsList/VXSearchTextSync.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/AppShell/VXSearchPrompt.h"
#include "Lockwell/GroupManagement/VXGroupInvitationsList.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/ImportExport/VXImportView.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"
#include "Lockwell/MultiSelection/VXMultipleItemsDetailsView.h"
#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedAccountsView.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsList.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Lockwell/SharedComponents/VXAppNonScrollableViewWithSeamlessToolbar.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXSearchable.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Sidebar/VXAppSourceList.h"
#include "Lockwell/Sidebar/VXFocusedNavigationModel.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiNetworksDetailsView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesList.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/SceneStorage.h"

using namespace outside::ui;

const EnvironmentKey<bool> VXIsSheetPresented = env::isSheetPresented;

namespace {

using Content = VXAppRootNavigationModel::Content;
using Detail = VXAppRootNavigationModel::Detail;

// The list of each content state; a state without a list shows the column's placeholder
// text rather than a blank column.
Element contentView(const Content& content) {
    if (auto list = content.as<VXAppAccountsListModel>()) return Element(VXAppAccountsList{list}).id(list->id());
    if (auto codes = content.as<VXVerificationCodesListModel>()) return VXVerificationCodesList{codes};
    if (auto invitations = content.as<VXGroupInvitationsListModel>()) return VXGroupInvitationsList{invitations};
    // The emptied list may not close the window: a column has nothing of its own to close.
    if (auto list = content.as<VXRecentlyDeletedAccountsViewModel>()) return Element(VXAppRecentlyDeletedAccountsView{list}).environment(env::dismiss, DismissAction{});
    if (auto list = content.as<VXAppSecurityRecommendationsModel>()) return VXAppSecurityRecommendationsList{list};
    if (content.isEmpty()) return ContentUnavailableView(Text(KRTLookUpLocalizedString("Select a Source")));
    return ContentUnavailableView(Text(KRTLookUpLocalizedString("Not Available")));
}

Element detailView(const Detail& detail) {
    if (auto details = detail.as<VXMultipleAccountsDetailsModel>()) {
        const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
        return VXMultipleAccountsDetailsView{details, accountStore.get()};
    }
    // A forgotten network leaves the column, not the window.
    if (auto details = detail.as<VXMultipleWiFiDetailsModel>())
        return Element(VXMultipleWiFiNetworksDetailsView{details}).environment(env::dismiss, DismissAction{});
    if (auto details = detail.as<VXMultipleItemsDetailsModel>()) return VXMultipleItemsDetailsView{details};
    // Nothing selected: an empty page that still carries the window's seamless toolbar.
    return Element(VXAppNonScrollableViewWithSeamlessToolbar{EmptyView()})
        .toolbar({VXAppSeamlessToolbarItemPlaceholder{}})
        .accessibilityIdentifier("EmptyDetail");
}

// The content and detail columns follow their own states, so a new selection (a new detail)
// evaluates the detail column alone and never walks the rows of the list beside it.
struct ContentColumn {
    std::shared_ptr<VXAppRootNavigationModel> model;
    Element body(Context& cx) const {
        const Content content = observe(cx, model->contentState);
        const bool showsRecommendations = content.as<VXAppSecurityRecommendationsModel>() != nullptr;
        return Group({contentView(content)})
            .frame(Frame::widths(240, 305, Frame::infinity))
            .accessibilityIdentifier(showsRecommendations ? "SecurityRecommendationsView" : "AccountListView");
    }
    friend bool operator==(const ContentColumn&, const ContentColumn&) = default;
};

struct DetailColumn {
    std::shared_ptr<VXAppRootNavigationModel> model;
    Element body(Context& cx) const {
        // Details that close themselves close the column's details, never the window.
        DismissAction closeDetails{[weak = std::weak_ptr(model)] {
            if (auto model = weak.lock()) model->closeDetails();
        }};
        return Group({detailView(observe(cx, model->detailState))})
            .environment(env::dismiss, std::move(closeDetails))
            .frame(Frame::widths(320, 360, Frame::infinity))
            .style("titleBarSeamlessInset", true);
    }
    friend bool operator==(const DetailColumn&, const DetailColumn&) = default;
};

}  // namespace

Element VXAppRootNavigationView::body(Context& cx) const {
    auto model = this->model;
    auto searchModel = std::shared_ptr<VXSearchModel>(model, &model->searchModel());
    auto searchText = cx.state<std::string>("searchText", "");
    const auto sizeClass = cx.environment(VXWindowHorizontalSizeClass);
    const bool isCompact = sizeClass == UserInterfaceSizeClass::compact;
    const bool isSheetPresented = cx.environment(VXIsSheetPresented);

    const Content content = observe(cx, model->contentState);
    // The search text synchronisation below compares the model's text at every evaluation.
    observe(cx, searchModel->searchText);

    Element sidebar = Element(VXAppSourceList{model->sourceListModel()})
                          .frame(Frame::widths(210, 224, Frame::infinity))
                          .focusedObject(model, /*scene=*/true);
    Element contentColumn = ContentColumn{model};
    Element detailColumn = DetailColumn{model};
    // Kept with the window's scene, so a restored window shows the columns it was left with.
    auto columnVisibility = sceneStorage(cx, "columnVisibility", NavigationSplitViewVisibility::all);
    Element split = NavigationSplitView(columnVisibility, {sidebar, contentColumn, detailColumn})
                        .style("navigationSplitViewStyle", std::string("automatic"));

    Binding<std::string> text([searchText] { return searchText.get(); }, [searchText](std::string v) { searchText.set(std::move(v)); });
    Binding<bool> focused([searchModel] { return searchModel->isFocused.get(); }, [searchModel](bool v) { searchModel->isFocused.set(v); });
    observe(cx, searchModel->isFocused);
    // The prompt names what the content column lists; a group's name is read from the groups store.
    auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    if (groups) observe(cx, groups->groups);
    Element view = VXSearchable{split, text, focused, std::nullopt, true, true, content.searchPrompt()};

    // The field's text and the window's search model stay equal in both directions.
    view = VXSearchTextSync{cx.environment(VXSearchModelEnvironmentKey), text,
                            Binding<std::string>([searchModel] { return searchModel->searchText.get(); },
                                                 [searchModel](std::string v) { searchModel->searchText.set(std::move(v)); })}
               .apply(view);

    // The add-account sheet is up while the model holds one; closing it drops the model.
    auto addAccountSheet = binding(cx, model, &VXAppRootNavigationModel::addAccountSheetModel);

    auto sources = model->sourceListModel();
    view = view.onAppear([sources, isCompact] {
                   // Only a regular window with nothing chosen gets a default; a choice stays.
                   if (!isCompact && !sources->selectedSource.get()) sources->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
               })
               .onAppear([searchModel] {
                   outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), [searchModel] { searchModel->isFocused.set(true); });
               })
               .focusedObject(model, /*scene=*/true)
               .focusedSceneValue(VXFocusedAppRootNavigationModel, model)
               .focusedSceneValue(VXFocusedColumnVisibilityKey, VXFocusedColumnVisibility{model, columnVisibility.get(), columnVisibility})
               .sheet(addAccountSheet, [](const VXIdentifiableObject<VXAddAccountModel>& addAccount) {
                   return Element(VXAddAccountView(addAccount.value, VXAddAccountView::PresentationStyle::sheet));
               })
               // The new family group flow asked for by the family set-up; closing it clears the
               // request. (The sidebar presents the flow the sidebar and the menus ask for.) The
               // flow asks the messaging service's availability centre, anew, whether it can offer
               // to write to the invited members.
               .sheet(binding(cx, model, &VXAppRootNavigationModel::contextForPresentedNewFamilyGroupFlow),
                      [](const VXNewGroupContext& context) {
                          VXNewGroupFlow flow{VXNewGroupFlow::MoveAccountsConfiguration::showAccountsPicker(), context};
                          flow.chirplineAvailabilityProvider = std::make_shared<VXChirplineAvailabilityProviderMain>();
                          return Element(std::move(flow));
                      })
               .sheet(binding(cx, model, &VXAppRootNavigationModel::showGeneratedVorerodidSheet),
                      [] { return Element(VXGeneratedVorerodidLogView({}, /*alwaysShowSearchBar=*/false, std::string())); })
               .onChange<bool>(isCompact, [model](const bool&, const bool& compact) { model->isCompact.set(compact); }, /*initial=*/true)
               .onChange<bool>(isSheetPresented, [model](const bool&, const bool& presented) { model->isSheetPresented.set(presented); });
    // Exports started from any window's list run here, anchored to this window: the alert over
    // the items that cannot leave, then (after the import sheet) the start of each export.
    const VXCredentialExchangeExport exports{model, VXDependency<std::shared_ptr<VXCredentialExporter>>{VXDependencyKeyPaths::credentialExporter}.get(),
                                             VXCredentialExchangeExport::currentWindowFrom(cx.environment(VXWithCurrentWindow)), nullptr};
    view = exports.heldAccountsAlert(cx, view);
    // A credential exchange import handed to the app shows while the importer holds it;
    // closing the sheet drops it.
    if (auto importer = VXDependency<std::shared_ptr<VXCredentialImporter>>{VXDependencyKeyPaths::credentialImporter}.get()) {
        auto importModel = observe(cx, importer->importModel);
        Binding<bool> importSheet([shown = importModel != nullptr] { return shown; }, [importer](bool shown) {
            if (!shown) importer->importModel.set(nullptr);
        });
        view = view.sheet(importSheet, [importModel] {
            return importModel ? Element(VXImportView{importModel}).frame(Frame::heights(450, std::nullopt)) : Element();
        });
    }
    view = exports.startingExports(cx, view);
    view = view.environment(VXSearchModelEnvironmentKey, searchModel);
    return view;
}
