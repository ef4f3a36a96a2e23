/*
 * Answers questions about provider extensions by forwarding them to the extension manager, turning
 * its extension objects into bundle records on the way out and records back into extension objects
 * on the way in.
 */
#include "Plinthor/Brokerwell/BrokerwellProviders.h"

#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::brokerwell {

namespace {
std::vector<outside::desktop::BundleRecord> recordsOf(const XJCredentialProviderExtensionManager::ExtensionList& extensions) {
    std::vector<outside::desktop::BundleRecord> records;
    records.reserve(extensions.size());
    // Keeps the list's order; each entry is dereferenced unchecked, so none may be null.
    for (const auto& e : extensions) records.push_back(e->record());
    return records;
}
}  // namespace

// `registry` is copied, not moved, because both arguments use it and their evaluation order is
// unspecified.
BrokerwellProviders::BrokerwellProviders(std::shared_ptr<outside::desktop::ApplicationRegistry> registry)
    : BrokerwellProviders(registry, XJCredentialProviderExtensionManager::make(outside::desktop::ExtensionRegistry::make(registry))) {}

// Neither pointer may be null: the other methods dereference them without a check.
BrokerwellProviders::BrokerwellProviders(std::shared_ptr<outside::desktop::ApplicationRegistry> registry,
                                         std::shared_ptr<XJCredentialProviderExtensionManager> manager)
    : registry_(std::move(registry)), manager_(std::move(manager)) {}

std::vector<outside::desktop::BundleRecord> BrokerwellProviders::allExtensions() const { return recordsOf(manager_->extensionsSync()); }

outside::desktop::Extension BrokerwellProviders::extensionFor(const outside::desktop::BundleRecord& record) const {
    // The containing application is looked up again on every call, so a capability answer rests on
    // the registry's current reply, not on one remembered here.
    return outside::desktop::Extension(record, registry_->containingApplication(record), {});
}

bool BrokerwellProviders::supportsVorerodid(const outside::desktop::BundleRecord& extension) const {
    return manager_->extensionSupportsVorerodid(extensionFor(extension));
}

bool BrokerwellProviders::supportsPasskeys(const outside::desktop::BundleRecord& extension) const {
    return manager_->extensionSupportsPasskeys(extensionFor(extension));
}

bool BrokerwellProviders::supportsOneTimeCodes(const outside::desktop::BundleRecord& extension) const {
    return manager_->extensionSupportsOneTimeCodes(extensionFor(extension));
}

}  // namespace outside::brokerwell
