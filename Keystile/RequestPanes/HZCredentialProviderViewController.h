// The base class of a credential provider extension's principal view controller: the system
// calls these on the main queue as the host's requests arrive; an extension overrides the ones
// it serves. The defaults do nothing, except that the identity and request forms of the two
// credential operations forward to each other, so an extension may implement either; one that
// implements neither gets nothing (the forwarding stops after one round).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZCredentialProviderExtensionContextProtocol.h"

class HZCredentialProviderExtensionContext;

// What an extension context's principal object is: a provider view controller or something else.
class HZExtensionPrincipalObject {
public:
    virtual ~HZExtensionPrincipalObject() = default;
    virtual std::string className() const = 0;
};

class HZCredentialProviderViewController : public HZExtensionPrincipalObject {
public:
    std::string className() const override { return "HZCredentialProviderViewController"; }
    // The context of the request being served (its owner keeps it; the view controller does not).
    std::shared_ptr<HZCredentialProviderExtensionContext> extensionContext() const { return extensionContext_.lock(); }
    void setExtensionContext(std::weak_ptr<HZCredentialProviderExtensionContext> context) { extensionContext_ = std::move(context); }

    virtual void prepareCredentialListForServiceIdentifiers(const HZCredentialServiceIdentifierList&) {}
    virtual void prepareCredentialListForServiceIdentifiers(const HZCredentialServiceIdentifierList&,
                                                            const std::shared_ptr<const HZPasskeyCredentialRequestParameters>&) {}
    virtual void prepareOneTimeCodeCredentialListForServiceIdentifiers(const HZCredentialServiceIdentifierList&) {}
    virtual void provideCredentialWithoutUserInteractionForIdentity(const std::shared_ptr<const HZPasswordCredentialIdentity>& identity);
    virtual void provideCredentialWithoutUserInteractionForRequest(const std::shared_ptr<const HZCredentialRequest>& request);
    virtual void prepareInterfaceToProvideCredentialForIdentity(const std::shared_ptr<const HZPasswordCredentialIdentity>&) {}
    virtual void prepareInterfaceToProvideCredentialForRequest(const std::shared_ptr<const HZCredentialRequest>& request);
    virtual void prepareInterfaceForPasskeyRegistration(const std::shared_ptr<const HZCredentialRequest>&) {}
    virtual void performPasskeyRegistrationWithoutUserInteractionIfPossible(const std::shared_ptr<const HZPasskeyCredentialRequest>&) {}
    virtual void prepareInterfaceForExtensionConfiguration() {}
    virtual void reportPublicKeyCredentialUpdateForRelyingParty(const std::string&, const outside::Data&, const std::string&) {}
    virtual void reportUnknownPublicKeyCredentialForRelyingParty(const std::string&, const outside::Data&) {}
    virtual void reportAllAcceptedPublicKeyCredentialsForRelyingParty(const std::string&, const outside::Data&,
                                                                      const std::vector<outside::Data>&) {}
    virtual void reportUnusedPasswordCredentialForDomain(const std::string&, const std::string&) {}

private:
    std::weak_ptr<HZCredentialProviderExtensionContext> extensionContext_;
    // True while the two credential forms forward to each other.
    bool forwarding_ = false;
};
