#include "Lockwell/GroupManagement/VXCreateGroupView.h"

#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The network could not be reached, by the error itself or one it wraps: the server could not
// be reached, or the system says the network is down (the shared test of the group alerts).
bool isOrContainsNetworkUnavailableError(const std::optional<outside::Error>& error) {
    if (error && KRTErrorIsOrContainsNetworkUnavailableError(*error)) return true;
    using Code = outside::URLSessionErrorCode;
    std::shared_ptr<const outside::Error> current = error ? std::make_shared<const outside::Error>(*error) : nullptr;
    for (int depth = 0; current && depth < 8; ++depth, current = current->underlyingError()) {
        if (current->domain != outside::kURLSessionErrorDomain) continue;
        const auto code = static_cast<Code>(current->code);
        if (code == Code::CannotFindHost || code == Code::CannotConnect || code == Code::NetworkConnectionLost) return true;
    }
    return false;
}

// An e-mail address or a phone number as the handle people are invited by; nothing for
// other text.
std::optional<VXUserHandle> handleFor(const std::string& typed) {
    if (auto email = outside::contacts::normalizedEmailHandle(typed)) return VXUserHandle{*email};
    if (auto phone = outside::contacts::normalizedPhoneHandle(typed, "")) return VXUserHandle{*phone};
    return std::nullopt;
}

std::string permissionTitle(VXGroupMember::PermissionLevel level) {
    switch (level) {
        case VXGroupMember::PermissionLevel::owner: return KRTLookUpLocalizedString("Owner");
        case VXGroupMember::PermissionLevel::readWrite: return KRTLookUpLocalizedString("Can Edit");
        case VXGroupMember::PermissionLevel::readOnly: return KRTLookUpLocalizedString("View Only");
    }
    return {};
}

Element memberRow(const VXGroupMember& member, const std::shared_ptr<VXCreateGroupViewModel>& model) {
    Element names = VStack({Text(member.displayName), Text(member.handleForDisplay).foregroundStyle(Color::secondary())}, std::nullopt,
                           HorizontalAlignment::leading);
    if (member.isCurrentUser) return HStack({names, Spacer(), Text(permissionTitle(member.permissionLevel))});
    const auto handle = member.handle;
    auto setLevel = [model, handle](VXGroupMember::PermissionLevel level) {
        return [model, handle, level] { model->updatePermission(handle, level); };
    };
    Element permission = Menu(Text(permissionTitle(member.permissionLevel)),
                              {Button(permissionTitle(VXGroupMember::PermissionLevel::readWrite), setLevel(VXGroupMember::PermissionLevel::readWrite)),
                               Button(permissionTitle(VXGroupMember::PermissionLevel::readOnly), setLevel(VXGroupMember::PermissionLevel::readOnly))})
                             .accessibilityIdentifier("PermissionMenu-" + handle.rawValue);
    Element remove = Button(Label(KRTLookUpLocalizedString("Remove"), "minus.circle"), [model, handle] { model->removeMember(handle); })
                         .accessibilityIdentifier("RemoveMember-" + handle.rawValue);
    return HStack({names, Spacer(), permission, remove});
}

}  // namespace

Element VXCreateGroupView::body(Context& cx) const {
    auto model = cx.lazyState<std::shared_ptr<VXCreateGroupViewModel>>("model", [this] {
                      return makeModel ? makeModel() : VXCreateGroupViewModel::make(groupName, members);
                  }).get();
    auto lockPolicyEnforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get();
    auto typedHandle = cx.state<std::string>("typedHandle", "");
    // Which control has the keyboard focus: the name field, or none.
    auto focusElement = cx.state<std::optional<FocusElement>>("focusElement", std::nullopt);

    const std::string name = observe(cx, model->groupName);
    observe(cx, model->addedGroupMembers);
    const bool isCreating = observe(cx, model->isCreatingGroup);
    const bool alertPresented = observe(cx, model->groupCreationFailureAlertPresented);
    const auto failure = observe(cx, model->groupCreationFailureError);
    const auto result = observe(cx, model->groupAndDeviceSharingAvailability);

    // Longer text is cut back to the limit (in characters) rather than refused.
    Binding<std::string> nameBinding([model] { return model->groupName.get(); }, [model](std::string v) { model->groupName.set(std::move(v)); });
    Binding<bool> nameFocused([focusElement] { return focusElement.get() == FocusElement::groupNameField; },
                              [focusElement](bool focused) {
                                  if (focused) focusElement.set(FocusElement::groupNameField);
                                  else if (focusElement.get() == FocusElement::groupNameField) focusElement.set(std::nullopt);
                              });
    Element header(VXFormSheetHeader{KRTLookUpLocalizedString("New Shared Group"),
                                     KRTLookUpLocalizedString("To invite someone to the group, they must be in your contacts.")});
    Element nameSection = Section({LabeledContent(Text(KRTLookUpLocalizedString("Group Name")),
                                                  TextField(KRTLookUpLocalizedString("Name"), truncateBoundTextToLimit(maxGroupNameCharacterCount, nameBinding))
                                                      .focused(nameFocused)
                                                      .accessibilityIdentifier("GroupNameField"))});

    std::vector<Element> rows;
    for (const auto& member : model->groupMembers()) rows.push_back(memberRow(member, model).id(member.handle.rawValue));
    auto addTyped = [model, typedHandle] {
        auto handle = handleFor(typedHandle.get());
        if (!handle) return;
        model->addMembers({*handle});
        typedHandle.set("");
    };
    const bool canAdd = handleFor(typedHandle.get()).has_value();
    rows.push_back(HStack({TextField(KRTLookUpLocalizedString("Email or Phone Number"),
                                     Binding<std::string>([typedHandle] { return typedHandle.get(); }, [typedHandle](std::string v) { typedHandle.set(std::move(v)); }))
                               .onSubmit(addTyped)
                               .accessibilityIdentifier("AddMemberField"),
                           Button(Label(KRTLookUpLocalizedString("Add"), "plus.circle"), addTyped).disabled(!canAdd).accessibilityIdentifier("AddMemberButton")}));
    Element membersSection = Section(std::move(rows), Text(KRTLookUpLocalizedString("Members")));

    auto actionPerformed = this->actionPerformed;
    auto report = [actionPerformed](Action action) {
        if (actionPerformed) actionPerformed(action);
    };
    auto create = [model, lockPolicyEnforcer] {
        // The window must not lock while the group is being made.
        std::optional<outside::UUID> hold;
        if (lockPolicyEnforcer) hold = lockPolicyEnforcer->beginLockOverride();
        model->createGroup([lockPolicyEnforcer, hold] {
            if (hold) lockPolicyEnforcer->endLockOverride(*hold);
        });
    };

    std::vector<Element> toolbar{
        Button(KRTLookUpLocalizedString("Create"), create, ButtonRole::confirm)
            .keyboardShortcut(KeyboardShortcut::defaultAction())
            .disabled(name.empty())
            .style("toolbarPlacement", std::string("confirmationAction"))
            .accessibilityIdentifier("CreateGroupButton"),
        Button(KRTLookUpLocalizedString("Cancel"), [report] { report(Action{Action::Kind::cancel, {}, nullptr}); }, ButtonRole::cancel)
            .style("toolbarPlacement", std::string("cancellationAction"))
            .accessibilityIdentifier("CancelButton"),
    };
    if (isCreating)
        toolbar.push_back(ProgressView().style("controlSize", std::string("small")).style("sharedBackgroundVisibility", std::string("hidden"))
                              .accessibilityIdentifier("CreatingGroupProgress"));

    const std::string alertTitle = isOrContainsNetworkUnavailableError(failure)
                                       ? KRTLookUpLocalizedString("Failed to create group. The internet connection appears to be offline.")
                                       : KRTLookUpLocalizedString("Failed to create group. Please try again later.");
    Binding<bool> alertBinding([alertPresented] { return alertPresented; }, [model](bool shown) { model->groupCreationFailureAlertPresented.set(shown); });

    return Form({header, nameSection, membersSection})
        .formStyle("grouped")
        .toolbar(std::move(toolbar))
        .disabled(isCreating)
        .alert(alertTitle, alertBinding, {Button(KRTLookUpLocalizedString("OK"), [] {})})
        // Keyed on the result itself, so a second group made while one is shown is reported too.
        .onChange<std::optional<VXCreateGroupViewModel::GroupAndDeviceSharingAvailability>>(
            result, [report](const auto&, const std::optional<VXCreateGroupViewModel::GroupAndDeviceSharingAvailability>& made) {
                if (made) report(Action{Action::Kind::groupCreated, made->group, made->deviceSharingAvailability});
            })
        .onAppear([focusElement] { focusElement.set(FocusElement::groupNameField); })
        .style("interactiveDismissDisabled", model->hasUnsavedChanges())
        .accessibilityIdentifier("CreateGroupView");
}
