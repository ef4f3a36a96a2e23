// The WebAuthn extension outputs of a registration: pseudo-random function support (and
// secrets when salts were evaluated at once) and large blob support.
//
// Immutable once handed out; any thread.
#pragma once

#include <memory>
#include <optional>

#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"

class JWXPublicKeyCredentialRegistrationExtensionOutputs {
public:
    struct PRF {
        bool isSupported = false;
        std::optional<JWXSymmetricKey> secret1;
        std::optional<JWXSymmetricKey> secret2;
    };
    struct LargeBlob {
        bool isSupported = false;
    };

    std::optional<PRF> prf;
    std::optional<LargeBlob> largeBlob;

    // The client outputs of an authenticator's: large blob support, and whether PRF is
    // enabled with the secrets evaluated at creation.
    static std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionOutputs> fromCTAP(const HZCTAPExtensionOutput& ctap);

    outside::Value archivedValue() const;
    static std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionOutputs> fromArchivedValue(const outside::Value& value);
};
