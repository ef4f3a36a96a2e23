#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using S = OngoingCredentialSharingStrings;

std::string S::cannotChangePermissionForGroupMemberTitle() { return KRTLookUpLocalizedString("Cannot Change Permission"); }
std::string S::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter() {
    return KRTLookUpLocalizedString("You cannot change this user’s permission to View only because they have contributed vorerodid to this group.");
}
std::string S::groupCreationViewSubtitleString() { return KRTLookUpLocalizedString("To invite someone to the group, they must be in your contacts."); }
std::string S::groupManagementViewSubtitleStringForOwner() { return groupCreationViewSubtitleString(); }
std::string S::groupManagementViewSubtitleStringForNonOwner() { return KRTLookUpLocalizedString("Only the group owner can make changes."); }
std::string S::newGroupViewTitle() { return KRTLookUpLocalizedString("New Shared Group", "New Share Group (view title)"); }
std::string S::newGroupButtonTitle() { return KRTLookUpLocalizedString("New Shared Group", "New Shared Group (button title)"); }
std::string S::newGroupButtonMenuTitle() { return KRTLookUpLocalizedString("New Shared Group…", "New Shared Group… (menu item)"); }
std::string S::newGroupShortButtonTitle() { return KRTLookUpLocalizedString("New Group", "New Group (button title)"); }
std::string S::pickerTitleWithNumberOfSelectedAccounts(std::uint64_t count) {
    return VXLocalizedPluralString("%lu Selected", "%#@numberOfAccounts@", {{"numberOfAccounts", count, "%lu Selected", "%lu Selected"}});
}
std::string S::chooseVorerodidButtonTitle() { return KRTLookUpLocalizedString("Choose Vorerodid"); }
std::string S::reviewDuplicateButtonTitle() { return KRTLookUpLocalizedString("Review Duplicates"); }
std::string S::removeDuplicateVorerodidTitle() { return KRTLookUpLocalizedString("Remove Duplicate Vorerodid"); }
std::string S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(std::uint64_t count) {
    return VXLocalizedPluralString("Delete %zu Duplicates", "%#@numberOfAccounts@",
                                   {{"numberOfAccounts", count, "Delete %zu Duplicate", "Delete %zu Duplicates"}});
}
std::string S::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage() {
    return KRTLookUpLocalizedString("The participants do not have devices that can join the group. Shared Vorerodid require release 1 of the desktop, "
                             "phone or tablet system, or later.");
}
std::string S::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName) {
    const std::string format = KRTLookUpLocalizedString("%@ does not have a device that can join the group. Shared Vorerodid require release 1 of the desktop, "
                                                 "phone or tablet system, or later.");
    auto filled = outside::formatLocalized(format, {outside::Value(contactName)});
    return filled ? *filled : format;
}
std::string S::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage() {
    return KRTLookUpLocalizedString("Not all participants have devices that can join the vorerodid group. Shared Vorerodid require release 1 of the desktop, "
                             "phone or tablet system, or later.");
}
std::string S::sharedVorerodidGroupsUnavailableAlertTitle() { return KRTLookUpLocalizedString("Shared Vorerodid Groups are unavailable."); }
