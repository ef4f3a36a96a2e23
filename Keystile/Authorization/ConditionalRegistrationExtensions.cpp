#include "Keystile/Authorization/ConditionalRegistrationExtensions.h"

#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Outside/Desktop/Extension.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keystile {
namespace {

// The extension the manager knows under the record's identifier.
desktop::ExtensionPtr knownExtension(XJCredentialProviderExtensionManager& manager, const desktop::BundleRecord& record) {
    for (const auto& extension : manager.extensionsSync())
        if (extension && extension->identifier() == record.bundleIdentifier) return extension;
    return nullptr;
}

class ManagerExtensions final : public HZConditionalRegistrationExtensionSource {
public:
    explicit ManagerExtensions(std::shared_ptr<XJCredentialProviderExtensionManager> manager) : manager_(std::move(manager)) {}

    std::vector<desktop::BundleRecord> getEnabledExtensionsSynchronously() override {
        std::vector<desktop::BundleRecord> records;
        for (const auto& extension : manager_->getEnabledExtensionsSynchronously()) {
            if (extension) records.push_back(extension->record());
        }
        return records;
    }

    // Answered for the extension the manager knows under the record's identifier, so the
    // capabilities come from what the registry read, never from a record the caller made up.
    bool extensionSupportsPasskeys(const desktop::BundleRecord& record) override {
        const auto extension = knownExtension(*manager_, record);
        return extension && manager_->extensionSupportsPasskeys(*extension);
    }

private:
    std::shared_ptr<XJCredentialProviderExtensionManager> manager_;
};

}  // namespace

std::shared_ptr<HZConditionalRegistrationExtensionSource> conditionalRegistrationExtensions(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager) {
    if (!manager) manager = XJCredentialProviderExtensionManager::sharedManager();
    return std::make_shared<ManagerExtensions>(std::move(manager));
}

_HZConditionalRegistrationRequester::HostFactory conditionalRegistrationHosts(std::shared_ptr<XJCredentialProviderExtensionManager> manager) {
    if (!manager) manager = XJCredentialProviderExtensionManager::sharedManager();
    return [manager](const desktop::BundleRecord& record, std::shared_ptr<HZPasskeyCredentialRequest> request,
                     bool forConditionalRegistration) -> std::shared_ptr<_HZCredentialAuthenticationViewController> {
        auto extension = knownExtension(*manager, record);
        if (!extension || !request) return nullptr;
        return _HZCredentialAuthenticationViewController::initWithExtensionPasskeyRegistrationRequest(std::move(extension), *request,
                                                                                                      forConditionalRegistration);
    };
}

std::shared_ptr<_HZConditionalRegistrationRequester> conditionalRegistrationRequester(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager) {
    if (!manager) manager = XJCredentialProviderExtensionManager::sharedManager();
    return _HZConditionalRegistrationRequester::make(conditionalRegistrationExtensions(manager), conditionalRegistrationHosts(manager));
}

}  // namespace outside::keystile
