// The choice to register a new passkey account with the service that asks (an account made
// from a passkey alone, no password). It carries whether the user already has an account for
// that service made with the vendor's sign-in service, which whoever builds the choice looks
// up in its own record of the user's sign-ins, matched by the service of the request.
//
// Immutable after construction; any thread.
#pragma once

#include <string>

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXPasskeyAccountRegistrationLoginChoice : public JWXLoginChoice {
public:
    struct Fields {
        std::string relyingPartyIdentifier;
        std::string userName;
        bool userHasSignInWithZanticAccountForService = false;
    };
    explicit JWXPasskeyAccountRegistrationLoginChoice(Fields fields)
        : JWXLoginChoice(JWXLoginChoiceKind::PasskeyAccountRegistration), fields_(std::move(fields)) {}

    const std::string& relyingPartyIdentifier() const { return fields_.relyingPartyIdentifier; }
    const std::string& userName() const { return fields_.userName; }
    bool userHasSignInWithZanticAccountForService() const { return fields_.userHasSignInWithZanticAccountForService; }

private:
    Fields fields_;
};
