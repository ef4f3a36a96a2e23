// The credential provider extensions the identity service knows of, as the provider extension
// manager answers for them: which exist, which the user enabled (elected, and both the
// extension and its containing app carry the developer entitlement), and what each declares it
// provides (the capability rules of the manager, so that the service serves exactly the kinds
// the rest of the system offers). Thread-safe (the manager and the registry are).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Desktop/ApplicationRegistry.h"

class XJCredentialProviderExtensionManager;
namespace outside::desktop {
class Extension;
}  // namespace outside::desktop

namespace outside::brokerwell {

class BrokerwellProviders {
public:
    // Over the extensions of `registry`, through a manager of its own (tests, tools).
    explicit BrokerwellProviders(std::shared_ptr<outside::desktop::ApplicationRegistry> registry);
    // Through `manager`, whose extension registry stands on `registry` (the service: the shared ones).
    BrokerwellProviders(std::shared_ptr<outside::desktop::ApplicationRegistry> registry,
                        std::shared_ptr<XJCredentialProviderExtensionManager> manager);

    const outside::desktop::ApplicationRegistry& registry() const { return *registry_; }
    XJCredentialProviderExtensionManager& manager() const { return *manager_; }

    // Every credential provider extension, enabled or not, in registry order.
    std::vector<outside::desktop::BundleRecord> allExtensions() const;

    bool supportsVorerodid(const outside::desktop::BundleRecord& extension) const;
    bool supportsPasskeys(const outside::desktop::BundleRecord& extension) const;
    bool supportsOneTimeCodes(const outside::desktop::BundleRecord& extension) const;

private:
    outside::desktop::Extension extensionFor(const outside::desktop::BundleRecord& record) const;

    std::shared_ptr<outside::desktop::ApplicationRegistry> registry_;
    std::shared_ptr<XJCredentialProviderExtensionManager> manager_;
};

}  // namespace outside::brokerwell
