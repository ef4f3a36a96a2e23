// The WebAuthn byte structures the software test authenticator produces, over the core
// library's CTAP values (HZCTAPAuthData): authenticator data (SHA-256 of the relying party
// identifier, flags, big-endian signature counter, attested credential data, extension map)
// and the registration's authenticator extension map.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"

namespace outside::keyminder {

// The flag bits of authenticator data, as the core library names them.
using AuthenticatorFlags = HZCTAPAuthData::Flags;

struct AttestedCredential {
    std::array<std::uint8_t, 16> aaguid{};
    Data credentialID;
    Data coseKey;  // the encoded COSE_Key
};

// AT and ED are set from what is given; the other flags as passed.
Data encodeAuthenticatorData(std::string_view relyingPartyIdentifier, std::uint8_t flags, std::uint32_t signCount,
                             const std::optional<AttestedCredential>& attested = std::nullopt,
                             const std::optional<Data>& extensions = std::nullopt);

// The authenticator extension outputs of a registration that asked for PRF: {"hmac-secret": true}.
// Secrets never go here: they are client extension outputs.
Data hmacSecretEnabledExtensionMap();

}  // namespace outside::keyminder
