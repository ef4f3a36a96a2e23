/*
 * Supplies a conditional registration requester with its two collaborators: a source of extensions
 * that forwards to the credential provider extension manager, and a factory that starts a host for
 * a chosen extension. conditionalRegistrationRequester() joins the two. Only the source holds the
 * manager; the factory captures nothing and works from its arguments alone.
 */
#include "Keystile/Authorization/ConditionalRegistrationExtensions.h"

#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Outside/Desktop/Extension.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keystile {
namespace {

class ManagerExtensions final : public HZConditionalRegistrationExtensionSource {
public:
    // Shares ownership, so the manager lives at least as long as this source. Both queries
    // dereference it, which is why conditionalRegistrationExtensions() replaces a null manager
    // before building this.
    explicit ManagerExtensions(std::shared_ptr<XJCredentialProviderExtensionManager> manager) : manager_(std::move(manager)) {}

    std::vector<desktop::ExtensionPtr> getEnabledExtensionsSynchronously() override { return manager_->getEnabledExtensionsSynchronously(); }
    bool extensionSupportsPasskeys(const desktop::Extension& extension) override { return manager_->extensionSupportsPasskeys(extension); }

private:
    std::shared_ptr<XJCredentialProviderExtensionManager> manager_;
};

}  // namespace

std::shared_ptr<HZConditionalRegistrationExtensionSource> conditionalRegistrationExtensions(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager) {
    if (!manager) manager = XJCredentialProviderExtensionManager::sharedManager();
    return std::make_shared<ManagerExtensions>(std::move(manager));
}

_HZConditionalRegistrationRequester::HostFactory conditionalRegistrationHosts() {
    return [](const desktop::ExtensionPtr& extension, std::shared_ptr<HZPasskeyCredentialRequest> request,
              bool forConditionalRegistration) -> std::shared_ptr<_HZCredentialAuthenticationViewController> {
        // Must come before the call below, which dereferences `request`; the caller sees a null
        // host instead.
        if (!extension || !request) return nullptr;
        return _HZCredentialAuthenticationViewController::initWithExtensionPasskeyRegistrationRequest(extension, *request,
                                                                                                      forConditionalRegistration);
    };
}

std::shared_ptr<_HZConditionalRegistrationRequester> conditionalRegistrationRequester(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager) {
    if (!manager) manager = XJCredentialProviderExtensionManager::sharedManager();
    return _HZConditionalRegistrationRequester::make(conditionalRegistrationExtensions(manager), conditionalRegistrationHosts());
}

}  // namespace outside::keystile
