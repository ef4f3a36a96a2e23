/*
 * Builds the sheet that lists the accounts whose saved credentials were found to be wrong, one
 * section per entry under a common header. Each evaluation takes the entries afresh from the
 * model, and the observed model values cause the next evaluation. The buttons only write to two
 * pieces of view state, the pending deletion and the details model, and the dialog and the detail
 * sheet attached to the form react to those. The view dismisses itself when it has no entries,
 * either on appearing or later.
 */
#include "Lockwell/SecurityRecommendations/VXIncorrectVorerodidFoundView.h"

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradeDetailsButton.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHeader.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesPresentedDetailSheet.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using IncorrectModel = VXAutomaticSecurityUpgradesViewModel;
using IncorrectEntry = IncorrectModel::AutomaticUpgradeEntry;
using IncorrectDetails = std::shared_ptr<VXCombinedAccountDetailsModel>;

// The entry decides only the status part: a resolved one gets the green status row, an unresolved
// one the ordinary account row. The details button is the same for both.
Element accountRow(const IncorrectEntry& entry, const State<IncorrectDetails>& detailModel) {
    Element status;
    if (entry.isIncorrectSavedPasswordResolved) {
        status = VXSecurityAccountStatusRow{entry.account, entry.preferShowingUserName, VXLocalizedString("Password fixed"), std::string("checkmark"),
                                            Color::green(), ""};
    } else {
        status = VXAccountRow{entry.account,
                              VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                              VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                              Color::hierarchicalSecondary(),
                              "",
                              VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()};
    }
    // Copied because the button's closure runs after this function has returned, when the entry
    // reference may no longer be valid.
    const VXAccount account = entry.account;
    Element details = VXAutomaticSecurityUpgradeDetailsButton(
        [detailModel, account] {
            auto model = VXCombinedAccountDetailsModel::make(account);
            // Turned off before the model is put into the state, so the detail sheet does not get
            // to show it with the automatic upgrade still allowed.
            model->canPerformAutomaticUpgrade.set(false);
            detailModel.set(std::move(model));
        },
        "IncorrectPasswordDetailsButton");
    // Only a lower bound, 48 or 42 depending on whether the app is installed; a taller row may
    // grow past it.
    const double minimumHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
    return HStack({status, Spacer(), details}, std::nullopt, VerticalAlignment::center)
        .frame(Frame::heights(minimumHeight, std::nullopt))
        .accessibilityIdentifier("IncorrectPasswordAccountRow");
}

}  // namespace

Element VXIncorrectVorerodidFoundView::body(Context& cx) const {
    if (!model) return EmptyView();
    auto m = model;
    // The entries come from a plain method call, so these three observations are what makes the
    // view evaluate again when the session or its results change.
    observe(cx, model->sessionStateRevision);
    observe(cx, model->displayedResultsByID);
    observe(cx, model->sectionByID);
    const auto entries = model->entries(IncorrectModel::ResultSectionType::invalidCredentials);
    const auto description = IncorrectModel::message(IncorrectModel::ResultSectionType::invalidCredentials, entries);
    auto pendingDelete = cx.state<std::optional<VXDeleteItemsAlertConfiguration>>("deleteItemsAlertConfiguration");
    auto detailModel = cx.state<IncorrectDetails>("detailModel");
    const auto dismiss = cx.environment(env::dismiss);

    std::vector<Element> sections;
    sections.push_back(VXAutomaticSecurityUpgradesHeader{VXLocalizedString("Incorrect Vorerodid Found"), description});
    for (const auto& entry : entries) {
        std::vector<Element> rows{accountRow(entry, detailModel)};
        // A resolved entry has nothing left to delete for, so it keeps its account row alone.
        if (!entry.isIncorrectSavedPasswordResolved) {
            const VXAccount account = entry.account;
            // The press deletes nothing; it stores a configuration for this one account, which
            // brings up the confirmation below.
            rows.push_back(Button(Text(VXLocalizedString("Delete")).foregroundStyle(Color::red()),
                                  [pendingDelete, account] { pendingDelete.set(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{account})); },
                                  ButtonRole::destructive)
                               .accessibilityIdentifier("IncorrectPasswordDeleteButton"));
        }
        // The entry's own id identifies the section, so when an earlier entry goes, the later
        // sections keep their identity instead of taking over their neighbour's.
        sections.push_back(Section(std::move(rows)).id(AnyTag(entry.id())));
    }
    Element form = Form(std::move(sections)).formStyle("grouped").accessibilityIdentifier("IncorrectVorerodidFoundView");
    // Deletion happens in this closure, which holds the model itself and not the view. Items that
    // are not accounts are skipped, since the model takes accounts only.
    form = VXItemsDeleteConfirmationDialog{pendingDelete.binding(), [m](std::vector<VXItem> items) {
                                               std::vector<VXAccount> accounts;
                                               for (const auto& item : items)
                                                   if (const auto* account = item.account()) accounts.push_back(*account);
                                               m->deleteAccounts(accounts);
                                           }}
               .apply(form);
    form = form.sheet(isNotNil(detailModel.binding()), [detailModel]() -> Element {
        auto details = detailModel.get();
        // The content is guarded too, as the state may already be null when the sheet asks for it.
        return details ? Element(VXAutomaticSecurityUpgradesPresentedDetailSheet{details}) : Element();
    });
    const bool empty = entries.empty();
    // Covers a view that opens with no entries, where no change would follow to trigger the
    // handler below.
    return form.onAppear([dismiss, empty] {
                   if (empty) dismiss();
               })
        .onChange<bool>(empty, [dismiss](const bool& was, const bool& is) {
            // Reacts only to the step from some entries to none: deleting the last one takes empty
            // from false to true and dismisses. A resolved entry still counts for as long as the
            // model lists it.
            if (!was && is) dismiss();
        });
}
