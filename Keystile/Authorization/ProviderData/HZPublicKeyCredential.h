// What every public key credential result offers: the client data JSON the authenticator
// signed over and the credential identifier.
#pragma once

#include <optional>

#include "Keystile/Authorization/HZAuthorizationProvider.h"

class HZPublicKeyCredential : public HZAuthorizationCredential {
public:
    virtual std::optional<outside::Data> rawClientDataJSON() const = 0;
    virtual std::optional<outside::Data> credentialID() const = 0;
};
