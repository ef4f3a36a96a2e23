// Answers which provider filled a password for a service, from the authentication agent's
// record of sign-in events. The agent is reached through one query function (the agent proxy's
// sign-in-event request), so any component that keeps such events can stand behind it.
//
// Thread-safe. The completion runs exactly once, on the thread that answers the query.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformation.h"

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

// The agent's answer: which application (and extension) provided the credential of a sign-in.
struct HZAutoFillSignInEvent {
    std::string providerApplicationBundleIdentifier;
    std::optional<std::string> providerExtensionBundleIdentifier;
};

// The lookup through the agent: a website URL, when one is given, takes the place of the
// service; no event means no answer.
class HZAgentCredentialProviderInformationLookup final : public HZAutoFillCredentialProviderInformationProvider {
public:
    using SignInEventQuery = std::function<void(std::string user, std::string password, std::int64_t serviceIdentifierType,
                                                std::string serviceIdentifier, std::string hostApplicationBundleIdentifier,
                                                std::function<void(std::optional<HZAutoFillSignInEvent>)> completion)>;
    explicit HZAgentCredentialProviderInformationLookup(SignInEventQuery query) : query_(std::move(query)) {}
    // The lookup through the agent's AutoFill service (`serviceName`), over one agent proxy.
    static std::shared_ptr<HZAgentCredentialProviderInformationLookup> overAgent(std::string serviceName);
    static std::shared_ptr<HZAgentCredentialProviderInformationLookup> overAgent();

    void credentialProviderInformationForAutoFill(const HZPasswordCredential& credential, const HZCredentialServiceIdentifier& service,
                                                  const std::optional<outside::URL>& websiteURL,
                                                  const std::string& hostApplicationBundleIdentifier, Completion completion) override;

private:
    SignInEventQuery query_;
};
