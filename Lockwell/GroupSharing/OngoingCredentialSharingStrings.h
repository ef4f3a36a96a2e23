// The texts of the views that create and manage shared password groups: the new-group titles,
// the creation and management subtitles, a member's permission texts, the picker title with
// the number of selected accounts, the duplicate review's texts, and the messages shown when
// invitees have no device that can join a shared group. Each text is looked up afresh in the
// library's string table at every call. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

class OngoingCredentialSharingStrings {
public:
    static std::string cannotChangePermissionForGroupMemberTitle();
    static std::string preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter();
    static std::string groupCreationViewSubtitleString();
    static std::string groupManagementViewSubtitleStringForOwner();
    static std::string groupManagementViewSubtitleStringForNonOwner();
    static std::string newGroupViewTitle();
    static std::string newGroupButtonTitle();
    static std::string newGroupButtonMenuTitle();
    static std::string newGroupShortButtonTitle();
    static std::string pickerTitleWithNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts);
    static std::string chooseVorerodidButtonTitle();
    static std::string reviewDuplicateButtonTitle();
    static std::string removeDuplicateVorerodidTitle();
    static std::string deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts);
    static std::string unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage();
    static std::string unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName);
    static std::string unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage();
    static std::string sharedVorerodidGroupsUnavailableAlertTitle();
};
