// The WebAuthn extension outputs of an assertion: the derived pseudo-random function secrets
// and the result of the large blob operation. Secrets are held in wiping buffers.
//
// Immutable once handed out; any thread.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

// A symmetric key: bytes in a buffer that is wiped when released.
using JWXSymmetricKey = outside::crypto::SecureBytes;

struct HZCTAPExtensionOutput;

class JWXPublicKeyCredentialAssertionExtensionOutputs {
public:
    struct PRF {
        JWXSymmetricKey secret1;
        std::optional<JWXSymmetricKey> secret2;
    };
    struct LargeBlob {
        struct Read {
            std::optional<outside::Data> data;
        };
        struct Write {
            bool success = false;
        };
        std::variant<Read, Write> result;
    };

    std::optional<PRF> prf;
    std::optional<LargeBlob> largeBlob;

    // The client outputs of an authenticator's: its large blob answer (written, or the blob
    // read) and its PRF secrets (none without a first secret).
    static std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionOutputs> fromCTAP(const HZCTAPExtensionOutput& ctap);

    outside::Value archivedValue() const;
    static std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionOutputs> fromArchivedValue(const outside::Value& value);
};
