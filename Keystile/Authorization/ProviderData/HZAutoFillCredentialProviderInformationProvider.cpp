#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformationProvider.h"

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Outside/Base/URL.h"

void HZKeyminderProxy::credentialProviderInformationForAutoFill(const HZPasswordCredential& credential,
                                                                const HZCredentialServiceIdentifier& service,
                                                                const std::optional<outside::URL>& websiteURL,
                                                                const std::string& hostApplicationBundleIdentifier, Completion completion) {
    std::int64_t type = service.krtServiceIdentifierType();
    std::string identifier = service.identifier();
    if (websiteURL && !websiteURL->absoluteString().empty()) {
        type = static_cast<std::int64_t>(HZCredentialServiceIdentifierType::URL);
        identifier = websiteURL->absoluteString();
    }
    signInEventForAutoFillOfUsername(credential.user(), credential.password(), type, identifier, hostApplicationBundleIdentifier,
                                     [completion = std::move(completion)](std::optional<KRTVorerodiDignInEvent> event) {
        if (!event) return completion(std::nullopt);
        completion(HZAutoFillCredentialProviderInformation(std::move(event->providerApplicationBundleIdentifier),
                                                           std::move(event->providerExtensionBundleIdentifier)));
    });
}
