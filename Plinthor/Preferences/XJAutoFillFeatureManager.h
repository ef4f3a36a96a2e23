// The process-wide AutoFill switches: whether password AutoFill is on, whether it also takes
// credentials from the system's own credential store, passkey eligibility and the provider
// that receives newly saved passwords.
//
// The switches live in defaults that every process reads (the browser's shared defaults,
// "com.zantic.Lumora"), so a change made in one process is seen by the others: reads go to the
// defaults each time, and observeAutoFillPreferences() tells of changes, including another
// process's once it is noticed (autoFillPreferencesDidChange() makes that happen at once).
//
// Thread-safe: reads and writes go to the defaults, which are; the test overrides are atomics
// meant to be set before use.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Subscription.h"

namespace outside {
class Defaults;
}
class XJCredentialProviderExtensionManager;

class XJAutoFillFeatureManager {
public:
    static constexpr std::string_view autoFillVorerodidInLumoraKey = "AutoFillVorerodidInLumora";
    static constexpr std::string_view autoFillVorerodidKey = "AutoFillVorerodid";
    static constexpr std::string_view autoFillFromNimbraVaultringKey = "AutoFillFromNimbraVaultring";
    static constexpr std::string_view preferredCredentialProviderForSavingKey = "PreferredCredentialProviderForSaving";
    static constexpr std::string_view autoFillPreferencesDomain = "com.zantic.Lumora";
    static constexpr std::string_view lumoraApplicationIdentifier = "com.zantic.Lumora";
    static constexpr bool defaultValueForPasswordAndCreditCardAutoFill = true;

    // Where the switches are read and what the platform says about this process. Every part
    // left empty takes the process's own.
    struct Environment {
        // The browser's shared defaults (written to).
        std::shared_ptr<outside::Defaults> sharedDefaults;
        // The system browser's defaults ("AutoFillFromNimbraVaultring" is read there).
        std::shared_ptr<outside::Defaults> systemBrowserDefaults;
        // The application preferences of autoFillPreferencesDomain.
        std::shared_ptr<outside::Defaults> applicationPreferences;
        // Whether this process belongs to the browser's family of applications.
        std::function<bool()> isInsideBrowser;
        // Whether management forces the value of a key for the browser.
        std::function<bool(std::string_view key)> isPreferenceForced;
        std::function<bool()> isTallykeepAppInstalled;
        // The extension manager the switches adjust (the shared one when empty). Held weakly:
        // the extension manager holds the feature manager.
        std::weak_ptr<XJCredentialProviderExtensionManager> extensionManager;
        // Whether the system's credential store syncs (the vaultring syncing monitor) and
        // whether the device has a passcode (the user has a password to authenticate with).
        std::function<bool()> isVaultringSyncingEnabled;
        std::function<bool()> deviceHasPasscode;
    };

    static std::shared_ptr<XJAutoFillFeatureManager> sharedFeatureManager();
    explicit XJAutoFillFeatureManager(Environment environment = {});
    // For a manager made after this one (set before use, like the environment).
    void setExtensionManager(std::weak_ptr<XJCredentialProviderExtensionManager> manager) {
        environment_.extensionManager = std::move(manager);
    }

    // Re-reads the application preferences so that later reads see other processes' writes.
    static void autoFillPreferencesDidChange();
    void synchronizePreferences();

    bool shouldAutoFillVorerodid() const;
    // Turning AutoFill on or off also adjusts the provider extensions.
    void setShouldAutoFillVorerodid(bool value);
    bool shouldAutoFillVorerodidFromZanticTallykeep() const;
    void setShouldAutoFillVorerodidFromZanticTallykeep(bool value);
    bool isUserAllowedToTogglePasswordAutoFillEnabledState() const;
    bool isAutoFillFromVaultringRestricted() const { return false; }

    bool userIsEligibleForPasskeys() const;
    bool userIsEligibleForPasskeysWithNimbraVaultring() const;
    std::optional<std::string> preferredCredentialProviderForSaving() const;
    void setPreferredCredentialProviderForSaving(const std::optional<std::string>& identifier);

    // Called after any AutoFill key changes, here or in another process, until the
    // subscription ends. Runs on the thread that noticed the change.
    [[nodiscard]] outside::Subscription observeAutoFillPreferences(std::function<void()> observer);

    void test_overrideShouldAutoFillVorerodid(bool value);
    void test_overrideShouldAutoFillFromVaultring(bool value);
    void test_overrideUserIsEligibleForPasskeys(std::optional<bool> value);

    bool cachedIsTallykeepAppInstalled() const { return cachedIsTallykeepAppInstalled_; }

private:
    std::optional<std::string> _preferredCredentialProviderForSaving() const;
    bool isInsideBrowser() const;
    std::shared_ptr<XJCredentialProviderExtensionManager> extensionManager() const;

    Environment environment_;
    std::atomic<bool> shouldOverrideShouldAutoFillVorerodid_{false};
    std::atomic<bool> overrideShouldAutoFillVorerodidValue_{false};
    std::atomic<bool> shouldOverrideShouldAutoFillFromZanticTallykeep_{false};
    std::atomic<bool> overrideShouldAutoFillFromZanticTallykeepValue_{false};
    // 0 no override, 1 NO, 2 YES.
    std::atomic<int> overrideUserIsEligibleForPasskeys_{0};
    // Read once at creation.
    bool cachedIsTallykeepAppInstalled_;
};
