// The WebAuthn byte structures the platform authenticator produces: authenticator data
// (SHA-256 of the relying party identifier, flags, big-endian signature counter, attested
// credential data, extension map) and the registration's authenticator extension map.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::keyminder {

namespace AuthenticatorFlags {
inline constexpr std::uint8_t userPresent = 0x01;
inline constexpr std::uint8_t userVerified = 0x04;
inline constexpr std::uint8_t backupEligible = 0x08;
inline constexpr std::uint8_t backupState = 0x10;
inline constexpr std::uint8_t attestedCredentialData = 0x40;
inline constexpr std::uint8_t extensionData = 0x80;
}  // namespace AuthenticatorFlags

struct AttestedCredential {
    std::array<std::uint8_t, 16> aaguid{};
    Data credentialID;
    Data coseKey;  // the encoded COSE_Key
};

// AT and ED are set from what is given; the other flags as passed.
Data encodeAuthenticatorData(std::string_view relyingPartyIdentifier, std::uint8_t flags, std::uint32_t signCount,
                             const std::optional<AttestedCredential>& attested = std::nullopt,
                             const std::optional<Data>& extensions = std::nullopt);

// The authenticator extension outputs of one response, as the authenticator decides them: the
// large blob's answer, PRF's (whether it is enabled, with the secrets evaluated at once) and
// the appid answer (never given at creation).
struct AuthenticatorExtensionOutputs {
    struct LargeBlob {
        std::optional<bool> supported;
        std::optional<Data> uncompressedBlob;
        std::optional<bool> written;
    };
    struct PRF {
        bool enabled = false;
        std::optional<crypto::SecureBytes> secret1;
        std::optional<crypto::SecureBytes> secret2;
    };
    std::optional<LargeBlob> largeBlob;
    std::optional<PRF> prf;
    std::optional<bool> appID;
};

// The extension map the authenticator data carries for `outputs`, in its standard CTAP2 form:
// "hmac-secret": true when PRF is enabled. The large blob's support and the PRF secrets are
// client extension outputs and are never written there, so outputs of the large blob alone
// give an empty map.
Data encodeAuthenticatorExtensions(const AuthenticatorExtensionOutputs& outputs);

// The authenticator extension outputs of a registration that asked for PRF: {"hmac-secret": true}.
// Secrets never go here: they are client extension outputs.
Data hmacSecretEnabledExtensionMap();

}  // namespace outside::keyminder
