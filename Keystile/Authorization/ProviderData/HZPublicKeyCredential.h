// What every public key credential result offers: the client data JSON the authenticator
// signed over and the credential identifier, each a byte string.
#pragma once

#include "Keystile/Authorization/HZAuthorizationProvider.h"

class HZPublicKeyCredential : public HZAuthorizationCredential {
public:
    virtual outside::Data rawClientDataJSON() const = 0;
    virtual outside::Data credentialID() const = 0;
};
