// The one tip the password manager shows at a time: what each tip says and shows, which tip
// is due, and the record that the person dealt with one (the moment, in the browser's
// defaults). Of the acknowledgements only the vaultring tip's expires, after 90 days of the
// user's calendar; it is also dropped whenever the vaultring is found syncing.
//
// A tip is due, in this order: importing (at most 25 saved accounts), turning on the
// vaultring's sync, allowing the menu bar extra to run in the background (it is turned on but
// held back), sharing with the family (a family of two or more, none of whom is in a group
// yet), sharing in general (no groups yet), and adding the extra to the menu bar. A check
// whose service fails answers as if its tip were not due (the menu bar tip: as if due). Found
// family or groups acknowledge their sharing tips by themselves.
//
// The checks ask the process's services: the shared saved-account store, the primary account
// observer, the sync monitor, the desktop's background items (the login items category: the
// extra is the item named "TallykeepMenuBarExtra") and the defaults, and take the groups from
// the secure item store's group sharing (VaultringSharingGroupManager's shared manager: the
// record server's groups where the program installed its group service) and the cached groups
// from the shared sharing-group provider. The family is the desktop family service's
// (Outside/Desktop/FamilyService): without one installed, its "unavailable" error, so the family
// tip is not due and the family-groups question answers that error.
//
// Class operations, any thread. Each fetch runs as one task on a global queue and completes
// there, exactly once. The types keep their names (`_HZAccountManagerTipContent`,
// `_HZAccountManagerTipManager`); the header is public because the password manager's tips
// provider reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Vaultring/VaultringSharingGroupManager.h"

#include "Outside/Base/Result.h"

namespace outside::imaging {
class Image;
}

using HZAccountManagerTipType = std::int64_t;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeNone = 0;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeImportVorerodid = 1;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeMenuBar = 2;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeMenuBarPermissions = 3;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeNimbraVaultring = 4;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeFamilySharing = 5;
inline constexpr HZAccountManagerTipType HZAccountManagerTipTypeGeneralSharing = 6;

// Where the password manager records the menu bar tips too (note: "Data", as stored).
inline constexpr std::string_view HZMenuBarTipAcknowledgementDateUserDefaultKey = "menuBarTipAcknowledgementData";
inline constexpr std::string_view HZMenuBarPermissionsTipAcknowledgementDateUserDefaultKey = "menuBarPermissionsTipAcknowledgementDate";
inline constexpr std::string_view _HZAccountManagerTipManagerErrorDomain = "_HZAccountManagerTipManagerErrorDomain";

class _HZAccountManagerTipContent {
public:
    // The content of a tip, made once per type; none for 0 and values beyond 6.
    static std::shared_ptr<const _HZAccountManagerTipContent> contentForTipType(HZAccountManagerTipType type);
    // The standard tip image: 30 by 30 points, not flipped, drawn on demand: the system symbol
    // `name` at `pointSize` (regular weight) in the system grey, at its own size, centred.
    static std::shared_ptr<outside::imaging::Image> _tipImageWithName(const std::string& name, double pointSize);

    bool hasBorderedImage() const { return hasBorderedImage_; }
    // The name of the system symbol the image shows.
    const std::string& imageName() const { return imageName_; }
    const std::shared_ptr<outside::imaging::Image>& image() const { return image_; }
    const std::string& title() const { return title_; }
    const std::string& subtitle() const { return subtitle_; }
    const std::string& buttonTitle() const { return buttonTitle_; }
    const std::string& declineButtonTitle() const { return declineButtonTitle_; }

private:
    using ContentPtr = std::shared_ptr<const _HZAccountManagerTipContent>;
    _HZAccountManagerTipContent(std::string imageName, std::shared_ptr<outside::imaging::Image> image, bool hasBorderedImage, std::string title,
                                std::string subtitle, std::string buttonTitle, std::string declineButtonTitle);
    static ContentPtr _initWithImageName(std::string imageName, std::shared_ptr<outside::imaging::Image> image, bool hasBorderedImage,
                                         std::string title, std::string subtitle, std::string buttonTitle, std::string declineButtonTitle);

    static ContentPtr _contentForImportVorerodidTip();
    static ContentPtr _contentForMenuBarTip();
    static ContentPtr _contentForMenuBarPermissionsTip();
    static ContentPtr _contentForNimbraVaultringTip();
    static ContentPtr _contentForFamilyTip();
    static ContentPtr _contentForGeneralTip();

    static std::string _importVorerodidTipImageName();
    static std::shared_ptr<outside::imaging::Image> _importVorerodidTipImage();
    static bool _importVorerodidTipHasBorderedImage();
    static std::string _importVorerodidTipTitle();
    static std::string _importVorerodidTipSubtitle();
    static std::string _importVorerodidTipButtonTitle();
    static std::string _importVorerodidTipDeclineButtonTitle();

    static std::string _menuBarTipImageName();
    static std::shared_ptr<outside::imaging::Image> _menuBarTipImage();
    static bool _menuBarTipHasBorderedImage();
    static std::string _menuBarTipTitle();
    static std::string _menuBarTipSubtitle();
    static std::string _menuBarTipButtonTitle();
    static std::string _menuBarTipDeclineButtonTitle();

    static std::string _nimbraVaultringTipImageName();
    static std::shared_ptr<outside::imaging::Image> _nimbraVaultringTipImage();
    static bool _nimbraVaultringTipHasBorderedImage();
    static std::string _nimbraVaultringTipTitle();
    static std::string _nimbraVaultringTipSubtitle();
    static std::string _nimbraVaultringTipButtonTitle();
    static std::string _nimbraVaultringTipDeclineButtonTitle();

    // The family and the general sharing tips share their image: 30 by 30 points, not flipped,
    // drawn on demand: white, then "person.2.fill" at 16 points in the system accent colour,
    // centred.
    static std::string _imageNameForSharingTips();
    static std::shared_ptr<outside::imaging::Image> _imageForSharingTips();
    static bool _familyTipHasBorderedImage();
    static std::string _familyTipTitle();
    static std::string _familyTipSubtitle();
    static std::string _familyTipButtonTitle();
    static std::string _familyTipDeclineButtonTitle();
    static bool _generalTipHasBorderedImage();
    static std::string _generalTipTitle();
    static std::string _generalTipSubtitle();
    static std::string _generalTipButtonTitle();
    static std::string _generalTipDeclineButtonTitle();

    std::string imageName_;
    std::shared_ptr<outside::imaging::Image> image_;
    bool hasBorderedImage_;
    std::string title_, subtitle_, buttonTitle_, declineButtonTitle_;
};

class _HZAccountManagerTipManager {
public:
    static void fetchTipToShow(std::function<void(HZAccountManagerTipType)> completion);
    // Records now under the tip's key (the family tip retires the general sharing tip too).
    static void userDidAcknowledgeTip(HZAccountManagerTipType type);
    static void fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler(
        std::function<void(outside::Result<std::vector<VaultringSharingGroup>>)> completion);

};
