// The fixed texts and header images of the password manager's group sharing screens: a
// received invitation (and the message bubble of one sent), the sheet that offers to tell new
// members by message, the introduction before creating a group, and the screens after
// accepting an invitation. Texts are keys of this library's string table, looked up at each
// call; some take names from member data.
//
// Images are symbols of the system library, each with the size and colouring it is shown in;
// an image is absent where this desktop's symbols lack the artwork.
//
// Stateless; any thread. The types keep their names (`_HZAccountSharingGroupInvitationContent`
// and so on); the header is public because the password manager's group screens read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"

// A symbol as a screen shows it.
struct HZSharingSymbolImage {
    enum class Colouring {
        hierarchicalAccent,  // shades of the system accent colour
        hierarchicalGrey,    // shades of the system grey
        paletteAccent,       // the accent colour as the one colour of its palette
    };
    std::string symbolName;
    double pointSize = 0;
    Colouring colouring = Colouring::hierarchicalAccent;
    std::shared_ptr<outside::imaging::Image> image;
};

struct _HZAccountSharingGroupInvitationContent {
    static std::string knownSenderHeaderTitleWithGroupName(const std::string& groupName);
    static std::string knownSenderHeaderImageName();
    static HZSharingSymbolImage knownSenderHeaderImage();
    static std::string knownSenderHeaderSubtitleForPermissionLevel(std::int64_t level);
    static std::string unknownSenderHeaderTitle();
    static std::string unknownSenderHeaderSubtitle();
    static std::string unknownSenderCellTitle();
    static std::string unknownSenderImageName();
    static HZSharingSymbolImage unknownSenderHeaderImage();
    static HZSharingSymbolImage unknownSenderCellImage();
    // None for members who may only use the group's credentials.
    static std::optional<std::string> groupMemberListFooterTextForPermissionLevel(std::int64_t level);
    static std::string acceptButtonTitle();
    static std::string cancelButtonTitle();
    static std::string declineButtonTitle();
    static std::string viewButtonTitle();
    static std::string invitationDescriptionForOwner(const _HZAccountSharingGroupMemberData& owner);
    // The bubble's icon, an image resource of the library's bundle; none when it is not there.
    static std::optional<std::filesystem::path> linkglanceBubbleIcon();
    static std::string linkglanceBubbleTitle();
    // The owner is named first, the group second.
    static std::string linkglanceBubbleSubtitleForGroupName(const std::string& groupName, const std::string& groupOwnerName);
};

struct _HZAccountSharingGroupMessageInvitePreviewContent {
    static std::string headerImageName();
    static HZSharingSymbolImage headerImage();
    static std::string headerTitleForInvitedGroupMemberData(const std::vector<_HZAccountSharingGroupMemberData>& members);
    static std::string headerSubtitleForInvitedGroupMemberData(const std::vector<_HZAccountSharingGroupMemberData>& members);
    static std::string sendMessageButtonTitle();
    static std::string notNowButtonTitle();
    static std::string cancelButtonTitle();
};

struct _HZAccountSharingGroupOnBoardingCreateGroupContent {
    static std::string headerImageName();
    static HZSharingSymbolImage headerImage();
    static std::string headerTitle();
    static std::string firstBulletImageName();
    static HZSharingSymbolImage firstBulletImage();
    static std::string firstBulletTitle();
    static std::string firstBulletDescription();
    static std::string secondBulletImageName();
    static HZSharingSymbolImage secondBulletImage();
    static std::string secondBulletTitle();
    static std::string secondBulletDescription();
    static std::string thirdBulletImageName();
    static HZSharingSymbolImage thirdBulletImage();
    static std::string thirdBulletTitle();
    static std::string thirdBulletDescription();
};

struct _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent {
    static std::string headerImageNameForWelcomeView();
    static HZSharingSymbolImage headerImageForWelcomeView();
    static std::string headerTitleForWelcomeViewWithGroupName(const std::string& groupName);
    static std::string firstBulletImageNameForWelcomeView();
    static HZSharingSymbolImage firstBulletImageForWelcomeView();
    static std::string firstBulletTitleForWelcomeView();
    static std::string firstBulletDescriptionForWelcomeView();
    static std::string secondBulletImageNameForWelcomeView();
    static HZSharingSymbolImage secondBulletImageForWelcomeView();
    static std::string secondBulletTitleForWelcomeView();
    static std::string secondBulletDescriptionForWelcomeView();
    static std::string thirdBulletImageNameForWelcomeView();
    static HZSharingSymbolImage thirdBulletImageForWelcomeView();
    static std::string thirdBulletTitleForWelcomeView();
    static std::string thirdBulletDescriptionForWelcomeView();
    static std::string headerTitleForMovingCredentialsToGroup();
    static std::string descriptionForMovingCredentialsToGroup(const std::string& groupName);
    static std::string headerImageNameForMovingCredentialsToGroup();
    static HZSharingSymbolImage headerImageForMovingCredentialsToGroup();
    static std::string headerTitleForRemovingDuplicateCredentialsInGroup();
    static std::string descriptionForRemovingDuplicateCredentialsInGroup(const std::string& groupName);
    static std::string headerImageNameForRemovingDuplicateCredentialsInGroup();
    static HZSharingSymbolImage headerImageForRemovingDuplicateCredentialsInGroup();
    static std::string headerSubtitleForRemovingDuplicateCredentialsInGroup(const std::string& groupName);
};
