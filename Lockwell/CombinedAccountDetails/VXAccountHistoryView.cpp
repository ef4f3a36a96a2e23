#include "Lockwell/CombinedAccountDetails/VXAccountHistoryView.h"

#include <limits>
#include <optional>

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SetupFlows/VXAccountHistoryEvent.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

struct NoData {
    friend bool operator==(const NoData&, const NoData&) = default;
};

// One dated entry, its password hidden until revealed; nothing for an entry without one.
std::optional<Element> entryRow(const VXAccountHistoryModel& history, const VXAccountHistoryModel::Entry& entry) {
    std::string password;
    if (const auto* item = std::get_if<KRTSavedAccountPasswordHistoryItem>(&entry)) {
        // A share with a nearby device carries no password: its own title, date and symbol.
        if (auto share = KRTSavedAccountDriftpassHistoryItem::fromHistoryItem(*item)) {
            const VXDriftpassHistoryEvent event(*share);
            return LabeledContent(Label(event.title(), event.systemImageName()).foregroundStyle(event.tintColor()),
                                  Text(event.subtitle().value_or("")).foregroundStyle(Color::secondary()))
                .accessibilityIdentifier("DriftpassHistoryEntry");
        }
        password = item->password;
    }
    else if (const auto& generated = std::get<KRTGeneratedPasswordPtr>(entry); generated && generated->password())
        password = *generated->password();
    if (password.empty()) return std::nullopt;
    // The current password with no stored entry of its own carries no real date: it is shown
    // with the account's last change.
    outside::Date date = VXAccountHistoryModel::date(entry);
    if (date <= VXAccountHistoryModel::undatedEntryDate) date = history.account().lastModifiedDate();
    auto row = VXAccountFieldRow::make(VXDateFormatter::relativeMediumDateFormatter().format(date),
                                       VXLocalizedString("Copy Password", "Copy Password (from field)"), password);
    row.isSensitive = true;
    row.valueFont = Font{}.monospacedFont();
    return Element(std::move(row));
}

std::vector<Element> rows(const VXAccountHistoryModel& history, const std::vector<VXAccountHistoryModel::Entry>& entries) {
    std::vector<Element> out;
    for (const auto& entry : entries)
        if (auto row = entryRow(history, entry)) out.push_back(std::move(*row));
    return out;
}

bool isOriginalContributor(const VXAccount& account) {
    const KRTSavedAccount* record = account.savedAccountRecord();
    return record && record->isCurrentUserOriginalContributor();
}

}  // namespace

std::string VXAccountHistoryView::clearConfirmationMessage(const VXAccount& account) {
    return account.groupID() ? VXLocalizedString("This will clear the history for you and all group members. You can’t undo this action.")
                             : VXLocalizedString("This will clear the history. You can’t undo this action.");
}

Element VXAccountHistoryView::body(Context& cx) const {
    if (!model) return EmptyView();
    observe(cx, model->accountRevision);
    observe(cx, model->historyItemsCount);
    const VXAccount account = model->account();
    const auto shared = model->sharedItems();
    const auto personal = model->personalItems();

    std::vector<Element> sections;
    if (!shared.empty()) sections.push_back(Section(rows(*model, shared), Text(VXLocalizedString("Shared History"))));
    if (!personal.empty()) {
        Element footer;
        if (!shared.empty() && isOriginalContributor(account))
            footer = Text(VXLocalizedString("Only you can see history from before you shared this password to the group."));
        sections.push_back(Section(rows(*model, personal), Text(VXLocalizedString("History", "History (Account History View)")), std::move(footer)));
    }

    Frame frame = Frame::widths(std::nullopt, 506, 800);
    frame.minHeight = 300;
    frame.idealHeight = 500;
    frame.maxHeight = std::numeric_limits<double>::max();

    const auto close = dismiss;
    std::vector<Element> toolbar;
    if (isOriginalContributor(account)) {
        auto confirming = cx.state<bool>("shouldShowClearAccountHistoryAlert", false);
        Element clear = Button(VXLocalizedString("Clear History…", "Clear History (Toolbar button, halvoOS)"), [confirming] { confirming.set(true); })
                            .accessibilityIdentifier("ClearAccountHistoryButton");
        auto history = model;
        clear = VXConfirmationDialogOrAlertViewModifier<NoData>{
            VXLocalizedString("Are you sure you want to clear history?"),
            confirming.binding(),
            VXTitleVisibility::visible,
            NoData{},
            std::nullopt,
            [history, close](const NoData&) {
                return std::vector<Element>{Button(VXLocalizedString("Clear", "Clear (Clear Account History Alert)"),
                                                   [history, close] {
                                                       history->clearHistory();
                                                       if (close) close();
                                                   },
                                                   ButtonRole::destructive)
                                                .accessibilityIdentifier("ConfirmClearAccountHistoryButton"),
                                            Button(VXLocalizedString("Cancel"), [] {}, ButtonRole::cancel)};
            },
            [account](const NoData&) -> Element { return Text(clearConfirmationMessage(account)); },
            VXDialogSeverity::standard}
                    .apply(clear);
        toolbar.push_back(std::move(clear).style("toolbarPlacement", std::string("destructiveAction")));
    }
    // The platform's close button, as a plain button so that it carries its identifier.
    toolbar.push_back(Button(VXLocalizedString("Done"), [close] {
                          if (close) close();
                      }, ButtonRole::cancel)
                          .keyboardShortcut(KeyboardShortcut::cancelAction())
                          .style("toolbarPlacement", std::string("cancellationAction"))
                          .accessibilityIdentifier("CloseHistoryButton"));

    return NavigationStack(VStack({Text(VXLocalizedString("Password History")).font(Font{Font::Style::title3, Font::Weight::semibold}),
                                   Form(std::move(sections)).formStyle("grouped")})
                               .padding()
                               .frame(frame)
                               .toolbar(std::move(toolbar)))
        .accessibilityIdentifier("PasswordHistoryView");
}
