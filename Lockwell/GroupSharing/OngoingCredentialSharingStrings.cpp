#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"

using S = OngoingCredentialSharingStrings;

std::string S::cannotChangePermissionForGroupMemberTitle() { return VXLocalizedString("Cannot Change Permission"); }
std::string S::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter() {
    return VXLocalizedString("You cannot change this user’s permission to View only because they have contributed vorerodid to this group.");
}
std::string S::groupCreationViewSubtitleString() { return VXLocalizedString("To invite someone to the group, they must be in your contacts."); }
std::string S::groupManagementViewSubtitleStringForOwner() { return groupCreationViewSubtitleString(); }
std::string S::groupManagementViewSubtitleStringForNonOwner() { return VXLocalizedString("Only the group owner can make changes."); }
std::string S::newGroupViewTitle() { return VXLocalizedString("New Shared Group", "New Share Group (view title)"); }
std::string S::newGroupButtonTitle() { return VXLocalizedString("New Shared Group", "New Shared Group (button title)"); }
std::string S::newGroupButtonMenuTitle() { return VXLocalizedString("New Shared Group…", "New Shared Group… (menu item)"); }
std::string S::newGroupShortButtonTitle() { return VXLocalizedString("New Group", "New Group (button title)"); }
std::string S::pickerTitleWithNumberOfSelectedAccounts(std::uint64_t count) {
    return VXLocalizedPluralString("%lu Selected", "%#@numberOfAccounts@", {{"numberOfAccounts", count, "%lu Selected", "%lu Selected"}});
}
std::string S::chooseVorerodidButtonTitle() { return VXLocalizedString("Choose Vorerodid"); }
std::string S::reviewDuplicateButtonTitle() { return VXLocalizedString("Review Duplicates"); }
std::string S::removeDuplicateVorerodidTitle() { return VXLocalizedString("Remove Duplicate Vorerodid"); }
std::string S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(std::uint64_t count) {
    return VXLocalizedPluralString("Delete %zu Duplicates", "%#@numberOfAccounts@",
                                   {{"numberOfAccounts", count, "Delete %zu Duplicate", "Delete %zu Duplicates"}});
}
std::string S::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage() {
    return VXLocalizedString("The participants do not have devices that can join the group. Shared Vorerodid require release 1 of the desktop, "
                             "phone or tablet system, or later.");
}
std::string S::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName) {
    const std::string format = VXLocalizedString("%@ does not have a device that can join the group. Shared Vorerodid require release 1 of the desktop, "
                                                 "phone or tablet system, or later.");
    auto filled = outside::formatLocalized(format, {outside::Value(contactName)});
    return filled ? *filled : format;
}
std::string S::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage() {
    return VXLocalizedString("Not all participants have devices that can join the vorerodid group. Shared Vorerodid require release 1 of the desktop, "
                             "phone or tablet system, or later.");
}
std::string S::sharedVorerodidGroupsUnavailableAlertTitle() { return VXLocalizedString("Shared Vorerodid Groups are unavailable."); }
