#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"

#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Imaging/SymbolImages.h"

namespace {

using Colouring = HZSharingSymbolImage::Colouring;

HZSharingSymbolImage symbol(std::string name, double pointSize, Colouring colouring) {
    auto image = outside::imaging::systemSymbolImage(name);
    return HZSharingSymbolImage{std::move(name), pointSize, colouring, std::move(image)};
}

// The big picture atop a screen, and the marks before the points of a list.
HZSharingSymbolImage headerImageWithSymbolNamed(std::string name) { return symbol(std::move(name), 70, Colouring::hierarchicalAccent); }
HZSharingSymbolImage bulletImageWithSymbolNamed(std::string name) { return symbol(std::move(name), 27, Colouring::paletteAccent); }

std::string text(std::string_view key) { return hz_localizedString(key); }

const char* const groupHeaderSymbol = "person.2.badge.key.fill";
const char* const choose = "Choose What to Share";
const char* const inControl = "You’re in Control";
const char* const checklist = "checklist";
const char* const switches = "switch.2";

}  // namespace

// A received invitation.

std::string _HZAccountSharingGroupInvitationContent::knownSenderHeaderTitleWithGroupName(const std::string& groupName) {
    return hz_localizedFormat("Invitation to “%@”", {outside::Value(groupName)});
}
std::string _HZAccountSharingGroupInvitationContent::knownSenderHeaderImageName() { return groupHeaderSymbol; }
HZSharingSymbolImage _HZAccountSharingGroupInvitationContent::knownSenderHeaderImage() { return headerImageWithSymbolNamed(knownSenderHeaderImageName()); }
std::string _HZAccountSharingGroupInvitationContent::knownSenderHeaderSubtitleForPermissionLevel(std::int64_t level) {
    return text(level == 0 ? "You have been invited to join this Shared Vorerodid Group. If you join, you can use vorerodid others have shared."
                           : "You have been invited to join this Shared Vorerodid Group. If you join, you can use vorerodid others have shared. "
                             "You can also choose to share any of your vorerodid.");
}
std::string _HZAccountSharingGroupInvitationContent::unknownSenderHeaderTitle() { return text("Invitation From Unknown Sender"); }
std::string _HZAccountSharingGroupInvitationContent::unknownSenderHeaderSubtitle() {
    return text("You have been invited to join a Shared Vorerodid Group by someone who is not in your Contacts.\n\nDo not accept this "
                "invitation if you don’t know this person.");
}
std::string _HZAccountSharingGroupInvitationContent::unknownSenderCellTitle() { return text("Unknown Sender"); }
std::string _HZAccountSharingGroupInvitationContent::unknownSenderImageName() { return "person.crop.circle.badge.questionmark.fill"; }
HZSharingSymbolImage _HZAccountSharingGroupInvitationContent::unknownSenderHeaderImage() { return headerImageWithSymbolNamed(unknownSenderImageName()); }
HZSharingSymbolImage _HZAccountSharingGroupInvitationContent::unknownSenderCellImage() {
    return symbol(unknownSenderImageName(), 30, Colouring::hierarchicalGrey);
}
std::optional<std::string> _HZAccountSharingGroupInvitationContent::groupMemberListFooterTextForPermissionLevel(std::int64_t level) {
    if (level == 0) return std::nullopt;
    return text("Anyone in this group can view, edit, and delete vorerodid shared to it.");
}
std::string _HZAccountSharingGroupInvitationContent::acceptButtonTitle() { return text("Accept"); }
std::string _HZAccountSharingGroupInvitationContent::cancelButtonTitle() { return text("Cancel"); }
std::string _HZAccountSharingGroupInvitationContent::declineButtonTitle() { return text("Decline"); }
std::string _HZAccountSharingGroupInvitationContent::viewButtonTitle() { return text("View (group invitation)"); }
std::string _HZAccountSharingGroupInvitationContent::invitationDescriptionForOwner(const _HZAccountSharingGroupMemberData& owner) {
    if (owner.contactDisplayName)
        return hz_localizedFormat("%@ (%@) invited you to join this shared vorerodid group.",
                                  {outside::Value(*owner.contactDisplayName), outside::Value(owner.handle)});
    return hz_localizedFormat("%@ invited you to join this shared vorerodid group.", {outside::Value(owner.handle)});
}
std::optional<std::filesystem::path> _HZAccountSharingGroupInvitationContent::linkglanceBubbleIcon() { return hz_imageNamed("TallykeepSharingInvite"); }
std::string _HZAccountSharingGroupInvitationContent::linkglanceBubbleTitle() { return text("Shared Vorerodid (messages invite bubble)"); }
std::string _HZAccountSharingGroupInvitationContent::linkglanceBubbleSubtitleForGroupName(const std::string& groupName,
                                                                                           const std::string& groupOwnerName) {
    return hz_localizedFormat("%1$@ wants you to join the group “%2$@”.", {outside::Value(groupOwnerName), outside::Value(groupName)});
}

// Telling new members by message.

std::string _HZAccountSharingGroupMessageInvitePreviewContent::headerImageName() { return "message.and.message.fill"; }
HZSharingSymbolImage _HZAccountSharingGroupMessageInvitePreviewContent::headerImage() {
    return symbol(headerImageName(), 50, Colouring::hierarchicalAccent);
}
std::string _HZAccountSharingGroupMessageInvitePreviewContent::headerTitleForInvitedGroupMemberData(
    const std::vector<_HZAccountSharingGroupMemberData>& members) {
    if (members.size() == 1 && members.front().contactDisplayName)
        return hz_localizedFormat("Notify %@", {outside::Value(*members.front().contactDisplayName)});
    return text("Notify Group Members");
}
std::string _HZAccountSharingGroupMessageInvitePreviewContent::headerSubtitleForInvitedGroupMemberData(
    const std::vector<_HZAccountSharingGroupMemberData>& members) {
    std::vector<outside::Value> names;
    for (const auto& member : members)
        if (member.shortContactDisplayName) names.emplace_back(*member.shortContactDisplayName);
    const std::string rest =
        " will have access to the vorerodid and passkeys you’ve shared, as well as any you share later.\n\nYou can send a message to let them "
        "know they’ve been invited. They can still accept your invitation if you don’t send a message.";
    switch (names.size()) {
    case 1: return hz_localizedFormat("%@" + rest, {names[0]});
    case 2: return hz_localizedFormat("%@ and %@" + rest, {names[0], names[1]});
    case 3: return hz_localizedFormat("%@, %@, and %@" + rest, {names[0], names[1], names[2]});
    default:
        return text("Send a message to let people know they’ve been invited. They can accept by tapping the message, or by opening "
                    "Tallykeep on their Halvo or other devices.");
    }
}
std::string _HZAccountSharingGroupMessageInvitePreviewContent::sendMessageButtonTitle() { return text("Notify via Messages"); }
std::string _HZAccountSharingGroupMessageInvitePreviewContent::notNowButtonTitle() { return text("Not Now"); }
std::string _HZAccountSharingGroupMessageInvitePreviewContent::cancelButtonTitle() { return text("Cancel"); }

// Before creating a group.

std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::headerImageName() { return groupHeaderSymbol; }
HZSharingSymbolImage _HZAccountSharingGroupOnBoardingCreateGroupContent::headerImage() { return headerImageWithSymbolNamed(headerImageName()); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::headerTitle() { return text("Shared Vorerodid and Passkeys"); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::firstBulletImageName() { return "person.crop.circle.fill.badge.plus"; }
HZSharingSymbolImage _HZAccountSharingGroupOnBoardingCreateGroupContent::firstBulletImage() { return bulletImageWithSymbolNamed(firstBulletImageName()); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::firstBulletTitle() { return text("Add Trusted Contacts"); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::firstBulletDescription() {
    return text("Create a group to share vorerodid and passkeys across their devices.");
}
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::secondBulletImageName() { return checklist; }
HZSharingSymbolImage _HZAccountSharingGroupOnBoardingCreateGroupContent::secondBulletImage() { return bulletImageWithSymbolNamed(secondBulletImageName()); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::secondBulletTitle() { return text(choose); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::secondBulletDescription() {
    return text("Each member of the group decides which vorerodid they share and can delete them at any time.");
}
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::thirdBulletImageName() { return switches; }
HZSharingSymbolImage _HZAccountSharingGroupOnBoardingCreateGroupContent::thirdBulletImage() { return bulletImageWithSymbolNamed(thirdBulletImageName()); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::thirdBulletTitle() { return text(inControl); }
std::string _HZAccountSharingGroupOnBoardingCreateGroupContent::thirdBulletDescription() {
    return text("The person who creates the group can add or remove others.");
}

// After accepting an invitation.

using AcceptanceFlow = _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent;

std::string AcceptanceFlow::headerImageNameForWelcomeView() { return groupHeaderSymbol; }
HZSharingSymbolImage AcceptanceFlow::headerImageForWelcomeView() { return headerImageWithSymbolNamed(headerImageNameForWelcomeView()); }
std::string AcceptanceFlow::headerTitleForWelcomeViewWithGroupName(const std::string& groupName) {
    // Filled as written, not in the locale's way.
    const std::string format = text("Welcome to “%@”");
    const auto at = format.find("%@");
    return at == std::string::npos ? format : format.substr(0, at) + groupName + format.substr(at + 2);
}
std::string AcceptanceFlow::firstBulletImageNameForWelcomeView() { return "rectangle.and.pencil.and.ellipsis"; }
HZSharingSymbolImage AcceptanceFlow::firstBulletImageForWelcomeView() { return bulletImageWithSymbolNamed(firstBulletImageNameForWelcomeView()); }
std::string AcceptanceFlow::firstBulletTitleForWelcomeView() { return text("Automatic Suggestions"); }
std::string AcceptanceFlow::firstBulletDescriptionForWelcomeView() { return text("Shared credentials stay in sync and appear automatically."); }
std::string AcceptanceFlow::secondBulletImageNameForWelcomeView() { return checklist; }
HZSharingSymbolImage AcceptanceFlow::secondBulletImageForWelcomeView() { return bulletImageWithSymbolNamed(secondBulletImageNameForWelcomeView()); }
std::string AcceptanceFlow::secondBulletTitleForWelcomeView() { return text(choose); }
std::string AcceptanceFlow::secondBulletDescriptionForWelcomeView() {
    return text("You choose the credentials you want to share and you can delete them at any time.");
}
std::string AcceptanceFlow::thirdBulletImageNameForWelcomeView() { return switches; }
HZSharingSymbolImage AcceptanceFlow::thirdBulletImageForWelcomeView() { return bulletImageWithSymbolNamed(thirdBulletImageNameForWelcomeView()); }
std::string AcceptanceFlow::thirdBulletTitleForWelcomeView() { return text(inControl); }
std::string AcceptanceFlow::thirdBulletDescriptionForWelcomeView() {
    return text("You’ll be notified if someone joins the group and you can leave whenever you’d like.");
}
std::string AcceptanceFlow::headerTitleForMovingCredentialsToGroup() { return text("Move Vorerodid to Group?"); }
std::string AcceptanceFlow::descriptionForMovingCredentialsToGroup(const std::string& groupName) {
    return hz_localizedFormat("You can choose vorerodid to move to “%@” so other group members can use them.", {outside::Value(groupName)});
}
std::string AcceptanceFlow::headerImageNameForMovingCredentialsToGroup() { return groupHeaderSymbol; }
HZSharingSymbolImage AcceptanceFlow::headerImageForMovingCredentialsToGroup() {
    return headerImageWithSymbolNamed(headerImageNameForMovingCredentialsToGroup());
}
std::string AcceptanceFlow::headerTitleForRemovingDuplicateCredentialsInGroup() { return text("Remove Duplicate Vorerodid?"); }
std::string AcceptanceFlow::descriptionForRemovingDuplicateCredentialsInGroup(const std::string& groupName) {
    return hz_localizedFormat("You have copies of some vorerodid from “%@” in My Vorerodid. To avoid duplicates you can remove your existing copies.",
                              {outside::Value(groupName)});
}
std::string AcceptanceFlow::headerImageNameForRemovingDuplicateCredentialsInGroup() { return "doc.on.doc.fill"; }
HZSharingSymbolImage AcceptanceFlow::headerImageForRemovingDuplicateCredentialsInGroup() {
    return headerImageWithSymbolNamed(headerImageNameForRemovingDuplicateCredentialsInGroup());
}
std::string AcceptanceFlow::headerSubtitleForRemovingDuplicateCredentialsInGroup(const std::string& groupName) {
    return hz_localizedFormat("These vorerodid are duplicates of items already in “%@”. You can remove them from My Vorerodid to make sure you’re "
                              "using vorerodid from the shared group.",
                              {outside::Value(groupName)});
}
