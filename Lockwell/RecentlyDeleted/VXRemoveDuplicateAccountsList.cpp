/*
 * Lets the person pick which personal duplicates of a shared group's items to delete. The outer
 * view keeps one model in its state and passes it to the drawing view, which observes the list,
 * the choice and the search text and so is drawn again when one of them changes. Rows and search
 * field write back through bindings to the model, so the views hold no choice of their own. The
 * delete button queues the removal before it calls the callback, and the queued task shares
 * ownership of the model, which therefore outlives the sheet.
 */
#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsList.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsListModel.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The drawing of the sheet: its callback, the list model (observed) and the environment's
// dismiss action, which neither button uses: closing is the presenter's answer to the callback.
struct _VXRemoveDuplicateAccountsList {
    std::function<void()> actionPerformed;
    std::shared_ptr<VXRemoveDuplicateAccountsListModel> listModel;
    DismissAction dismiss;

    Element body(Context& cx) const;
};

}  // namespace

Element VXRemoveDuplicateAccountsList::body(Context& cx) const {
    using Box = Storage<std::shared_ptr<VXRemoveDuplicateAccountsListModel>>;
    // The state holds a pointer to the box, so filling the box below changes what it points to
    // without assigning the state during an evaluation.
    auto storage = cx.lazyState<std::shared_ptr<Box>>("storage", [] { return std::make_shared<Box>(); }).get();
    // `group` is read only while the box is empty: a later evaluation with another group keeps the
    // model, and with it the group, of the first one.
    if (!storage->value) storage->value = VXRemoveDuplicateAccountsListModel::make(group);
    return _VXRemoveDuplicateAccountsList{actionPerformed, *storage->value, cx.environment(env::dismiss)};
}

Element _VXRemoveDuplicateAccountsList::body(Context& cx) const {
    const auto& model = listModel;
    // The three observed values are read before any row is built, so one evaluation works from one
    // set of values.
    const auto duplicates = observe(cx, model->duplicateAccounts);
    const auto selected = observe(cx, model->selectedAccounts);
    const std::string searchText = observe(cx, model->searchText);

    std::vector<Element> rows;
    rows.push_back(VXSearchField{binding(cx, model, &VXRemoveDuplicateAccountsListModel::searchText)}.body(cx));
    // The first height is 48 with the app installed and 42 without, and the second is left open.
    // The unlimited width lets the row fill the line, with its content at the leading edge.
    Frame rowFrame = Frame::heights(KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42, std::nullopt);
    rowFrame.maxWidth = Frame::infinity;
    for (const auto& account : duplicates) {
        // The binding holds the model weakly and the account by id. The toggle and the tap below
        // share it, so both change the same entry of the chosen ids.
        auto isOn = model->isSelected(account);
        Element toggle = Toggle(Text(VXLocalizedString("Select Password or Passkey")), isOn)
                             .style("labelsHidden", true)
                             .style("toggleStyle", std::string("checkbox"));
        Element row(VXAccountRow{account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                   VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username), Color::secondary(),
                                   searchText});
        // The account's id is the row's identity, so a row stays tied to its account when the
        // search shortens the list and positions shift. The rectangular content shape makes the
        // gaps between toggle and text answer taps too, and the tap reads the choice when it
        // happens, not when the row was drawn.
        rows.push_back(HStack({std::move(toggle), std::move(row).frame(rowFrame.aligned(Alignment::leading()))}, std::nullopt,
                              VerticalAlignment::center)
                           .style("contentShape", std::string("rectangle"))
                           .onTapGesture([isOn] { isOn.set(!isOn.get()); })
                           .id(AnyTag(account.id()))
                           .accessibilityIdentifier("DuplicateAccountRow"));
    }

    // One number feeds both the delete button's title and the status text, so the two agree.
    const auto count = static_cast<std::uint64_t>(selected.size());
    // A copy for the button actions, which may run after this view value is gone. It may be empty,
    // hence the test before each call.
    auto done = actionPerformed;
    Element notNow = Button(VXLocalizedString("Not Now"), [done] { if (done) done(); }, ButtonRole::cancel)
                         .style("toolbarPlacement", std::string("cancellationAction"))
                         .accessibilityIdentifier("RemoveDuplicatesNotNow");
    // With nothing chosen the button is disabled. The action captures the shared pointer itself,
    // not a weak one, because the sheet's state may drop the model before the queued task runs.
    Element remove = Button(OngoingCredentialSharingStrings::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(count),
                            [model, done] {
                                // The removal is a task of the main queue of its own; the sheet is
                                // handed back at once, before it has begun.
                                outside::dispatch::Queue::main()->async([model] { model->removeSelectedAccounts(); });
                                if (done) done();
                            })
                         .disabled(selected.empty())
                         .style("toolbarPlacement", std::string("confirmationAction"))
                         .accessibilityIdentifier("RemoveDuplicatesDelete");
    Element status = Text(OngoingCredentialSharingStrings::pickerTitleWithNumberOfSelectedAccounts(count))
                         .foregroundStyle(Color::secondary())
                         .style("toolbarPlacement", std::string("automatic"))
                         .accessibilityIdentifier("RemoveDuplicatesSelectedCount");

    // The subtitle names the group kept by the model, the same one the duplicates were looked up
    // for.
    VXFormSheetHeader header{OngoingCredentialSharingStrings::removeDuplicateVorerodidTitle(),
                             _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent::headerSubtitleForRemovingDuplicateCredentialsInGroup(
                                 model->group().name)};
    return Form({Element(std::move(header)), Section(std::move(rows))}).formStyle("grouped").toolbar({std::move(notNow), std::move(remove), std::move(status)});
}
