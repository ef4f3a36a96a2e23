#include "Keystile/Authorization/ConditionalRegistrationExtensions.h"

#include "Outside/Desktop/Extension.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keystile {
namespace {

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
        for (const auto& extension : manager_->extensionsSync()) {
            if (extension && extension->identifier() == record.bundleIdentifier) {
                return manager_->extensionSupportsPasskeys(*extension);
            }
        }
        return false;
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

}  // namespace outside::keystile
