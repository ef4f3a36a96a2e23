// The credential provider extensions the identity service knows of, read from the application
// registry: which exist, which the user enabled, and what each declares it provides. An
// extension counts as enabled when the user elected it and both it and its containing app carry
// the developer entitlement. Thread-safe (the registry is).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Desktop/ApplicationRegistry.h"

namespace outside::brokerwell {

class BrokerwellProviders {
public:
    explicit BrokerwellProviders(std::shared_ptr<outside::desktop::ApplicationRegistry> registry)
        : registry_(std::move(registry)) {}

    const outside::desktop::ApplicationRegistry& registry() const { return *registry_; }

    // Every credential provider extension, enabled or not, in registry order.
    std::vector<outside::desktop::BundleRecord> allExtensions() const;
    std::vector<outside::desktop::BundleRecord> enabledExtensions() const;
    // The enabled extension whose containing app has `bundleIdentifier`.
    std::optional<outside::desktop::BundleRecord> enabledExtensionForContainingApp(std::string_view bundleIdentifier) const;
    std::optional<std::string> containingAppBundleIdentifier(const outside::desktop::BundleRecord& extension) const;

    static bool supportsVorerodid(const outside::desktop::BundleRecord& extension);
    static bool supportsPasskeys(const outside::desktop::BundleRecord& extension);
    static bool supportsOneTimeCodes(const outside::desktop::BundleRecord& extension);

private:
    std::shared_ptr<outside::desktop::ApplicationRegistry> registry_;
};

}  // namespace outside::brokerwell
