// What a requester of the public key credential manager hears about its operation: login
// choices (platform passkeys, provider extensions' passkeys and security key credentials),
// errors of the core library's presenter kinds, PIN requests and the accepted PIN.
//
// Called on the main queue or on a listener's thread; implementations must tolerate both and
// must not call back into the manager synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTPublicKeyCredentialIdentifier.h"

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"

class JWXCredentialProtocol;
class JWXLoginChoice;

// One login choice together with what selects it again: the key of its candidate response and
// the operation it belongs to.
struct HZOperationLoginChoice {
    std::shared_ptr<const JWXLoginChoice> choice;
    std::optional<KRTPublicKeyCredentialIdentifier> identifier;  // absent for provider extensions' passkeys
    std::string operationUUID;
    std::string name;
    std::string displayName;
};

class HZPublicKeyCredentialManagerDelegate {
public:
    virtual ~HZPublicKeyCredentialManagerDelegate() = default;
    virtual void didReceiveError(std::int64_t kind) = 0;
    virtual void didFetchPlatformLoginChoices(std::optional<std::vector<HZOperationLoginChoice>> choices) = 0;
    virtual void didFetchSecurityKeyLoginChoices(std::vector<HZOperationLoginChoice> choices) = 0;
    virtual void didEnterCorrectPIN() = 0;
    virtual void requestPINWithRemainingRetries(std::uint64_t retries, std::function<void(std::string)> completion) = 0;
    virtual void requestNewPINWithMinLength(std::uint64_t minLength, std::function<void(std::string)> completion) = 0;
    // The end of an assertion: a credential, an error, or both (the panel's error is passed on).
    virtual void didCompleteAssertionWithCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                                    std::optional<outside::Error> error) = 0;
    virtual void didCompleteRegistrationWithCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                                       std::optional<outside::Error> error) = 0;
    // Whether the request came from AutoFill (its passkeys may be offered inline).
    virtual bool isAutoFillOperation() { return false; }
    // Whether a page at `url` may be offered this request's passkeys (the request's origin).
    // A requester that cannot tell is never offered them for a page.
    // Whether the requester is a hybrid-transport authenticator serving another device. Asked
    // under the manager's lock: answer without calling back into the manager.
    virtual bool isCABLEAuthenticatorRequest() { return false; }
    virtual bool urlMatchesRequestOrigin(const outside::URL& /*url*/) { return false; }
    // The endpoint of the requester's view-service listener, through which a nearby device's
    // sign-in reaches it; empty when it has none.
    virtual std::string viewServiceListenerEndpoint() { return {}; }
};
