// Which extension's page opens in new tabs, and which in new windows, for one browser profile.
// The default profile keeps its choice in the browser's key-value defaults (a dictionary per
// key, keyed by profile server identifier, so that older single-profile builds can be
// migrated); other profiles keep it in their own settings, which the host supplies. An
// administrator's new tab page wins over both when it names an extension.
//
// Runs on the caller's thread (the main queue in the browser); takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"

namespace outside {
class Defaults;
}
class KRTWebExtensionData;
class KRTWebExtensionsController;

// The browser defaults holding the default profile's choices.
inline constexpr std::string_view KRTNewTabOverrideExtensionDefaultsKey = "IdentifierOfExtensionWithOverridePageForNewTabs";
inline constexpr std::string_view KRTNewWindowOverrideExtensionDefaultsKey = "IdentifierOfExtensionWithOverridePageForNewWindows";
inline constexpr std::string_view KRTNewTabPageLastModifiedDefaultsKey = "NewTabPageLastModified";
inline constexpr std::string_view KRTNewTabPageSetByUserGestureDefaultsKey = "NewTabPageSetByUserGesture";

// A non-default profile's settings, and the behaviours that open an extension's page.
inline constexpr std::string_view KRTNewTabExtensionIdentifierSettingKey = "NewTabExtensionIdentifier";
inline constexpr std::string_view KRTNewTabsBehaviorSettingKey = "NewTabsBehavior";
inline constexpr std::string_view KRTNewWindowExtensionIdentifierSettingKey = "NewWindowExtensionIdentifier";
inline constexpr std::string_view KRTNewWindowBehaviorSettingKey = "NewWindowBehavior";
inline constexpr std::int64_t KRTNewTabsBehaviorExtensionPage = 6;
inline constexpr std::int64_t KRTNewWindowBehaviorExtensionPage = 7;


// The administrator's new tab page. State 2 names one extension for new tabs and new windows
// in every profile; any other state leaves the choice to the user. The shared one manages
// nothing until the host installs the policy's.
class KRTManagedNewTabPageController {
public:
    static constexpr std::int64_t kManagedByExtension = 2;

    virtual ~KRTManagedNewTabPageController() = default;
    static std::shared_ptr<KRTManagedNewTabPageController> sharedController();
    static void setSharedController(std::shared_ptr<KRTManagedNewTabPageController> controller);

    virtual std::int64_t managedNewTabPageState() const { return 0; }
    virtual std::optional<std::string> managedNewTabPageExtensionComposedIdentifier() const { return std::nullopt; }
};

class KRTWebExtensionNewTabOverridePreferencesManager {
public:
    explicit KRTWebExtensionNewTabOverridePreferencesManager(std::weak_ptr<KRTWebExtensionsController> controller);

    // New tabs. `defaults` are the browser's (the default profile's choice lives there).
    std::shared_ptr<KRTWebExtensionData> _webExtensionOverridingNewTabPageWithDefaults(const outside::Defaults& defaults) const;
    std::optional<std::string> extensionComposedIdentifierForNewTabPreferenceInDefaults(const outside::Defaults& defaults) const;
    bool isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(const outside::Defaults& defaults) const;
    bool shouldNewTabPageOverriddenByAnEnabledExtensionApplyInPrivateBrowsingWithUserDefaults(const outside::Defaults& defaults) const;
    // Nothing clears. In the default profile the change is dated, marked as the user's or
    // sync's, and published to the user's other devices.
    void setNewTabBehaviorWithExtensionComposedIdentifier(const std::optional<std::string>& composedIdentifier, outside::Defaults& defaults,
                                                          bool fromUserGesture = true);
    void clearNewTabBehaviorInDefaults(outside::Defaults& defaults, bool fromUserGesture = true);

    // New windows. The operations without defaults read the browser's.
    std::shared_ptr<KRTWebExtensionData> _webExtensionOverridingNewWindowPage() const;
    std::optional<std::string> extensionComposedIdentifierForNewWindowPreferenceInDefaults(const outside::Defaults& defaults) const;
    bool isNewWindowPageOverriddenByAnEnabledExtension() const;
    bool shouldNewWindowPageOverriddenByAnEnabledExtensionApplyInPrivateBrowsing() const;
    void setNewWindowBehaviorWithExtensionComposedIdentifier(const std::optional<std::string>& composedIdentifier, outside::Defaults& defaults);
    void clearNewWindowBehaviorInDefaults(outside::Defaults& defaults);

    // The enabled extensions that have a new tab page, by display name: a picker's choices.
    std::vector<std::string> sortedComposedIdentifiersForExtensionsWithOverridePages() const;
    // The default profile's new tab choice for the user's other devices (the three
    // KRTLumoraExtensionStateDeviceNewTabPage entries); empty for other profiles.
    outside::Value::Dictionary cloudExtensionStateForDefaults(outside::Defaults& defaults) const;

    // Older builds stored a bare composed identifier under each key; it becomes the default
    // profile's entry. Running it again changes nothing.
    static void migrateStorageToPerProfileFormatIfNecessaryWithDefaults(outside::Defaults& defaults);

    // Where one of the two choices is kept.
    struct Keys;

private:
    std::optional<std::string> composedIdentifierFor(const Keys& keys, const outside::Defaults& defaults) const;
    std::shared_ptr<KRTWebExtensionData> webExtensionFor(const Keys& keys, const outside::Defaults& defaults) const;
    bool isOverriddenByAnEnabledExtension(const Keys& keys, const outside::Defaults& defaults, bool inPrivateBrowsing) const;
    // Answers whether the default profile's entry was written.
    bool store(const Keys& keys, const std::optional<std::string>& composedIdentifier, outside::Defaults& defaults, bool setBehavior);
    void noteDefaultProfileNewTabChange(outside::Defaults& defaults, bool fromUserGesture);

    std::weak_ptr<KRTWebExtensionsController> controller_;
};
