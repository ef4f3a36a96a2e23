/*
 * Builds the list of security recommendations together with its row menus, swipe actions, sheets,
 * toolbar and subtitle. Nearly all state sits in one shared model: the body observes its values,
 * and the buttons change them, which brings the body round again. Deleting takes two steps. A
 * swipe, a menu or the Delete key stores a pending confirmation on the model under the list
 * placement, and the dialog bound to that entry deletes the accounts once the user agrees. Hiding
 * and unhiding go straight to the model or its store. Sheets open through boolean flags on the
 * model.
 */
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsList.h"

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AccountsList/VXSearchTextSync.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradePlatter.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryView.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesView.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXPlatterViewText.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

using Model = VXAppSecurityRecommendationsModel;
using ModelPtr = std::shared_ptr<Model>;
using Status = VXSecurityRecommendation::Status;

// Asks for a deletion without performing it. The map of confirmations is copied, its list entry
// replaced, and the whole map set again, so confirmations pending at other placements survive.
// When no configuration can be made for the accounts, the list entry is removed, so an older
// question does not linger.
void setListDeleteConfirmation(const ModelPtr& model, const std::vector<VXAccount>& accounts) {
    auto all = model->deleteItemsAlertConfiguration.get();
    if (auto configuration = VXDeleteItemsAlertConfiguration::make(accounts)) all.insert_or_assign(VXConfirmationDialogPlacement::list, std::move(*configuration));
    else all.erase(VXConfirmationDialogPlacement::list);
    model->deleteItemsAlertConfiguration.set(std::move(all));
}

// Draws one recommendation, or an empty view when there is no store or the store finds no account
// for it. With A and B selected, the menu on A acts on both, while the menu on an unselected C
// acts on C alone.
Element row(const VXAppSecurityRecommendationsList& list, const VXSecurityRecommendation& recommendation, const Model::AccountIDs& selection,
            const std::string& searchText, double minimumRowHeight) {
    const auto& store = list.model->accountStore();
    auto account = store ? store->accountForRecommendation(recommendation) : std::nullopt;
    if (!account) return EmptyView();
    // The menu of a selected row is the selection's; any other row's is its own.
    const Model::AccountIDs menuIDs = selection.contains(recommendation.id()) ? selection : Model::AccountIDs{recommendation.id()};
    return Element(VXSecurityRecommendationsAccountRow{*account, recommendation, searchText})
        .padding(EdgeInsets{5, 0, 5, 0})
        .frame(Frame::heights(minimumRowHeight, std::nullopt))
        .swipeActions(list.recommendationSwipeActions(recommendation))
        .draggable(VXDraggableAccount{account->id()}.transferItem())
        .contextMenu(list.recommendationContextMenu(menuIDs));
}

// Past sessions and the user's e-mail addresses are read again, and a request to show the
// automatic fix sheet is taken, when the list appears and when its scene becomes active.
void refreshAutomaticSecurityUpgrades(const ModelPtr& model) {
    // There may be no fix model, in which case the reloads are skipped but the request to show the
    // sheet below is still handled.
    if (auto upgrades = model->automaticUpgradesModel.get()) {
        upgrades->loadPastSessionStateIfNeeded();
        // Queued, so the addresses are loaded after the current update has finished; the captured
        // pointer keeps the fix model alive until then.
        outside::dispatch::Queue::main()->async([upgrades] { upgrades->loadUserEmailAddresses(); });
    }
    // The request is cleared as it is taken. Left set, it would open the sheet again each time the
    // scene became active.
    if (model->shouldPresentAutomaticUpgradesModal.get()) {
        model->shouldPresentAutomaticUpgradesModal.set(false);
        model->isShowingAutomaticUpgradesModal.set(true);
    }
}

// A fix of the vorerodid the last session skipped runs on a model of its own; once it begins,
// the list's main fix model is made anew.
void presentSkippedVorerodid(const ModelPtr& model) {
    const auto upgrades = model->automaticUpgradesModel.get();
    if (!upgrades) return;
    // The list model will own the scoped fix model, which is given this callback. A strong pointer
    // in the callback could close a cycle and keep both alive, so it holds a weak one and does
    // nothing if the list model is gone.
    std::weak_ptr<Model> weak = model;
    auto scoped = model->makeAutomaticUpgradesModel(upgrades->skippedRecommendations(), [weak] {
        if (auto owner = weak.lock()) owner->automaticUpgradesModel.set(owner->makeAutomaticUpgradesModel());
    });
    // The scoped model is stored before the flag is raised, because the sheet draws an empty
    // element when its model is missing.
    model->skippedPasswordUpgradesModel.set(std::move(scoped));
    model->isShowingSkippedVorerodidModal.set(true);
}

// Each sheet hangs on a node of its own, so that the onboarding can show over the fix sheet.
Element sheets(Context& cx, const ModelPtr& m, Element content) {
    // Observing the pointer, not just reading it, means that a replaced fix model gets sheets
    // built around the new one. The sheet closures hold the pointer they were built with.
    const auto upgrades = observe(cx, m->automaticUpgradesModel);
    if (upgrades) {
        // The innermost sheet, present only while there is a fix model, since both its flag and
        // its Continue button belong to that model.
        content = Group({content}).sheet(binding(cx, upgrades, &VXAutomaticSecurityUpgradesViewModel::isShowingOnboarding), [upgrades]() -> Element {
            VXOnboardingView view;
            view.content = VXOnboardingView::Content::automaticPasswordChange();
            view.primaryButton = VXOnboardingView::ButtonModel{VXLocalizedString("Continue"), [upgrades] { upgrades->completeOnboarding(); }};
            return Element(view);
        });
    }
    content = Group({content}).sheet(binding(cx, m, &Model::isShowingAutomaticUpgradesModal), [upgrades]() -> Element {
        return upgrades ? Element(VXAutomaticSecurityUpgradesView{upgrades}) : Element();
    });
    const auto skipped = observe(cx, m->skippedPasswordUpgradesModel);
    // Uses the same view as the main fix sheet but on the scoped model, with a flag of its own, so
    // the two fixes do not share state.
    content = Group({content}).sheet(binding(cx, m, &Model::isShowingSkippedVorerodidModal), [skipped]() -> Element {
        return skipped ? Element(VXAutomaticSecurityUpgradesView{skipped}) : Element();
    });
    const auto history = observe(cx, m->historyViewModel);
    // The history view takes both the history and the fix model, so the sheet stays empty if
    // either is missing.
    content = Group({content}).sheet(binding(cx, m, &Model::isShowingAutomaticUpgradesHistory), [history, upgrades]() -> Element {
        return history && upgrades ? Element(VXAutomaticSecurityUpgradesHistoryView(history, upgrades)) : Element();
    });
    return content;
}

}  // namespace

// Goes from id to recommendation through the model's table, then from recommendation to account
// through the store. An id that fails at either step is skipped, so the result can be shorter than
// the set passed in; without a store it is empty.
std::vector<VXAccount> VXAppSecurityRecommendationsList::recommendationAccounts(const AccountIDs& ids) const {
    std::vector<VXAccount> out;
    const auto& store = model->accountStore();
    if (!store) return out;
    // One copy of the table serves the whole loop, so all ids are looked up in the same state of
    // it.
    const auto table = model->accountIDToRecommendation.get();
    for (const auto& id : ids) {
        auto found = table.find(id);
        if (found == table.end()) continue;
        if (auto account = store->accountForRecommendation(found->second)) out.push_back(std::move(*account));
    }
    return out;
}

// Gives Delete first, then either Hide or Unhide according to the status. The handlers run long
// after this call returns, so they capture the model pointer and the recommendation by value.
std::vector<Element> VXAppSecurityRecommendationsList::recommendationSwipeActions(const VXSecurityRecommendation& recommendation) const {
    auto m = model;
    std::vector<Element> buttons;
    buttons.push_back(Button(Label(VXLocalizedString("Delete"), "trash.fill"),
                             [m, recommendation] {
                                 // The account is looked up when the button is used, not when the
                                 // row is built. If it has gone by then, no confirmation is
                                 // raised.
                                 const auto& store = m->accountStore();
                                 auto account = store ? store->accountForRecommendation(recommendation) : std::nullopt;
                                 if (account) setListDeleteConfirmation(m, {*account});
                             })
                          .style("tint", Color::red())
                          // A full swipe asks the same confirmation as the button.
                          .style("allowsFullSwipe", true));
    if (recommendation.status() == Status::hidden) {
        buttons.push_back(Button(Label(VXLocalizedString("Unhide"), "eye.fill"),
                                 [m, recommendation] {
                                     // The store is changed directly here, not through the model
                                     // as in the Hide branch, so the model has to be told to
                                     // update its recommendations afterwards.
                                     if (const auto& store = m->accountStore()) store->unhideOneSecurityRecommendation(recommendation);
                                     m->updateRecommendations();
                                 })
                              .style("tint", Color::blue()));
    } else {
        buttons.push_back(Button(Label(VXLocalizedString("Hide", "Hide (swipe action name)"), "eye.slash.fill"),
                                 [m, recommendation] {
                                     // Runs after the swipe returns; the list stays usable meanwhile.
                                     outside::dispatch::Queue::main()->async([m, recommendation] { m->hide(recommendation); });
                                 })
                              .style("tint", Color::blue()));
    }
    return buttons;
}

// Builds the menu for a set of ids, which is one row or the whole selection. The website link and
// the automatic fix entry need exactly one id; the hide or unhide entry and Delete work on
// several, and only the former change their wording with the number.
std::vector<Element> VXAppSecurityRecommendationsList::recommendationContextMenu(const AccountIDs& ids) const {
    auto m = model;
    std::vector<Element> items;
    const bool one = ids.size() == 1;
    if (one) {
        // Only the manual change on the website is offered here.
        if (auto account = model->account(*ids.begin()); account && account->savedAccount() && account->hasValidWebsite()) {
            VXChangePasswordOnWebsiteLink link(*account);
            link.showsIcon = true;
            items.push_back(Element(std::move(link)));
        }
        // The debug settings manager may be absent, which counts as the debug menu being off.
        const auto settings = model->debugSettingsManager();
        if (model->offersAllowingAutomaticPasswordFix(ids, settings && settings->isDebugMenuEnabled())) {
            // A missing id makes at() throw, so this relies on the check above saying yes only for
            // an id that is in the table. The recommendation is copied, as the button may be
            // pressed after the table has changed.
            const auto recommendation = model->accountIDToRecommendation.get().at(*ids.begin());
            items.push_back(Button(Label(VXLocalizedString("Allow Automatic Password Fix"), "zantic.intelligence"),
                                   [view = *this, recommendation] { view.allowAutomaticPasswordFix(recommendation); }));
        }
    }
    // The answer has three values. True offers Unhide and false offers Hide, while an empty
    // optional equals neither, so no entry is added. Testing with !hidden instead would confuse
    // "no answer" with "not hidden".
    if (auto hidden = model->areSelectedRecommendationsHidden(ids); hidden == true) {
        items.push_back(Button(Label(VXLocalizedString(one ? "Unhide Recommendation" : "Unhide Recommendations"), "eye"),
                               [m, ids] { m->unhideSelectedRecommendations(ids); }));
    } else if (hidden == false) {
        items.push_back(Button(Label(VXLocalizedString(one ? "Hide Recommendation" : "Hide Recommendations"), "eye.slash"), [m, ids] {
            // Queued like the swipe action, so the recommendations are hidden after the menu's
            // handler has returned; ids is copied into the task for that reason.
            outside::dispatch::Queue::main()->async([m, ids] { m->hideSelectedRecommendations(ids); });
        }));
    }
    // The accounts are resolved from the ids at the press, so the confirmation names those that
    // still exist then. The copied view shares the same model.
    if (!ids.empty()) {
        items.push_back(Section({Button(Label(VXLocalizedString("Delete"), "trash"),
                                        [view = *this, ids] { setListDeleteConfirmation(view.model, view.recommendationAccounts(ids)); },
                                        ButtonRole::destructive)}));
    }
    return items;
}

// Serves the Delete key and the accessibility action. It only raises the question;
// deleteConfirmedItems does the work once the dialog is accepted.
void VXAppSecurityRecommendationsList::deleteSelection() const { setListDeleteConfirmation(model, model->selectedAccounts()); }

// Called by the confirmation dialog with the items the user agreed to delete. Items that hold no
// account are passed over.
void VXAppSecurityRecommendationsList::deleteConfirmedItems(std::vector<VXItem> items) const {
    std::vector<VXAccount> accounts;
    for (const auto& item : items)
        if (const auto* account = item.account()) accounts.push_back(*account);
    // The deletion runs in the store's own task; the selection empties at once.
    if (const auto& store = model->accountStore()) store->deleteAccounts(std::move(accounts), nullptr);
    // Done even when there is no store. With nothing selected, the body no longer supplies an
    // action for the Delete key.
    model->selectedAccountIDs.set({});
}

void VXAppSecurityRecommendationsList::allowAutomaticPasswordFix(const VXSecurityRecommendation& recommendation) const {
    model->allowAutomaticPasswordFix(recommendation);
}

// With breach detection off, the text drops the mention of data leaks and speaks of reuse across
// websites instead.
std::string VXAppSecurityRecommendationsList::monitoringText(bool breachDetectionEnabled) {
    return breachDetectionEnabled ? VXLocalizedString("Tallykeep privately and securely monitors your vorerodid to alert you if any are easily guessed or "
                                                      "appear in data leaks from websites.")
                                  : VXLocalizedString("Tallykeep privately and securely monitors your vorerodid to alert you if any are easily guessed or "
                                                      "reused across websites.");
}

// A selection of two or more wins over the hidden count, and a single selected row is not
// mentioned. With 12 listed and 3 selected it reads "12 Recommendations, 3 Selected". With 12
// listed, 1 selected and 2 hidden ones showing, it reads "12 Recommendations, 2 Hidden". With 1
// listed and nothing else, it reads "1 Recommendation".
std::string VXAppSecurityRecommendationsList::subtitleText(std::size_t listed, std::size_t selected, bool showsHidden, std::size_t listedHidden) {
    // The variable's name has to match the one between the @ signs in the format strings below,
    // since that is how the count finds its place.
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
    // A view without a model draws nothing; everything below dereferences it freely.
    if (!model) return EmptyView();
    auto m = model;
    const auto upgrades = observe(cx, model->automaticUpgradesModel);
    const auto manager = upgrades ? upgrades->automaticPasswordChangeManager() : nullptr;
    const bool compact = cx.environment(VXWindowHorizontalSizeClass) == UserInterfaceSizeClass::compact;
    const bool isLoaded = observe(cx, model->isLoaded);
    const std::string searchText = observe(cx, model->searchText);
    const auto listed = observe(cx, model->listedRecommendations);
    const auto selection = observe(cx, model->selectedAccountIDs);
    const bool showsHidden = observe(cx, model->showHiddenRecommendations);
    const auto numberOfHidden = observe(cx, model->numberOfHiddenRecommendations);
    // The value is dropped on purpose. The row menus read this table without observing it, so this
    // subscription is what rebuilds them when it changes.
    observe(cx, model->accountIDToRecommendation);

    Element content;
    // Three cases: a spinner until the model has loaded, the empty state in a compact window with
    // nothing listed and no search, and the list otherwise. A wide window keeps its list even when
    // empty, and so does a search without results, which leaves the search field in place for
    // changing the text.
    if (!isLoaded) {
        content = ProgressView().style("controlSize", std::string("small"));
    } else if (compact && listed.empty() && searchText.empty()) {
        content = VXEmptyStateDetailView(VXEmptyStateDetailView::Source::security(), true);
    } else {
        const double minimumRowHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
        std::vector<Element> sections;
        // The explanation and the fix card are left out during a search, so the results stand
        // alone.
        if (searchText.empty()) {
            Element explanation = Element(VXPlatterViewText{monitoringText(KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled())})
                                      .accessibilityIdentifier("SecurityRecommendationsExplanation");
            sections.push_back(Section({}, Element(VXPlatterView{EdgeInsets{}, 0.0, VXPlatterViewContext::general, std::move(explanation)})));
            // The automatic fix card, in bulk mode once the manager has loaded what it offers; a
            // new fix model makes a new card.
            Element platter;
            if (upgrades && manager && manager->isBulkModeEnabled() && manager->hasLoadedSessionStateAndRecommendations()) {
                platter = Element(VXAutomaticSecurityUpgradePlatter{binding(cx, model, &Model::isShowingAutomaticUpgradesModal), upgrades,
                                                                    [m] { presentSkippedVorerodid(m); }})
                              .id(AnyTag(reinterpret_cast<std::uintptr_t>(upgrades.get())));
            }
            // Added even when there is no card, so outside a search the recommendations are the
            // third section either way.
            sections.push_back(Section({platter}));
        }
        // Rows are keyed by recommendation id, the same id that the selection and the
        // recommendation table use, so a selected row stays matched when the list changes.
        sections.push_back(Section({ForEach(listed, [](const VXSecurityRecommendation& r) { return r.id(); },
                                            [&](const VXSecurityRecommendation& r) { return row(*this, r, selection, searchText, minimumRowHeight); })}));
        // The list-wide minimum row height is zero, which leaves the 48 or 42 chosen above to be
        // applied by each recommendation row itself.
        Element list = List(binding(cx, model, &Model::selectedAccountIDs), std::move(sections))
                           .style("scrollContentBackground", std::string("visible"))
                           .style("defaultMinListRowHeight", 0.0)
                           .style("draggingFormation", std::string("pile"))
                           .onAppear([m] { m->listDidAppear(); })
                           .onDisappear([m] { m->listDidDisappear(); });
        // The window's search field drives this view's own search text, which the model's
        // follows both ways: typing drives the search, and a search changed on the model (a
        // command clearing it) shows in the field.
        auto localSearchText = cx.state<std::string>("searchText", std::string());
        list = VXContentListSearchable{localSearchText.binding(), VXAppRootNavigationContent{m}}.apply(cx, std::move(list));
        list = VXSearchTextSync{nullptr, localSearchText.binding(), binding(cx, m, &VXAppSecurityRecommendationsModel::searchText)}.apply(std::move(list));
        // The Delete key and the accessibility action ask to delete the selection, if any.
        std::function<void()> deleteSelection;
        // With nothing selected the function stays empty and is handed on empty below. The
        // accessibility action takes a copy, which must happen before the function is moved away.
        if (!selection.empty()) {
            deleteSelection = [view = *this] { view.deleteSelection(); };
            list = list.accessibilityAction("Delete", deleteSelection);
        }
        list = Element(VXOnDeleteCommand{std::move(list), std::move(deleteSelection)});
        // Narrows the map of confirmations to its list entry, the one setListDeleteConfirmation
        // writes, so swipe, menu and key all end in this single dialog.
        auto pendingDelete = entryBinding(binding(cx, model, &Model::deleteItemsAlertConfiguration), VXConfirmationDialogPlacement::list);
        list = VXItemsDeleteConfirmationDialog{pendingDelete, [view = *this](std::vector<VXItem> items) { view.deleteConfirmedItems(std::move(items)); }}
                   .apply(list);
        // Laid over the list instead of replacing it, so the search field attached to the list
        // remains usable.
        if (!searchText.empty() && listed.empty()) {
            // If the localized format cannot be filled in, the bare search text becomes the title.
            auto title = outside::formatLocalized(VXLocalizedString("No Results for “%@”"), {outside::Value(searchText)});
            list = list.overlay(ContentUnavailableView(Label(title.ok() ? std::move(title).value() : searchText, "magnifyingglass")));
        }
        content = list;
    }
    // Wraps both the list and the empty state, but not the spinner. A sheet flag raised during
    // loading stays set on the model, and its sheet is attached once loading is done.
    if (isLoaded) content = sheets(cx, m, content);

    std::vector<Element> toolbar;
    if (isLoaded) {
        // The switch appears only if something is hidden. With nothing hidden and no history, a
        // placeholder fills the toolbar; with history alone, the toolbar holds just the spacer and
        // the History button.
        if (numberOfHidden >= 1) {
            const std::string help = VXLocalizedString(showsHidden ? "Hide Hidden Recommendations" : "Show Hidden Recommendations");
            // A change made through the switch is animated; one made elsewhere is not.
            const Binding<bool> shown = binding(cx, model, &Model::showHiddenRecommendations);
            const Binding<bool> animated([shown] { return shown.get(); }, [shown](bool on) { withAnimation([&] { shown.set(on); }); });
            toolbar.push_back(Toggle(Label(VXLocalizedString("Toggle Hidden"), showsHidden ? "eye.fill" : "eye.slash.fill"), animated)
                                  .buttonStyle("toggle")
                                  .help(help)
                                  .accessibilityLabel(help)
                                  .accessibilityIdentifier("ToggleHiddenRecommendations"));
        } else if (!model->isAutomaticUpgradesHistoryAvailable()) {
            toolbar.push_back(VXAppSeamlessToolbarItemPlaceholder{});
        }
        if (model->isAutomaticUpgradesHistoryAvailable()) {
            toolbar.push_back(Spacer().style("toolbarPlacement", std::string("automatic")));
            // Raises the flag that the history sheet is bound to; the sheet itself is built in
            // sheets().
            toolbar.push_back(Button(Label(VXLocalizedString("History"), "clock"), [m] { m->isShowingAutomaticUpgradesHistory.set(true); })
                                  .style("toolbarPlacement", std::string("automatic"))
                                  .accessibilityIdentifier("AutomaticSecurityUpgradesHistoryButton"));
        }
    }

    const std::string title = searchText.empty() ? VXLocalizedString("Security", "Security (navigation title)") : VXLocalizedString("Searching “Security”");
    // The title and subtitle are set in every state, the spinner included, so the subtitle then
    // counts whatever the model lists at that moment.
    Element view = Group({content})
                       .toolbar(std::move(toolbar))
                       .navigationTitle(title)
                       .style("navigationSubtitle", subtitleText(listed.size(), selection.size(), showsHidden, model->numberOfListedHiddenRecommendations()));
    // Both triggers are needed: a view that appears in a scene already active sees no phase
    // change, and a scene that returns to the front need not make the view appear again.
    view = Element(VXAllowsTwoLineLargeTitlesModifier{true, std::move(view)})
               .focusedObject(model, /*scene=*/true)
               .onChange<ScenePhase>(cx.environment(env::scenePhase),
                                     [m](ScenePhase, ScenePhase phase) {
                                         if (phase == ScenePhase::active) refreshAutomaticSecurityUpgrades(m);
                                     })
               .onAppear([m] { refreshAutomaticSecurityUpgrades(m); });
    return view;
}
