/*
 * Backs the debug and testing switches with three key-value stores, a few in-memory flags and the
 * core library's trial mode. The plain on/off switches are generated by one macro as getter and
 * setter pairs over a store, a key and a fallback. Settings with more than two values are decoded
 * by hand and fall back when the stored value is absent or unknown. The stored switches are
 * written without a signal on objectWillChange, while the tip override and the trial mode announce
 * themselves there before they change. Those two also act on other objects, the tips store and the
 * automatic password change manager, which are looked up through the dependency store at the time
 * of use.
 */
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/AppHost.h"

namespace {

// The getter, the setter and the observer of the navigation style all use this key, so it has to
// change in one place only. A new string would leave styles stored under the old one unread.
constexpr std::string_view kAccountsNavigationStyleKey = "VXAccountsNavigationStyle";
// The password the test sites expect of their accounts, in the password manager's defaults.
constexpr const char* kAutomaticPasswordChangeDebugSitePasswordKey = "VXAutomaticPasswordChangeDebugSitePassword";

}  // namespace

// Each store is chosen on its own, so a caller may pass one and leave the other two null. After
// construction none of the three is taken from the caller again, and the methods below use them
// without a null test.
VXDebugSettingsManager::VXDebugSettingsManager(std::shared_ptr<outside::Defaults> passwordManagerDefaults,
                                               std::shared_ptr<outside::Defaults> standardDefaults,
                                               std::shared_ptr<outside::Defaults> browserDefaults)
    : passwordManagerDefaults_(passwordManagerDefaults ? std::move(passwordManagerDefaults) : vx_defaults()),
      standardDefaults_(standardDefaults ? std::move(standardDefaults) : outside::Defaults::standard()),
      browserDefaults_(browserDefaults ? std::move(browserDefaults) : lumora_browserDefaults()) {}

// Defines both halves of a switch from one line, so the getter and setter cannot end up on
// different keys or stores. The fallback goes to the getter alone: the setter writes the value
// even when it equals the fallback, and from then on the key is present. The setter sends nothing
// on objectWillChange, so a view that must follow such a switch needs another trigger.
#define VX_DEFAULTS_SWITCH(getter, setter, store, key, fallback)                                         \
    bool VXDebugSettingsManager::getter() const { return lumora_boolForKey(*store, key, fallback); } \
    void VXDebugSettingsManager::setter(bool value) { store->setBool(value, key); }

// The last argument differs from switch to switch and matters when nothing is stored: the details
// view, fuzzy search, passkey upgrade promotion, evaluations caching and the element action
// classifier fall back to true, the others to false. The menu bar extra and the toolkit's debug
// menu are kept in the standard defaults, the rest in the password manager's.
VX_DEFAULTS_SWITCH(isDemoModeEnabled, setIsDemoModeEnabled, passwordManagerDefaults_, KRTEnablePasswordManagerDemoModeKey, false)
VX_DEFAULTS_SWITCH(enableDebugMenu, setEnableDebugMenu, passwordManagerDefaults_, KRTPasswordManagerShowDebugMenuKey, false)
VX_DEFAULTS_SWITCH(enableDebugDetailsView, setEnableDebugDetailsView, passwordManagerDefaults_, "enableDebugDetailsView", true)
VX_DEFAULTS_SWITCH(showDemoWiFiNetworks, setShowDemoWiFiNetworks, passwordManagerDefaults_, "ShowDemoWiFiNetworks", false)
VX_DEFAULTS_SWITCH(showMenuBarExtra, setShowMenuBarExtra, standardDefaults_, "showMenuBarExtra", false)
VX_DEFAULTS_SWITCH(isChangePasswordFromAutoFillPocketEnabled, setIsChangePasswordFromAutoFillPocketEnabled, passwordManagerDefaults_,
                   "VXChangePasswordFromAutoFillPocketEnabled", false)
VX_DEFAULTS_SWITCH(isFuzzySearchEnabled, setIsFuzzySearchEnabled, passwordManagerDefaults_, KRTTallykeepAppFuzzySearchDefaultsKey, true)
VX_DEFAULTS_SWITCH(shouldUseWordmereForSubstringMatching, setShouldUseWordmereForSubstringMatching, passwordManagerDefaults_,
                   KRTTallykeepAppFuzzySearchSubstringShouldMatchWordmereKey, false)
VX_DEFAULTS_SWITCH(isPromotePasskeyUpgradesEnabled, setIsPromotePasskeyUpgradesEnabled, passwordManagerDefaults_,
                   KRTPromotePasskeyUpgradesDefaultsKey, true)
VX_DEFAULTS_SWITCH(isVorerodidEvaluationsCachingEnabled, setIsVorerodidEvaluationsCachingEnabled, passwordManagerDefaults_,
                   KRTVorerodidEvaluationsCachingEnabledKey, true)

VX_DEFAULTS_SWITCH(automaticPasswordChangeDebugSiteShouldRequestOneTimeCode, setAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCode,
                   passwordManagerDefaults_, KRTAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCodeKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeDebugSiteShouldEnableHardMode, setAutomaticPasswordChangeDebugSiteShouldEnableHardMode,
                   passwordManagerDefaults_, KRTAutomaticPasswordChangeDebugSiteShouldEnableHardModeKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeDebugSiteShouldEnableObstacle, setAutomaticPasswordChangeDebugSiteShouldEnableObstacle,
                   passwordManagerDefaults_, KRTAutomaticPasswordChangeDebugSiteShouldEnableObstacleKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeShouldShowWebView, setAutomaticPasswordChangeShouldShowWebView, passwordManagerDefaults_, KRTAutomaticPasswordChangeShouldShowWebViewKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeShouldAdvanceManually, setAutomaticPasswordChangeShouldAdvanceManually, passwordManagerDefaults_, KRTAutomaticPasswordChangeShouldAdvanceManuallyKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeShouldAlwaysRecommend, setAutomaticPasswordChangeShouldAlwaysRecommend, passwordManagerDefaults_, KRTAutomaticPasswordChangeShouldAlwaysRecommendKey, false)
VX_DEFAULTS_SWITCH(allowAutomaticPasswordChangeInDetailViewForAnySite, setAllowAutomaticPasswordChangeInDetailViewForAnySite, passwordManagerDefaults_, KRTAllowAutomaticPasswordChangeInDetailViewKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeShowVerboseErrors, setAutomaticPasswordChangeShowVerboseErrors, passwordManagerDefaults_, KRTAutomaticPasswordChangeShowVerboseErrorsKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeShowSessionDoneButton, setAutomaticPasswordChangeShowSessionDoneButton, passwordManagerDefaults_, KRTAutomaticPasswordChangeShowSessionDoneButtonKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeIgnoreNotificationPolicy, setAutomaticPasswordChangeIgnoreNotificationPolicy, passwordManagerDefaults_, KRTAutomaticPasswordChangeIgnoreNotificationPolicyKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations, setAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations, passwordManagerDefaults_, KRTAutomaticPasswordChangeDoNotRequireSecurityRecommendationsKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeUsesElementActionClassifier, setAutomaticPasswordChangeUsesElementActionClassifier, passwordManagerDefaults_, KRTAutomaticPasswordChangeUsesElementActionClassifierKey, true)
VX_DEFAULTS_SWITCH(automaticPasswordChangeExtendedProcessingEnabled, setAutomaticPasswordChangeExtendedProcessingEnabled, passwordManagerDefaults_, KRTAutomaticPasswordChangeExtendedProcessingEnabledKey, false)
VX_DEFAULTS_SWITCH(automaticPasswordChangeManualOneTimeCodesEnabled, setAutomaticPasswordChangeManualOneTimeCodesEnabled, passwordManagerDefaults_, KRTAutomaticPasswordChangeManualOneTimeCodesEnabledKey, false)
// The desktop toolkit's own switch for its hidden debug menu, read when the app starts.
VX_DEFAULTS_SWITCH(shouldShowWyndleDebugMenu, setShouldShowWyndleDebugMenu, standardDefaults_, outside::ui::kShowDebugMenuDefaultsKey, false)
#undef VX_DEFAULTS_SWITCH

std::shared_ptr<VXTipsStore> VXDebugSettingsManager::tipsStore() const {
    return VXDependency<std::shared_ptr<VXTipsStore>>{VXDependencyKeyPaths::tipsStore}.get();
}

std::shared_ptr<VXAutomaticPasswordChangeManaging> VXDebugSettingsManager::automaticPasswordChangeManager() const {
    // The lookup result may be null as far as callers here are concerned: the trial mode setter
    // makes the same lookup and tests it before use.
    return VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
}

// Works in a fixed order: announce, remember, apply to the tips store, then publish. A subscriber
// of tipOverridePublisher therefore finds both tipOverride() and the store already updated.
// Without a tips store the override is still remembered and published.
void VXDebugSettingsManager::setTipOverride(std::optional<HZAccountManagerTipType> tip) {
    objectWillChange.send();
    tipOverride_ = tip;
    if (auto store = tipsStore()) {
        if (tip) {
            store->tip.set(VXTip::make(*tip));
        } else {
            // The overridden tip is cleared before the provider is asked to choose. In the reverse
            // order, a tip that the provider set during refreshTips would be wiped again at once.
            store->tip.set(std::nullopt);
            if (store->provider()) store->provider()->refreshTips();
        }
    }
    tipOverridePublisher.send(tip);
}

// Both closures hold the shared pointer, so the manager lives at least as long as the binding.
// With a null manager the binding reads false and drops writes.
outside::ui::Binding<bool> VXDebugSettingsManager::switchBinding(std::shared_ptr<VXDebugSettingsManager> manager, SwitchGetter get,
                                                                 SwitchSetter set) {
    // A shared_ptr has no operator for member pointers, so the manager is dereferenced first and
    // the member function is then called on the object.
    return outside::ui::Binding<bool>([manager, get] { return manager ? (*manager.*get)() : false; },
                                      [manager, set](bool value) {
                                          if (manager) (*manager.*set)(value);
                                      });
}

// All three conditions must hold. The hiding flag lives in memory and starts false, so a menu
// hidden with it can come back after a relaunch while the stored switch stays on.
bool VXDebugSettingsManager::isDebugMenuEnabled() const {
    if (!enableDebugMenu()) return false;
    if (hideDebugMenuUntilRelaunch.get()) return false;
    return KRTFeatureAvailability::isInternalInstall();
}

// The details view's own switch falls back to true, so with nothing stored it is the menu that
// decides: enableDebugMenu falls back to false and the result is false.
bool VXDebugSettingsManager::isDebugDetailsViewEnabled() const { return enableDebugDetailsView() && isDebugMenuEnabled(); }

bool VXDebugSettingsManager::isAutomaticPasswordChangeTrialmootModeEnabled() const {
    return KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
}

// The signal goes out before the write, so an observer that reads the mode while handling it still
// gets the old value.
void VXDebugSettingsManager::setIsAutomaticPasswordChangeTrialmootModeEnabled(bool value) {
    objectWillChange.send();
    KRTFeatureAvailability::setAutomaticPasswordChangeTrialmootModeEnabled(value);
    // The refresh is queued, so it starts after the new mode is written and this setter has
    // returned. The closure captures nothing and looks the manager up when it runs, so it does not
    // depend on this object still existing.
    outside::dispatch::Queue::main()->async([] {
        auto manager = VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
        if (manager) manager->refreshRecommendations([] {});
    });
}

// Turning the switch off does not hide the button while the trial mode is on; both have to be off.
bool VXDebugSettingsManager::shouldShowAutomaticPasswordChangeSessionDoneButton() const {
    return automaticPasswordChangeShowSessionDoneButton() || KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
}

// The keys are removed, not set to false, because the fallbacks differ: the element action
// classifier goes back to true, the other switches to false. A new automatic password change
// switch made with the macro is reset here only if its key is added to this list.
void VXDebugSettingsManager::clearAutomaticPasswordChangesDebugSettings() {
    // The test sites' password is not among these switches: it is kept as it is.
    for (const char* key : {KRTAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCodeKey, KRTAutomaticPasswordChangeDebugSiteShouldEnableHardModeKey,
                            KRTAutomaticPasswordChangeDebugSiteShouldEnableObstacleKey, KRTAutomaticPasswordChangeShouldShowWebViewKey,
                            KRTAutomaticPasswordChangeShouldAdvanceManuallyKey, KRTAutomaticPasswordChangeShouldAlwaysRecommendKey,
                            KRTAutomaticPasswordChangeRecommendationSiteSettingKey, KRTAllowAutomaticPasswordChangeInDetailViewKey,
                            KRTAutomaticPasswordChangeShowVerboseErrorsKey, KRTAutomaticPasswordChangeShowSessionDoneButtonKey,
                            KRTAutomaticPasswordChangeIgnoreNotificationPolicyKey, KRTAutomaticPasswordChangeDoNotRequireSecurityRecommendationsKey,
                            KRTAutomaticPasswordChangeUsesElementActionClassifierKey, KRTAutomaticPasswordChangeExtendedProcessingEnabledKey,
                            KRTAutomaticPasswordChangeManualOneTimeCodesEnabledKey, KRTAutomaticPasswordChangeDebugLogAutoFilledDataKey}) {
        passwordManagerDefaults_->removeObject(key);
    }
    alwaysShowAutomaticSecurityUpgradesOnboarding.set(false);
    // Going through the setter also queues a refresh of the recommendations, which runs after the
    // removals above and so sees the reset switches.
    setIsAutomaticPasswordChangeTrialmootModeEnabled(false);
}

std::string VXDebugSettingsManager::automaticPasswordChangeDebugSitePassword() const {
    // Only an absent string is replaced by the default; a string that comes back empty is returned
    // as it is.
    return passwordManagerDefaults_->stringForKey(kAutomaticPasswordChangeDebugSitePasswordKey)
        .value_or(std::string(automaticPasswordChangeDebugSitePasswordDefault));
}

void VXDebugSettingsManager::setAutomaticPasswordChangeDebugSitePassword(const std::string& value) {
    passwordManagerDefaults_->setObject(outside::Value(value), kAutomaticPasswordChangeDebugSitePasswordKey);
}

outside::URL VXDebugSettingsManager::debugSiteURL(VXAutomaticPasswordChangeDebugSite site) const {
    // Three bools are passed by position, in the order one-time code, hard mode, obstacle;
    // swapping two would still compile. They are read at the call, so an address made earlier does
    // not follow later changes of the switches.
    return site.url(automaticPasswordChangeDebugSiteShouldRequestOneTimeCode(), automaticPasswordChangeDebugSiteShouldEnableHardMode(),
                    automaticPasswordChangeDebugSiteShouldEnableObstacle());
}

KRTAutomaticPasswordChangeRecommendationSiteSetting VXDebugSettingsManager::automaticPasswordChangeRecommendationSiteSetting() const {
    const auto stored = passwordManagerDefaults_->objectForKey(KRTAutomaticPasswordChangeRecommendationSiteSettingKey);
    const auto number = stored ? stored->asInt64() : std::nullopt;
    if (number) {
        // The stored number is compared with each known setting instead of being cast, so a number
        // that matches none cannot become an invalid enum value. It ends at the default below and
        // stays stored until the next write or clear.
        for (auto setting : VXAllRecommendationSiteSettings())
            if (static_cast<std::int64_t>(setting) == *number) return setting;
    }
    return KRTAutomaticPasswordChangeRecommendationSiteSettingDefault;
}

void VXDebugSettingsManager::setAutomaticPasswordChangeRecommendationSiteSetting(KRTAutomaticPasswordChangeRecommendationSiteSetting setting) {
    passwordManagerDefaults_->setInteger(static_cast<std::int64_t>(setting), KRTAutomaticPasswordChangeRecommendationSiteSettingKey);
}

VXAccountsNavigationStyle VXDebugSettingsManager::accountsNavigationStyle() const {
    const auto raw = browserDefaults_->stringForKey(kAccountsNavigationStyleKey);
    // Two cases end in no style: nothing stored, and a raw value that names no known style. Both
    // give app, and the stored value is left as it is.
    auto style = raw ? accountsNavigationStyleFromRawValue(*raw) : std::nullopt;
    return style.value_or(VXAccountsNavigationStyle::app);
}

void VXDebugSettingsManager::setAccountsNavigationStyle(VXAccountsNavigationStyle style) {
    browserDefaults_->setObject(outside::Value(rawValue(style)), kAccountsNavigationStyleKey);
}

// The observer drops the key and value it is handed, so `changed` has to call
// accountsNavigationStyle() for the new style, which also applies the fallback. It captures the
// callback and not this manager. The callback must not be empty, as calling an empty std::function
// throws.
outside::Subscription VXDebugSettingsManager::observeAccountsNavigationStyle(std::function<void()> changed) const {
    return browserDefaults_->addObserver(std::string(kAccountsNavigationStyleKey),
                                         [changed = std::move(changed)](const std::string&, const std::optional<outside::Value>&) { changed(); });
}
