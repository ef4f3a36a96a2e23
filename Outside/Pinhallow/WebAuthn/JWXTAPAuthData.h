// Authenticator data as authenticators produce it: the SHA-256 of the relying party
// identifier, a flags byte, a 32-bit signature counter, then attested credential data (AAGUID,
// credential identifier, COSE public key) when AT is set and a CBOR map of extension outputs
// when ED is set. Decoding is strict: every byte must belong to a declared part, so a
// truncated or padded structure, a credential identifier over 1023 bytes, an undecodable key
// or extension map, or BS without BE is refused with an error of JWXAuthenticatorDataErrorDomain.
//
// A plain value; decoding and validation are pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/CoseKey.h"

inline constexpr std::string_view JWXAuthenticatorDataErrorDomain = "com.zantic.Pinhallow.AuthenticatorDataError";

enum class JWXAuthenticatorDataErrorCode : std::int64_t {
    malformed = 1,          // the bytes do not form authenticator data
    relyingPartyMismatch = 2,
    missingRequiredFlag = 3,
    disallowedFlagSet = 4,
};

class JWXTAPAuthData {
public:
    // The flag bits of the flags byte.
    enum class Flags : std::uint8_t {
        userPresent = 0x01,
        userVerified = 0x04,
        backupEligible = 0x08,
        backupState = 0x10,
        attestedCredentialDataPresent = 0x40,
        extensionDataIncluded = 0x80,
    };
    // A set of flags as a bit mask.
    struct FlagSet {
        std::uint8_t bits = 0;
        FlagSet() = default;
        FlagSet(std::initializer_list<Flags> flags) {
            for (Flags f : flags) bits |= static_cast<std::uint8_t>(f);
        }
        bool contains(Flags f) const { return (bits & static_cast<std::uint8_t>(f)) != 0; }
    };

    struct AttestedCredentialData {
        std::array<std::uint8_t, 16> aaguid{};
        outside::Data credentialID;
        outside::crypto::CoseKey publicKey;
        outside::Data publicKeyBytes;  // the key exactly as encoded in the data
    };

    static constexpr std::size_t kMinimumSize = 37;
    static constexpr std::size_t kMaximumCredentialIDLength = 1023;

    static outside::Result<JWXTAPAuthData> decode(std::span<const std::uint8_t> bytes);

    // Builds authenticator data (for authenticators of our own and for tests). The flags AT and
    // ED are set from what is given; other flags as passed.
    static JWXTAPAuthData make(std::string_view relyingPartyIdentifier, FlagSet flags, std::uint32_t signCount,
                               std::optional<AttestedCredentialData> attested = std::nullopt);

    // Checks the relying party identifier hash against SHA-256(relyingParty) and the flags:
    // every required flag set, no disallowed flag set.
    outside::Status validate(std::string_view relyingParty, FlagSet requiredFlags, FlagSet disallowedFlags) const;

    const std::array<std::uint8_t, 32>& rpIdHash() const { return rpIdHash_; }
    FlagSet flags() const { return flags_; }
    std::uint32_t signCount() const { return signCount_; }
    const std::optional<AttestedCredentialData>& attestedCredentialData() const { return attested_; }
    // The encoded CBOR map of extension outputs, when ED is set.
    const outside::Data& extensionBytes() const { return extensions_; }
    // The bytes this value was decoded from, or its encoding when made.
    const outside::Data& rawBytes() const { return raw_; }

private:
    JWXTAPAuthData() = default;
    std::array<std::uint8_t, 32> rpIdHash_{};
    FlagSet flags_;
    std::uint32_t signCount_ = 0;
    std::optional<AttestedCredentialData> attested_;
    outside::Data extensions_;
    outside::Data raw_;
};
