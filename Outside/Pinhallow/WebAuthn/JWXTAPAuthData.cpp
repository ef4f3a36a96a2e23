#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"

#include <cstring>

#include "Outside/Crypto/CborItem.h"
#include "Outside/Crypto/Sha256.h"

using outside::Data;
using outside::Error;
using outside::Result;
using outside::Status;

namespace {

Error authDataError(JWXAuthenticatorDataErrorCode code, std::string description) {
    return Error::withDescription(std::string(JWXAuthenticatorDataErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

Error malformed(std::string description) {
    return authDataError(JWXAuthenticatorDataErrorCode::malformed, std::move(description));
}

constexpr std::uint8_t bit(JWXTAPAuthData::Flags f) { return static_cast<std::uint8_t>(f); }

const char* flagName(JWXTAPAuthData::Flags f) {
    switch (f) {
    case JWXTAPAuthData::Flags::userPresent: return "userPresent";
    case JWXTAPAuthData::Flags::userVerified: return "userVerified";
    case JWXTAPAuthData::Flags::backupEligible: return "backupEligible";
    case JWXTAPAuthData::Flags::backupState: return "backupState";
    case JWXTAPAuthData::Flags::attestedCredentialDataPresent: return "attestedCredentialDataPresent";
    case JWXTAPAuthData::Flags::extensionDataIncluded: return "extensionDataIncluded";
    }
    return "unknown";
}

constexpr JWXTAPAuthData::Flags kAllFlags[] = {
    JWXTAPAuthData::Flags::userPresent,    JWXTAPAuthData::Flags::userVerified,
    JWXTAPAuthData::Flags::backupEligible, JWXTAPAuthData::Flags::backupState,
    JWXTAPAuthData::Flags::attestedCredentialDataPresent, JWXTAPAuthData::Flags::extensionDataIncluded,
};

}  // namespace

Result<JWXTAPAuthData> JWXTAPAuthData::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMinimumSize)
        return malformed("Authenticator data is " + std::to_string(bytes.size()) + " bytes, shorter than " +
                         std::to_string(kMinimumSize) + ".");
    JWXTAPAuthData data;
    std::memcpy(data.rpIdHash_.data(), bytes.data(), data.rpIdHash_.size());
    data.flags_.bits = bytes[32];
    data.signCount_ = (std::uint32_t{bytes[33]} << 24) | (std::uint32_t{bytes[34]} << 16) |
                      (std::uint32_t{bytes[35]} << 8) | std::uint32_t{bytes[36]};
    if (data.flags_.contains(Flags::backupState) && !data.flags_.contains(Flags::backupEligible))
        return malformed("Authenticator data claims a backed-up credential that is not backup eligible.");

    std::size_t offset = kMinimumSize;
    if (data.flags_.contains(Flags::attestedCredentialDataPresent)) {
        if (bytes.size() < offset + 18) return malformed("Attested credential data is truncated.");
        std::array<std::uint8_t, 16> aaguid{};
        std::memcpy(aaguid.data(), bytes.data() + offset, aaguid.size());
        offset += aaguid.size();
        const std::size_t idLength = (std::size_t{bytes[offset]} << 8) | bytes[offset + 1];
        offset += 2;
        if (idLength > kMaximumCredentialIDLength)
            return malformed("The credential identifier is longer than " +
                             std::to_string(kMaximumCredentialIDLength) + " bytes.");
        if (bytes.size() - offset < idLength) return malformed("The credential identifier is truncated.");
        Data credentialID(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset + idLength));
        offset += idLength;
        std::size_t keyLength = 0;
        auto key = outside::crypto::CoseKey::decodePrefix(bytes.subspan(offset), keyLength);
        if (!key) {
            Error e = malformed("The credential public key does not decode.");
            e.setUnderlyingError(key.error());
            return e;
        }
        Data keyBytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + keyLength));
        offset += keyLength;
        data.attested_ = AttestedCredentialData{aaguid, std::move(credentialID), std::move(*key), std::move(keyBytes)};
    }
    if (data.flags_.contains(Flags::extensionDataIncluded)) {
        std::size_t length = 0;
        auto item = outside::crypto::cbor::loadPrefix(bytes.subspan(offset), length);
        if (!item || !cbor_isa_map(item.get()) || !cbor_map_is_definite(item.get()))
            return malformed("The extension outputs are not a CBOR map.");
        data.extensions_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    if (offset != bytes.size())
        return malformed(std::to_string(bytes.size() - offset) + " bytes follow the authenticator data.");
    data.raw_.assign(bytes.begin(), bytes.end());
    return data;
}

JWXTAPAuthData JWXTAPAuthData::make(std::string_view relyingPartyIdentifier, FlagSet flags, std::uint32_t signCount,
                                    std::optional<AttestedCredentialData> attested) {
    JWXTAPAuthData data;
    data.rpIdHash_ = outside::crypto::Sha256::hash(outside::crypto::asBytes(relyingPartyIdentifier));
    flags.bits &= static_cast<std::uint8_t>(~(bit(Flags::attestedCredentialDataPresent) | bit(Flags::extensionDataIncluded)));
    if (attested) flags.bits |= bit(Flags::attestedCredentialDataPresent);
    data.flags_ = flags;
    data.signCount_ = signCount;

    Data& out = data.raw_;
    out.assign(data.rpIdHash_.begin(), data.rpIdHash_.end());
    out.push_back(flags.bits);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(signCount >> shift));
    if (attested) {
        attested->publicKeyBytes = attested->publicKey.encoded();
        out.insert(out.end(), attested->aaguid.begin(), attested->aaguid.end());
        out.push_back(static_cast<std::uint8_t>(attested->credentialID.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(attested->credentialID.size()));
        out.insert(out.end(), attested->credentialID.begin(), attested->credentialID.end());
        out.insert(out.end(), attested->publicKeyBytes.begin(), attested->publicKeyBytes.end());
        data.attested_ = std::move(attested);
    }
    return data;
}

Status JWXTAPAuthData::validate(std::string_view relyingParty, FlagSet requiredFlags, FlagSet disallowedFlags) const {
    const auto expected = outside::crypto::Sha256::hash(outside::crypto::asBytes(relyingParty));
    if (!outside::crypto::constantTimeEqual(expected, rpIdHash_))
        return authDataError(JWXAuthenticatorDataErrorCode::relyingPartyMismatch,
                             "The authenticator data was not made for the relying party " + std::string(relyingParty) + ".");
    for (Flags f : kAllFlags) {
        if (requiredFlags.contains(f) && !flags_.contains(f))
            return authDataError(JWXAuthenticatorDataErrorCode::missingRequiredFlag,
                                 std::string("The authenticator data lacks the flag ") + flagName(f) + ".");
        if (disallowedFlags.contains(f) && flags_.contains(f))
            return authDataError(JWXAuthenticatorDataErrorCode::disallowedFlagSet,
                                 std::string("The authenticator data carries the disallowed flag ") + flagName(f) + ".");
    }
    return {};
}
