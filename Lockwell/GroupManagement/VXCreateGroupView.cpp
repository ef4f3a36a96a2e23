/*
 * Builds the form for making a new group: body observes the model, and the controls write back to
 * it, which brings the next evaluation. Create runs createGroup, under a lock override when there
 * is an enforcer. The outcome comes back through observed fields, not a return value: either the
 * failure fields behind the alert, or the result that is reported to actionPerformed. Cancel only
 * reports. The free functions read and write one environment flag, which body does not use.
 */
#include "Lockwell/GroupManagement/VXCreateGroupView.h"

#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"
#include "Lockwell/GroupManagement/VXGroupMembersListEnvironment.h"
#include "Lockwell/GroupManagement/VXGroupMembersList.h"
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

// The enforcer is looked up at construction, while the model is only described: the stored closure
// owns the name and members and makes the model when body first needs it. Building a view value
// therefore makes no model.
VXCreateGroupView::VXCreateGroupView(std::string groupName, std::vector<VXGroupMember> members, std::function<void(const Action&)> actionPerformed)
    : actionPerformed(std::move(actionPerformed)),
      lockPolicyEnforcer(VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get()),
      model([groupName = std::move(groupName), members = std::move(members)] { return VXCreateGroupViewModel::make(groupName, members); }) {}

bool shouldShowAcceleratedAddMembersFlow(const EnvironmentValues& environment) {
    return environment.get(VXShouldShowAcceleratedAddMembersFlowEnvironmentKey);
}

bool shouldShowAcceleratedAddMembersFlow(Context& cx) { return cx.environment(VXShouldShowAcceleratedAddMembersFlowEnvironmentKey); }

// The changed values are what with returns, so they have to be assigned back for the caller's
// environment to carry the flag.
void setShouldShowAcceleratedAddMembersFlow(EnvironmentValues& environment, bool value) {
    environment = environment.with(VXShouldShowAcceleratedAddMembersFlowEnvironmentKey, value);
}

Element VXCreateGroupView::body(Context& cx) const {
    // Held in state so that the typed name and added members outlast this view value; calling the
    // factory at each evaluation would start again from the initial ones.
    auto model = cx.lazyState<std::shared_ptr<VXCreateGroupViewModel>>("model", [this] { return this->model(); }).get();
    auto lockPolicyEnforcer = this->lockPolicyEnforcer;
    // Which control has the keyboard focus: the name field, or none.
    auto focusElement = cx.state<std::optional<FocusElement>>("focusElement", std::nullopt);

    const std::string name = observe(cx, model->groupName);
    // Observed for re-evaluation alone: the rows below are read through groupMembers(), and
    // without this line an added or removed member would not by itself refresh the list.
    observe(cx, model->addedGroupMembers);
    const bool isCreating = observe(cx, model->isCreatingGroup);
    const bool alertPresented = observe(cx, model->groupCreationFailureAlertPresented);
    const auto failure = observe(cx, model->groupCreationFailureError);
    const auto result = observe(cx, model->groupAndDeviceSharingAvailability);

    // Longer text is cut back to the limit (in characters) rather than refused.
    Binding<std::string> nameBinding([model] { return model->groupName.get(); }, [model](std::string v) { model->groupName.set(std::move(v)); });
    Binding<bool> nameFocused([focusElement] { return focusElement.get() == FocusElement::groupNameField; },
                              [focusElement](bool focused) {
                                  // Losing focus clears the state only if it still names this
                                  // field, so a late false cannot wipe out a focus that has moved
                                  // on.
                                  if (focused) focusElement.set(FocusElement::groupNameField);
                                  else if (focusElement.get() == FocusElement::groupNameField) focusElement.set(std::nullopt);
                              });
    Element header(VXFormSheetHeader{OngoingCredentialSharingStrings::newGroupViewTitle(), OngoingCredentialSharingStrings::groupCreationViewSubtitleString()});
    Element nameSection = Section({LabeledContent(Text(KRTLookUpLocalizedString("Group Name")),
                                                  TextField(KRTLookUpLocalizedString("Name"), truncateBoundTextToLimit(maxGroupNameCharacterCount, nameBinding))
                                                      .focused(nameFocused)
                                                      .accessibilityIdentifier("GroupNameField"))});

    VXGroupMembersList membersList;
    membersList.groupMembers = model->groupMembers();
    membersList.showsMenu = true;
    membersList.canEdit = true;
    membersList.shouldShowMeLabel = false;
    membersList.canShowGroupMemberDetails = false;
    membersList.isForInvitationFromUnknownSender = false;
    // Edits go to the model, not to membersList, which is rebuilt at each evaluation from the
    // model's members.
    membersList.addMembers = [model](std::vector<VXUserHandle> handles) { model->addMembers(handles); };
    membersList.removeMember = [model](const VXUserHandle& handle) { model->removeMember(handle); };
    membersList.shouldDismissAfterRemovingMember = true;
    membersList.updatePermission = [model](const VXUserHandle& handle, VXGroupMember::PermissionLevel level) { model->updatePermission(handle, level); };
    membersList.parameters = std::nullopt;
    Element membersSection(std::move(membersList));

    auto actionPerformed = this->actionPerformed;
    // With no callback set, a report is dropped, so Cancel then does nothing.
    auto report = [actionPerformed](Action action) {
        if (actionPerformed) actionPerformed(action);
    };
    auto create = [model, lockPolicyEnforcer] {
        // The window must not lock while the group is being made.
        auto creation = [model](std::function<void()> end) { model->createGroup(std::move(end)); };
        // The override gives creation an end callback that is passed on to createGroup, so the
        // override need not finish when this call returns. With no enforcer there is nothing to
        // end, and createGroup gets a null function.
        if (lockPolicyEnforcer) lockPolicyEnforcer->withLockOverride(creation);
        else creation(nullptr);
    };

    std::vector<Element> toolbar{
        Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Create"), ButtonRole::confirm, create})
            .disabled(name.empty())
            .style("toolbarPlacement", std::string("confirmationAction"))
            .accessibilityIdentifier("CreateGroupButton"),
        Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Cancel"), ButtonRole::cancel, [report] { report(Action{Action::Kind::cancel, {}, nullptr}); }})
            .style("toolbarPlacement", std::string("cancellationAction"))
            .accessibilityIdentifier("CancelButton"),
    };
    if (isCreating)
        toolbar.push_back(ProgressView().style("controlSize", std::string("small")).style("sharedBackgroundVisibility", std::string("hidden"))
                              .accessibilityIdentifier("CreatingGroupProgress"));

    const std::string alertTitle = OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToCreateGroupWithError(failure);
    // The getter returns the value seen at this evaluation, while the setter writes to the model.
    // Dismissing the alert sets the model's flag to false, and the next evaluation makes a binding
    // that reads false.
    Binding<bool> alertBinding([alertPresented] { return alertPresented; }, [model](bool shown) { model->groupCreationFailureAlertPresented.set(shown); });

    return Form({header, nameSection, membersSection})
        .formStyle("grouped")
        .toolbar(std::move(toolbar))
        .disabled(isCreating)
        .alert(alertTitle, alertBinding, {Button(KRTLookUpLocalizedString("OK"), [] {})})
        // Keyed on the result itself, so a second group made while one is shown is reported too.
        .onChange<std::optional<VXCreateGroupViewModel::GroupAndDeviceSharingAvailability>>(
            result, [report](const auto&, const std::optional<VXCreateGroupViewModel::GroupAndDeviceSharingAvailability>& made) {
                // A change back to no result is passed over, so only a made group is reported,
                // together with its sharing availability.
                if (made) report(Action{Action::Kind::groupCreated, made->group, made->deviceSharingAvailability});
            })
        .onAppear([focusElement] { focusElement.set(FocusElement::groupNameField); })
        .style("interactiveDismissDisabled", model->hasUnsavedChanges())
        .accessibilityIdentifier("CreateGroupView");
}
