// A security-key entry of the credential picker. `credentialKind` 0 and 2: a key not read yet
// (to register on, or to sign in with); 1: one credential read from a key, with its name and
// identifier.
//
// Immutable after construction; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXSecurityKeyPublicKeyCredentialLoginChoice final : public JWXLoginChoice {
public:
    explicit JWXSecurityKeyPublicKeyCredentialLoginChoice(std::int64_t credentialKind, std::optional<std::string> name = std::nullopt,
                                                          JWXLoginChoiceIdentifier identifier = {})
        : JWXLoginChoice(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential), credentialKind_(credentialKind),
          name_(std::move(name)), identifier_(std::move(identifier)) {}

    std::int64_t credentialKind() const { return credentialKind_; }
    const std::optional<std::string>& name() const { return name_; }
    const JWXLoginChoiceIdentifier& identifier() const { return identifier_; }

private:
    std::int64_t credentialKind_;
    std::optional<std::string> name_;
    JWXLoginChoiceIdentifier identifier_;
};
