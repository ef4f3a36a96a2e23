// The titles, subtitles and messages of the alerts around shared password groups: removing a
// member, deleting or leaving a group, the warnings that former members may keep access,
// failures of group operations (with an offline wording), a group no longer available,
// declining an invitation, and moving vorerodid, passkeys and other saved credentials into,
// out of and between groups. Each text is composed afresh at every call from its arguments
// and the library's string table.
//
// Three things come from outside the texts: the group record a move out of a group leaves,
// handed in by the caller (the record the shared KRTOngoingSharingGroupProvider caches for the
// secure store's group), its members as the shared member data manager describes its
// participants (in their order, the user's own membership marked), and the names of the cached
// groups the moved accounts are shared in, from the shared KRTOngoingSharingGroupProvider.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTPair.h"

class OngoingCredentialSharingAlertConfiguration {
public:
    using Accounts = std::vector<KRTSavedAccountPtr>;

    // Moving accounts.
    static std::optional<std::string> confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(
        const KRTSavedAccount& account, const KRTOngoingSharingGroup& group);
    static std::string confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(const KRTSavedAccount& account,
                                                                                                    const std::string& groupName);
    static std::string confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(const KRTSavedAccount& account, const std::string& groupName);
    static std::string alertTitleForMovingSavedAccountToGroupWithName(const KRTSavedAccount& account, const std::optional<std::string>& groupName);
    // Title first, subtitle second; none when no confirmation is to be asked.
    static std::optional<KRTPair> alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(
        const Accounts& accounts, const std::optional<std::string>& groupName, bool isDragAndDropOperation);
    static std::string alertTitleForFailingToMoveToGroup();
    static std::string alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(const Accounts& accounts, const std::optional<std::string>& groupName);
    static std::optional<std::string> alertSubtitleForDraggingAndDroppingAccountsToGroups(const Accounts& failedAccounts, const std::optional<std::string>& groupName);
    static std::string warningAlertTitleForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected);
    static std::string warningAlertMessageForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected);

    // Removing a member.
    static std::string confirmationAlertTitleForRemovingGroupMemberWithName(const std::string& name);
    static std::string confirmationAlertSubtitleForRemovingGroupMemberWithName(const std::string& name);
    static std::string warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(const std::string& name);
    static std::string warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(const std::string& name);

    // Deleting and leaving a group.
    static std::string groupDeletionConfirmationAlertTitle();
    static std::string groupDeletionConfirmationAlertSubtitle();
    static std::string groupDeletionWarningAlertSubtitle();
    static std::string leaveGroupConfirmationAlertTitle();
    static std::string leaveGroupConfirmationAlertSubtitle();
    static std::string leaveGroupWarningAlertSubtitle();
    static std::string groupExitWarningAlertTitleWithGroupMemberNames(const std::vector<std::string>& names);
    static std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    static std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    static std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
    static std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
    static std::string alertTitleForUnavailableGroup();
    static std::string alertSubtitleForUnavailableGroup();

    // Failures: the offline wording when the error is, or wraps, a loss of network.
    static std::string alertTitleForFailingToCreateGroupWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToDeleteGroupWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToLeaveGroupWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToAddGroupMemberWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToRemoveGroupMemberWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToUpdateGroupWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToAcceptInvitationWithError(const std::optional<outside::Error>& error);
    static std::string alertTitleForFailingToDeclineInvitationWithError(const std::optional<outside::Error>& error);

    static std::string declineGroupInvitationAlertTitleForGroupWithName(const std::string& groupName, bool fromKnownSender);
};
