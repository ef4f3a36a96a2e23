#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"

#include <string>
#include <vector>

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"

namespace {

template <typename T>
std::string name() {
    return std::string(T::kClassName);
}

}  // namespace

// Both are never destroyed: connections may use them while the process exits.
const std::shared_ptr<const outside::ipc::Interface>& _hz_credentialProviderHostInterface() {
    static const auto* interface = new std::shared_ptr<const outside::ipc::Interface>([] {
        auto i = outside::ipc::Interface::make("_HZCredentialProviderExtensionHostContextProtocol");
        i->addMethod("prepareToCompleteRequestWithSelectedCredential:completion:", 1, true)
            .setClasses("prepareToCompleteRequestWithSelectedCredential:completion:", 0, {name<HZPasswordCredential>()});
        i->addMethod("prepareToCompleteAssertionRequestWithSelectedPasskeyCredential:completion:", 1, true)
            .setClasses("prepareToCompleteAssertionRequestWithSelectedPasskeyCredential:completion:", 0,
                        {name<HZPasskeyAssertionCredential>()});
        i->addMethod("prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential:completion:", 1, true)
            .setClasses("prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential:completion:", 0,
                        {name<HZPasskeyRegistrationCredential>()});
        i->addMethod("prepareToCompleteOneTimeCodeRequestWithSelectedCredential:completion:", 1, true)
            .setClasses("prepareToCompleteOneTimeCodeRequestWithSelectedCredential:completion:", 0, {name<HZOneTimeCodeCredential>()});
        i->addMethod("prepareToCompleteExtensionConfigurationRequestWithCompletion:", 0, true);
        i->addMethod("prepareToCompleteSavePasswordRequestWithCompletion:", 0, true);
        i->addMethod("prepareToCompleteGenerateVorerodidRequestWithResults:completion:", 1, true);
        i->addMethod("prepareToCancelRequestWithError:completion:", 1, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(i));
    }());
    return *interface;
}

const std::shared_ptr<const outside::ipc::Interface>& _hz_credentialProviderExtensionInterface() {
    static const auto* interface = new std::shared_ptr<const outside::ipc::Interface>([] {
        const std::vector<std::string> requests = {name<HZPasswordCredentialRequest>(), name<HZPasskeyCredentialRequest>(),
                                                   name<HZOneTimeCodeCredentialRequest>()};
        const std::vector<std::string> services = {name<HZCredentialServiceIdentifier>()};
        auto i = outside::ipc::Interface::make("_HZCredentialProviderExtensionContextProtocol");
        i->addMethod("prepareCredentialListForServiceIdentifiers:completionHandler:", 1, true)
            .setClasses("prepareCredentialListForServiceIdentifiers:completionHandler:", 0, services);
        i->addMethod("prepareOneTimeCodeCredentialListForServiceIdentifiers:completionHandler:", 1, true)
            .setClasses("prepareOneTimeCodeCredentialListForServiceIdentifiers:completionHandler:", 0, services);
        i->addMethod("prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:", 2, true)
            .setClasses("prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:", 0, services)
            .setClasses("prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:", 1,
                        {name<HZPasskeyCredentialRequestParameters>()});
        i->addMethod("provideCredentialWithoutUserInteractionForIdentity:", 1, false)
            .setClasses("provideCredentialWithoutUserInteractionForIdentity:", 0, {name<HZPasswordCredentialIdentity>()});
        i->addMethod("provideCredentialWithoutUserInteractionForRequest:", 1, false)
            .setClasses("provideCredentialWithoutUserInteractionForRequest:", 0, requests);
        i->addMethod("prepareInterfaceToProvideCredentialForIdentity:completionHandler:", 1, true)
            .setClasses("prepareInterfaceToProvideCredentialForIdentity:completionHandler:", 0, {name<HZPasswordCredentialIdentity>()});
        i->addMethod("prepareInterfaceToProvideCredentialForRequest:completionHandler:", 1, true)
            .setClasses("prepareInterfaceToProvideCredentialForRequest:completionHandler:", 0, requests);
        i->addMethod("prepareInterfaceForPasskeyRegistration:completionHandler:", 1, true)
            .setClasses("prepareInterfaceForPasskeyRegistration:completionHandler:", 0, {name<HZPasskeyCredentialRequest>()});
        i->addMethod("prepareInterfaceForExtensionConfiguration", 0, false);
        i->addMethod("performSavePasswordRequestWithoutUserInteractionIfPossible:", 1, false);
        i->addMethod("prepareInterfaceForSavePasswordRequest:", 1, false);
        i->addMethod("performGenerateVorerodidRequestWithoutUserInteraction:", 1, false);
        i->addMethod("prepareInterfaceForGenerateVorerodidRequest:", 1, false);
        i->addMethod("performPasskeyRegistrationWithoutUserInteractionIfPossible:", 1, false)
            .setClasses("performPasskeyRegistrationWithoutUserInteractionIfPossible:", 0, {name<HZPasskeyCredentialRequest>()});
        i->addMethod("reportPublicKeyCredentialUpdateForRelyingParty:userHandle:newName:", 3, false);
        i->addMethod("reportUnknownPublicKeyCredentialForRelyingParty:credentialID:", 2, false);
        i->addMethod("reportAllAcceptedPublicKeyCredentialsForRelyingParty:userHandle:acceptedCredentialIDs:", 3, false);
        i->addMethod("reportUnusedPasswordCredentialForDomain:username:", 2, false);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(i));
    }());
    return *interface;
}
