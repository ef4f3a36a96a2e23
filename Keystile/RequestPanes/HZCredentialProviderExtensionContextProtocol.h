// What the host may ask of a credential provider extension during one request (host to
// extension), and what the extension may tell the host (extension to host). Both cross the
// request's connection; on the host side the first is the extension's remote object, the
// second is served by the request's host context.
//
// Every operation returns nothing; a completion takes no arguments. The extension side answers
// every operation it receives (a completion it is handed is called once); the four reports are
// optional for an extension, and an extension that does not take them ignores them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Base/Error.h"

class HZCredentialRequest;
class HZCredentialServiceIdentifier;
// What an extension hands back for a request to generate vorerodid. The extension side of this
// system makes no such request, so the host knows the type by name only.
class HZGenerateVorerodidResult;
class HZOneTimeCodeCredential;
class HZPasskeyAssertionCredential;
class HZPasskeyCredentialRequest;
class HZPasskeyCredentialRequestParameters;
class HZPasskeyRegistrationCredential;
class HZPasswordCredential;
class HZPasswordCredentialIdentity;

using HZCredentialServiceIdentifierList = std::vector<std::shared_ptr<const HZCredentialServiceIdentifier>>;

class _HZCredentialProviderExtensionContextProtocol {
public:
    using Completion = std::function<void()>;
    virtual ~_HZCredentialProviderExtensionContextProtocol() = default;

    virtual void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList, Completion) {}
    virtual void prepareOneTimeCodeCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList, Completion) {}
    virtual void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList,
                                                            std::shared_ptr<const HZPasskeyCredentialRequestParameters>, Completion) {}
    virtual void provideCredentialWithoutUserInteractionForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity>) {}
    virtual void provideCredentialWithoutUserInteractionForRequest(std::shared_ptr<const HZCredentialRequest>) {}
    virtual void prepareInterfaceToProvideCredentialForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity>, Completion) {}
    virtual void prepareInterfaceToProvideCredentialForRequest(std::shared_ptr<const HZCredentialRequest>, Completion) {}
    virtual void prepareInterfaceForPasskeyRegistration(std::shared_ptr<const HZCredentialRequest>, Completion) {}
    virtual void prepareInterfaceForExtensionConfiguration() {}
    virtual void performPasskeyRegistrationWithoutUserInteractionIfPossible(std::shared_ptr<const HZPasskeyCredentialRequest>) {}
    virtual void reportPublicKeyCredentialUpdateForRelyingParty(std::string, outside::Data, std::string) {}
    virtual void reportUnknownPublicKeyCredentialForRelyingParty(std::string, outside::Data) {}
    virtual void reportAllAcceptedPublicKeyCredentialsForRelyingParty(std::string, outside::Data, std::vector<outside::Data>) {}
    virtual void reportUnusedPasswordCredentialForDomain(std::string, std::string) {}
};

class _HZCredentialProviderExtensionHostContextProtocol {
public:
    using Completion = std::function<void()>;
    virtual ~_HZCredentialProviderExtensionHostContextProtocol() = default;

    virtual void prepareToCompleteRequestWithSelectedCredential(std::shared_ptr<const HZPasswordCredential>, Completion) = 0;
    virtual void prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(std::shared_ptr<const HZPasskeyAssertionCredential>,
                                                                                Completion) = 0;
    virtual void prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential(
        std::shared_ptr<const HZPasskeyRegistrationCredential>, Completion) = 0;
    virtual void prepareToCompleteOneTimeCodeRequestWithSelectedCredential(std::shared_ptr<const HZOneTimeCodeCredential>,
                                                                           Completion) = 0;
    virtual void prepareToCompleteExtensionConfigurationRequestWithCompletion(Completion) = 0;
    virtual void prepareToCancelRequestWithError(outside::Error, Completion) = 0;
};
