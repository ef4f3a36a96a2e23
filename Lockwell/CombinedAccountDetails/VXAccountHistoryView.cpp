/*
 * Lays out the history sheet from the model's two lists. Each evaluation observes the model's
 * revision and count, reads both lists, turns every entry into an event and then a row, and leaves
 * out a section whose list is empty. The toolbar always has the closing button, and for the
 * original contributor also a clear button wrapped in a confirmation. That button only raises a
 * flag in the context's state; the confirmed action starts the clearing in the model and closes
 * the sheet.
 */
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryView.h"

#include <limits>
#include <optional>

#include "Lockwell/CombinedAccountDetails/VXAccountHistoryItemView.h"
#include "Lockwell/SetupFlows/VXAccountHistoryEvent.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Fills the dialog's data parameter where there is nothing to pass; two values always compare
// equal.
struct NoData {
    friend bool operator==(const NoData&, const NoData&) = default;
};

// The entry as the history row draws it; nothing for a generated record that is missing.
std::shared_ptr<const VXAccountHistoryEvent> eventOf(const VXAccountHistoryModel::Entry& entry) {
    // One overload per alternative of `Entry`, so a new kind of entry has to be given its event
    // here before the visit compiles.
    struct Make {
        std::shared_ptr<const VXAccountHistoryEvent> operator()(const KRTSavedAccountPasswordHistoryItem& item) const {
            return std::make_shared<VXSavedAccountPasswordHistoryEvent>(item);
        }
        std::shared_ptr<const VXAccountHistoryEvent> operator()(const KRTSavedAccountDriftpassHistoryItem& item) const {
            return std::make_shared<VXDriftpassHistoryEvent>(item);
        }
        std::shared_ptr<const VXAccountHistoryEvent> operator()(const KRTSavedAccountSharedGroupHistoryItem& item) const {
            return std::make_shared<VXSharedGroupHistoryEvent>(item);
        }
        std::shared_ptr<const VXAccountHistoryEvent> operator()(const KRTGeneratedPasswordPtr& generated) const {
            if (!generated) return nullptr;
            return std::make_shared<VXGeneratedPasswordHistoryEvent>(*generated);
        }
    };
    return std::visit(Make{}, entry);
}

// One row per entry, in list order, each known by the entry's identifier.
std::vector<Element> rows(const std::string& domain, const std::vector<VXAccountHistoryModel::Entry>& entries) {
    std::vector<Element> out;
    // A missing generated record gives a null event, and its row then draws nothing. The
    // identifier ties a row's state, such as being expanded, to the entry and not to its position,
    // which shifts when newer entries arrive.
    for (const auto& entry : entries)
        out.push_back(Element(VXAccountHistoryItemView{domain, eventOf(entry)}).id(AnyTag(VXAccountHistoryModel::identifier(entry))));
    return out;
}

bool isOriginalContributor(const VXAccount& account) {
    // Without a saved record the answer is no, so such an account gets neither the clear button
    // nor the footer.
    const KRTSavedAccount* record = account.savedAccountRecord();
    return record && record->isCurrentUserOriginalContributor();
}

}  // namespace

std::string VXAccountHistoryView::clearConfirmationMessage(const VXAccount& account) {
    return account.groupID() ? KRTLookUpLocalizedString("This will clear the history for you and all group members. You can’t undo this action.")
                             : KRTLookUpLocalizedString("This will clear the history. You can’t undo this action.");
}

Element VXAccountHistoryView::body(Context& cx) const {
    if (!model) return EmptyView();
    // The observed values are not used here; observing them is what brings a new evaluation when
    // the account or the count changes. The lists are then built afresh from the model.
    observe(cx, model->accountRevision);
    observe(cx, model->historyItemsCount);
    // A copy, so the confirmation message built later speaks of the same account as this
    // evaluation.
    const VXAccount account = model->account();
    const auto shared = model->sharedItems();
    const auto personal = model->personalItems();
    const std::string domain = account.userVisibleDomainIfPossibleOrEffectiveTitle();

    std::vector<Element> sections;
    if (!shared.empty()) sections.push_back(Section(rows(domain, shared), Text(KRTLookUpLocalizedString("Shared History"))));
    if (!personal.empty()) {
        Element footer;
        // The note explains the difference between two sections, so it needs both of them on
        // screen; otherwise the footer stays empty.
        if (!shared.empty() && isOriginalContributor(account))
            footer = Text(KRTLookUpLocalizedString("Only you can see history from before you shared this password to the group."));
        sections.push_back(Section(rows(domain, personal), Text(KRTLookUpLocalizedString("History", "History (Account History View)")), std::move(footer)));
    }

    Frame frame = Frame::widths(std::nullopt, 506, 800);
    frame.minHeight = 300;
    frame.idealHeight = 500;
    // The largest double serves as no limit, so the sheet can grow in height from 300 upwards.
    frame.maxHeight = std::numeric_limits<double>::max();

    // The closures below outlive this view value, so they take their own copy of the callback. It
    // may be empty, hence the check before each call.
    const auto close = dismiss;
    std::vector<Element> toolbar;
    if (isOriginalContributor(account)) {
        // The flag is shared by the button, which sets it, and the dialog, which follows it
        // through the binding.
        auto confirming = cx.state<bool>("shouldShowClearAccountHistoryAlert", false);
        Element clear = Button(KRTLookUpLocalizedString("Clear History…", "Clear History (Toolbar button, halvoOS)"), [confirming] { confirming.set(true); })
                            .accessibilityIdentifier("ClearAccountHistoryButton");
        auto history = model;
        // `apply` takes the button and returns it with the dialog attached, so the toolbar gets a
        // single element and the dialog belongs to the button that opens it.
        clear = VXConfirmationDialogOrAlertViewModifier<NoData>{
            KRTLookUpLocalizedString("Are you sure you want to clear history?"),
            confirming.binding(),
            VXTitleVisibility::visible,
            NoData{},
            std::nullopt,
            [history, close](const NoData&) {
                return std::vector<Element>{Button(KRTLookUpLocalizedString("Clear", "Clear (Clear Account History Alert)"),
                                                   [history, close] {
                                                       // Returns at once, so the sheet closes while the
                                                       // clearing is still to come. That is fine for the
                                                       // model, which keeps itself alive until its recount.
                                                       history->clearHistory();
                                                       if (close) close();
                                                   },
                                                   ButtonRole::destructive)
                                                .accessibilityIdentifier("ConfirmClearAccountHistoryButton"),
                                            Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel)};
            },
            [account](const NoData&) -> Element { return Text(clearConfirmationMessage(account)); },
            VXDialogSeverity::standard}
                    .apply(clear);
        // Set on the wrapped element, since that is the one the toolbar places.
        toolbar.push_back(std::move(clear).style("toolbarPlacement", std::string("destructiveAction")));
    }
    // Carries the cancel shortcut, so the keyboard can close the sheet as well.
    toolbar.push_back(VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::close, [close] {
                          if (close) close();
                      }}
                          .body(cx)
                          .keyboardShortcut(KeyboardShortcut::cancelAction())
                          .style("toolbarPlacement", std::string("cancellationAction"))
                          .accessibilityIdentifier("CloseHistoryButton"));

    return NavigationStack(Form(std::move(sections)).formStyle("grouped").frame(frame).toolbar(std::move(toolbar)))
        .accessibilityIdentifier("PasswordHistoryView");
}
