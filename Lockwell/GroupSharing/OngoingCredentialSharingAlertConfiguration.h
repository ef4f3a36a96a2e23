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
// All operations belong to the class: its class object (the type named after it with "Class"
// appended, its `Class`) holds them as virtual operations in the order of the class's table
// (moving accounts, removing a member, deleting and leaving a group, failures, declining an
// invitation, interleaved as the table has them), so a subclass's class object overrides any of
// them, and an operation that gives another's text (leaving gives deleting's) asks the class
// object it runs on. Each operation that has a selector is reached by it through `send`; the
// drag-and-drop subtitle has none and is reached from inside the library only. The static
// operations below are the messages sent to this class itself.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/ClassMessages.h"
#include "Outside/Base/Error.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTPair.h"

// The class object of OngoingCredentialSharingAlertConfiguration: its class operations, in the
// order of the class's table.
class OngoingCredentialSharingAlertConfigurationClass {
public:
    using Accounts = std::vector<KRTSavedAccountPtr>;

    virtual ~OngoingCredentialSharingAlertConfigurationClass() = default;
    virtual std::optional<std::string> confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(
        const KRTSavedAccount& account, const KRTOngoingSharingGroup& group) const;
    virtual std::string confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(const KRTSavedAccount& account,
                                                                                                     const std::string& groupName) const;
    virtual std::string confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(const KRTSavedAccount& account,
                                                                                        const std::string& groupName) const;
    virtual std::string confirmationAlertTitleForRemovingGroupMemberWithName(const std::string& name) const;
    virtual std::string confirmationAlertSubtitleForRemovingGroupMemberWithName(const std::string& name) const;
    virtual std::string warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(
        const std::string& name) const;
    virtual std::string warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(
        const std::string& name) const;
    virtual std::optional<KRTPair> alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(const Accounts& accounts,
                                                                                              const std::optional<std::string>& groupName,
                                                                                              bool isDragAndDropOperation) const;
    virtual std::string alertTitleForFailingToMoveToGroup() const;
    virtual std::string alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(const Accounts& accounts,
                                                                                  const std::optional<std::string>& groupName) const;
    virtual std::string warningAlertTitleForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected) const;
    virtual std::string warningAlertMessageForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected) const;
    virtual std::string alertTitleForMovingSavedAccountToGroupWithName(const KRTSavedAccount& account,
                                                                       const std::optional<std::string>& groupName) const;
    virtual std::optional<std::string> alertSubtitleForDraggingAndDroppingAccountsToGroups(const Accounts& failedAccounts,
                                                                                           const std::optional<std::string>& groupName) const;
    virtual std::string groupDeletionConfirmationAlertTitle() const;
    virtual std::string groupDeletionConfirmationAlertSubtitle() const;
    virtual std::string groupDeletionWarningAlertSubtitle() const;
    virtual std::string leaveGroupConfirmationAlertTitle() const;
    virtual std::string leaveGroupConfirmationAlertSubtitle() const;
    virtual std::string leaveGroupWarningAlertSubtitle() const;
    virtual std::string groupExitWarningAlertTitleWithGroupMemberNames(const std::vector<std::string>& names) const;
    virtual std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() const;
    virtual std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() const;
    virtual std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() const;
    virtual std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() const;
    virtual std::string alertTitleForUnavailableGroup() const;
    virtual std::string alertSubtitleForUnavailableGroup() const;
    virtual std::string alertTitleForFailingToCreateGroupWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToDeleteGroupWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToLeaveGroupWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToAddGroupMemberWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToRemoveGroupMemberWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToUpdateGroupWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToAcceptInvitationWithError(const std::optional<outside::Error>& error) const;
    virtual std::string alertTitleForFailingToDeclineInvitationWithError(const std::optional<outside::Error>& error) const;
    virtual std::string declineGroupInvitationAlertTitleForGroupWithName(const std::string& groupName, bool fromKnownSender) const;
};

class OngoingCredentialSharingAlertConfiguration : public outside::runtime::ClassOperations<OngoingCredentialSharingAlertConfigurationClass> {
public:
    using Accounts = OngoingCredentialSharingAlertConfigurationClass::Accounts;

    // Only the base initialiser: the class has no fields and its operations need no instance.
    OngoingCredentialSharingAlertConfiguration() = default;

    static std::optional<std::string> confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(const KRTSavedAccount& account,
                                                                                                           const KRTOngoingSharingGroup& group) {
        return classObject().confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(account, group);
    }
    static std::string confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(const KRTSavedAccount& account,
                                                                                                    const std::string& groupName) {
        return classObject().confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(account, groupName);
    }
    static std::string confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(const KRTSavedAccount& account, const std::string& groupName) {
        return classObject().confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(account, groupName);
    }
    static std::string confirmationAlertTitleForRemovingGroupMemberWithName(const std::string& name) {
        return classObject().confirmationAlertTitleForRemovingGroupMemberWithName(name);
    }
    static std::string confirmationAlertSubtitleForRemovingGroupMemberWithName(const std::string& name) {
        return classObject().confirmationAlertSubtitleForRemovingGroupMemberWithName(name);
    }
    static std::string warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(const std::string& name) {
        return classObject().warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(name);
    }
    static std::string warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(
        const std::string& name) {
        return classObject().warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(name);
    }
    static std::optional<KRTPair> alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(const Accounts& accounts,
                                                                                             const std::optional<std::string>& groupName,
                                                                                             bool isDragAndDropOperation) {
        return classObject().alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(accounts, groupName, isDragAndDropOperation);
    }
    static std::string alertTitleForFailingToMoveToGroup() { return classObject().alertTitleForFailingToMoveToGroup(); }
    static std::string alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(const Accounts& accounts,
                                                                                 const std::optional<std::string>& groupName) {
        return classObject().alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(accounts, groupName);
    }
    static std::string warningAlertTitleForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected) {
        return classObject().warningAlertTitleForMovingNumberOfReusedVorerodid(reused, totalSelected);
    }
    static std::string warningAlertMessageForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t totalSelected) {
        return classObject().warningAlertMessageForMovingNumberOfReusedVorerodid(reused, totalSelected);
    }
    static std::string alertTitleForMovingSavedAccountToGroupWithName(const KRTSavedAccount& account, const std::optional<std::string>& groupName) {
        return classObject().alertTitleForMovingSavedAccountToGroupWithName(account, groupName);
    }
    static std::optional<std::string> alertSubtitleForDraggingAndDroppingAccountsToGroups(const Accounts& failedAccounts,
                                                                                          const std::optional<std::string>& groupName) {
        return classObject().alertSubtitleForDraggingAndDroppingAccountsToGroups(failedAccounts, groupName);
    }
    static std::string groupDeletionConfirmationAlertTitle() { return classObject().groupDeletionConfirmationAlertTitle(); }
    static std::string groupDeletionConfirmationAlertSubtitle() { return classObject().groupDeletionConfirmationAlertSubtitle(); }
    static std::string groupDeletionWarningAlertSubtitle() { return classObject().groupDeletionWarningAlertSubtitle(); }
    static std::string leaveGroupConfirmationAlertTitle() { return classObject().leaveGroupConfirmationAlertTitle(); }
    static std::string leaveGroupConfirmationAlertSubtitle() { return classObject().leaveGroupConfirmationAlertSubtitle(); }
    static std::string leaveGroupWarningAlertSubtitle() { return classObject().leaveGroupWarningAlertSubtitle(); }
    static std::string groupExitWarningAlertTitleWithGroupMemberNames(const std::vector<std::string>& names) {
        return classObject().groupExitWarningAlertTitleWithGroupMemberNames(names);
    }
    static std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() {
        return classObject().alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    }
    static std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() {
        return classObject().alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    }
    static std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() {
        return classObject().alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
    }
    static std::string alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() {
        return classObject().alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup();
    }
    static std::string alertTitleForUnavailableGroup() { return classObject().alertTitleForUnavailableGroup(); }
    static std::string alertSubtitleForUnavailableGroup() { return classObject().alertSubtitleForUnavailableGroup(); }
    static std::string alertTitleForFailingToCreateGroupWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToCreateGroupWithError(error);
    }
    static std::string alertTitleForFailingToDeleteGroupWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToDeleteGroupWithError(error);
    }
    static std::string alertTitleForFailingToLeaveGroupWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToLeaveGroupWithError(error);
    }
    static std::string alertTitleForFailingToAddGroupMemberWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToAddGroupMemberWithError(error);
    }
    static std::string alertTitleForFailingToRemoveGroupMemberWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToRemoveGroupMemberWithError(error);
    }
    static std::string alertTitleForFailingToUpdateGroupWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToUpdateGroupWithError(error);
    }
    static std::string alertTitleForFailingToAcceptInvitationWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToAcceptInvitationWithError(error);
    }
    static std::string alertTitleForFailingToDeclineInvitationWithError(const std::optional<outside::Error>& error) {
        return classObject().alertTitleForFailingToDeclineInvitationWithError(error);
    }
    static std::string declineGroupInvitationAlertTitleForGroupWithName(const std::string& groupName, bool fromKnownSender) {
        return classObject().declineGroupInvitationAlertTitleForGroupWithName(groupName, fromKnownSender);
    }
};

template <>
const OngoingCredentialSharingAlertConfiguration::Messages&
outside::runtime::ClassOperations<OngoingCredentialSharingAlertConfigurationClass>::messages();
