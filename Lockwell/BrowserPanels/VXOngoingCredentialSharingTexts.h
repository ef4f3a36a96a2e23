// The shared-group texts for callers outside the library's newer interfaces (the browser and
// other exported classes): each class method returns what the same-named operation of
// OngoingCredentialSharingAlertConfiguration or OngoingCredentialSharingStrings returns, with
// a few near names. The facades add no text and no logic. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"

// Holds only types and static methods, so no instance is needed. Accounts is the library's own
// collection type, which lets a caller's accounts pass on without conversion. Error is optional,
// so a failure with no error to report can still be given a title.
class VXOngoingCredentialSharingAlertConfiguration {
public:
    using Accounts = OngoingCredentialSharingAlertConfiguration::Accounts;
    using Error = std::optional<outside::Error>;

    static std::string alertTitleForFailingToMoveToGroup();
    // The group name may be nullopt, for a group whose name is not known.
    static std::string alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(const Accounts& accounts, const std::optional<std::string>& groupName);
    // The reused count comes before the total, here and in the message below. Both are signed and
    // neither is checked against the other, so the caller must pass a sensible pair.
    static std::string warningAlertTitleForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected);
    static std::string warningAlertMessageForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected);
    // Never a drag and drop.
    static std::optional<KRTPair> confirmationAlertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(
        const Accounts& accounts, const std::optional<std::string>& groupName);
    // Makes a title for a single account and always returns a string, unlike the method above,
    // which takes a collection and may return nothing.
    static std::string alertTitleForMovingSavedAccountToGroupWithName(const KRTSavedAccount& account, const std::optional<std::string>& groupName);
    // May return nullopt, in which case there is no subtitle to show. It takes the group itself,
    // where the neighbouring methods take only a name.
    static std::optional<std::string> confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(const KRTSavedAccount& account,
                                                                                                         const KRTOngoingSharingGroup& group);
    // The group name is required here and in the next method, so a caller holding an optional name
    // must settle the missing case before the call.
    static std::string confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidToGroupWithName(const KRTSavedAccount& account,
                                                                                                    const std::string& groupName);
    static std::string confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(const KRTSavedAccount& account, const std::string& groupName);
    // The two removal confirmations and the two access warnings below them each take the member's
    // name as one plain string. Pass the same name to a title and its subtitle.
    static std::string confirmationAlertTitleForRemovingGroupMemberWithName(const std::string& name);
    static std::string confirmationAlertSubtitleForRemovingGroupMemberWithName(const std::string& name);
    static std::string warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval(const std::string& name);
    static std::string warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval(const std::string& name);
    // There is one title for each group operation that can fail, and the caller picks the method
    // for the operation it tried. An error alone does not say which operation it came from.
    static std::string alertTitleForFailingToCreateGroupWithError(const Error& error);
    static std::string alertTitleForFailingToDeleteGroupWithError(const Error& error);
    static std::string alertTitleForFailingToLeaveGroupWithError(const Error& error);
    static std::string alertTitleForFailingToAddGroupMemberWithError(const Error& error);
    static std::string alertTitleForFailingToRemoveGroupMemberWithError(const Error& error);
    static std::string alertTitleForFailingToUpdateGroupWithError(const Error& error);
    static std::string alertTitleForFailingToAcceptInvitationWithError(const Error& error);
    static std::string alertTitleForFailingToDeclineInvitationWithError(const Error& error);
    static std::string groupDeletionConfirmationAlertTitle();
    static std::string groupDeletionConfirmationAlertSubtitle();
    // Meant to stand in for the confirmation subtitle rather than to be added to it: both are
    // subtitles, and which one applies is the caller's decision.
    static std::string groupDeletionWarningAlertSubtitle();
    static std::string leaveGroupConfirmationAlertTitle();
    static std::string leaveGroupConfirmationAlertSubtitle();
    static std::string leaveGroupWarningAlertSubtitle();
    // Takes the names by reference and does not keep them, so a temporary list is fine.
    static std::string groupExitWarningAlertTitleWithGroupMemberNames(const std::vector<std::string>& names);
    // Choose between this pair and the next by what the user was doing when the accounts could not
    // be moved back: leaving the group or deleting it.
    static std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    static std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    static std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
    static std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
    // Needs no group or name, so it can be used when nothing about the group can be looked up.
    static std::string alertTitleForUnavailableGroup();
    static std::string alertSubtitleForUnavailableGroup();
    // The flag states whether the invitation comes from a known sender; the caller has to find
    // that out beforehand.
    static std::string declineGroupInvitationAlertTitleForGroupWithName(const std::string& groupName, bool fromKnownSender);
};

// Texts for views, as opposed to the alert texts above. It shares no state or types with the other
// class, so either can be used alone.
class VXOngoingCredentialSharingStrings {
public:
    static std::string cannotChangePermissionForGroupMemberTitle();
    static std::string preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter();
    static std::string groupCreationViewSubtitleString();
    // Ask for this one or the next according to the user's role in the group; neither checks it.
    static std::string groupManagementViewSubtitleStringForOwner();
    static std::string groupManagementViewSubtitleStringForNonOwner();
    static std::string newGroupViewTitle();
    static std::string newGroupButtonTitle();
    // The count is unsigned, so a negative number converts silently: -1 would arrive as
    // 18446744073709551615.
    static std::string pickerTitleForNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts);
    static std::string unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage();
    // The only one of the three device messages that takes a name; use it when exactly one contact
    // is affected.
    static std::string unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName);
    static std::string unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage();
};
