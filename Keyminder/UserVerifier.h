// Verifies the user behind a local authentication context that a caller hands the agent.
// The production verifier asks PAM (service "lumora-keyminder", the current user); the
// context's bytes answer PAM's secret prompt and are never logged or kept. Tests install
// verifiers of their own.
//
// Implementations are thread-safe. evaluate() may block while PAM works (PAM's own delays
// are bounded); it is called from the web authentication manager's own queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/Base/Result.h"

class JWXLocalAuthenticationContext;

namespace outside::keyminder {

inline constexpr std::string_view kUserVerificationErrorDomain = "com.zantic.Keyminder.UserVerification";

class UserVerifier {
public:
    virtual ~UserVerifier() = default;
    // Succeeds when the context authenticates the user; otherwise the reason.
    virtual Status evaluate(const JWXLocalAuthenticationContext& context) = 0;
};

class PamUserVerifier final : public UserVerifier {
public:
    explicit PamUserVerifier(std::string serviceName = "lumora-keyminder");
    Status evaluate(const JWXLocalAuthenticationContext& context) override;

private:
    std::string serviceName_;
};

}  // namespace outside::keyminder
