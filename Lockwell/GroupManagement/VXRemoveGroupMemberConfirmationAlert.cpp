/*
 * Puts a confirmation alert around the given content and ties its destructive button to the
 * owner's removal callback. The closures hold their own copies of the parameters and of
 * `dismissAction`, so none of them refers back to this modifier value once `apply` has returned.
 */
#include "Lockwell/GroupManagement/VXRemoveGroupMemberConfirmationAlert.h"

#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using Texts = OngoingCredentialSharingAlertConfiguration;

Element VXRemoveGroupMemberConfirmationAlert::apply(Element content) const {
    if (!parameters) return content;
    const Parameters p = *parameters;
    const std::string name = p.memberToRemove ? p.memberToRemove->displayName : std::string();
    // Reads as shown only while there is also a member to remove; a write reaches only the owner's
    // flag and leaves `memberToRemove` as it was.
    Binding<bool> shown([p] { return p.isPresented.get() && p.memberToRemove.has_value(); }, [p](bool v) { p.isPresented.set(v); });

    Element message;
    if (p.memberToRemove) {
        // A store given by the owner takes precedence over the shared one. If the store does not
        // know the person, `message` stays an empty element.
        auto store = accountStore ? accountStore : std::shared_ptr<const KRTSavedAccountStore>(KRTSavedAccountStore::sharedStore());
        if (store && store->hasPersonWithParticipantID(p.memberToRemove->participantID, p.group.id.rawValue))
            message = Text(Texts::confirmationAlertSubtitleForRemovingGroupMemberWithName(name)).accessibilityIdentifier("RemoveMemberMessage");
    }
    auto remove = [p, dismissAction = dismissAction] {
        if (!p.memberToRemove || !p.removeMember) return;
        p.removeMember(p.memberToRemove->handle, [p, dismissAction](outside::Status status) {
            if (!status.ok()) return;
            p.removeMemberMightStillHaveAccessAlertPresented.set(true);
            if (dismissAction) dismissAction();
        });
    };
    return content.alert(Texts::confirmationAlertTitleForRemovingGroupMemberWithName(name), shown,
                         {Button(KRTLookUpLocalizedString("Remove from Group"), remove, ButtonRole::destructive).accessibilityIdentifier("ConfirmRemoveMemberButton")},
                         std::move(message));
}
