// The observable model behind the choice of AutoFill sources: the installed credential
// provider extensions in display order (most capable first, then by name), how many AutoFill
// sources are on, and the names of those sources. It never switches a provider itself; it
// follows the provider library's reports of changes.
//
// Queue contract: the provider library calls in on a background queue; `extensions()` and
// `numberOfAutoFillProvidersEnabled()` change only on the main queue and are read there.
// `didChange` is sent on the main queue after every publication of either, even when the new
// value looks the same (an enabled flag may have changed behind an unchanged list).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Subject.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManagerObserver.h"

class XJAutoFillFeatureManager;

// One installed provider extension; a shared reference, keyed by the extension's identifier.
struct VXCredentialProviderExtension {
    outside::desktop::ExtensionPtr extension;

    const std::string& id() const { return extension->identifier(); }
};

class VXCredentialProviderExtensionManager : public XJCredentialProviderExtensionManagerObserver,
                                             public std::enable_shared_from_this<VXCredentialProviderExtensionManager> {
public:
    // Over the shared provider library and feature manager when none are given. Starts the
    // first count and registers (weakly) for list changes.
    static std::shared_ptr<VXCredentialProviderExtensionManager> make(
        std::shared_ptr<XJCredentialProviderExtensionManager> providers = nullptr,
        std::shared_ptr<XJAutoFillFeatureManager> features = nullptr);

    const std::vector<VXCredentialProviderExtension>& extensions() const { return extensions_; }
    const std::optional<std::int64_t>& numberOfAutoFillProvidersEnabled() const { return numberOfAutoFillProvidersEnabled_; }
    outside::Subject<void> didChange;

    // The library's report; also called on the main queue after the password manager's own
    // AutoFill switch changed, which the library does not report.
    void credentialProviderExtensionManagerExtensionListDidChange(XJCredentialProviderExtensionManager& manager) override;

    // The AutoFill sources that are on: the password manager first when it fills passwords,
    // then the enabled extensions in display order. Asked of the library at each call.
    std::vector<std::string> enabledProviderDisplayNames() const;

    // Re-reads the count and publishes it on the main queue.
    void refreshNumberOfAutoFillProvidersEnabled();

    // Sorts in display order: capability rank (passkeys 4, passwords 2, one-time codes 1)
    // descending, then display name by Unicode scalar values after canonical composition.
    static void sortInDisplayOrder(std::vector<VXCredentialProviderExtension>& list, XJCredentialProviderExtensionManager& providers);

    const std::shared_ptr<XJCredentialProviderExtensionManager>& providers() const { return providers_; }
    const std::shared_ptr<XJAutoFillFeatureManager>& features() const { return features_; }

private:
    VXCredentialProviderExtensionManager(std::shared_ptr<XJCredentialProviderExtensionManager> providers,
                                         std::shared_ptr<XJAutoFillFeatureManager> features);

    std::shared_ptr<XJCredentialProviderExtensionManager> providers_;
    std::shared_ptr<XJAutoFillFeatureManager> features_;
    // Main queue only.
    std::vector<VXCredentialProviderExtension> extensions_;
    std::optional<std::int64_t> numberOfAutoFillProvidersEnabled_;
};
