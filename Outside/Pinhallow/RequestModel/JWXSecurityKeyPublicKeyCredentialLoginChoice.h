// A security-key entry of the credential picker. `credentialKind` tells a registration
// (1) from an assertion (2) entry.
//
// Immutable after construction; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXSecurityKeyPublicKeyCredentialLoginChoice final : public JWXLoginChoice {
public:
    explicit JWXSecurityKeyPublicKeyCredentialLoginChoice(std::int64_t credentialKind)
        : JWXLoginChoice(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential), credentialKind_(credentialKind) {}

    std::int64_t credentialKind() const { return credentialKind_; }

private:
    std::int64_t credentialKind_;
};
