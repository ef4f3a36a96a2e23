// The CTAP2 values an authenticator of the platform builds its answers from: the attested
// credential data, the authenticator extension outputs of one response (large blob, PRF and
// the legacy appid answer), the WebAuthn authenticator data and the make-credential response
// with its attestation object. Each encodes itself as WebAuthn and CTAP2 define it.
//
// The authenticator extension outputs go into authenticator data in their standard CTAP2
// form: {"hmac-secret": true} when PRF is enabled, otherwise an empty map. The large blob's
// answer and the PRF secrets are client extension outputs and are never written there.
//
// Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"

inline constexpr std::string_view HZCTAPErrorDomain = "com.zantic.Pinhallow.CTAP";

struct HZCTAPCredentialData {
    static constexpr std::size_t kMaximumCredentialIDLength = 1023;
    // Fails for an AAGUID that is not 16 bytes, an empty or over-long credential identifier,
    // or an empty public key.
    static outside::Result<HZCTAPCredentialData> make(outside::crypto::ByteView aaguid, outside::Data credentialID,
                                                      outside::Data publicKey);
    std::array<std::uint8_t, 16> aaguid{};
    outside::Data credentialID;
    outside::Data publicKey;  // the encoded COSE_Key
    // AAGUID, the identifier's length (2 bytes, big-endian), the identifier, the key.
    outside::Data encoded() const;
};

struct HZCTAPLargeBlobExtensionOutput {
    // Fails for a blob together with a written flag. A read that found no blob gives none of
    // the three.
    static outside::Result<HZCTAPLargeBlobExtensionOutput> make(std::optional<bool> supported, std::optional<outside::Data> uncompressedBlob,
                                                                std::optional<bool> written);
    std::optional<bool> supported;
    std::optional<outside::Data> uncompressedBlob;
    std::optional<bool> written;
    // As an assertion's client output: whether the blob was written, else the blob read;
    // none when the authenticator told neither.
    std::optional<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob> toJWXAssertion() const;
    // As a registration's client output: whether large blobs are supported; none when the
    // authenticator did not say.
    std::optional<JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob> toJWXRegistration() const;
};

struct HZCTAPPRFExtensionOutput {
    // An assertion's secrets.
    HZCTAPPRFExtensionOutput(outside::crypto::SecureBytes secret1, std::optional<outside::crypto::SecureBytes> secret2)
        : secret1(std::move(secret1)), secret2(std::move(secret2)) {}
    // A registration's answer: whether PRF is enabled, with the secrets evaluated at once.
    HZCTAPPRFExtensionOutput(bool enabled, std::optional<outside::crypto::SecureBytes> secret1,
                             std::optional<outside::crypto::SecureBytes> secret2)
        : enabled(enabled), secret1(std::move(secret1)), secret2(std::move(secret2)) {}
    bool enabled = false;
    std::optional<outside::crypto::SecureBytes> secret1;
    std::optional<outside::crypto::SecureBytes> secret2;
};

struct HZCTAPExtensionOutput {
    std::optional<HZCTAPLargeBlobExtensionOutput> largeBlob;
    std::optional<HZCTAPPRFExtensionOutput> prf;
    std::optional<bool> appID;
    // The authenticator extension map (see above).
    outside::Data cborEncoded() const;
    // The extension outputs an authenticator reported as a CBOR map, as far as the platform
    // reads them: its "largeBlob" entry, a map of "supported" and "written" (Booleans) and
    // "blob" (bytes). The bytes come from the authenticator: an error unless they are one
    // well-formed definite map without repeated keys whose members have those types.
    static outside::Result<HZCTAPExtensionOutput> decode(const outside::Data& cbor);
};

class HZCTAPAuthData {
public:
    struct Flags {
        static constexpr std::uint8_t userPresent = 0x01;
        static constexpr std::uint8_t userVerified = 0x04;
        static constexpr std::uint8_t backupEligible = 0x08;
        static constexpr std::uint8_t backupState = 0x10;
        static constexpr std::uint8_t attestedCredentialData = 0x40;
        static constexpr std::uint8_t extensionData = 0x80;
        std::uint8_t bits = 0;
    };

    // From the relying party identifier's hash, the flags (AT and ED follow what is given),
    // the signature counter, attested credential data and extension outputs.
    static outside::Result<HZCTAPAuthData> make(const std::array<std::uint8_t, 32>& rpIDHash, Flags flags, std::uint32_t counter,
                                                std::optional<HZCTAPCredentialData> attestedCredentialData,
                                                std::optional<HZCTAPExtensionOutput> extensions);
    // A new credential's: the hash of `relyingParty`, UP and UV as given, the backup flags
    // clear (the platform's store keeps its keys on the device) and counter 0. Fails for an
    // empty relying party identifier.
    static outside::Result<HZCTAPAuthData> make(std::string_view relyingParty, bool userVerified,
                                                std::optional<HZCTAPCredentialData> attestedCredentialData,
                                                std::optional<HZCTAPExtensionOutput> extensions, bool userPresent);

    // The WebAuthn encoding: hash, flags, big-endian counter, attested credential data, the
    // extension map.
    outside::Data webAuthnEncoded() const;
    // The same from parts, for authenticators that hold the extension map as bytes.
    static outside::Data encode(const std::array<std::uint8_t, 32>& rpIDHash, std::uint8_t flags, std::uint32_t counter,
                                const HZCTAPCredentialData* attestedCredentialData, const outside::Data* extensionMap);

    Flags flags() const { return flags_; }

private:
    std::array<std::uint8_t, 32> rpIDHash_{};
    Flags flags_;
    std::uint32_t counter_ = 0;
    std::optional<HZCTAPCredentialData> attested_;
    std::optional<HZCTAPExtensionOutput> extensions_;
};

class HZCTAPAuthenticatorMakeCredentialResponse {
public:
    // Fails for an empty format or a statement that is not an encoded CBOR map.
    static outside::Result<HZCTAPAuthenticatorMakeCredentialResponse> make(std::string attestationFormat, outside::Data authData,
                                                                           std::optional<outside::Data> attestationStatement,
                                                                           std::optional<HZCTAPExtensionOutput> unsignedExtensionOutputs);
    // The WebAuthn attestation object: {"fmt", "attStmt" (an empty map when there is no
    // statement), "authData"}. The unsigned extension outputs are not part of it.
    outside::Data attestationObjectEncoded() const;

    const std::string& attestationFormat() const { return format_; }
    const std::optional<HZCTAPExtensionOutput>& unsignedExtensionOutputs() const { return unsigned_; }

private:
    std::string format_;
    outside::Data authData_;
    std::optional<outside::Data> statement_;
    std::optional<HZCTAPExtensionOutput> unsigned_;
};
