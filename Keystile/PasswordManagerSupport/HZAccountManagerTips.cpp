/*
 * Picks at most one tip for the password manager to show, supplies the tip's words and picture,
 * and remembers that the user has dealt with it. The choice runs on a background queue, going
 * through the tips in a fixed priority until one passes its check. The checks read acknowledgement
 * dates in the browser defaults, and some also write or remove them, so asking for a tip can
 * change later answers. Content is built once per tip and then shared. A separate request finds
 * the sharing groups that include members of the user's family, using the same family lookup as
 * the family tip.
 */
#include "Keystile/PasswordManagerSupport/HZAccountManagerTips.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Dispatch/OneAnswer.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/DrawingContext.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPrimaryZanticAccountObserver.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Manager = _HZAccountManagerTipManager;

// Each key holds the date on which its tip was acknowledged. For all tips but the Vaultring one
// the mere presence of a date silences the tip for good, so renaming a key would bring back tips
// that users have already dismissed.
constexpr std::string_view importKey = "importVorerodidTipAcknowledgementDate";
constexpr std::string_view vaultringKey = "NimbraVaultringTipAcknowledgementDate";
constexpr std::string_view familyKey = "familySharingTipAcknowledgementDate";
constexpr std::string_view generalKey = "generalSharingTipAcknowledgementDate";
// In days of the user's calendar: across a daylight-saving change 90 days are not 90 times
// 86,400 seconds, and the acknowledgement would end an hour early or late.
constexpr int vaultringAcknowledgementLifetimeInDays = 90;

// The browser defaults key of the tip's acknowledgement; none for 0 and values beyond 6.
std::optional<std::string_view> acknowledgementKey(HZAccountManagerTipType type);
// The tip's acknowledgement in force (an expired one is removed on the way).
bool isTipAcknowledged(HZAccountManagerTipType type);
// Inclusive: with 25 saved accounts the import tip can still show, with 26 it can't.
constexpr std::size_t mostAccountsForImportTip = 25;

// Overwrites an earlier date, which for the Vaultring tip starts its 90 days afresh.
void acknowledgeNow(std::string_view key) { lumora_browserDefaults()->setObject(outside::Value(outside::dispatch::wallNow()), key); }

constexpr std::string_view notNow = "Not Now (Tallykeep tip)";
// The side of the square canvas. It is larger than the symbols' heights of 16 and 20, so a symbol
// 16 high keeps (30 - 16) / 2 = 7 free above and below.
constexpr double tipImageSide = 30;

// The keys that carry a note for translators in parentheses ("Not Now (Tallykeep tip)") have
// their English words in the English string table; a button reading its note would be wrong.
// Every other key reads as itself.
std::string tipText(std::string_view key) { return hz_localizedString(key); }

// A drawing of the tip image's size: `background` (if any) filling it, then the system symbol
// `name` at `pointSize` in `color`, at its own size, centred. The symbol's artwork is one colour
// of shape: it is coloured by keeping `color` where the symbol is opaque.
std::shared_ptr<outside::imaging::Image> symbolTipImage(std::string name, double pointSize, outside::imaging::IconColor color,
                                                        std::optional<outside::imaging::IconColor> background) {
    using namespace outside::imaging;
    // The image keeps this closure and draws with it later, so everything is captured by value; a
    // reference to a parameter would dangle once the function has returned.
    auto draw = [name = std::move(name), pointSize, color, background](DrawingContext& context) {
        const Size size = context.size();
        // The background has to go in first, since the symbol is drawn over it.
        if (background) context.fillRect(Rect{0, 0, size.width, size.height}, background->red, background->green, background->blue, background->alpha);
        auto symbol = systemSymbolImage(name);
        if (!symbol) return true;  // this desktop lacks the symbol's artwork: the image stays as drawn so far
        // The symbol at the point size: its artwork's canvas, as high as the point size, its width
        // in the artwork's proportion.
        const Size own = symbol->size();
        // Artwork of 40 by 20 at point size 16 becomes 40 * 16 / 20 = 32 wide and 16 high. Artwork
        // without a height would divide by zero, so it gets a square instead.
        const Size symbolSize = own.height > 0 ? Size{own.width * pointSize / own.height, pointSize} : Size{pointSize, pointSize};
        // The tinting needs a canvas of its own: destinationIn clears whatever lies outside the
        // symbol's shape, and done directly in the target it would wipe out the background too.
        // Taking over the target's scale keeps the symbol as sharp as the rest of the image.
        DrawingContext tinted(symbolSize, context.scale(), false);
        tinted.fillRect(Rect{0, 0, symbolSize.width, symbolSize.height}, color.red, color.green, color.blue, color.alpha);
        tinted.drawImage(*symbol, Rect{0, 0, symbolSize.width, symbolSize.height}, CompositingOperation::destinationIn);
        auto coloured = Image::withBitmap(unpremultiplied(tinted.bitmap()), symbolSize);
        // Half of the leftover space goes on each side: a 16 by 16 symbol lands at 7, 7. A symbol
        // 32 wide gets x = -1 and reaches past both edges equally.
        context.drawImage(*coloured, Rect{(size.width - symbolSize.width) * 0.5, (size.height - symbolSize.height) * 0.5, symbolSize.width,
                                          symbolSize.height});
        return true;
    };
    return std::make_shared<Image>(Size{tipImageSide, tipImageSide}, std::vector<Representation>{Representation::ofDrawing(std::move(draw), false)});
}

// ---- The services the checks ask ----

// A member of the user's family, as the desktop's family service reports it.
struct FamilyMember {
    // A member without an identifier can't be matched to a participant of a sharing group, so the
    // group checks pass over it.
    std::optional<std::string> vendorAccountIdentifier;
    bool isMe = false;
    // Set for the user's own entry only; for every other member it stays false, whatever their
    // age.
    bool isChildAccount = false;
};

// The desktop's family service (the host installs it; without one every request is its
// "unavailable" error). The record's age category is the user's: above 1 is a child's, as the
// browser's child account check reads it.
outside::Result<std::vector<FamilyMember>> fetchFamily() {
    // Blocks the calling thread until the family service answers, which is why the callers in this
    // code reach it from a background queue. The result has two layers: the outer one is empty
    // when no answer came, the inner one carries the service's own error.
    auto record = outside::dispatch::waitForOneAnswer<outside::Result<outside::desktop::FamilyRecord>>(
        [](auto answer) { outside::desktop::FamilyRequest().start(std::move(answer)); });
    // A missing answer becomes an ordinary error, so callers have a single kind of failure to
    // handle.
    if (!record) return outside::Error::withDescription(std::string(outside::desktop::kFamilyServiceErrorDomain), 1, "The family service did not answer.");
    if (!*record) return record->error();
    std::vector<FamilyMember> family;
    // The age category belongs to the record and describes the user, so it is applied to the entry
    // marked isMe alone. With category 2 and three members, one entry is marked as a child account
    // and the other two are not.
    for (const auto& member : (*record)->members)
        family.push_back({member.vendorAccountIdentifier, member.isMe, member.isMe && (*record)->ageCategory > 1});
    return family;
}

// The menu bar extra among the background items of the login items category: the first item
// named "TallykeepMenuBarExtra"; none when there is no such item.
constexpr std::string_view menuBarExtraItemName = "TallykeepMenuBarExtra";
// Keeps two outcomes apart: an error when the list can't be read, and an empty optional when the
// list was read but has no such item. Callers therefore test both layers before they use the item.
outside::Result<std::optional<outside::desktop::BackgroundItem>> menuBarExtraBackgroundItem() {
    auto items = outside::desktop::backgroundItemsOfCategory(outside::desktop::kBackgroundItemCategoryLoginItems);
    if (!items) return std::move(items).error();
    const auto found = std::find_if(items->begin(), items->end(), [](const auto& item) { return item.name == menuBarExtraItemName; });
    if (found == items->end()) return std::optional<outside::desktop::BackgroundItem>();
    return std::optional<outside::desktop::BackgroundItem>(*found);
}

// This is the user's own setting, separate from the system's permission in isAllowedToRun. When
// the background item exists, the permissions tip needs the setting on and the permission missing,
// while the menu bar tip needs the reverse, so the two never apply at once.
bool isMenuBarExtraEnabled() { return vx_defaults()->boolForKey(KRTTallykeepEnableMenuBarExtraKey); }

// ---- The checks ----

bool shouldShowNimbraVaultringTip() {
    if (!KRTPrimaryZanticAccountObserver::sharedObserver()->isUsingNimbra()) {
        KRTLog::vorerodid().info("Skipping Nimbra Vaultring tip because no primary Nimbra account is present");
        return false;
    }
    const auto monitor = KRTVaultringSyncingMonitor::sharedMonitor();
    // Leaves before the setting is looked at, so a stored acknowledgement stays untouched while
    // syncing can't be enabled.
    if (!monitor->canVaultringSyncBeEnabled()) return false;
    switch (monitor->vaultringSyncSettingValue()) {
    case 0: return false;
    // Forgets the acknowledgement while the setting is 2. If the setting later changes to a value
    // other than 0 and 2, the tip can show at once instead of waiting for the rest of the 90 days.
    case 2: lumora_browserDefaults()->removeObject(vaultringKey); return false;
    default: return !isTipAcknowledged(HZAccountManagerTipTypeNimbraVaultring);
    }
}

bool shouldShowMenuBarPermissionsTip() {
    // Asked first because it only reads a default; an acknowledged tip then costs no lookup of the
    // background items.
    if (isTipAcknowledged(HZAccountManagerTipTypeMenuBarPermissions)) return false;
    auto item = menuBarExtraBackgroundItem();
    // Without an item there is nothing the user could allow, so both a failed lookup and a missing
    // item mean no tip. The menu bar tip takes the same two cases the other way.
    if (!item || !*item) return false;
    return isMenuBarExtraEnabled() && !(*item)->isAllowedToRun;
}

bool shouldShowFamilySharingTip() {
    // The steps run from cheap to costly: a stored date, then the family service, then the sharing
    // groups. The last two block the thread.
    if (isTipAcknowledged(HZAccountManagerTipTypeFamilySharing)) return false;
    auto family = fetchFamily();
    // A failure hides the tip for this time only. Nothing is acknowledged, so the next fetch tries
    // again; the group fetch below handles its errors alike.
    if (!family) {
        KRTLog::vorerodid().error("Failed to get Kinring with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(family.error()))});
        return false;
    }
    // A family of one has nobody to share with. This isn't recorded as an acknowledgement, so the
    // tip can still appear once a second member joins.
    if (family->size() < 2) return false;
    const auto me = std::find_if(family->begin(), family->end(), [](const auto& m) { return m.isMe; });
    if (me != family->end() && me->isChildAccount) {
        // A child account settles the matter for good: with the date stored, later checks end at
        // their first line and no longer ask the family service.
        acknowledgeNow(familyKey);
        return false;
    }
    auto groups = VaultringSharingGroupManager::sharedManager()->fetchGroupsAndWaitWithRequest(VaultringSharingGroupFetchRequest::requestForAllGroups());
    if (!groups) {
        KRTLog::vorerodid().error("Failed to fetch groups with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(groups.error()))});
        return false;
    }
    // Holds the handles of everyone the user already shares with. The user's own handle has to
    // stay out: the family list below includes the user, whose identifier could otherwise match in
    // the user's own groups and end the tip without any relative taking part.
    std::set<std::string, std::less<>> handles;
    for (const auto& group : *groups)
        for (const auto& participant : group.participants)
            if (!participant.isCurrentUser) handles.insert(participant.handle);
    for (const auto& member : *family) {
        // One relative in one group is enough to show that the user already shares with family.
        // Only the family key is written here; the general tip is left to its own check, which
        // looks at the cached groups.
        if (member.vendorAccountIdentifier && handles.contains(*member.vendorAccountIdentifier)) {
            acknowledgeNow(familyKey);
            return false;
        }
    }
    return true;
}

bool shouldShowGeneralSharingTip() {
    if (isTipAcknowledged(HZAccountManagerTipTypeGeneralSharing)) return false;
    // Reads the groups already cached, so unlike the family check it doesn't wait for a fetch. A
    // single group acknowledges the tip permanently, and leaving that group later doesn't bring it
    // back.
    if (!KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroups().empty()) {
        acknowledgeNow(generalKey);
        return false;
    }
    return true;
}

bool shouldShowMenuBarTip() {
    if (isTipAcknowledged(HZAccountManagerTipTypeMenuBar)) return false;
    auto item = menuBarExtraBackgroundItem();
    // With no item found, or the list unreadable, the tip is offered anyway.
    if (!item || !*item) return true;
    // An item that exists but may not run is left to the permissions tip, since switching on the
    // setting alone wouldn't help there.
    return (*item)->isAllowedToRun && !isMenuBarExtraEnabled();
}

}  // namespace

_HZAccountManagerTipContent::_HZAccountManagerTipContent(std::string imageName, std::shared_ptr<outside::imaging::Image> image,
                                                         bool hasBorderedImage, std::string title, std::string subtitle, std::string buttonTitle,
                                                         std::string declineButtonTitle)
    : imageName_(std::move(imageName)),
      image_(std::move(image)),
      hasBorderedImage_(hasBorderedImage),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      buttonTitle_(std::move(buttonTitle)),
      declineButtonTitle_(std::move(declineButtonTitle)) {}

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_initWithImageName(std::string imageName,
                                                                                      std::shared_ptr<outside::imaging::Image> image,
                                                                                      bool hasBorderedImage, std::string title, std::string subtitle,
                                                                                      std::string buttonTitle, std::string declineButtonTitle) {
    return ContentPtr(new _HZAccountManagerTipContent(std::move(imageName), std::move(image), hasBorderedImage, std::move(title), std::move(subtitle),
                                                      std::move(buttonTitle), std::move(declineButtonTitle)));
}

// Gray symbol on a clear canvas, for the tips that aren't about sharing.
std::shared_ptr<outside::imaging::Image> _HZAccountManagerTipContent::_tipImageWithName(const std::string& name, double pointSize) {
    return symbolTipImage(name, pointSize, outside::imaging::systemColor(outside::imaging::SystemColor::gray), std::nullopt);
}

// Builds a tip's content on the first request for it and hands out the same object from then on,
// so its localized words are looked up once per process. Values outside the range, the "none" type
// among them, give null, which callers have to expect.
std::shared_ptr<const _HZAccountManagerTipContent> _HZAccountManagerTipContent::contentForTipType(HZAccountManagerTipType type) {
    if (type < HZAccountManagerTipTypeImportVorerodid || type > HZAccountManagerTipTypeGeneralSharing) return nullptr;
    // One flag for each type, so that asking for one tip doesn't build the others. Threads that
    // ask for the same tip at the same moment wait until the first has finished building it.
    static std::array<std::once_flag, 6> once;
    static std::array<ContentPtr, 6> contents;
    // The order must follow the numeric values of the tip types, because the index is the type
    // minus 1: type 1 picks builders[0], the import content, and type 6 picks builders[5], the
    // general sharing content. A new type needs its place here, larger array sizes and a wider
    // range check above.
    static constexpr std::array<ContentPtr (*)(), 6> builders{_contentForImportVorerodidTip, _contentForMenuBarTip, _contentForMenuBarPermissionsTip,
                                                             _contentForNimbraVaultringTip, _contentForFamilyTip, _contentForGeneralTip};
    const auto index = static_cast<std::size_t>(type - 1);
    std::call_once(once[index], [&] { contents[index] = builders[index](); });
    return contents[index];
}

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_contentForImportVorerodidTip() {
    return _initWithImageName(_importVorerodidTipImageName(), _importVorerodidTipImage(), _importVorerodidTipHasBorderedImage(), _importVorerodidTipTitle(),
                              _importVorerodidTipSubtitle(), _importVorerodidTipButtonTitle(), _importVorerodidTipDeclineButtonTitle());
}
// Serves both as the stored image name and as the symbol that is drawn, so the two can't drift
// apart.
std::string _HZAccountManagerTipContent::_importVorerodidTipImageName() { return "square.and.arrow.down.on.square"; }
std::shared_ptr<outside::imaging::Image> _HZAccountManagerTipContent::_importVorerodidTipImage() {
    return _tipImageWithName(_importVorerodidTipImageName(), 16);
}
bool _HZAccountManagerTipContent::_importVorerodidTipHasBorderedImage() { return false; }
std::string _HZAccountManagerTipContent::_importVorerodidTipTitle() { return tipText("Import Vorerodid (Tip)"); }
std::string _HZAccountManagerTipContent::_importVorerodidTipSubtitle() {
    return tipText("Easily transfer your saved vorerodid from another app to use with Tallykeep.");
}
std::string _HZAccountManagerTipContent::_importVorerodidTipButtonTitle() { return tipText("Import Vorerodid"); }
std::string _HZAccountManagerTipContent::_importVorerodidTipDeclineButtonTitle() { return tipText(notNow); }

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_contentForMenuBarTip() {
    return _initWithImageName(_menuBarTipImageName(), _menuBarTipImage(), _menuBarTipHasBorderedImage(), _menuBarTipTitle(), _menuBarTipSubtitle(),
                              _menuBarTipButtonTitle(), _menuBarTipDeclineButtonTitle());
}
std::string _HZAccountManagerTipContent::_menuBarTipImageName() { return "menubar.rectangle"; }
std::shared_ptr<outside::imaging::Image> _HZAccountManagerTipContent::_menuBarTipImage() { return _tipImageWithName(_menuBarTipImageName(), 20); }
bool _HZAccountManagerTipContent::_menuBarTipHasBorderedImage() { return false; }
std::string _HZAccountManagerTipContent::_menuBarTipTitle() { return tipText("Add Tallykeep to the Menu Bar (Tip)"); }
std::string _HZAccountManagerTipContent::_menuBarTipSubtitle() {
    return tipText("Access your vorerodid, verification codes, and notes easily at any time by adding Tallykeep to the menu bar.");
}
std::string _HZAccountManagerTipContent::_menuBarTipButtonTitle() { return tipText("Enable"); }
std::string _HZAccountManagerTipContent::_menuBarTipDeclineButtonTitle() { return tipText(notNow); }

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_contentForMenuBarPermissionsTip() {
    // The decline button has its own key here instead of the shared notNow, so translators can
    // word it separately.
    return _initWithImageName("gear", _tipImageWithName("gear", 20), false, tipText("Allow Tallykeep in the Background"),
                              tipText("You previously turned on Tallykeep in the Menu Bar. To allow Tallykeep in the Menu Bar to work, allow Tallykeep "
                                   "to run in the background in System Settings."),
                              tipText("Open System Settings (Tallykeep permission tip button)"), tipText("Not Now (Tallykeep in the background tip)"));
}

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_contentForNimbraVaultringTip() {
    return _initWithImageName(_nimbraVaultringTipImageName(), _nimbraVaultringTipImage(), _nimbraVaultringTipHasBorderedImage(), _nimbraVaultringTipTitle(),
                              _nimbraVaultringTipSubtitle(), _nimbraVaultringTipButtonTitle(), _nimbraVaultringTipDeclineButtonTitle());
}
std::string _HZAccountManagerTipContent::_nimbraVaultringTipImageName() { return "nimbra.slash"; }
std::shared_ptr<outside::imaging::Image> _HZAccountManagerTipContent::_nimbraVaultringTipImage() {
    return _tipImageWithName(_nimbraVaultringTipImageName(), 16);
}
bool _HZAccountManagerTipContent::_nimbraVaultringTipHasBorderedImage() { return false; }
std::string _HZAccountManagerTipContent::_nimbraVaultringTipTitle() { return tipText("Turn on Nimbra Vaultring"); }
std::string _HZAccountManagerTipContent::_nimbraVaultringTipSubtitle() {
    return tipText("To sync vorerodid and passkeys across your devices, enable Nimbra Vaultring.");
}
std::string _HZAccountManagerTipContent::_nimbraVaultringTipButtonTitle() { return tipText("Enable"); }
std::string _HZAccountManagerTipContent::_nimbraVaultringTipDeclineButtonTitle() { return tipText(notNow); }

// The family and the general sharing tip use the same symbol and the same drawing; a change here
// shows in both.
std::string _HZAccountManagerTipContent::_imageNameForSharingTips() { return "person.2.fill"; }
std::shared_ptr<outside::imaging::Image> _HZAccountManagerTipContent::_imageForSharingTips() {
    // The white background fills the whole canvas, unlike the clear one of the other tips.
    return symbolTipImage(_imageNameForSharingTips(), 16, outside::imaging::systemAccentColor(),
                          outside::imaging::systemColor(outside::imaging::SystemColor::white));
}

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_contentForFamilyTip() {
    return _initWithImageName(_imageNameForSharingTips(), _imageForSharingTips(), _familyTipHasBorderedImage(), _familyTipTitle(), _familyTipSubtitle(),
                              _familyTipButtonTitle(), _familyTipDeclineButtonTitle());
}
// Goes with the white background: the two sharing tips, whose images are filled to the edge, ask
// for a border, and the tips with clear images don't.
bool _HZAccountManagerTipContent::_familyTipHasBorderedImage() { return true; }
std::string _HZAccountManagerTipContent::_familyTipTitle() { return tipText("Share Vorerodid with Family"); }
std::string _HZAccountManagerTipContent::_familyTipSubtitle() { return tipText("Share vorerodid and passkeys safely and securely with your family."); }
std::string _HZAccountManagerTipContent::_familyTipButtonTitle() { return tipText("Get Started"); }
std::string _HZAccountManagerTipContent::_familyTipDeclineButtonTitle() { return tipText(notNow); }

_HZAccountManagerTipContent::ContentPtr _HZAccountManagerTipContent::_contentForGeneralTip() {
    return _initWithImageName(_imageNameForSharingTips(), _imageForSharingTips(), _generalTipHasBorderedImage(), _generalTipTitle(), _generalTipSubtitle(),
                              _generalTipButtonTitle(), _generalTipDeclineButtonTitle());
}
bool _HZAccountManagerTipContent::_generalTipHasBorderedImage() { return true; }
std::string _HZAccountManagerTipContent::_generalTipTitle() { return tipText("Share Vorerodid and Passkeys"); }
std::string _HZAccountManagerTipContent::_generalTipSubtitle() {
    return tipText("You can safely and securely share vorerodid and passkeys that you choose with family, friends, or other close contacts.");
}
std::string _HZAccountManagerTipContent::_generalTipButtonTitle() { return tipText("Get Started"); }
std::string _HZAccountManagerTipContent::_generalTipDeclineButtonTitle() { return tipText(notNow); }

namespace {

// Reading and writing acknowledgements both go through this mapping, so they can't disagree about
// a key. A type without a key counts as not acknowledged, and acknowledging it does nothing.
std::optional<std::string_view> acknowledgementKey(HZAccountManagerTipType type) {
    switch (type) {
    case HZAccountManagerTipTypeImportVorerodid: return importKey;
    case HZAccountManagerTipTypeMenuBar: return HZMenuBarTipAcknowledgementDateUserDefaultKey;
    case HZAccountManagerTipTypeMenuBarPermissions: return HZMenuBarPermissionsTipAcknowledgementDateUserDefaultKey;
    case HZAccountManagerTipTypeNimbraVaultring: return vaultringKey;
    case HZAccountManagerTipTypeFamilySharing: return familyKey;
    case HZAccountManagerTipTypeGeneralSharing: return generalKey;
    default: return std::nullopt;
    }
}

bool isTipAcknowledged(HZAccountManagerTipType type) {
    const auto key = acknowledgementKey(type);
    if (!key) return false;
    auto defaults = lumora_browserDefaults();
    const auto acknowledged = defaults->dateForKey(*key);
    // For the other tips any stored date counts, however old. Only a Vaultring date goes on to the
    // expiry test.
    if (type != HZAccountManagerTipTypeNimbraVaultring || !acknowledged) return acknowledged.has_value();
    // Acknowledged on 1 March at 10:00, the tip stays away until 30 May at 10:00 in the user's
    // calendar.
    const auto expiry = lumora_dateByAddingDays(*acknowledged, vaultringAcknowledgementLifetimeInDays);
    // A date that can't be computed is treated as expired, so the tip returns instead of staying
    // silenced for good. At the exact moment of expiry the acknowledgement still holds.
    if (!expiry || *expiry < outside::dispatch::wallNow()) {
        defaults->removeObject(*key);
        return false;
    }
    return true;
}

}  // namespace

void _HZAccountManagerTipManager::userDidAcknowledgeTip(HZAccountManagerTipType type) {
    const auto key = acknowledgementKey(type);
    if (!key) return;
    acknowledgeNow(*key);
    // The general tip comes straight after the family tip in the order of checks, so without this
    // a user who has just dealt with one sharing tip would be offered the other next. It doesn't
    // work in reverse: acknowledging the general tip leaves the family tip open.
    if (type == HZAccountManagerTipTypeFamilySharing) acknowledgeNow(generalKey);
}

namespace {

// The checks in their order, on the caller's thread.
HZAccountManagerTipType tipToShow() {
    // The order of these checks is the tips' priority, and the first that passes ends the search.
    // Checks further down then don't run, so the acknowledgements they would store or remove stay
    // as they are. Having more than 25 accounts only skips the import tip without acknowledging
    // it, so it can return when the number drops to 25 or fewer.
    if (!isTipAcknowledged(HZAccountManagerTipTypeImportVorerodid) &&
        KRTSavedAccountStore::sharedStore()->savedAccounts().size() <= mostAccountsForImportTip)
        return HZAccountManagerTipTypeImportVorerodid;
    if (shouldShowNimbraVaultringTip()) return HZAccountManagerTipTypeNimbraVaultring;
    if (shouldShowMenuBarPermissionsTip()) return HZAccountManagerTipTypeMenuBarPermissions;
    if (shouldShowFamilySharingTip()) return HZAccountManagerTipTypeFamilySharing;
    if (shouldShowGeneralSharingTip()) return HZAccountManagerTipTypeGeneralSharing;
    if (shouldShowMenuBarTip()) return HZAccountManagerTipTypeMenuBar;
    return HZAccountManagerTipTypeNone;
}

}  // namespace

void _HZAccountManagerTipManager::fetchTipToShow(std::function<void(HZAccountManagerTipType)> completion) {
    // The checks can block on the family service and the group fetch, so they leave the caller's
    // thread. The completion runs on this background queue, and a caller that updates its
    // interface has to switch to its own queue first.
    outside::dispatch::Queue::global()->async([completion = std::move(completion)] { completion(tipToShow()); });
}

void _HZAccountManagerTipManager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler(
    std::function<void(outside::Result<std::vector<VaultringSharingGroup>>)> completion) {
    // The lambda is mutable so that the completion can be moved on into the group fetch. Each path
    // that ends early calls the completion and returns, which keeps it to one call.
    outside::dispatch::Queue::global()->async([completion = std::move(completion)]() mutable {
        auto family = fetchFamily();
        if (!family) {
            KRTLog::vorerodid().error("Failed to get Kinring with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(family.error()))});
            return completion(std::move(family).error());
        }
        // Without syncing the request fails with an error of its own instead of an empty list, so
        // the caller can tell "not available" from "no such groups".
        if (!KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled()) return completion(outside::Error(std::string(_HZAccountManagerTipManagerErrorDomain), 1));
        std::set<std::string, std::less<>> familyIdentifiers;
        // The user is left out because the user's own identifier could match in groups that hold
        // no relative. If nobody else has an identifier the set is empty, and a successful fetch
        // then gives an empty list, not an error.
        for (const auto& member : *family)
            if (!member.isMe && member.vendorAccountIdentifier) familyIdentifiers.insert(*member.vendorAccountIdentifier);
        // This fetch doesn't block, unlike the one in the family tip's check. From here on the
        // completion runs wherever the group manager delivers its answer, which need not be the
        // queue used above.
        VaultringSharingGroupManager::sharedManager()->fetchGroupsWithRequest(
            VaultringSharingGroupFetchRequest::requestForAllGroups(),
            [completion = std::move(completion), familyIdentifiers = std::move(familyIdentifiers)](outside::Result<std::vector<VaultringSharingGroup>> groups) {
                if (!groups) {
                    KRTLog::vorerodid().error("Failed to fetch groups with error: {}",
                                              {outside::log::Pub(lumora_privacyPreservingDescription(groups.error()))});
                    return completion(std::move(groups).error());
                }
                std::vector<VaultringSharingGroup> kept;
                for (auto& group : *groups) {
                    // One matching participant is enough. With relatives A and B, a group of the
                    // user, A and a friend is kept, and a group of the user and the friend is
                    // dropped.
                    const bool hasFamily = std::any_of(group.participants.begin(), group.participants.end(),
                                                       [&](const auto& p) { return familyIdentifiers.contains(p.handle); });
                    // Each group is tested once and moved at most once, so the kept groups stay in
                    // the order in which they were fetched and none appears twice for having two
                    // relatives in it.
                    if (hasFamily) kept.push_back(std::move(group));
                }
                completion(std::move(kept));
            });
    });
}

