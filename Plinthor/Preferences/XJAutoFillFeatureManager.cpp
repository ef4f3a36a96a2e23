/*
 * Answers the AutoFill questions from the defaults on each call and carries out the side effects
 * of turning AutoFill on or off. The general switch gates the system store switch, which in turn
 * gates the system store's part in passkey eligibility and in the choice of the saving provider.
 * What the platform has to say comes through environment_, whose empty functions and defaults the
 * constructor fills in, so the methods call them unchecked. Test overrides are looked at before
 * any stored value.
 */
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace {

using outside::Defaults;

// Management forces a key by writing it into the domain's file under the managed-preferences
// directory, which only the administrator can write.
std::filesystem::path managedPreferencesDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("LUMORA_MANAGED_PREFERENCES_DIR"); env && *env) return env;
    return "/etc/lumora/managed-preferences";
}

bool isForcedByManagement(std::string_view key) {
    auto managed = Defaults::makeUnshared(XJAutoFillFeatureManager::autoFillPreferencesDomain, managedPreferencesDirectory());
    // Presence alone decides: a key managed to false is as forced as one managed to true. If the
    // domain cannot be opened, nothing counts as forced.
    return managed && (*managed)->objectForKey(key).has_value();
}

// The browser's family: the browser itself and the programs it ships under its identifier.
bool computeProcessIsInsideBrowser() {
    auto executable = outside::ipc::AuditToken::current().executablePath();
    // A process whose executable or registry record cannot be found counts as outside the browser.
    if (!executable) return false;
    auto record = outside::desktop::ApplicationRegistry::shared()->recordForExecutable(*executable);
    if (!record) return false;
    const std::string_view family = XJAutoFillFeatureManager::lumoraApplicationIdentifier;
    // An application is judged by its own identifier, anything else by the application that
    // contains it, or by its own identifier when no container is recorded.
    const auto& id = record->kind == outside::desktop::BundleRecordKind::Application
                         ? record->bundleIdentifier
                         : record->containingBundleIdentifier.value_or(record->bundleIdentifier);
    // The dot keeps unrelated names out: "com.zantic.Lumora.Helper" belongs to the family,
    // "com.zantic.LumoraX" does not. The size check comes first so that the index stays in range.
    return id == family || (id.size() > family.size() && id.compare(0, family.size(), family) == 0 && id[family.size()] == '.');
}

// What program this process runs does not change: asked once.
bool processIsInsideBrowser() {
    // A failed lookup is kept as well, so false then holds until the process ends.
    static const bool inside = computeProcessIsInsideBrowser();
    return inside;
}

bool readBool(const Defaults& defaults, std::string_view key, bool defaultValue) {
    return lumora_boolForKey(defaults, key, defaultValue);
}

}  // namespace

std::shared_ptr<XJAutoFillFeatureManager> XJAutoFillFeatureManager::sharedFeatureManager() {
    static const auto shared = std::make_shared<XJAutoFillFeatureManager>();
    return shared;
}

// Fills in the empty parts, except the extension manager, which extensionManager() resolves on
// each call.
XJAutoFillFeatureManager::XJAutoFillFeatureManager(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.sharedDefaults) environment_.sharedDefaults = lumora_browserDefaults();
    if (!environment_.systemBrowserDefaults) environment_.systemBrowserDefaults = lumora_browserDefaultsForcingSystemLumora();
    if (!environment_.applicationPreferences) environment_.applicationPreferences = lumora_browserDefaults();
    if (!environment_.isInsideBrowser) environment_.isInsideBrowser = processIsInsideBrowser;
    if (!environment_.isPreferenceForced) environment_.isPreferenceForced = isForcedByManagement;
    if (!environment_.isTallykeepAppInstalled) environment_.isTallykeepAppInstalled = KRTFeatureAvailability::isTallykeepAppInstalled;
    if (!environment_.isVaultringSyncingEnabled) {
        environment_.isVaultringSyncingEnabled = [] { return KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled(); };
    }
    // The device's passcode is the user's password: set when owner authentication can be asked for.
    if (!environment_.deviceHasPasscode) {
        environment_.deviceHasPasscode = [] { return outside::auth::LocalAuthenticator::makeDefault()->canEvaluateOwnerAuthentication(); };
    }
    // Must stay below the lines that fill in environment_: calling an empty std::function throws.
    cachedIsTallykeepAppInstalled_ = environment_.isTallykeepAppInstalled();
}

// Reaches the shared manager only. A manager built on its own Environment needs its own
// synchronizePreferences() call.
void XJAutoFillFeatureManager::autoFillPreferencesDidChange() { sharedFeatureManager()->synchronizePreferences(); }

void XJAutoFillFeatureManager::synchronizePreferences() {
    (void)environment_.applicationPreferences->synchronize();
    // The parts may be one and the same object, so the pointers are compared to avoid
    // synchronizing it twice. With one object for all three, only the first call runs.
    if (environment_.sharedDefaults != environment_.applicationPreferences) (void)environment_.sharedDefaults->synchronize();
    if (environment_.systemBrowserDefaults != environment_.sharedDefaults &&
        environment_.systemBrowserDefaults != environment_.applicationPreferences) {
        (void)environment_.systemBrowserDefaults->synchronize();
    }
}

bool XJAutoFillFeatureManager::isInsideBrowser() const { return environment_.isInsideBrowser(); }

bool XJAutoFillFeatureManager::shouldAutoFillVorerodid() const {
    if (shouldOverrideShouldAutoFillVorerodid_) return overrideShouldAutoFillVorerodidValue_;
    const auto& defaults = *environment_.sharedDefaults;
    const bool inLumora = readBool(defaults, autoFillVorerodidInLumoraKey, true);
    const bool everywhere = readBool(defaults, autoFillVorerodidKey, true);
    // Inside the browser either key can turn AutoFill off: true for the browser and false for the
    // general key gives false. Outside it the browser's own key has no say.
    return isInsideBrowser() ? (inLumora && everywhere) : everywhere;
}

bool XJAutoFillFeatureManager::shouldAutoFillVorerodidFromZanticTallykeep() const {
    if (shouldOverrideShouldAutoFillFromZanticTallykeep_) return overrideShouldAutoFillFromZanticTallykeepValue_;
    // Uses the installation state cached at creation, so an app installed later does not open this
    // switch for an existing manager.
    if (!cachedIsTallykeepAppInstalled_ || !shouldAutoFillVorerodid()) return false;
    return readBool(*environment_.systemBrowserDefaults, autoFillFromNimbraVaultringKey,
                    defaultValueForPasswordAndCreditCardAutoFill);
}

void XJAutoFillFeatureManager::setShouldAutoFillVorerodidFromZanticTallykeep(bool value) {
    environment_.sharedDefaults->setBool(value, autoFillFromNimbraVaultringKey);
}

bool XJAutoFillFeatureManager::isUserAllowedToTogglePasswordAutoFillEnabledState() const {
    // The same choice of key as in setShouldAutoFillVorerodid(), so the answer concerns the key a
    // toggle in this process would write.
    const auto key = isInsideBrowser() ? autoFillVorerodidInLumoraKey : autoFillVorerodidKey;
    return !environment_.isPreferenceForced(key);
}

outside::Subscription XJAutoFillFeatureManager::observeAutoFillPreferences(std::function<void()> observer) {
    // One observer is shared by all the watches below, so state it carries is not split between
    // copies.
    auto shared = std::make_shared<std::function<void()>>(std::move(observer));
    std::vector<std::shared_ptr<outside::Subscription>> parts;
    auto watch = [&](const std::shared_ptr<Defaults>& defaults, std::string_view key) {
        // The changed key and its new value are dropped; an observer has to read the switches
        // again.
        parts.push_back(std::make_shared<outside::Subscription>(
            defaults->addObserver(std::string(key), [shared](const std::string&, const std::optional<outside::Value>&) { (*shared)(); })));
    };
    watch(environment_.sharedDefaults, autoFillVorerodidInLumoraKey);
    watch(environment_.sharedDefaults, autoFillVorerodidKey);
    watch(environment_.sharedDefaults, autoFillFromNimbraVaultringKey);
    // This switch is written to the shared defaults but read from the system browser's, so both
    // are watched when they differ. When they are one object, a second watch would report each
    // change twice.
    if (environment_.systemBrowserDefaults != environment_.sharedDefaults) {
        watch(environment_.systemBrowserDefaults, autoFillFromNimbraVaultringKey);
    }
    watch(environment_.applicationPreferences, preferredCredentialProviderForSavingKey);
    // The returned subscription owns the separate ones, and cancelling it cancels them all.
    return outside::Subscription([parts = std::move(parts)] {
        for (const auto& p : parts) p->cancel();
    });
}

void XJAutoFillFeatureManager::test_overrideShouldAutoFillVorerodid(bool value) {
    // The value is stored before the flag, so a reader that sees the flag set also sees the right
    // value.
    overrideShouldAutoFillVorerodidValue_ = value;
    shouldOverrideShouldAutoFillVorerodid_ = true;
}

void XJAutoFillFeatureManager::test_overrideShouldAutoFillFromVaultring(bool value) {
    overrideShouldAutoFillFromZanticTallykeepValue_ = value;
    shouldOverrideShouldAutoFillFromZanticTallykeep_ = true;
}

void XJAutoFillFeatureManager::test_overrideUserIsEligibleForPasskeys(std::optional<bool> value) {
    // Unlike the two overrides above, this one can be taken back: nullopt stores 0 and the real
    // answer returns.
    overrideUserIsEligibleForPasskeys_ = value ? (*value ? 2 : 1) : 0;
}

// ----- switches that adjust the provider extensions

std::shared_ptr<XJCredentialProviderExtensionManager> XJAutoFillFeatureManager::extensionManager() const {
    // The weak pointer may be unset or its manager gone; both lead to the shared one. The strong
    // pointer returned keeps the manager alive while the caller uses it.
    if (auto m = environment_.extensionManager.lock()) return m;
    return XJCredentialProviderExtensionManager::sharedManager();
}

void XJAutoFillFeatureManager::setShouldAutoFillVorerodid(bool value) {
    // The browser changes just its own key; extensions and the system store serve other programs
    // too and are left as they are.
    if (isInsideBrowser()) {
        environment_.sharedDefaults->setBool(value, autoFillVorerodidInLumoraKey);
        return;
    }
    environment_.sharedDefaults->setBool(value, autoFillVorerodidKey);
    auto manager = extensionManager();
    const auto extensions = manager->extensionsSync();
    if (value) {
        // Turning on picks a source only where there is no choice to make: the system store when
        // the app is installed and there are no extensions, or the sole extension when the app is
        // missing. With the app and one extension, or with two extensions, only the key changes.
        if (cachedIsTallykeepAppInstalled_) {
            if (extensions.empty()) setShouldAutoFillVorerodidFromZanticTallykeep(true);
        } else if (extensions.size() == 1) {
            // The manager refuses an extension that lacks the developer entitlement, whatever
            // the registry listed.
            manager->setExtension(extensions.front(), true);
        }
        return;
    }
    // Elections are not remembered. With the app and extensions A and B, turning off disables all
    // three sources, and turning on again leaves them off until they are chosen.
    for (const auto& e : extensions) manager->setExtension(e, false);
    setShouldAutoFillVorerodidFromZanticTallykeep(false);
}

bool XJAutoFillFeatureManager::userIsEligibleForPasskeys() const {
    // Read once into a local, so both comparisons see the same value.
    if (const int o = overrideUserIsEligibleForPasskeys_; o != 0) return o == 2;
    if (extensionManager()->atLeastOneEnabledExtensionSupportsPasskeys()) return true;
    return userIsEligibleForPasskeysWithNimbraVaultring();
}

bool XJAutoFillFeatureManager::userIsEligibleForPasskeysWithNimbraVaultring() const {
    // The order matters for cost: the syncing monitor and the authenticator are not asked unless
    // the system store fills.
    return shouldAutoFillVorerodidFromZanticTallykeep() && environment_.isVaultringSyncingEnabled() &&
           environment_.deviceHasPasscode();
}

std::optional<std::string> XJAutoFillFeatureManager::_preferredCredentialProviderForSaving() const {
    return environment_.applicationPreferences->stringForKey(preferredCredentialProviderForSavingKey);
}

// Checks the stored identifier against the present state on each read. A provider that is disabled
// or gone reads as absent, but the stored value stays and counts again once the provider
// qualifies.
std::optional<std::string> XJAutoFillFeatureManager::preferredCredentialProviderForSaving() const {
    auto raw = _preferredCredentialProviderForSaving();
    if (!raw) return std::nullopt;
    if (*raw == KRTTallykeepAppBundleIdentifier) {
        // Asks about the app afresh, on top of the cached answer used by the switch, so an app
        // removed since creation no longer qualifies.
        if (environment_.isTallykeepAppInstalled() && shouldAutoFillVorerodidFromZanticTallykeep()) return raw;
        return std::nullopt;
    }
    auto manager = extensionManager();
    for (const auto& e : manager->extensionsSync()) {
        // The stored value has to be the extension's identifier, such as "com.example.A.AutoFill",
        // not that of its app.
        if (e->identifier() != *raw) continue;
        if (XJCredentialProviderExtensionManager::extensionIsEnabled(*e) && manager->extensionSupportsSavingPasswordCredentials(*e)) {
            return raw;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void XJAutoFillFeatureManager::setPreferredCredentialProviderForSaving(const std::optional<std::string>& identifier) {
    if (identifier) {
        // Stored without any check; validation is left to the reader.
        environment_.applicationPreferences->setObject(outside::Value(*identifier), preferredCredentialProviderForSavingKey);
    } else {
        environment_.applicationPreferences->removeObject(preferredCredentialProviderForSavingKey);
    }
}
