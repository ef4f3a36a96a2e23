// What the system hands a credential provider extension when the user picks one of its
// identities: the kind of request and the identity. Each concrete request narrows the
// identity to its own kind.
//
// Contract only; the concrete requests are immutable apart from what they say.
#pragma once

#include "Keystile/Authorization/ProviderData/HZCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

class HZCredentialRequest : public outside::SecureCoding {
public:
    virtual HZCredentialRequestType type() const = 0;
    // Owned by the request; null only when an archive held none.
    virtual const HZCredentialIdentity* credentialIdentity() const = 0;
};
