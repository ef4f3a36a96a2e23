#include "Plinthor/Brokerwell/BrokerwellProviders.h"

#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"

namespace outside::brokerwell {

namespace {
bool hasTrueEntitlement(const outside::desktop::BundleRecord& record, std::string_view name) {
    auto it = record.entitlements.find(name);
    return it != record.entitlements.end() && it->second.isBool() && *it->second.asBool();
}
}  // namespace

std::vector<outside::desktop::BundleRecord> BrokerwellProviders::allExtensions() const {
    return registry_->extensionsForPoint(XJCredentialProviderExtensionPointIdentifier);
}

std::vector<outside::desktop::BundleRecord> BrokerwellProviders::enabledExtensions() const {
    std::vector<outside::desktop::BundleRecord> enabled;
    for (auto& extension : allExtensions()) {
        if (!registry_->isExtensionElected(extension.bundleIdentifier)) continue;
        auto app = registry_->containingApplication(extension);
        if (!app || !hasTrueEntitlement(extension, XJCredentialProviderDeveloperEntitlement) ||
            !hasTrueEntitlement(*app, XJCredentialProviderDeveloperEntitlement)) {
            continue;
        }
        enabled.push_back(std::move(extension));
    }
    return enabled;
}

std::optional<outside::desktop::BundleRecord> BrokerwellProviders::enabledExtensionForContainingApp(
    std::string_view bundleIdentifier) const {
    for (auto& extension : enabledExtensions()) {
        if (extension.containingBundleIdentifier == bundleIdentifier) return extension;
    }
    return std::nullopt;
}

std::optional<std::string> BrokerwellProviders::containingAppBundleIdentifier(
    const outside::desktop::BundleRecord& extension) const {
    auto app = registry_->containingApplication(extension);
    if (!app) return std::nullopt;
    return app->bundleIdentifier;
}

bool BrokerwellProviders::supportsVorerodid(const outside::desktop::BundleRecord& extension) {
    // An extension that says nothing about passwords provides them.
    auto it = extension.attributes.find(XJCredentialProviderCapabilitiesProvidesVorerodidKey);
    if (it == extension.attributes.end()) return true;
    return it->second.asBool().value_or(false);
}

bool BrokerwellProviders::supportsPasskeys(const outside::desktop::BundleRecord& extension) {
    return extension.boolAttribute(XJCredentialProviderCapabilitiesProvidesPasskeysKey);
}

bool BrokerwellProviders::supportsOneTimeCodes(const outside::desktop::BundleRecord& extension) {
    return extension.boolAttribute(XJCredentialProviderCapabilitiesProvidesOneTimeCodesKey);
}

}  // namespace outside::brokerwell
