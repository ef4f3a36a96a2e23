/*
 * Forwards each request for a text to a static function of the library's own classes. A and T are
 * the two facades defined here, C and S the classes behind them: alert texts go from A to C, the
 * other view texts from T to S. Arguments and results pass through unchanged, so wording, plural
 * forms and the handling of empty input are settled in the callee. Many neighbours share a
 * signature, so a call to the wrong one would still compile and show the wrong text.
 */
#include "Lockwell/BrowserPanels/VXOngoingCredentialSharingTexts.h"

#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"

using C = OngoingCredentialSharingAlertConfiguration;
using S = OngoingCredentialSharingStrings;
using A = VXOngoingCredentialSharingAlertConfiguration;
using T = VXOngoingCredentialSharingStrings;

std::string A::alertTitleForFailingToMoveToGroup() { return C::alertTitleForFailingToMoveToGroup(); }
// A missing group name travels on as nullopt rather than as an empty string, so the callee can
// still tell the two apart.
std::string A::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(const A::Accounts& accounts, const std::optional<std::string>& groupName) {
    return C::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(accounts, groupName);
}
// Both counts have the same type, so swapping them would compile unnoticed. Reused comes first and
// the total second: 2 reused among 5 selected goes through as (2, 5).
std::string A::warningAlertTitleForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected) {
    return C::warningAlertTitleForMovingNumberOfReusedVorerodid(reused, totalSelected);
}
// Takes the counts in the same order as the title above; pass both methods the same pair so that
// the title and the message agree.
std::string A::warningAlertMessageForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected) {
    return C::warningAlertMessageForMovingNumberOfReusedVorerodid(reused, totalSelected);
}
// The one forward that adds an argument: the fixed false says that the move is not a drag and
// drop. The callee's name also lacks the word confirmation. A nullopt result is handed back as
// nullopt, so the caller must check before reading the pair.
std::optional<KRTPair>
A::confirmationAlertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(const A::Accounts& accounts, const std::optional<std::string>& groupName) {
    return C::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(accounts, groupName, false);
}
std::string A::alertTitleForMovingSavedAccountToGroupWithName(const KRTSavedAccount& account, const std::optional<std::string>& groupName) {
    return C::alertTitleForMovingSavedAccountToGroupWithName(account, groupName);
}
// The result stays optional, so a nullopt from the callee does not turn into an empty subtitle.
std::optional<std::string> A::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(const KRTSavedAccount& account,
                                                                                                   const KRTOngoingSharingGroup& group) {
    return C::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(account, group);
}
// The callee's name is spelled with a small "to" before Group, so a search for this method's exact
// name will not find it.
std::string A::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidToGroupWithName(const KRTSavedAccount& account,
                                                                                            const std::string& groupName) {
    return C::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(account, groupName);
}
// Here the name is that of the group the account comes from; in the method above it is the group
// the account goes to.
std::string A::confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(const KRTSavedAccount& account, const std::string& groupName) {
    return C::confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(account, groupName);
}
std::string A::confirmationAlertTitleForRemovingGroupMemberWithName(const std::string& name) {
    return C::confirmationAlertTitleForRemovingGroupMemberWithName(name);
}
std::string A::confirmationAlertSubtitleForRemovingGroupMemberWithName(const std::string& name) {
    return C::confirmationAlertSubtitleForRemovingGroupMemberWithName(name);
}
// The callee's name ends in WithName, which is left out here; the subtitle below differs in the
// same way.
std::string A::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval(const std::string& name) {
    return C::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(name);
}
std::string A::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval(const std::string& name) {
    return C::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(name);
}
// The eight failure titles from here to the declined invitation have the same shape and differ
// only in the operation named. The error is optional, and an empty one is passed on as it is. When
// editing, check that the operation is the same on both sides of the call.
std::string A::alertTitleForFailingToCreateGroupWithError(const A::Error& error) { return C::alertTitleForFailingToCreateGroupWithError(error); }
std::string A::alertTitleForFailingToDeleteGroupWithError(const A::Error& error) { return C::alertTitleForFailingToDeleteGroupWithError(error); }
std::string A::alertTitleForFailingToLeaveGroupWithError(const A::Error& error) { return C::alertTitleForFailingToLeaveGroupWithError(error); }
std::string A::alertTitleForFailingToAddGroupMemberWithError(const A::Error& error) {
    return C::alertTitleForFailingToAddGroupMemberWithError(error);
}
std::string A::alertTitleForFailingToRemoveGroupMemberWithError(const A::Error& error) {
    return C::alertTitleForFailingToRemoveGroupMemberWithError(error);
}
std::string A::alertTitleForFailingToUpdateGroupWithError(const A::Error& error) { return C::alertTitleForFailingToUpdateGroupWithError(error); }
std::string A::alertTitleForFailingToAcceptInvitationWithError(const A::Error& error) {
    return C::alertTitleForFailingToAcceptInvitationWithError(error);
}
std::string A::alertTitleForFailingToDeclineInvitationWithError(const A::Error& error) {
    return C::alertTitleForFailingToDeclineInvitationWithError(error);
}
// Deleting a group has a confirmation title and subtitle, and a separate warning subtitle. There
// is no warning title for it here.
std::string A::groupDeletionConfirmationAlertTitle() { return C::groupDeletionConfirmationAlertTitle(); }
std::string A::groupDeletionConfirmationAlertSubtitle() { return C::groupDeletionConfirmationAlertSubtitle(); }
std::string A::groupDeletionWarningAlertSubtitle() { return C::groupDeletionWarningAlertSubtitle(); }
// Leaving a group has the same three texts as deleting one, plus a warning title that is built
// from member names.
std::string A::leaveGroupConfirmationAlertTitle() { return C::leaveGroupConfirmationAlertTitle(); }
std::string A::leaveGroupConfirmationAlertSubtitle() { return C::leaveGroupConfirmationAlertSubtitle(); }
std::string A::leaveGroupWarningAlertSubtitle() { return C::leaveGroupWarningAlertSubtitle(); }
// The list goes through whole and in the caller's order, even when empty; how the names are joined
// is up to the callee.
std::string A::groupExitWarningAlertTitleWithGroupMemberNames(const std::vector<std::string>& names) {
    return C::groupExitWarningAlertTitleWithGroupMemberNames(names);
}
// The next four texts cover one kind of failure in two situations: a title and subtitle for
// leaving the group, then a title and subtitle for deleting it. The ending of the name tells them
// apart.
std::string A::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() {
    return C::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
}
std::string A::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() {
    return C::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
}
std::string A::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() {
    return C::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
}
std::string A::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() {
    return C::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
}
std::string A::alertTitleForUnavailableGroup() { return C::alertTitleForUnavailableGroup(); }
std::string A::alertSubtitleForUnavailableGroup() { return C::alertSubtitleForUnavailableGroup(); }
// The sender flag is not interpreted here; it only reaches the callee, which picks the wording.
std::string A::declineGroupInvitationAlertTitleForGroupWithName(const std::string& groupName, bool fromKnownSender) {
    return C::declineGroupInvitationAlertTitleForGroupWithName(groupName, fromKnownSender);
}
// From here on the calls go to S, the class of view texts, instead of C.
std::string T::cannotChangePermissionForGroupMemberTitle() { return S::cannotChangePermissionForGroupMemberTitle(); }
std::string T::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter() {
    return S::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter();
}
std::string T::groupCreationViewSubtitleString() { return S::groupCreationViewSubtitleString(); }
// Owner and non-owner texts are separate calls with no role argument, so the caller has to know
// the role first.
std::string T::groupManagementViewSubtitleStringForOwner() { return S::groupManagementViewSubtitleStringForOwner(); }
std::string T::groupManagementViewSubtitleStringForNonOwner() { return S::groupManagementViewSubtitleStringForNonOwner(); }
std::string T::newGroupViewTitle() { return S::newGroupViewTitle(); }
std::string T::newGroupButtonTitle() { return S::newGroupButtonTitle(); }
// The only method of T whose name differs from its callee's: For here, With there. A count of zero
// is passed on like any other.
std::string T::pickerTitleForNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts) {
    return S::pickerTitleWithNumberOfSelectedAccounts(numberOfSelectedAccounts);
}
// The three texts about unsupported devices are not chosen between here: one is for all
// participants, one names a single contact, and one is for several contacts without naming them.
std::string T::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage() {
    return S::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage();
}
std::string T::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName) {
    return S::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(contactName);
}
std::string T::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage() {
    return S::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage();
}
