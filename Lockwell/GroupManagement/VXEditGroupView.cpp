/*
 * Builds the form for one shared group around a model that is kept in the view's state, and turns
 * the model's flags and errors into alerts. body() observes the model, so a change there brings a
 * new pass, and controls act by calling the model or setting its flags. Leaving and deleting share
 * one sequence: the toolbar button raises a confirmation, its button moves the accounts and then
 * exits the group, and a failed move raises another alert that can force the exit. The host hears
 * of an outcome only after the step behind it succeeded, or when Done finds nothing to save.
 */
#include "Lockwell/GroupManagement/VXEditGroupView.h"

#include "Lockwell/GroupManagement/VXEditGroupViewModel.h"
#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/GroupManagement/VXGroupMembersList.h"
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"
#include "Lockwell/GroupManagement/VXRemoveGroupMemberConfirmationAlert.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXTextField.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Marrowin/SavedAccounts/KRTOngoingSharingLimits.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Texts = OngoingCredentialSharingAlertConfiguration;
using Strings = OngoingCredentialSharingStrings;
using Model = VXEditGroupViewModel;

namespace {

// Ties an alert to one of the model's flags through a pointer to member. Whatever the alert writes
// when it closes lands in the model itself, so the flag has a single home. The captured shared
// pointer keeps the model alive as long as the binding.
Binding<bool> flag(const std::shared_ptr<Model>& model, outside::Observable<bool> Model::*property) {
    return Binding<bool>([model, property] { return ((*model).*property).get(); }, [model, property](bool v) { ((*model).*property).set(v); });
}

// Leaving or deleting, once confirmed: the user's own accounts go back to the personal store
// first; only when they did is the group left (deleted), the host told and, when others were
// in the group, their names handed to the app state.
struct ExitSequence {
    std::shared_ptr<Model> model;
    std::function<void(const VXEditGroupView::Action&)> actionPerformed;
    std::shared_ptr<VXPasswordManagerState> appState;
    std::shared_ptr<KRTSavedAccountStore> accountStore;
    bool isDelete = false;

    void report() const {
        if (actionPerformed)
            actionPerformed({isDelete ? VXEditGroupView::Action::Kind::deletedGroup : VXEditGroupView::Action::Kind::leftGroup, {}});
    }
    // Runs `then` only on success. A failed status ends the sequence here, with nothing reported
    // to the host; the alerts for a failed leave or delete in body() read the model's own flags
    // and errors.
    void exit(std::function<void()> then) const {
        auto done = [then = std::move(then)](outside::Status status) {
            if (status.ok() && then) then();
        };
        if (isDelete) model->deleteGroup(std::move(done));
        else model->leaveGroup(std::move(done));
    }
    // Without moving the accounts again and without the app-state warning.
    void forced() const {
        // Captures a copy of the sequence, because the answer may come after the button's closure
        // and this object are gone.
        exit([self = *this] { self.report(); });
    }
    // Order matters: collect names, move the accounts, exit the group, report, then warn. Exiting
    // before the move has succeeded would break the rule that the user's accounts are back in the
    // personal store first.
    void run() const {
        std::vector<std::string> names;
        // Read before the group is left or deleted, so the warning does not depend on what the
        // model holds afterwards. The user is left out: a group of the user, Ann and Ben gives
        // {Ann, Ben}, and a group of the user alone gives an empty list and so no warning.
        for (const auto& member : model->allMembers())
            if (!member.isCurrentUser) names.push_back(member.displayName);
        auto store = accountStore ? accountStore : KRTSavedAccountStore::sharedStore();
        auto self = *this;
        auto movedOnMain = [self, names = std::move(names)](bool didMove) {
            // The group is untouched at this point. The flag raised here opens the alert built
            // with moveFailedActions(), whose destructive button calls forced().
            if (!didMove) {
                (self.isDelete ? self.model->failedToMoveAccountsOnDeleteAlertPresented : self.model->failedToMoveAccountsOnLeaveAlertPresented).set(true);
                return;
            }
            self.exit([self, names] {
                self.report();
                // The host has been told by now; only the warning is skipped.
                if (names.empty() || !self.appState) return;
                if (self.isDelete) {
                    // The names are set before the flag, so whoever reacts to the flag already
                    // finds them. The same order holds for leaving.
                    self.appState->groupMemberNamesOfDeletedGroup.set(names);
                    self.appState->isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented.set(true);
                } else {
                    self.appState->groupMemberNamesOfGroupTheyLeft.set(names);
                    self.appState->isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented.set(true);
                }
            });
        };
        // The store answers on its own queue; the rest runs on the main queue.
        auto moved = [movedOnMain](bool didMove) { outside::dispatch::Queue::main()->async([movedOnMain, didMove] { movedOnMain(didMove); }); };
        // No store at all counts as a failed move. It takes the same hop to the main queue, so the
        // alert flag is set after run() has returned, as with a real answer.
        if (!store) return moved(false);
        store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(model->group.get().id.rawValue, false, std::move(moved));
    }
};

// After a failed move: go on without it (destructive), or leave things as they are.
std::vector<Element> moveFailedActions(const ExitSequence& sequence, const char* title, std::string identifier) {
    // The destructive button goes straight to the exit; the cancel button does nothing, which
    // leaves the user in the group.
    return {Button(KRTLookUpLocalizedString(title), [sequence] { sequence.forced(); }, ButtonRole::destructive).accessibilityIdentifier(std::move(identifier)),
            Button(KRTLookUpLocalizedString("OK"), [] {}, ButtonRole::cancel)};
}

}  // namespace

Element VXEditGroupView::body(Context& cx) const {
    // Made on the first pass and reused on later ones, so edits in progress survive a redraw. A
    // different group given to the view later does not make a new model; the onChange at the end
    // of body() passes it to setGroup().
    auto model = cx.lazyState<std::shared_ptr<Model>>("model", [this] {
                      return makeModel ? makeModel(group)
                                       : Model::make(group, std::make_shared<VXGroupMembersProviderMain>(), std::make_shared<VXGroupManagerMain>());
                  }).get();
    auto lockPolicyEnforcer = this->lockPolicyEnforcer;
    auto appState = cx.environment(passwordManagerState);
    auto focusGroupNameTextField = cx.state<bool>("focusGroupNameTextField", false);
    const auto windowHorizontalSizeClass = cx.environment(VXWindowHorizontalSizeClass);

    // Observing is what ties this pass to the model. Some results are dropped on purpose: the name
    // and the members are read again below through the model, and the calls here only make their
    // changes redraw the view.
    const auto saved = observe(cx, model->group);
    observe(cx, model->groupName);
    observe(cx, model->nonOwnerGroupMembers);
    const bool isProcessing = observe(cx, model->isProcessingChanges);
    const auto memberToRemove = observe(cx, model->memberToRemove);
    const auto updateError = observe(cx, model->updateGroupFailureError);
    const auto leaveError = observe(cx, model->leaveGroupFailureError);
    const auto deleteError = observe(cx, model->deleteGroupFailureError);
    // These are the flags the alerts below are bound to. A flag added for a new alert belongs in
    // this list too, so that raising it redraws the view.
    for (outside::Observable<bool> Model::*f : {&Model::removeMemberConfirmationAlertPresented, &Model::removeMemberMightStillHaveAccessAlertPresented,
                    &Model::failedToUpdateGroupAlertPresented, &Model::leaveGroupAlertPresented, &Model::failedToLeaveGroupAlertPresented,
                    &Model::failedToMoveAccountsOnLeaveAlertPresented, &Model::deleteGroupAlertPresented, &Model::failedToDeleteGroupAlertPresented,
                    &Model::failedToMoveAccountsOnDeleteAlertPresented, &Model::cannotChangePermissionAlertPresented})
        observe(cx, (*model).*f);

    // Decides the header's subtitle, whether the name and the members can be edited, and whether
    // the toolbar offers deleting or leaving.
    const bool isOwner = model->isCurrentUserOwner();
    // A local copy, so the closures below capture the callback and not `this`, which is a
    // short-lived view value.
    auto actionPerformed = this->actionPerformed;
    auto report = [actionPerformed](Action action) {
        if (actionPerformed) actionPerformed(action);
    };

    // An unknown size class counts as not compact and gets the longer title.
    const bool compact = windowHorizontalSizeClass && *windowHorizontalSizeClass == UserInterfaceSizeClass::compact;
    Element header(VXFormSheetHeader{KRTLookUpLocalizedString(compact ? "Edit Shared Group" : "Edit Shared Vorerodid Group"),
                                     isOwner ? Strings::groupManagementViewSubtitleStringForOwner() : Strings::groupManagementViewSubtitleStringForNonOwner()});

    // Typing changes the model's groupName, which is separate from its group; the edited name goes
    // out through saveChanges() when Done is pressed.
    Binding<std::string> name([model] { return model->groupName.get(); }, [model](std::string v) { model->groupName.set(std::move(v)); });
    // The prompt and the label are two entries of the table, translated each in its place.
    Element field(VXTextField{truncateBoundTextToLimit(KRTOngoingSharingMaxGroupNameCharacterCount, name),
                              KRTLookUpLocalizedString("Name", "Name (group name prompt)"), Axis::horizontal, false, std::nullopt,
                              Text(KRTLookUpLocalizedString("Name", "Name (group name label)")).foregroundStyle(isOwner ? Color::secondary() : Color::primary()),
                              focusGroupNameTextField.binding()});
    // The colours swap with the role: an owner sees a secondary label beside primary text, anyone
    // else a primary label beside secondary text in a disabled field.
    field = ignoresInitialFocus(field.foregroundStyle(isOwner ? Color::primary() : Color::secondary()).disabled(!isOwner), false)
                .accessibilityIdentifier("GroupNameField");
    Element nameSection = Section({std::move(field)});

    // Shared by the members list and the confirmation alert applied to the form, so both work on
    // the same two flags. The closure at the end is the path to the actual removal.
    VXRemoveGroupMemberConfirmationAlert::Parameters parameters{
        flag(model, &Model::removeMemberConfirmationAlertPresented), flag(model, &Model::removeMemberMightStillHaveAccessAlertPresented), saved,
        memberToRemove, [model](const VXUserHandle& handle, std::function<void(outside::Status)> done) { model->removeMember(handle, std::move(done)); }};

    VXGroupMembersList members;
    members.groupMembers = model->allMembers();
    members.showsMenu = true;
    members.canEdit = isOwner;
    members.shouldShowMeLabel = true;
    members.canShowGroupMemberDetails = false;
    members.isForInvitationFromUnknownSender = false;
    members.footer = EmptyView();
    // The handles are captured again for the answer, where they are looked up as members for the
    // report. When adding fails nothing is reported, so the host is not led on to the next step.
    members.addMembers = [model, report](std::vector<VXUserHandle> handles) {
        model->addMembers(handles, [model, report, handles](outside::Status status) {
            if (status.ok()) report({Action::Kind::invitedMembers, model->members(handles)});
        });
    };
    // Only requests the removal; removeMember() is reached through the closure in `parameters`.
    // The status is dropped here, as it is for a permission change, because the view shows
    // problems through the model's flags.
    members.removeMember = [model](const VXUserHandle& handle) { model->requestMemberRemoval(handle, [](outside::Status) {}); };
    members.shouldDismissAfterRemovingMember = false;
    members.updatePermission = [model](const VXUserHandle& handle, VXGroupMember::PermissionLevel level) {
        model->updatePermission(handle, level, [](outside::Status) {});
    };
    members.parameters = parameters;

    // With nothing changed, the host is told none at once and neither a save nor a lock hold is
    // started.
    auto done = [model, lockPolicyEnforcer, report] {
        if (!model->hasChanges()) return report({Action::Kind::none, {}});
        // The window must not lock while the save runs; the hold ends whatever the outcome.
        auto save = [model](std::function<void(outside::Status)> answer) { model->saveChanges(std::move(answer)); };
        // A failed save reports nothing, so the view stays open; the update alert below reads its
        // text from the model's error.
        auto saved = [report](outside::Status status) {
            if (status.ok()) report({Action::Kind::none, {}});
        };
        // The save is handed over as a function, so it starts inside the hold and its answer
        // passes through the enforcer before `saved` sees it. Without an enforcer the save runs
        // directly.
        if (lockPolicyEnforcer) lockPolicyEnforcer->withLockOverride<outside::Status>(save, saved);
        else save(saved);
    };
    std::vector<Element> toolbar{
        Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::confirm, done})
            .style("toolbarPlacement", std::string("confirmationAction"))
            .accessibilityIdentifier("DoneButton"),
        Button(Text(KRTLookUpLocalizedString(isOwner ? "Delete Group" : "Leave Group")).foregroundStyle(Color::red()),
               [model, isOwner] { (isOwner ? model->deleteGroupAlertPresented : model->leaveGroupAlertPresented).set(true); }, ButtonRole::destructive)
            .accessibilityIdentifier(isOwner ? "DeleteGroupButton" : "LeaveGroupButton"),
    };
    // Added only while the model works; the form is disabled by the same value, so its fields
    // cannot change under a running save.
    if (isProcessing)
        toolbar.push_back(ProgressView().style("controlSize", std::string("small")).style("sharedBackgroundVisibility", std::string("hidden"))
                              .accessibilityIdentifier("SavingGroupProgress"));

    // Both sequences are built whatever the role, because the alerts of both are attached below
    // and the raised flag decides which one shows. They differ only in the last value, isDelete.
    const ExitSequence leave{model, actionPerformed, appState, accountStore, false};
    const ExitSequence remove{model, actionPerformed, appState, accountStore, true};
    // The alert texts are built on every pass, shown or not, so having no member to remove must
    // give an empty name here.
    const std::string removedName = memberToRemove ? memberToRemove->displayName : std::string();
    // A function rather than one button, so each alert gets its own.
    auto ok = [] { return Button(KRTLookUpLocalizedString("OK"), [] {}); };

    Element form = Form({std::move(header), std::move(nameSection), Element(std::move(members))}).formStyle("grouped").toolbar(std::move(toolbar)).disabled(isProcessing);
    form = VXRemoveGroupMemberConfirmationAlert{parameters, nullptr, accountStore}.apply(std::move(form));
    // Each alert depends on its own flag. For a deletion: the toolbar sets
    // deleteGroupAlertPresented, the confirm button calls remove.run(), a failed move sets
    // failedToMoveAccountsOnDeleteAlertPresented, and that alert's destructive button calls
    // remove.forced(). Leaving runs the same course over the leave flags.
    return form
        .alert(Texts::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(removedName),
               flag(model, &Model::removeMemberMightStillHaveAccessAlertPresented), {},
               Text(Texts::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(removedName)))
        .alert(Texts::alertTitleForFailingToUpdateGroupWithError(updateError), flag(model, &Model::failedToUpdateGroupAlertPresented), {ok()})
        .alert(Texts::alertTitleForFailingToLeaveGroupWithError(leaveError), flag(model, &Model::failedToLeaveGroupAlertPresented), {ok()})
        .alert(Texts::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup(),
               flag(model, &Model::failedToMoveAccountsOnLeaveAlertPresented), moveFailedActions(leave, "Leave Group", "ForceLeaveGroupButton"),
               Text(Texts::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup()))
        .alert(Texts::alertTitleForFailingToDeleteGroupWithError(deleteError), flag(model, &Model::failedToDeleteGroupAlertPresented), {ok()})
        .alert(Texts::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup(),
               flag(model, &Model::failedToMoveAccountsOnDeleteAlertPresented), moveFailedActions(remove, "Delete Group", "ForceDeleteGroupButton"),
               Text(Texts::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup()))
        .alert(Texts::leaveGroupConfirmationAlertTitle(), flag(model, &Model::leaveGroupAlertPresented),
               {Button(KRTLookUpLocalizedString("Leave Group"), [leave] { leave.run(); }, ButtonRole::destructive).accessibilityIdentifier("ConfirmLeaveGroupButton")},
               Text(Texts::leaveGroupConfirmationAlertSubtitle()))
        .alert(Texts::groupDeletionConfirmationAlertTitle(), flag(model, &Model::deleteGroupAlertPresented),
               {Button(KRTLookUpLocalizedString("Delete Group"), [remove] { remove.run(); }, ButtonRole::destructive).accessibilityIdentifier("ConfirmDeleteGroupButton")},
               Text(Texts::groupDeletionConfirmationAlertSubtitle()))
        .alert(Strings::cannotChangePermissionForGroupMemberTitle(), flag(model, &Model::cannotChangePermissionAlertPresented), {},
               Text(Strings::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter()))
        .onChange<VXSharingGroup>(group, [model](const VXSharingGroup&, const VXSharingGroup& next) { model->setGroup(next); })
        .accessibilityIdentifier("EditGroupView");
}
