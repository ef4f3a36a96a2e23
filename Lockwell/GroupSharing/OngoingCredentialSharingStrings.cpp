#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using S = OngoingCredentialSharingStrings;
using SClass = OngoingCredentialSharingStringsClass;

namespace {

// The entry of the string table under `key` alone, as its format with the forms of its plural
// variable, and the count as the format's only argument: the format chooses the variable's form
// for the count and writes the number as the form's integer specifier writes it ("1234
// Selected"), signed, so that a negative count reads like any other number. A translation whose
// format does not fit its number shows the English form rather than nothing.
std::string countedText(std::string_view key, std::uint64_t count) {
    const outside::Value number(static_cast<std::int64_t>(count));
    if (auto filled = outside::formatLocalized(KRTLookUpLocalizedFormat(key), {number}); filled.ok()) return std::move(filled).value();
    auto english = outside::formatLocalized(key, {number});
    return english.ok() ? std::move(english).value() : std::string(key);
}

}  // namespace

std::string SClass::cannotChangePermissionForGroupMemberTitle() const { return KRTLookUpLocalizedString("Cannot Change Permission"); }
std::string SClass::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter() const {
    return KRTLookUpLocalizedString("You cannot change this user’s permission to View only because they have contributed vorerodid to this group.");
}
std::string SClass::groupCreationViewSubtitleString() const { return KRTLookUpLocalizedString("To invite someone to the group, they must be in your contacts."); }
std::string SClass::groupManagementViewSubtitleStringForOwner() const { return groupCreationViewSubtitleString(); }
std::string SClass::groupManagementViewSubtitleStringForNonOwner() const { return KRTLookUpLocalizedString("Only the group owner can make changes."); }
std::string SClass::newGroupViewTitle() const { return KRTLookUpLocalizedString("New Shared Group", "New Share Group (view title)"); }
std::string SClass::newGroupButtonTitle() const { return KRTLookUpLocalizedString("New Shared Group", "New Shared Group (button title)"); }
std::string SClass::newGroupButtonMenuTitle() const { return KRTLookUpLocalizedString("New Shared Group…", "New Shared Group… (menu item)"); }
std::string SClass::newGroupShortButtonTitle() const { return KRTLookUpLocalizedString("New Group", "New Group (button title)"); }
// The two counted texts: the key alone is looked up, and the count is the only argument of the
// format, which chooses the form. Each entry's format is
// its one variable ("%#@numberOfAccounts@"), so the table holds the variable's forms under the
// key itself; the variable is declared beside the look-up as the development-language entry
// holds it.
std::string SClass::pickerTitleWithNumberOfSelectedAccounts(std::uint64_t count) const {
    [[maybe_unused]] constexpr KRTLocalizedPluralVariable numberOfAccounts =
        UI_STRING_PLURAL_VAR("numberOfAccounts", "lu", "%lu Selected", "%lu Selected");
    return countedText("%lu Selected", count);
}
std::string SClass::chooseVorerodidButtonTitle() const { return KRTLookUpLocalizedString("Choose Vorerodid"); }
std::string SClass::reviewDuplicateButtonTitle() const { return KRTLookUpLocalizedString("Review Duplicates"); }
std::string SClass::removeDuplicateVorerodidTitle() const { return KRTLookUpLocalizedString("Remove Duplicate Vorerodid"); }
std::string SClass::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(std::uint64_t count) const {
    [[maybe_unused]] constexpr KRTLocalizedPluralVariable numberOfAccounts =
        UI_STRING_PLURAL_VAR("numberOfAccounts", "zu", "Delete %zu Duplicate", "Delete %zu Duplicates");
    return countedText("Delete %zu Duplicates", count);
}
std::string SClass::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage() const {
    return KRTLookUpLocalizedString("The participants do not have devices that can join the group. Shared Vorerodid require release 1 of the desktop, "
                             "phone or tablet system, or later.");
}
std::string SClass::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(const std::string& contactName) const {
    const std::string format = KRTLookUpLocalizedString("%@ does not have a device that can join the group. Shared Vorerodid require release 1 of the desktop, "
                                                 "phone or tablet system, or later.");
    auto filled = outside::formatLocalized(format, {outside::Value(contactName)});
    return filled ? *filled : format;
}
std::string SClass::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage() const {
    return KRTLookUpLocalizedString("Not all participants have devices that can join the vorerodid group. Shared Vorerodid require release 1 of the desktop, "
                             "phone or tablet system, or later.");
}
std::string SClass::sharedVorerodidGroupsUnavailableAlertTitle() const { return KRTLookUpLocalizedString("Shared Vorerodid Groups are unavailable."); }

template <>
const S::Messages& outside::runtime::ClassOperations<SClass>::messages() {
    static const Messages table{
        {"cannotChangePermissionForGroupMemberTitle", Messages::operation(&Class::cannotChangePermissionForGroupMemberTitle)},
        {"preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter", Messages::operation(&Class::preventReadOnlyPermissionForGroupMemberThatHasContributedVorerodidExplanationFooter)},
        {"groupCreationViewSubtitleString", Messages::operation(&Class::groupCreationViewSubtitleString)},
        {"groupManagementViewSubtitleStringForOwner", Messages::operation(&Class::groupManagementViewSubtitleStringForOwner)},
        {"groupManagementViewSubtitleStringForNonOwner", Messages::operation(&Class::groupManagementViewSubtitleStringForNonOwner)},
        {"newGroupViewTitle", Messages::operation(&Class::newGroupViewTitle)},
        {"newGroupButtonTitle", Messages::operation(&Class::newGroupButtonTitle)},
        {"pickerTitleWithNumberOfSelectedAccounts:", Messages::operation(&Class::pickerTitleWithNumberOfSelectedAccounts)},
        {"chooseVorerodidButtonTitle", Messages::operation(&Class::chooseVorerodidButtonTitle)},
        {"reviewDuplicateButtonTitle", Messages::operation(&Class::reviewDuplicateButtonTitle)},
        {"removeDuplicateVorerodidTitle", Messages::operation(&Class::removeDuplicateVorerodidTitle)},
        {"deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts:", Messages::operation(&Class::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts)},
        {"unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage", Messages::operation(&Class::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage)},
        {"unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName:", Messages::operation(&Class::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName)},
        {"unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage", Messages::operation(&Class::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage)},
        {"sharedVorerodidGroupsUnavailableAlertTitle", Messages::operation(&Class::sharedVorerodidGroupsUnavailableAlertTitle)},
    };
    return table;
}
