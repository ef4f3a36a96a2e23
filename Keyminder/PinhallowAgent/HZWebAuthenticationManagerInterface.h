// The protocol through which the agent's listeners drive the platform authenticator: begin
// an operation for a request context, list its passkey login choices, perform an assertion
// with a chosen passkey, wait for and answer an AutoFill pick, create a passkey, and clear an
// operation.
//
// An implementation is an actor: every call runs on its own serial queue, and each
// completion is called exactly once, on that queue. Errors pass through unchanged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyAutoFillFromNearbyDeviceOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"

class JWXCredentialRequestContext;
class JWXCredentialRequestTestOptions;
class JWXLocalAuthenticationContext;
class JWXPlatformPublicKeyCredentialAssertion;
class JWXPlatformPublicKeyCredentialRegistration;
class JWXPublicKeyCredentialCreationOptions;
class KRTSavedAccountContext;

class HZWebAuthenticationManagerInterface {
public:
    template <typename T>
    using Completion = std::function<void(outside::Result<T>)>;
    using Assertion = std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion>;
    using Registration = std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration>;
    using Context = std::shared_ptr<const JWXLocalAuthenticationContext>;
    // The passkeys on offer for a credential field, and a nearby device's offer (absent in
    // this agent's answers).
    using AutoFillOffers = std::pair<std::vector<KRTAutoFillPasskey>, std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions>>;

    virtual ~HZWebAuthenticationManagerInterface() = default;

    virtual void hasOperation(outside::UUID operation, std::function<void(bool)> completion) = 0;
    virtual void beginOperation(std::string clientApplicationIdentifier,
                                std::shared_ptr<const JWXCredentialRequestContext> context,
                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                Completion<outside::UUID> completion) = 0;
    virtual void passkeyAssertionLoginChoices(outside::UUID operation,
                                              Completion<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> completion) = 0;
    virtual void performAssertion(JWXPlatformPublicKeyCredentialLoginChoice loginChoice, Context authenticatedContext,
                                  Completion<Assertion> completion) = 0;
    virtual void getAutoFillAssertionResult(outside::UUID operation, Completion<Assertion> completion) = 0;
    virtual void createPasskey(std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options,
                               Context authenticatedContext, bool isConditionalRegistration,
                               std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                               Completion<Registration> completion) = 0;
    virtual void autoFillPasskeysForRunningOperation(std::string clientApplicationIdentifier,
                                                     std::optional<outside::URL> webPageURL,
                                                     std::function<void(AutoFillOffers)> completion) = 0;
    // The outcome goes to the waiting AutoFill caller only; `done` runs when the pick is handled.
    // The saved-account context is accepted and has no effect.
    virtual void performAssertionUsingAutoFillPasskey(KRTPublicKeyCredentialIdentifier identifier, outside::UUID operation,
                                                      Context authenticatedContext,
                                                      std::shared_ptr<const KRTSavedAccountContext> savedAccountContext,
                                                      std::function<void()> done) = 0;
    virtual void clearOperation(outside::UUID operation, std::function<void()> done) = 0;
};
