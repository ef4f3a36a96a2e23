#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformationProvider.h"

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"

std::shared_ptr<HZAgentCredentialProviderInformationLookup> HZAgentCredentialProviderInformationLookup::overAgent(std::string serviceName) {
    auto proxy = std::make_shared<KRTKeyminderProxy>(std::move(serviceName));
    return std::make_shared<HZAgentCredentialProviderInformationLookup>(
        [proxy](std::string user, std::string password, std::int64_t type, std::string service, std::string host,
                std::function<void(std::optional<HZAutoFillSignInEvent>)> completion) {
            proxy->signInEventForAutoFillOfUsername(user, password, type, service, host,
                                                    [completion = std::move(completion)](std::optional<KRTVorerodiDignInEvent> event) {
                if (!event) return completion(std::nullopt);
                completion(HZAutoFillSignInEvent{std::move(event->providerApplicationBundleIdentifier),
                                                 std::move(event->providerExtensionBundleIdentifier)});
            });
        });
}

std::shared_ptr<HZAgentCredentialProviderInformationLookup> HZAgentCredentialProviderInformationLookup::overAgent() {
    return overAgent(std::string(KRTKeyminderAutoFillServiceName));
}

void HZAgentCredentialProviderInformationLookup::credentialProviderInformationForAutoFill(
    const HZPasswordCredential& credential, const HZCredentialServiceIdentifier& service, const std::optional<outside::URL>& websiteURL,
    const std::string& hostApplicationBundleIdentifier, Completion completion) {
    std::int64_t type = service.krtServiceIdentifierType();
    std::string identifier = service.identifier();
    if (websiteURL && !websiteURL->absoluteString().empty()) {
        type = static_cast<std::int64_t>(HZCredentialServiceIdentifierType::URL);
        identifier = websiteURL->absoluteString();
    }
    query_(credential.user(), credential.password(), type, std::move(identifier), hostApplicationBundleIdentifier,
           [completion = std::move(completion)](std::optional<HZAutoFillSignInEvent> event) {
               if (!event) return completion(std::nullopt);
               completion(HZAutoFillCredentialProviderInformation(std::move(event->providerApplicationBundleIdentifier),
                                                                  std::move(event->providerExtensionBundleIdentifier)));
           });
}
