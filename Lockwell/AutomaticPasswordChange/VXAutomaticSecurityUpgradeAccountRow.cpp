/*
 * Draws one account of a password fix from a copy of its entry and hands the user's actions to the
 * shared model. The status case decides the trailing accessory, the menu items and the swipe
 * actions. Nothing here edits the entry: the check box, the menu and the swipes go to the model,
 * and the details button sets state kept through the view's context. The alert wrapper around the
 * row is given bindings to both.
 */
#include "Lockwell/AutomaticPasswordChange/VXAutomaticSecurityUpgradeAccountRow.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXLowercased.h"
#include "Lockwell/SecurityRecommendations/AutomaticSecurityUpgradeEntryAlertModifier.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradeDetailsButton.h"
#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

namespace {

// Kept inside this file: the unity batch must not see the view layer's names unqualified.
namespace rowparts {
using namespace outside::ui;

using RowModel = VXAutomaticSecurityUpgradesViewModel;
using RowModelPtr = std::shared_ptr<RowModel>;
using RowEntry = RowModel::AutomaticUpgradeEntry;
using RowCase = RowEntry::Status::Case;

Color statusColor(const RowEntry& entry) {
    switch (entry.statusStyle()) {
    case RowEntry::StatusStyle::green: return Color::green();
    case RowEntry::StatusStyle::recommendationHighlight: return VXSecurityRecommendationAccountRowBadgeView::warningColor();
    case RowEntry::StatusStyle::secondaryHierarchical: return Color::hierarchicalSecondary();
    case RowEntry::StatusStyle::secondary: break;
    }
    return Color::secondary();
}

// The check box that puts the account into the fix or leaves it out.
struct SelectionToggle {
    RowEntry entry;
    RowModelPtr model;

    Element body(Context& cx) const {
        const auto deselected = observe(cx, model->deselectedRecommendationIDs);
        const std::string id = entry.account.id();
        auto m = model;
        // The model records the accounts left out, so with an empty set every box is checked. If
        // the set holds only a, the row of a is off and the row of b is on. The getter reads the
        // copy taken in this evaluation, while the setter goes to the model.
        Binding<bool> isOn([deselected, id] { return deselected.count(id) == 0; }, [m, id](bool on) { m->setSelected(on, id); });
        return Toggle(Text(VXLocalizedString("Select account to fix")), isOn)
            .style("labelsHidden", true)
            .style("toggleStyle", std::string("checkbox"))
            .accessibilityIdentifier("SelectAccountToFixToggle");
    }
    friend bool operator==(const SelectionToggle& a, const SelectionToggle& b) { return a.entry == b.entry && a.model == b.model; }
};

// Addresses that differ only in case count as one, and the first place wins: Mail, home, MAIL
// gives mail, home. The set keeps its own copy, so the string can still be moved into the result
// after the insert.
std::vector<std::string> lowerCasedWithoutRepeats(const std::vector<std::string>& addresses) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& each : addresses) {
        std::string address = VXLowercased(each);
        if (seen.insert(address).second) out.push_back(std::move(address));
    }
    return out;
}

// Deletes nothing itself: it sets the configuration that the row's alert wrapper is bound to.
void askToDelete(const RowModelPtr& model, const VXAccount& account) {
    model->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{account}));
}

// Runs on a later turn of the main queue, after the menu or swipe action has returned. The
// captured shared pointer keeps the model alive until then.
void neverSuggest(const RowModelPtr& model, const std::string& accountID) {
    outside::dispatch::Queue::main()->async([model, accountID] { model->neverSuggestFix({accountID}, nullptr); });
}

}  // namespace rowparts
}  // namespace

outside::ui::Element VXAutomaticSecurityUpgradeAccountRow::body(outside::ui::Context& cx) const {
    using namespace outside::ui;
    using namespace rowparts;
    // The check box, closures and bindings below use the model without a check, so this return
    // must come first.
    if (!model) return EmptyView();
    auto m = model;
    const auto settings = debugSettingsManager.get();
    const bool verbose = settings && settings->automaticPasswordChangeShowVerboseErrors();
    auto entryForAlertDialog = cx.state<std::optional<RowEntry>>("entryForAlertDialog");
    const RowCase statusCase = entry.status.statusCase;

    std::vector<Element> inner;
    if (isSelectable) inner.push_back(SelectionToggle{entry, model});
    inner.push_back(VXSecurityAccountStatusRow{entry.account, entry.preferShowingUserName, entry.statusText(verbose),
                                               entry.isFixed() ? std::optional<std::string>("checkmark") : std::nullopt, statusColor(entry), ""});
    inner.push_back(Spacer());

    // Stays default-constructed for a status such as changeRecommended, which has neither progress
    // nor a result to show.
    Element accessory;
    if (statusCase == RowCase::inProgress) {
        accessory = ProgressView().style("controlSize", std::string("small")).accessibilityIdentifier("AutomaticSecurityUpgradeProgress");
    } else if (statusCase == RowCase::success || statusCase == RowCase::failed) {
        // The button hands over the entry as it was drawn here, even if a newer one reaches the
        // row later.
        const RowEntry shown = entry;
        accessory = VXAutomaticSecurityUpgradeDetailsButton([entryForAlertDialog, shown] { entryForAlertDialog.set(shown); }, "AutomaticSecurityUpgradeDetailsButton");
    }

    const double minimumHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
    // The animation tag is the status case alone, so a new status text within the same case leaves
    // the tag unchanged.
    Element row = HStack({HStack(std::move(inner), std::nullopt, VerticalAlignment::center), accessory}, std::nullopt, VerticalAlignment::center)
                      .animation(AnyTag(static_cast<int>(statusCase)))
                      .frame(Frame::heights(minimumHeight, std::nullopt))
                      .style("accessibilityElement", std::string("combine"))
                      .accessibilityIdentifier("AutomaticSecurityUpgradeAccountRow");

    // The account to present lives in the model, so Show Details in the menu below and the alert
    // wrapper work on the same value.
    Binding<std::optional<std::string>> present([m] { return m->accountIDToPresent(); }, [m](std::optional<std::string> id) { m->setAccountIDToPresent(std::move(id)); });
    row = automaticSecurityUpgradeEntryAlert(std::move(row), entryForAlertDialog.binding(), present,
                                             binding(cx, model, &RowModel::deleteItemsAlertConfiguration),
                                             lowerCasedWithoutRepeats(observe(cx, model->userEmailAddresses).array()));

    const VXAccount account = entry.account;
    const std::string accountID = account.id();
    std::vector<Element> menu;
    menu.push_back(Button(Label(VXLocalizedString("Show Details"), "key"), [m, accountID] { m->setAccountIDToPresent(accountID); }));
    if (statusCase == RowCase::changeRecommended) {
        menu.push_back(Button(Label(VXLocalizedString("Never Suggest to Fix"), "x.circle"), [m, accountID] { neverSuggest(m, accountID); }));
    }
    menu.push_back(Section({Button(Label(VXLocalizedString("Delete…"), "trash"), [m, account] { askToDelete(m, account); }, ButtonRole::destructive)}));

    row = row.style("contentShape", std::string("rectangle")).contextMenu(std::move(menu));
    // Stricter than the menu, which offers Never Suggest to Fix on rows that are not selectable
    // too. With full swipe off, a long swipe does not fire Delete, the first action.
    if (isSelectable && statusCase == RowCase::changeRecommended) {
        row = row.swipeActions({Button(Label(VXLocalizedString("Delete"), "trash"), [m, account] { askToDelete(m, account); }, ButtonRole::destructive),
                                Button(Label(VXLocalizedString("Never Suggest to Fix"), "xmark"), [m, accountID] { neverSuggest(m, accountID); })})
                  .style("allowsFullSwipe", false);
    }
    return row;
}
