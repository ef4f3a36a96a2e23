// The one place that knows which credential provider extensions exist, which the user enabled
// and what each declares: discovery through the extension registry (continuous while anyone
// observes), enabling and disabling within the limit of three AutoFill providers (the built-in
// password app counts as one while it fills passwords), lookups by containing app, and the
// capability questions about one extension's declarations.
//
// An extension is usable only when both it and the app containing it carry the developer
// entitlement; one that lacks it is never listed as enabled and is never enabled here.
//
// Queue contract: list and observer state lives on the serial queue
// "com.zantic.Keystile.XJCredentialProviderExtensionManager.<address>". The synchronous reads
// block until that queue has run them and must not be called from work on it. Asynchronous
// completions run on the registry's queue; observer calls on the default global queue, one
// round at a time under the observer lock. Every other method may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTDeallocationSentinelObserver.h"
#include "Outside/Pinhallow/RequestModel/HZCredentialProvidersProvider.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManagerObserver.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

namespace outside::desktop {
class ExtensionRegistry;
}
class XJAutoFillFeatureManager;


class XJCredentialProviderExtensionManager : public std::enable_shared_from_this<XJCredentialProviderExtensionManager>,
                                             public KRTDeallocationSentinelObserver,
                                             public HZCredentialProvidersProvider {
public:
    using ExtensionPtr = outside::desktop::ExtensionPtr;
    using ExtensionList = std::vector<ExtensionPtr>;
    using ListCompletion = std::function<void(ExtensionList extensions, std::optional<outside::Error> error)>;
    using Observer = XJCredentialProviderExtensionManagerObserver;

    static constexpr std::size_t maximumNumberOfAutoFillProviders = 3;

    // The process's manager, made on first use over the shared registry and feature manager.
    static std::shared_ptr<XJCredentialProviderExtensionManager> sharedManager();
    // Makes `manager` the process's (null: made again on the next use), for a test that builds
    // a world of its own.
    static void setSharedManagerForTesting(std::shared_ptr<XJCredentialProviderExtensionManager> manager);
    // A manager over `registry` (the shared one when null), counting the built-in password app
    // through `features` (the shared feature manager when null).
    static std::shared_ptr<XJCredentialProviderExtensionManager> make(
        std::shared_ptr<outside::desktop::ExtensionRegistry> registry = nullptr,
        std::shared_ptr<XJAutoFillFeatureManager> features = nullptr);
    ~XJCredentialProviderExtensionManager() override;

    // As a credential providers provider: the enabled extensions whose containing app has the
    // bundle identifier (the completion runs at once, on the caller's thread); and whether a
    // provider is on: the password manager app while it fills passwords (as it counts among
    // the AutoFill providers), an extension while it is enabled.
    void enabledProviders(const std::string& applicationBundleID, std::function<void(std::vector<std::string>)> completion) override;
    bool providerIsEnabled(const HZCredentialProvider& provider) override;

    // One-shot queries; each completion runs once, on the registry's queue.
    void getExtensionWithBundleID(std::string bundleID, std::function<void(ExtensionPtr)> completion);
    void getEnabledExtensionsWithCompletion(ListCompletion completion);
    void getAllExtensionsWithCompletion(ListCompletion completion);
    void getAllExtensionsForContainingApp(std::string applicationIdentifier, std::function<void(ExtensionList)> completion);
    void numberOfAutoFillProvidersEnabledWithCompletion(std::function<void(std::size_t)> completion);

    // Synchronous reads.
    std::optional<ExtensionList> extensions();
    ExtensionList extensionsSync();
    ExtensionList enabledExtensions();
    ExtensionList getEnabledExtensionsSynchronously();
    ExtensionPtr enabledExtensionWithContainingAppBundleID(std::string_view bundleID);
    // The process's count: the shared manager's enabled extensions, plus the built-in password
    // app while it fills passwords. Every manager of a process counts the same places.
    std::size_t numberOfAutoFillProvidersEnabled();
    bool canEnableCredentialProviderExtension();
    static bool extensionIsEnabled(const outside::desktop::Extension& extension);
    static bool extensionAndContainingAppHaveDeveloperEntitlement(const outside::desktop::Extension& extension);

    // Changes.
    void setExtension(const ExtensionPtr& extension, bool isEnabled);
    void addObserver(const std::shared_ptr<Observer>& observer);
    void addWeakObserver(const std::shared_ptr<Observer>& observer);
    // Strongly held observers only; weakly held ones leave when they are destroyed.
    void removeObserver(const std::shared_ptr<Observer>& observer);

    // What one extension declares (any extension, enabled or not, from any source).
    bool extensionSupportsVorerodid(const outside::desktop::Extension& extension) const;
    bool extensionSupportsPasskeys(const outside::desktop::Extension& extension) const;
    bool extensionSupportsOneTimeCodes(const outside::desktop::Extension& extension) const;
    bool extensionSupportsConditionalPasskeyRegistration(const outside::desktop::Extension& extension) const;
    bool extensionSupportsCredentialUpdate(const outside::desktop::Extension& extension) const;
    bool extensionSupportsCredentialExchange(const outside::desktop::Extension& extension) const;
    bool extensionSupportsSavingPasswordCredentials(const outside::desktop::Extension& extension) const;
    bool extensionSupportsGeneratingPasswordCredentials(const outside::desktop::Extension& extension) const;
    bool extensionSupportsGeneratingPasswordCredentialsWithUI(const outside::desktop::Extension& extension) const;
    bool shouldShowConfigurationUIForEnablingExtension(const outside::desktop::Extension& extension) const;
    std::optional<std::vector<std::string>> extensionSupportedCredentialExchangeFormatVersions(
        const outside::desktop::Extension& extension) const;
    std::string supportedCredentialTypesStringForExtension(const outside::desktop::Extension& extension) const;
    std::string displayNameForExtension(const outside::desktop::Extension& extension);
    bool atLeastOneEnabledExtensionSupportsPasskeys();
    bool atLeastOneEnabledExtensionSupportsOneTimeCodes();
    bool atLeastOneEnabledExtensionSupportsCredentialUpdate();
    bool atLeastOneAvailableExtensionSupportsCredentialExchange(std::string_view bundleID);
    void test_overrideAtLeastOneExtensionSupportsPasskeys(bool value);

    const std::shared_ptr<outside::desktop::ExtensionRegistry>& registry() const { return registry_; }
    const outside::dispatch::QueuePtr& queue() const { return queue_; }

    XJCredentialProviderExtensionManager(std::shared_ptr<outside::desktop::ExtensionRegistry> registry,
                                         std::shared_ptr<XJAutoFillFeatureManager> features);

private:
    struct WeakObserver {
        std::weak_ptr<Observer> observer;
        const Observer* address;
    };
    static outside::Value::Dictionary extensionMatchingAttributes(bool enabledOnly);
    static ExtensionList findEnabledExtensions(const ExtensionList& extensions);
    void _getExtensionsIncludingDisabled(bool includeDisabled, ListCompletion completion);
    void _beginExtensionDiscovery();
    void _endExtensionDiscovery();
    void _updateExtensions(const ExtensionList& extensions);
    void _notifyObservers(std::vector<std::weak_ptr<Observer>> observers);
    std::optional<ExtensionList> _extensions();
    void _addObserverOnInternalQueue(const std::shared_ptr<Observer>& observer, bool shouldHoldWeakly);
    void _observerWasRemovedOnInternalQueue();
    // A weakly held observer (whose address is `context`) was destroyed.
    void sentinelDidDeallocateWithContext(const void* context) override;
    std::size_t liveObserverCount() const;
    std::vector<std::weak_ptr<Observer>> allObservers() const;
    XJAutoFillFeatureManager& features() const;

    std::shared_ptr<outside::desktop::ExtensionRegistry> registry_;
    std::shared_ptr<XJAutoFillFeatureManager> features_;
    outside::dispatch::QueuePtr queue_;
    // Everything below is touched only on queue_.
    std::optional<std::uint64_t> extensionMatchingToken_;
    // Entitled extensions (enabled or not) from discovery; empty until its first report.
    std::optional<ExtensionList> extensions_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::vector<WeakObserver> weakObservers_;
    bool errorEncounteredDuringLastExtensionDiscovery_ = false;
    // Held while observers are removed and while a round of notifications is delivered.
    std::recursive_mutex observerLock_;
    std::atomic<bool> shouldOverrideAtLeastOneExtensionSupportsPasskeys_{false};
    std::atomic<bool> overrideAtLeastOneExtensionSupportsPasskeysValue_{false};
};
