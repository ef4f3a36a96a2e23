/*
 * Draws the sheet that moves accounts into a group or to My Vorerodid: a search field, sections of
 * rows with checkboxes, and a toolbar. The outer body keeps one list model in the sheet's state
 * and hands it to _VXMoveAccountsList, which observes it and draws. Rows write the selection into
 * the model through bindings. The move button asks the model to move; when a confirmation is
 * needed first, an alert opens and its Continue button starts the move through the account store.
 * The outcome of that move goes back to the model, which can then raise the failure alert.
 */
#include "Lockwell/Sidebar/VXMoveAccountsList.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Sidebar/VXMoveAccountsListModel.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Model = VXMoveAccountsListModel;

// Fills the first "%@" only and returns a format without one unchanged. With the name "Family", a
// text ending in “%@” ends in “Family”. A name that itself contains "%@" is not expanded again,
// because there is a single replacement.
std::string withName(std::string format, const std::string& name) {
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, name);
    return format;
}

// Rows are identified by section and title ("MoveAccountRow Not Shared ann.example").
Element accountRow(const std::shared_ptr<Model>& model, const VXAccount& account, const std::string& searchText, const std::string& section) {
    // The binding reads and writes the model's selection, so the row keeps no state of its own and
    // the checkbox and the tap on the row cannot disagree.
    Binding<bool> isOn = (*model)[Model::IsSelected{account}];
    std::vector<Element> parts;
    parts.push_back(Toggle(Text(VXLocalizedString("Select Password or Passkey")), isOn)
                        .style("labelsHidden", true)
                        .style("toggleStyle", std::string("checkbox")));
    Frame rowFrame = Frame::heights(KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42, std::nullopt);
    rowFrame.maxWidth = Frame::infinity;
    parts.push_back(Element(VXAccountRow{account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                         VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                                         Color::hierarchicalSecondary(), searchText})
                        .frame(rowFrame.aligned(Alignment::leading())));
    // The warning only marks the row; whether the account can be selected is decided separately
    // below.
    if (model->accountsThatReuseAPasswordFromMyVorerodid().contains(account))
        parts.push_back(Image("exclamationmark.triangle.fill")
                            .foregroundStyle(Color::yellow())
                            .help(VXLocalizedString("This password has been reused on other websites."))
                            .accessibilityIdentifier("MoveAccountsReusedPassword"));
    // A selected row stays enabled even when the model would not accept it as a new choice, since
    // otherwise it could not be deselected. Only a row that is neither selected nor selectable is
    // disabled.
    return HStack(std::move(parts), std::nullopt, VerticalAlignment::center)
        .disabled(!model->isSelected(account) && !model->canSelect(account))
        .style("contentShape", std::string("rectangle"))
        // A tap toggles, as the checkbox does.
        .onTapGesture([isOn] { isOn.set(!isOn.get()); })
        .id(AnyTag(account.id()))
        .accessibilityIdentifier("MoveAccountRow " + section + " " + account.effectiveTitle());
}

// Leaves out mock accounts, so three selected accounts of which one is a mock give two here, and
// the result can be empty. It feeds the text of the failure alert.
OngoingCredentialSharingAlertConfiguration::Accounts savedAccounts(const std::vector<VXAccount>& accounts) {
    OngoingCredentialSharingAlertConfiguration::Accounts out;
    for (const auto& account : accounts)
        if (!account.mockData()) out.push_back(account.savedAccount());
    return out;
}

// The drawing of the sheet: its context and action, the list model and the groups store,
// observed only so that the sheet is drawn again when the groups change (nothing reads it).
struct _VXMoveAccountsList {
    VXMoveAccountsList::Context context;
    std::function<void()> actionPerformed;
    std::shared_ptr<Model> listModel;
    std::shared_ptr<VXGroupsStore> groupsStore;

    Element body(outside::ui::Context& cx) const;
};

}  // namespace

// Keeps one model across evaluations. The box in the lazy state survives each redraw, so the model
// stored in it is found again; making a new model each time would lose the selection and the
// search text.
Element VXMoveAccountsList::body(outside::ui::Context& cx) const {
    // The box is made with the sheet's state and filled on the first evaluation.
    auto storage = cx.lazyState<std::shared_ptr<Storage<std::shared_ptr<Model>>>>(
                          "storage", [] { return std::make_shared<Storage<std::shared_ptr<Model>>>(); })
                       .get();
    // The group is read only when the box is still empty, so the destination stays fixed for as
    // long as this state lives.
    if (!storage->value) storage->value = Model::make(group);
    return _VXMoveAccountsList{context, actionPerformed, *storage->value,
                               VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()};
}

// Reads the observed values first, then builds the content, the toolbar buttons and the alerts
// from them. The closures capture the model and not the values, so a press acts on the selection
// as it is at that moment.
Element _VXMoveAccountsList::body(outside::ui::Context& cx) const {
    const auto& model = listModel;
    if (groupsStore) observe(cx, groupsStore->groups);
    const auto sections = observe(cx, model->listedSections);
    const bool hasLoaded = observe(cx, model->hasLoaded);
    const std::string searchText = observe(cx, model->searchText);
    // The result is dropped on purpose: observing the selection is what redraws the checkboxes,
    // the count and the move button when it changes. The accounts themselves are read through
    // selectedAccounts() below.
    observe(cx, model->selectedAccountsNewIDToOldID);
    const auto sharedTexts = observe(cx, model->moveSharedAccountsAlertConfiguration);
    const auto selected = model->selectedAccounts();
    // Absent when the destination is My Vorerodid. The header then uses a text of its own, and the
    // failure texts receive no group name.
    const auto groupName = model->group() ? std::optional(model->group()->name) : std::nullopt;

    std::vector<Element> content;
    content.push_back(Element(VXFormSheetHeader{
        VXLocalizedString("Move Vorerodid"),
        groupName ? withName(VXLocalizedString("Choose the vorerodid and passkeys to move to the group “%@”."), *groupName)
                  : VXLocalizedString("Choose the vorerodid and passkeys to move to My Vorerodid.")}));
    std::vector<Element> searchRows;
    searchRows.push_back(VXSearchField{binding(cx, model, &Model::searchText)}.body(cx));
    // Until the accounts have loaded, an empty list shows no text, so loading is not mistaken for
    // having nothing. Afterwards an empty search field gives "No Vorerodid" and any search text
    // gives "No Results".
    if (hasLoaded && sections.empty())
        searchRows.push_back(Text(searchText.empty() ? VXLocalizedString("No Vorerodid") : VXLocalizedString("No Results"))
                                 .foregroundStyle(Color::secondary())
                                 .accessibilityIdentifier("MoveAccountsEmpty"));
    content.push_back(Section(std::move(searchRows)));
    for (const auto& listed : sections) {
        std::vector<Element> rows;
        // This title also goes into the accessibility identifiers of the rows, so rows under two
        // groups of the same name share that part; the section's own identity does not use it.
        const std::string header = listed.section.group ? listed.section.group->name : VXSharingGroup::notSharedTitle();
        for (const auto& account : listed.accounts) rows.push_back(accountRow(model, account, searchText, header));
        // Identified by the section itself: two groups of one name, or a group named like My
        // Vorerodid's header, stay apart.
        const std::string identity = listed.section.group ? "group " + listed.section.group->id.rawValue : std::string("myVorerodid");
        content.push_back(Section(std::move(rows), Text(header))
                              .style("scrollContentBackground", std::string("visible"))
                              .id(AnyTag(identity))
                              .accessibilityIdentifier("MoveAccountsSection " + identity));
    }

    // Copies the callback so that the buttons' closures do not refer to this view value. With an
    // empty callback, finishing does nothing.
    auto done = actionPerformed;
    auto finish = [done] { if (done) done(); };
    // After a confirmation: the selection moves without asking again, and the sheet is done at
    // once; the move goes on, and its failure raises the model's alert.
    // Without an account store nothing can move: that is the move's failure, raised on this
    // sheet, which stays so that its alert can show, rather than a finish that looks like success.
    auto continueMove = [model, finish, groupName] {
        // Looked up when Continue is pressed, not when the sheet is drawn, so the store in place
        // at that moment is used.
        const auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
        if (!accountStore) {
            // Reports the whole selection as not moved; the return then skips finish.
            model->moveDidFinish(VXAccountStore::MoveAccountsFailure{model->selectedAccounts(), groupName});
            return;
        }
        (void)accountStore->moveAccounts(model->selectedAccounts(), model->group(),
                                         [model](const auto& failure) { model->moveDidFinish(failure); });
        // Does not wait for the move's outcome. The completion handler holds the model by shared
        // pointer, so the model is still there to receive the outcome after the sheet has closed.
        finish();
    };
    // A move that needs a confirmation has raised its alert: the sheet stays.
    Element move = Button(KRTLookUpLocalizedString("Move", "Move (move accounts)"),
                          [model, finish] { if (model->moveOrRequestConfirmation().ok()) finish(); })
                       .disabled(selected.empty())
                       .style("toolbarPlacement", std::string("confirmationAction"))
                       .accessibilityIdentifier("MoveAccountsMove");
    // Cancelling runs the same finish as a completed move, so actionPerformed does not tell its
    // owner whether anything was moved. In onboarding only the title differs.
    Element cancel = Element(VXPlatformRoleButton{context == VXMoveAccountsList::Context::onboarding ? KRTLookUpLocalizedString("Not Now", "Not Now (move accounts)")
                                                                                 : VXLocalizedString("Cancel"),
                                                  ButtonRole::cancel, finish})
                         .style("toolbarPlacement", std::string("cancellationAction"))
                         .accessibilityIdentifier("MoveAccountsCancel");
    Element count = Text(OngoingCredentialSharingStrings::pickerTitleWithNumberOfSelectedAccounts(selected.size()))
                        .foregroundStyle(Color::secondary())
                        .style("toolbarPlacement", std::string("automatic"))
                        .accessibilityIdentifier("MoveAccountsSelectedCount");

    // Both counts word the reuse warning: with five accounts selected, two of them reusing a
    // password, it speaks of 2 out of 5.
    const auto reusedCount = static_cast<std::int64_t>(model->countSelectedReusing());
    const auto selectedCount = static_cast<std::int64_t>(selected.size());
    Element form = Form(std::move(content));
    // Each alert sits on a group that wraps the previous one, which gives every alert an element
    // of its own: the failure innermost, then the reuse warning, then the shared-accounts warning.
    Element failing = Group({std::move(form)}).alert(
        OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToMoveToGroup(), binding(cx, model, &Model::isPresentingMoveAccountsFailureAlert), {},
        Text(OngoingCredentialSharingAlertConfiguration::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(savedAccounts(selected),
                                                                                                                   groupName)));
    // Cancel carries the default keyboard shortcut, so moving reused passwords takes a deliberate
    // choice of Continue. Its action is empty: the sheet stays open with its selection as it was.
    Element reused = Group({std::move(failing)}).alert(
        OngoingCredentialSharingAlertConfiguration::warningAlertTitleForMovingNumberOfReusedVorerodid(reusedCount, selectedCount),
        binding(cx, model, &Model::isPresentingReusedPasswordAlert),
        {Button(VXLocalizedString("Cancel"), [] {}, ButtonRole::cancel).keyboardShortcut(KeyboardShortcut::defaultAction()),
         Button(VXLocalizedString("Continue"), continueMove)},
        Text(OngoingCredentialSharingAlertConfiguration::warningAlertMessageForMovingNumberOfReusedVorerodid(reusedCount, selectedCount)));
    Binding<bool> sharedShown = binding(cx, model, &Model::isPresentingMoveSharedAccountsAlert);
    // Shows the alert only when the flag is set and the model holds texts for it, so the "?" title
    // used below when there are none is not presented. Both are read through the model on each
    // call, not from the sharedTexts copy taken above. Dismissing clears the flag alone and leaves
    // the texts in place.
    Binding<bool> sharedAlert([sharedShown, model] { return sharedShown.get() && model->moveSharedAccountsAlertConfiguration.get().has_value(); },
                              [sharedShown](bool on) { sharedShown.set(on); });
    Element shared = Group({std::move(reused)}).alert(
        sharedTexts ? sharedTexts->title : std::string("?"), sharedAlert,
        {Button(VXLocalizedString("Cancel"), [] {}, ButtonRole::cancel), Button(VXLocalizedString("Continue"), continueMove)},
        Text(sharedTexts ? sharedTexts->message : std::string()));
    // The toolbar elements already carry their placements as styles. The width stops at 800
    // points, while the largest double as maximum height leaves the height in effect unbounded.
    return shared.toolbar({std::move(move), std::move(cancel), std::move(count)})
        .formStyle("grouped")
        .frame(Frame{.minWidth = std::nullopt, .idealWidth = 506, .maxWidth = 800, .minHeight = 300, .idealHeight = 500,
                     .maxHeight = std::numeric_limits<double>::max()});
}
