// Verifies the user behind a local authentication context that a caller hands the agent.
// The production verifier checks it with the system's local authentication (PAM, through
// Outside/LocalAuthentication): the context's bytes are the secret the user gave, never
// logged or kept. Tests install verifiers of their own.
//
// evaluate() never blocks its caller: the completion is called once, on any queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"

class JWXLocalAuthenticationContext;

namespace outside::auth {
class LocalAuthenticator;
}

namespace outside::keyminder {

class UserVerifier {
public:
    virtual ~UserVerifier() = default;
    // Succeeds when the context authenticates the user; otherwise the reason.
    virtual void evaluate(const JWXLocalAuthenticationContext& context, std::function<void(Status)> completion) = 0;
};

class LocalAuthenticationUserVerifier final : public UserVerifier {
public:
    // Uses LocalAuthenticator::makeDefault() when `authenticator` is null.
    explicit LocalAuthenticationUserVerifier(std::shared_ptr<auth::LocalAuthenticator> authenticator = nullptr);
    void evaluate(const JWXLocalAuthenticationContext& context, std::function<void(Status)> completion) override;

private:
    std::shared_ptr<auth::LocalAuthenticator> authenticator_;
    std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace outside::keyminder
