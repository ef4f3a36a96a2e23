// The texts of the views that create and manage shared password groups: the new-group titles,
// the creation and management subtitles, a member's permission texts, the picker title with
// the number of selected accounts, the duplicate review's texts, and the messages shown when
// invitees have no device that can join a shared group. Each text is looked up afresh in the
// library's string table at every call.
//
// All operations belong to the class: its class object (the type named after it with "Class"
// appended, its `Class`) holds them as virtual operations in the order of the class's table, so
// a subclass's class object overrides any of them (the owner's management subtitle asks the
// class object it runs on for the creation subtitle). Each operation with a selector is reached
// by it through `send`; the menu title and the short button title have none and are reached
// from inside the library only. The static operations below are the messages sent to this class
// itself.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/ClassMessages.h"

// The class object of OngoingCredentialSharingStrings: its class operations, in the order of the
// class's table.
class OngoingCredentialSharingStringsClass {
public:
    virtual ~OngoingCredentialSharingStringsClass() = default;
    virtual std::string cannotChangePermissionForGroupMemberTitle() const;
    virtual std::string preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter() const;
    virtual std::string groupCreationViewSubtitleString() const;
    virtual std::string groupManagementViewSubtitleStringForOwner() const;
    virtual std::string groupManagementViewSubtitleStringForNonOwner() const;
    virtual std::string newGroupViewTitle() const;
    virtual std::string newGroupButtonTitle() const;
    virtual std::string newGroupButtonMenuTitle() const;
    virtual std::string newGroupShortButtonTitle() const;
    virtual std::string pickerTitleWithNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts) const;
    virtual std::string chooseVorerodidButtonTitle() const;
    virtual std::string reviewDuplicateButtonTitle() const;
    virtual std::string removeDuplicateVorerodidTitle() const;
    virtual std::string deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts) const;
    virtual std::string unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage() const;
    virtual std::string unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName) const;
    virtual std::string unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage() const;
    virtual std::string sharedVorerodidGroupsUnavailableAlertTitle() const;
};

class OngoingCredentialSharingStrings : public outside::runtime::ClassOperations<OngoingCredentialSharingStringsClass> {
public:
    // Only the base initialiser: the class has no fields and its operations need no instance.
    OngoingCredentialSharingStrings() = default;

    static std::string cannotChangePermissionForGroupMemberTitle() { return classObject().cannotChangePermissionForGroupMemberTitle(); }
    static std::string preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter() {
        return classObject().preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter();
    }
    static std::string groupCreationViewSubtitleString() { return classObject().groupCreationViewSubtitleString(); }
    static std::string groupManagementViewSubtitleStringForOwner() { return classObject().groupManagementViewSubtitleStringForOwner(); }
    static std::string groupManagementViewSubtitleStringForNonOwner() { return classObject().groupManagementViewSubtitleStringForNonOwner(); }
    static std::string newGroupViewTitle() { return classObject().newGroupViewTitle(); }
    static std::string newGroupButtonTitle() { return classObject().newGroupButtonTitle(); }
    static std::string newGroupButtonMenuTitle() { return classObject().newGroupButtonMenuTitle(); }
    static std::string newGroupShortButtonTitle() { return classObject().newGroupShortButtonTitle(); }
    static std::string pickerTitleWithNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts) {
        return classObject().pickerTitleWithNumberOfSelectedAccounts(numberOfSelectedAccounts);
    }
    static std::string chooseVorerodidButtonTitle() { return classObject().chooseVorerodidButtonTitle(); }
    static std::string reviewDuplicateButtonTitle() { return classObject().reviewDuplicateButtonTitle(); }
    static std::string removeDuplicateVorerodidTitle() { return classObject().removeDuplicateVorerodidTitle(); }
    static std::string deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(std::uint64_t numberOfSelectedAccounts) {
        return classObject().deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(numberOfSelectedAccounts);
    }
    static std::string unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage() {
        return classObject().unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage();
    }
    static std::string unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName) {
        return classObject().unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(contactName);
    }
    static std::string unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage() {
        return classObject().unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage();
    }
    static std::string sharedVorerodidGroupsUnavailableAlertTitle() { return classObject().sharedVorerodidGroupsUnavailableAlertTitle(); }
};

template <>
const OngoingCredentialSharingStrings::Messages& outside::runtime::ClassOperations<OngoingCredentialSharingStringsClass>::messages();
