// Answers which provider filled a password for a service, from the authentication agent's
// record of sign-in events.
//
// Thread-safe. The completion runs exactly once, on the thread that answers the query.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformation.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"

class HZPasswordCredential;
class HZCredentialServiceIdentifier;
namespace outside {
class URL;
}

class HZAutoFillCredentialProviderInformationProvider {
public:
    using Completion = std::function<void(std::optional<HZAutoFillCredentialProviderInformation>)>;
    virtual ~HZAutoFillCredentialProviderInformationProvider() = default;
    virtual void credentialProviderInformationForAutoFill(const HZPasswordCredential& credential, const HZCredentialServiceIdentifier& service,
                                                          const std::optional<outside::URL>& websiteURL,
                                                          const std::string& hostApplicationBundleIdentifier, Completion completion) = 0;
};

// The authentication agent's AutoFill proxy, given the lookup contract. The proxy belongs to the
// browser core library (Outside/Marrowin), which sits below this library and may not know its
// types, so the contract cannot be a base of KRTKeyminderProxy itself: this class is that proxy
// with the contract added, and stands wherever a KRTKeyminderProxy does. The lookup asks the
// agent for the sign-in event of the fill; a website URL, when one is given, takes the place of
// the service; no event means no answer.
class HZKeyminderProxy final : public KRTKeyminderProxy, public HZAutoFillCredentialProviderInformationProvider {
public:
    using KRTKeyminderProxy::KRTKeyminderProxy;

    void credentialProviderInformationForAutoFill(const HZPasswordCredential& credential, const HZCredentialServiceIdentifier& service,
                                                  const std::optional<outside::URL>& websiteURL,
                                                  const std::string& hostApplicationBundleIdentifier, Completion completion) override;
};
