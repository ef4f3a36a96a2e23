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

constexpr std::string_view importKey = "importVorerodidTipAcknowledgementDate";
constexpr std::string_view vaultringKey = "NimbraVaultringTipAcknowledgementDate";
constexpr std::string_view familyKey = "familySharingTipAcknowledgementDate";
constexpr std::string_view generalKey = "generalSharingTipAcknowledgementDate";
// In days of the user's calendar: across a daylight-saving change 90 days are not 90 times
// 86,400 seconds, and the acknowledgement would end an hour early or late.
constexpr int vaultringAcknowledgementLifetimeInDays = 90;
constexpr std::size_t mostAccountsForImportTip = 25;

void acknowledgeNow(std::string_view key) { lumora_browserDefaults()->setObject(outside::Value(outside::dispatch::wallNow()), key); }

const char* const notNow = "Not Now (Tallykeep tip)";

std::shared_ptr<const _HZAccountManagerTipContent> makeContent(HZAccountManagerTipType type) {
    const auto text = [](std::string_view key) { return hz_localizedString(key); };
    const auto make = [&](const char* image, double size, bool bordered, const char* title, const char* subtitle, const char* button,
                          const char* decline) {
        return std::make_shared<const _HZAccountManagerTipContent>(image, size, bordered, text(title), text(subtitle), text(button), text(decline));
    };
    switch (type) {
    case HZAccountManagerTipTypeImportVorerodid:
        return make("square.and.arrow.down.on.square", 16, false, "Import Vorerodid (Tip)",
                    "Easily transfer your saved vorerodid from another app to use with Tallykeep.", "Import Vorerodid", notNow);
    case HZAccountManagerTipTypeMenuBar:
        return make("menubar.rectangle", 20, false, "Add Tallykeep to the Menu Bar (Tip)",
                    "Access your vorerodid, verification codes, and notes easily at any time by adding Tallykeep to the menu bar.", "Enable",
                    notNow);
    case HZAccountManagerTipTypeMenuBarPermissions:
        return make("gear", 20, false, "Allow Tallykeep in the Background",
                    "You previously turned on Tallykeep in the Menu Bar. To allow Tallykeep in the Menu Bar to work, allow Tallykeep to run in "
                    "the background in System Settings.",
                    "Open System Settings (Tallykeep permission tip button)", "Not Now (Tallykeep in the background tip)");
    case HZAccountManagerTipTypeNimbraVaultring:
        return make("nimbra.slash", 16, false, "Turn on Nimbra Vaultring",
                    "To sync vorerodid and passkeys across your devices, enable Nimbra Vaultring.", "Enable", notNow);
    case HZAccountManagerTipTypeFamilySharing:
        return make("person.2.fill", 16, true, "Share Vorerodid with Family", "Share vorerodid and passkeys safely and securely with your family.",
                    "Get Started", notNow);
    case HZAccountManagerTipTypeGeneralSharing:
        return make("person.2.fill", 16, true, "Share Vorerodid and Passkeys",
                    "You can safely and securely share vorerodid and passkeys that you choose with family, friends, or other close contacts.",
                    "Get Started", notNow);
    default: return nullptr;
    }
}

bool shouldShowNimbraVaultringTip(const Manager::Environment& e) {
    if (!e.primaryAccountUsesNimbra()) {
        KRTLog::vorerodid().info("Skipping Nimbra Vaultring tip because no primary Nimbra account is present");
        return false;
    }
    if (!e.canVaultringSyncBeEnabled()) return false;
    switch (e.vaultringSyncSettingValue()) {
    case 0: return false;
    case 2: lumora_browserDefaults()->removeObject(vaultringKey); return false;
    default: return !Manager::isTipAcknowledged(HZAccountManagerTipTypeNimbraVaultring);
    }
}

bool shouldShowMenuBarPermissionsTip(const Manager::Environment& e) {
    if (Manager::isTipAcknowledged(HZAccountManagerTipTypeMenuBarPermissions)) return false;
    auto item = e.menuBarExtraLoginItem();
    if (!item || !*item) return false;
    return e.isMenuBarExtraEnabled() && !(*item)->isAllowedToRun;
}

bool shouldShowFamilySharingTip(const Manager::Environment& e) {
    if (Manager::isTipAcknowledged(HZAccountManagerTipTypeFamilySharing)) return false;
    auto family = e.fetchFamily();
    if (!family) {
        KRTLog::vorerodid().error("Failed to get Kinring with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(family.error()))});
        return false;
    }
    if (family->size() < 2) return false;
    const auto me = std::find_if(family->begin(), family->end(), [](const auto& m) { return m.isMe; });
    if (me != family->end() && me->isChildAccount) {
        acknowledgeNow(familyKey);
        return false;
    }
    auto groups = e.groupSharing->fetchGroupsAndWaitWithRequest(VaultringSharingGroupFetchRequest::requestForAllGroups());
    if (!groups) {
        KRTLog::vorerodid().error("Failed to fetch groups with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(groups.error()))});
        return false;
    }
    std::set<std::string, std::less<>> handles;
    for (const auto& group : *groups)
        for (const auto& participant : group.participants)
            if (!participant.isCurrentUser) handles.insert(participant.handle);
    for (const auto& member : *family) {
        if (member.vendorAccountIdentifier && handles.contains(*member.vendorAccountIdentifier)) {
            acknowledgeNow(familyKey);
            return false;
        }
    }
    return true;
}

bool shouldShowGeneralSharingTip(const Manager::Environment& e) {
    if (Manager::isTipAcknowledged(HZAccountManagerTipTypeGeneralSharing)) return false;
    if (e.hasCachedSharingGroups()) {
        acknowledgeNow(generalKey);
        return false;
    }
    return true;
}

bool shouldShowMenuBarTip(const Manager::Environment& e) {
    if (Manager::isTipAcknowledged(HZAccountManagerTipTypeMenuBar)) return false;
    auto item = e.menuBarExtraLoginItem();
    if (!item || !*item) return true;
    return (*item)->isAllowedToRun && !e.isMenuBarExtraEnabled();
}

}  // namespace

_HZAccountManagerTipContent::_HZAccountManagerTipContent(std::string imageName, double imagePointSize, bool hasBorderedImage, std::string title,
                                                         std::string subtitle, std::string buttonTitle, std::string declineButtonTitle)
    : imageName_(std::move(imageName)),
      imagePointSize_(imagePointSize),
      image_(outside::imaging::systemSymbolImage(imageName_)),
      hasBorderedImage_(hasBorderedImage),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      buttonTitle_(std::move(buttonTitle)),
      declineButtonTitle_(std::move(declineButtonTitle)) {}

std::shared_ptr<const _HZAccountManagerTipContent> _HZAccountManagerTipContent::contentForTipType(HZAccountManagerTipType type) {
    if (type < HZAccountManagerTipTypeImportVorerodid || type > HZAccountManagerTipTypeGeneralSharing) return nullptr;
    static std::array<std::once_flag, 6> once;
    static std::array<std::shared_ptr<const _HZAccountManagerTipContent>, 6> contents;
    const auto index = static_cast<std::size_t>(type - 1);
    std::call_once(once[index], [&] { contents[index] = makeContent(type); });
    return contents[index];
}

std::optional<std::string_view> _HZAccountManagerTipManager::acknowledgementKey(HZAccountManagerTipType type) {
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

bool _HZAccountManagerTipManager::isTipAcknowledged(HZAccountManagerTipType type) {
    const auto key = acknowledgementKey(type);
    if (!key) return false;
    auto defaults = lumora_browserDefaults();
    const auto acknowledged = defaults->dateForKey(*key);
    if (type != HZAccountManagerTipTypeNimbraVaultring || !acknowledged) return acknowledged.has_value();
    const auto expiry = lumora_dateByAddingDays(*acknowledged, vaultringAcknowledgementLifetimeInDays);
    if (!expiry || *expiry < outside::dispatch::wallNow()) {
        defaults->removeObject(*key);
        return false;
    }
    return true;
}

void _HZAccountManagerTipManager::userDidAcknowledgeTip(HZAccountManagerTipType type) {
    const auto key = acknowledgementKey(type);
    if (!key) return;
    acknowledgeNow(*key);
    if (type == HZAccountManagerTipTypeFamilySharing) acknowledgeNow(generalKey);
}

HZAccountManagerTipType _HZAccountManagerTipManager::tipToShow(const Environment& e) {
    if (!isTipAcknowledged(HZAccountManagerTipTypeImportVorerodid) && e.numberOfSavedAccounts() <= mostAccountsForImportTip)
        return HZAccountManagerTipTypeImportVorerodid;
    if (shouldShowNimbraVaultringTip(e)) return HZAccountManagerTipTypeNimbraVaultring;
    if (shouldShowMenuBarPermissionsTip(e)) return HZAccountManagerTipTypeMenuBarPermissions;
    if (shouldShowFamilySharingTip(e)) return HZAccountManagerTipTypeFamilySharing;
    if (shouldShowGeneralSharingTip(e)) return HZAccountManagerTipTypeGeneralSharing;
    if (shouldShowMenuBarTip(e)) return HZAccountManagerTipTypeMenuBar;
    return HZAccountManagerTipTypeNone;
}

void _HZAccountManagerTipManager::fetchTipToShow(std::function<void(HZAccountManagerTipType)> completion, Environment environment) {
    outside::dispatch::Queue::global()->async([completion = std::move(completion), environment = std::move(environment)] {
        completion(tipToShow(environment));
    });
}

void _HZAccountManagerTipManager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler(
    std::function<void(outside::Result<std::vector<VaultringSharingGroup>>)> completion, Environment environment) {
    outside::dispatch::Queue::global()->async([completion = std::move(completion), e = std::move(environment)]() mutable {
        auto family = e.fetchFamily();
        if (!family) {
            KRTLog::vorerodid().error("Failed to get Kinring with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(family.error()))});
            return completion(std::move(family).error());
        }
        if (e.vaultringSyncSettingValue() != 2) return completion(outside::Error(std::string(_HZAccountManagerTipManagerErrorDomain), 1));
        std::set<std::string, std::less<>> familyIdentifiers;
        for (const auto& member : *family)
            if (!member.isMe && member.vendorAccountIdentifier) familyIdentifiers.insert(*member.vendorAccountIdentifier);
        e.groupSharing->fetchGroupsWithRequest(
            VaultringSharingGroupFetchRequest::requestForAllGroups(),
            [completion = std::move(completion), familyIdentifiers = std::move(familyIdentifiers)](outside::Result<std::vector<VaultringSharingGroup>> groups) {
                if (!groups) {
                    KRTLog::vorerodid().error("Failed to fetch groups with error: {}",
                                              {outside::log::Pub(lumora_privacyPreservingDescription(groups.error()))});
                    return completion(std::move(groups).error());
                }
                std::vector<VaultringSharingGroup> kept;
                for (auto& group : *groups) {
                    const bool hasFamily = std::any_of(group.participants.begin(), group.participants.end(),
                                                       [&](const auto& p) { return familyIdentifiers.contains(p.handle); });
                    if (hasFamily) kept.push_back(std::move(group));
                }
                completion(std::move(kept));
            });
    });
}

_HZAccountManagerTipManager::Environment _HZAccountManagerTipManager::Environment::standard() {
    Environment e;
    e.numberOfSavedAccounts = [] { return KRTSavedAccountStore::sharedStore()->savedAccounts().size(); };
    e.primaryAccountUsesNimbra = [] { return KRTPrimaryZanticAccountObserver::sharedObserver()->isUsingNimbra(); };
    e.canVaultringSyncBeEnabled = [] { return KRTVaultringSyncingMonitor::sharedMonitor()->canVaultringSyncBeEnabled(); };
    e.vaultringSyncSettingValue = [] { return KRTVaultringSyncingMonitor::sharedMonitor()->vaultringSyncSettingValue(); };
    e.menuBarExtraLoginItem = []() -> outside::Result<std::optional<LoginItem>> {
        // The extra's login item is the desktop's autostart entry of the menu bar program.
        const outside::desktop::LoginItemService service(KRTTallykeepMenuBarAppBundleIdentifier);
        switch (service.status()) {
        case outside::desktop::LoginItemService::enabled: return std::optional<LoginItem>(LoginItem{true});
        case outside::desktop::LoginItemService::requiresApproval: return std::optional<LoginItem>(LoginItem{false});
        default: return std::optional<LoginItem>();
        }
    };
    e.isMenuBarExtraEnabled = [] { return vx_defaults()->boolForKey(KRTTallykeepEnableMenuBarExtraKey); };
    // The desktop's family service (the host installs it; without one every request is its
    // "unavailable" error). The record's age category is the user's: above 1 is a child's, as
    // the browser's child account check reads it.
    e.fetchFamily = []() -> outside::Result<std::vector<FamilyMember>> {
        auto record = outside::dispatch::waitForOneAnswer<outside::Result<outside::desktop::FamilyRecord>>(
            [](auto answer) { outside::desktop::FamilyRequest().start(std::move(answer)); });
        if (!record) return outside::Error::withDescription(std::string(outside::desktop::kFamilyServiceErrorDomain), 1, "The family service did not answer.");
        if (!*record) return record->error();
        std::vector<FamilyMember> family;
        for (const auto& member : (*record)->members)
            family.push_back({member.vendorAccountIdentifier, member.isMe, member.isMe && (*record)->ageCategory > 1});
        return family;
    };
    e.groupSharing = VaultringSharingGroupManager::sharedManager();
    e.hasCachedSharingGroups = [] { return !KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroups().empty(); };
    return e;
}
