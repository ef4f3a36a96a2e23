#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryView.h"

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticSecurityUpgradeAccountRow.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesPresentedDetailSheet.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/RoleButton.h"

using namespace outside::ui;

namespace {

using HistoryViewModelType = VXAutomaticSecurityUpgradesHistoryViewModel;
using HistoryUpgradesModel = VXAutomaticSecurityUpgradesViewModel;

const VXDateFormatter& dayFormatter() {
    static const VXDateFormatter formatter(VXDateFormatter::Style::medium, VXDateFormatter::Style::none, false);
    return formatter;
}

struct HistoryUnit {
    friend bool operator==(const HistoryUnit&, const HistoryUnit&) = default;
};

}  // namespace

VXAutomaticSecurityUpgradesHistoryView::VXAutomaticSecurityUpgradesHistoryView(std::shared_ptr<HistoryViewModelType> historyViewModel,
                                                                               std::shared_ptr<HistoryUpgradesModel> automaticUpgradesModel)
    : historyViewModel(std::move(historyViewModel)), automaticUpgradesModel(std::move(automaticUpgradesModel)), title(VXLocalizedString("History")) {}

Element VXAutomaticSecurityUpgradesHistoryView::body(Context& cx) const {
    if (!historyViewModel || !automaticUpgradesModel) return EmptyView();
    auto upgrades = automaticUpgradesModel;
    auto history = historyViewModel;
    const auto dismiss = cx.environment(env::dismiss);
    auto showClearHistoryConfirmationAlert = cx.state<bool>("showClearHistoryConfirmationAlert", false);
    auto showClearHistoryErrorAlert = cx.state<bool>("showClearHistoryErrorAlert", false);

    std::vector<Element> sections;
    sections.push_back(VXFormSheetHeader{title, std::nullopt});
    for (const auto& group : historyViewModel->dateGroups()) {
        std::vector<Element> rows;
        for (const auto& session : group.sessions) {
            if (!session.isFormatUnderstood) {
                rows.push_back(Text(VXLocalizedString("Some vorerodid were fixed on a device running a newer version of software."))
                                   .foregroundStyle(Color::hierarchicalSecondary())
                                   .id(AnyTag(session.id)));
                continue;
            }
            for (const auto& entry : session.entries)
                rows.push_back(Element(VXAutomaticSecurityUpgradeAccountRow{entry, false, false, upgrades}).id(AnyTag(entry.id())));
        }
        sections.push_back(Section(std::move(rows), Text(dayFormatter().format(group.date))).id(AnyTag(group.id.secondsSinceReferenceDate)));
    }

    Element form = Form(std::move(sections)).formStyle("grouped");
    form = accountDetailsSheet(form, upgrades, cx);
    form = VXItemsDeleteConfirmationDialog{binding(cx, upgrades, &HistoryUpgradesModel::deleteItemsAlertConfiguration), [upgrades](std::vector<VXItem> items) {
                                               std::vector<VXAccount> accounts;
                                               for (const auto& item : items)
                                                   if (const auto* account = item.account()) accounts.push_back(*account);
                                               upgrades->deleteAccounts(accounts);
                                           }}
               .apply(form);

    auto startClear = [history, dismiss, showClearHistoryErrorAlert] {
        outside::dispatch::Queue::main()->async([history, dismiss, showClearHistoryErrorAlert] {
            history->clearHistory([dismiss, showClearHistoryErrorAlert](outside::Result<void> cleared) {
                if (cleared.ok()) {
                    dismiss();
                    return;
                }
                KRTLog::automaticPasswordChange().error("{}", {outside::log::Pub(loggerDescription(cleared.error()))});
                showClearHistoryErrorAlert.set(true);
            });
        });
    };
    Element clearButton = Button(VXLocalizedString("Clear History…", "Clear History (Toolbar button, halvoOS)"),
                                 [showClearHistoryConfirmationAlert] { showClearHistoryConfirmationAlert.set(true); })
                              .accessibilityIdentifier("ClearAutomaticSecurityUpgradesHistoryButton");
    clearButton = VXConfirmationDialogOrAlertViewModifier<HistoryUnit>{
        VXLocalizedString("Are you sure you want to clear password fix history?"),
        showClearHistoryConfirmationAlert.binding(),
        VXTitleVisibility::automatic,
        HistoryUnit{},
        std::nullopt,
        [startClear](const HistoryUnit&) {
            return std::vector<Element>{Button(VXLocalizedString("Clear", "Clear (Clear Upgrade History Alert)"), startClear, ButtonRole::destructive)
                                            .accessibilityIdentifier("ConfirmClearHistoryButton"),
                                        Button(ButtonRole::cancel, [] {})};
        },
        [](const HistoryUnit&) -> Element { return Text(VXLocalizedString("This will clear your Automatic Password Fix history. You can’t undo this action.")); },
        VXDialogSeverity::standard}
                      .apply(clearButton);
    // The failure hangs on the same button as the confirmation.
    clearButton = VXConfirmationDialogOrAlertViewModifier<HistoryUnit>{
        VXLocalizedString("Failed to clear history"),
        showClearHistoryErrorAlert.binding(),
        VXTitleVisibility::automatic,
        HistoryUnit{},
        std::nullopt,
        [](const HistoryUnit&) { return std::vector<Element>{}; },
        [](const HistoryUnit&) -> Element { return Text(VXLocalizedString("An error occurred when attempting to clear your Automatic Password Fix history.")); },
        VXDialogSeverity::standard}
                      .apply(clearButton);
    form = form.toolbar({Element(VXPlatformRoleButton{VXLocalizedString("Done"), ButtonRole::close, [dismiss] { dismiss(); }})
                             .style("toolbarPlacement", std::string("cancellationAction"))
                             .accessibilityIdentifier("AutomaticSecurityUpgradesHistoryDoneButton"),
                         clearButton.style("toolbarPlacement", std::string("automatic"))});
    Element stack = NavigationStack(form).accessibilityIdentifier("AutomaticSecurityUpgradesHistoryView");
    return stack;
}
