#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsList.h"

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXPlatterViewText.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Model = VXAppSecurityRecommendationsModel;
using ModelPtr = std::shared_ptr<Model>;
using Status = VXSecurityRecommendation::Status;

void setListDeleteConfirmation(const ModelPtr& model, const std::vector<VXAccount>& accounts) {
    auto all = model->deleteItemsAlertConfiguration.get();
    if (auto configuration = VXDeleteItemsAlertConfiguration::make(accounts)) all.insert_or_assign(VXConfirmationDialogPlacement::list, std::move(*configuration));
    else all.erase(VXConfirmationDialogPlacement::list);
    model->deleteItemsAlertConfiguration.set(std::move(all));
}

// The accounts of the recommendations under these ids; ids without one are skipped.
std::vector<VXAccount> recommendationAccounts(const ModelPtr& model, const Model::AccountIDs& ids) {
    std::vector<VXAccount> out;
    const auto& store = model->accountStore();
    if (!store) return out;
    const auto table = model->accountIDToRecommendation.get();
    for (const auto& id : ids) {
        auto found = table.find(id);
        if (found == table.end()) continue;
        if (auto account = store->accountForRecommendation(found->second)) out.push_back(std::move(*account));
    }
    return out;
}

std::vector<Element> swipeActions(const ModelPtr& model, const VXSecurityRecommendation& recommendation) {
    std::vector<Element> buttons;
    buttons.push_back(Button(Label(VXLocalizedString("Delete"), "trash.fill"),
                             [model, recommendation] {
                                 const auto& store = model->accountStore();
                                 auto account = store ? store->accountForRecommendation(recommendation) : std::nullopt;
                                 if (account) setListDeleteConfirmation(model, {*account});
                             })
                          .style("tint", Color::red()));
    if (recommendation.status() == Status::hidden) {
        buttons.push_back(Button(Label(VXLocalizedString("Unhide"), "eye.fill"),
                                 [model, recommendation] {
                                     if (const auto& store = model->accountStore()) store->unhideSecurityRecommendation(recommendation);
                                     model->updateRecommendations();
                                 })
                              .style("tint", Color::blue()));
    } else {
        buttons.push_back(Button(Label(VXLocalizedString("Hide", "Hide (swipe action name)"), "eye.slash.fill"),
                                 [model, recommendation] {
                                     // Runs after the swipe returns; the list stays usable meanwhile.
                                     outside::dispatch::Queue::main()->async([model, recommendation] { model->hide(recommendation); });
                                 })
                              .style("tint", Color::blue()));
    }
    return buttons;
}

std::vector<Element> contextMenu(const ModelPtr& model, const Model::AccountIDs& ids) {
    std::vector<Element> items;
    const bool one = ids.size() == 1;
    if (auto hidden = model->areSelectedRecommendationsHidden(ids); hidden == true) {
        items.push_back(Button(Label(VXLocalizedString(one ? "Unhide Recommendation" : "Unhide Recommendations"), "eye"),
                               [model, ids] { model->unhideSelectedRecommendations(ids); }));
    } else if (hidden == false) {
        items.push_back(Button(Label(VXLocalizedString(one ? "Hide Recommendation" : "Hide Recommendations"), "eye.slash"), [model, ids] {
            outside::dispatch::Queue::main()->async([model, ids] { model->hideSelectedRecommendations(ids); });
        }));
    }
    if (!ids.empty()) {
        items.push_back(Section({Button(Label(VXLocalizedString("Delete"), "trash"),
                                        [model, ids] { setListDeleteConfirmation(model, recommendationAccounts(model, ids)); }, ButtonRole::destructive)}));
    }
    return items;
}

Element row(const ModelPtr& model, const VXSecurityRecommendation& recommendation, const Model::AccountIDs& selection,
            const std::string& searchText, double minimumRowHeight) {
    const auto& store = model->accountStore();
    auto account = store ? store->accountForRecommendation(recommendation) : std::nullopt;
    if (!account) return EmptyView();
    // The menu of a selected row is the selection's; any other row's is its own.
    const Model::AccountIDs menuIDs = selection.contains(recommendation.id()) ? selection : Model::AccountIDs{recommendation.id()};
    return Element(VXSecurityRecommendationsAccountRow{*account, recommendation, searchText})
        .padding(EdgeInsets{5, 0, 5, 0})
        .frame(Frame::heights(minimumRowHeight, std::nullopt))
        .swipeActions(swipeActions(model, recommendation))
        .draggable(VXDraggableAccount{account->id()})
        .contextMenu(contextMenu(model, menuIDs));
}

}  // namespace

std::string VXAppSecurityRecommendationsList::monitoringText(bool breachDetectionEnabled) {
    return breachDetectionEnabled ? VXLocalizedString("Tallykeep privately and securely monitors your vorerodid to alert you if any are easily guessed or "
                                                      "appear in data leaks from websites.")
                                  : VXLocalizedString("Tallykeep privately and securely monitors your vorerodid to alert you if any are easily guessed or "
                                                      "reused across websites.");
}

std::string VXAppSecurityRecommendationsList::subtitleText(std::size_t listed, std::size_t selected, bool showsHidden, std::size_t listedHidden) {
    const VXPluralVariable items{"numberOfItems", listed, "%lu Recommendation", "%lu Recommendations"};
    if (selected >= 2) {
        return VXLocalizedPluralString("%lu Recommendations, %lu Selected", "%#@numberOfItems@, %#@numberOfSelectedItems@",
                                       {items, VXPluralVariable{"numberOfSelectedItems", selected, "%lu Selected", "%lu Selected"}});
    }
    if (showsHidden && listedHidden >= 1) {
        return VXLocalizedPluralString("%lu Recommendations, %lu Hidden", "%#@numberOfItems@, %#@numberOfHiddenItems@",
                                       {items, VXPluralVariable{"numberOfHiddenItems", listedHidden, "%lu Hidden", "%lu Hidden"}});
    }
    return VXLocalizedPluralString("%lu Recommendations", "%#@numberOfItems@", {items});
}

Element VXAppSecurityRecommendationsList::body(Context& cx) const {
    if (!model) return EmptyView();
    auto m = model;
    const auto searchModel = cx.environment(VXSearchModelEnvironmentKey);
    const bool compact = cx.environment(VXWindowHorizontalSizeClass) == UserInterfaceSizeClass::compact;
    const bool isLoaded = observe(cx, model->isLoaded);
    const std::string searchText = observe(cx, model->searchText);
    const auto listed = observe(cx, model->listedRecommendations);
    const auto selection = observe(cx, model->selectedAccountIDs);
    const bool showsHidden = observe(cx, model->showHiddenRecommendations);
    const auto numberOfHidden = observe(cx, model->numberOfHiddenRecommendations);
    observe(cx, model->accountIDToRecommendation);

    Element content;
    if (!isLoaded) {
        content = ProgressView().style("controlSize", std::string("small"));
    } else if (compact && listed.empty() && searchText.empty()) {
        content = VXEmptyStateDetailView(VXEmptyStateDetailView::Source::security(), true);
    } else {
        const double minimumRowHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
        std::vector<Element> sections;
        if (searchText.empty()) {
            sections.push_back(Section({}, Element(VXPlatterViewText{monitoringText(KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled())})
                                               .accessibilityIdentifier("SecurityRecommendationsExplanation")));
            // The automatic fix platter would go here; there is no automatic password change yet.
            sections.push_back(Section({}));
        }
        sections.push_back(Section({ForEach(listed, [](const VXSecurityRecommendation& r) { return r.id(); },
                                            [&](const VXSecurityRecommendation& r) { return row(m, r, selection, searchText, minimumRowHeight); })}));
        Element list = List(binding(cx, model, &Model::selectedAccountIDs), std::move(sections))
                           .style("scrollContentBackground", std::string("visible"))
                           .style("defaultMinListRowHeight", 0.0)
                           .style("draggingFormation", std::string("pile"))
                           .onAppear([m] { m->listDidAppear(); })
                           .onDisappear([m] { m->listDidDisappear(); });
        if (!selection.empty()) {
            list = list.accessibilityAction("Delete", [m] { setListDeleteConfirmation(m, m->selectedAccounts()); });
        }
        auto pendingDelete = entryBinding(binding(cx, model, &Model::deleteItemsAlertConfiguration), VXConfirmationDialogPlacement::list);
        list = VXItemsDeleteConfirmationDialog{pendingDelete, [m](std::vector<VXItem> items) {
                                                   std::vector<VXAccount> accounts;
                                                   for (const auto& item : items)
                                                       if (const auto* account = item.account()) accounts.push_back(*account);
                                                   if (const auto& store = m->accountStore()) store->deleteAccounts(std::move(accounts), nullptr);
                                                   m->selectedAccountIDs.set({});
                                               }}
                   .apply(list);
        if (!searchText.empty() && listed.empty()) {
            auto title = outside::formatLocalized(VXLocalizedString("No Results for “%@”"), {outside::Value(searchText)});
            list = list.overlay(ContentUnavailableView(Label(title.ok() ? std::move(title).value() : searchText, "magnifyingglass")));
        }
        content = list;
    }

    std::vector<Element> toolbar;
    if (isLoaded) {
        if (numberOfHidden >= 1) {
            const std::string help = VXLocalizedString(showsHidden ? "Hide Hidden Recommendations" : "Show Hidden Recommendations");
            toolbar.push_back(Toggle(Label(VXLocalizedString("Toggle Hidden"), showsHidden ? "eye.fill" : "eye.slash.fill"),
                                     binding(cx, model, &Model::showHiddenRecommendations))
                                  .buttonStyle("toggle")
                                  .help(help)
                                  .accessibilityLabel(help)
                                  .accessibilityIdentifier("ToggleHiddenRecommendations"));
        } else if (!model->isAutomaticUpgradesHistoryAvailable()) {
            toolbar.push_back(VXAppSeamlessToolbarItemPlaceholder{});
        }
    }

    const std::string title = searchText.empty() ? VXLocalizedString("Security", "Security (navigation title)") : VXLocalizedString("Searching “Security”");
    Element view = Group({content})
                       .toolbar(std::move(toolbar))
                       .navigationTitle(title)
                       .style("navigationSubtitle", subtitleText(listed.size(), selection.size(), showsHidden, model->numberOfListedHiddenRecommendations()))
                       .focusedObject(model, /*scene=*/true)
                       .onAppear([m] {
                           // A request to show the automatic fix sheet is taken when the list appears.
                           if (m->shouldPresentAutomaticUpgradesModal.get()) {
                               m->shouldPresentAutomaticUpgradesModal.set(false);
                               m->isShowingAutomaticUpgradesModal.set(true);
                           }
                       });
    if (searchModel) {
        observe(cx, searchModel->searchText);
        view = view.onChange<std::string>(searchModel->searchText.get(), [m](const std::string&, const std::string& text) { m->searchText.set(text); },
                                          /*initial=*/true);
    }
    return view;
}
