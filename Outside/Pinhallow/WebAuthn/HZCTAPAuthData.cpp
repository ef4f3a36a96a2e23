#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"

#include "Outside/Crypto/CborItem.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Outside/Crypto/Sha256.h"

namespace {

outside::Error ctapError(std::string description) { return outside::Error::withDescription(std::string(HZCTAPErrorDomain), 1, std::move(description)); }

}  // namespace

outside::Result<HZCTAPCredentialData> HZCTAPCredentialData::make(outside::crypto::ByteView aaguid, outside::Data credentialID,
                                                                 outside::Data publicKey) {
    if (aaguid.size() != 16) return ctapError("An AAGUID has 16 bytes.");
    if (credentialID.empty() || credentialID.size() > kMaximumCredentialIDLength) return ctapError("The credential identifier's length is out of range.");
    if (publicKey.empty()) return ctapError("The credential has no public key.");
    HZCTAPCredentialData data;
    std::copy(aaguid.begin(), aaguid.end(), data.aaguid.begin());
    data.credentialID = std::move(credentialID);
    data.publicKey = std::move(publicKey);
    return data;
}

outside::Data HZCTAPCredentialData::encoded() const {
    outside::Data out(aaguid.begin(), aaguid.end());
    const auto length = static_cast<std::uint16_t>(credentialID.size());
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), credentialID.begin(), credentialID.end());
    out.insert(out.end(), publicKey.begin(), publicKey.end());
    return out;
}

outside::Result<HZCTAPLargeBlobExtensionOutput> HZCTAPLargeBlobExtensionOutput::make(std::optional<bool> supported,
                                                                                     std::optional<outside::Data> uncompressedBlob,
                                                                                     std::optional<bool> written) {
    if (uncompressedBlob && written) return ctapError("A large blob output either carries a blob or says it was written.");
    return HZCTAPLargeBlobExtensionOutput{supported, std::move(uncompressedBlob), written};
}

outside::Data HZCTAPExtensionOutput::cborEncoded() const {
    if (prf && prf->enabled) {
        std::vector<std::pair<outside::crypto::cbor::Item, outside::crypto::cbor::Item>> pairs;
        pairs.emplace_back(outside::crypto::cbor::text("hmac-secret"), outside::crypto::cbor::Item(cbor_build_bool(true)));
        auto map = outside::crypto::cbor::canonicalMap(std::move(pairs));
        return outside::crypto::cbor::serialize(map.get());
    }
    return outside::Data{0xa0};  // map(0)
}

outside::Result<HZCTAPAuthData> HZCTAPAuthData::make(const std::array<std::uint8_t, 32>& rpIDHash, Flags flags, std::uint32_t counter,
                                                     std::optional<HZCTAPCredentialData> attestedCredentialData,
                                                     std::optional<HZCTAPExtensionOutput> extensions) {
    HZCTAPAuthData data;
    data.rpIDHash_ = rpIDHash;
    data.flags_ = flags;
    data.flags_.bits &= static_cast<std::uint8_t>(~(Flags::attestedCredentialData | Flags::extensionData));
    if (attestedCredentialData) data.flags_.bits |= Flags::attestedCredentialData;
    if (extensions) data.flags_.bits |= Flags::extensionData;
    data.counter_ = counter;
    data.attested_ = std::move(attestedCredentialData);
    data.extensions_ = std::move(extensions);
    return data;
}

outside::Result<HZCTAPAuthData> HZCTAPAuthData::make(std::string_view relyingParty, bool userVerified,
                                                     std::optional<HZCTAPCredentialData> attestedCredentialData,
                                                     std::optional<HZCTAPExtensionOutput> extensions, bool userPresent) {
    if (relyingParty.empty()) return ctapError("Authenticator data needs a relying party.");
    Flags flags;
    if (userPresent) flags.bits |= Flags::userPresent;
    if (userVerified) flags.bits |= Flags::userVerified;
    return make(outside::crypto::Sha256::hash(outside::crypto::asBytes(relyingParty)), flags, 0, std::move(attestedCredentialData),
                std::move(extensions));
}

outside::Data HZCTAPAuthData::encode(const std::array<std::uint8_t, 32>& rpIDHash, std::uint8_t flags, std::uint32_t counter,
                                     const HZCTAPCredentialData* attestedCredentialData, const outside::Data* extensionMap) {
    flags &= static_cast<std::uint8_t>(~(Flags::attestedCredentialData | Flags::extensionData));
    if (attestedCredentialData) flags |= Flags::attestedCredentialData;
    if (extensionMap) flags |= Flags::extensionData;
    outside::Data out(rpIDHash.begin(), rpIDHash.end());
    out.push_back(flags);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(counter >> shift));
    if (attestedCredentialData) {
        const auto attested = attestedCredentialData->encoded();
        out.insert(out.end(), attested.begin(), attested.end());
    }
    if (extensionMap) out.insert(out.end(), extensionMap->begin(), extensionMap->end());
    return out;
}

outside::Data HZCTAPAuthData::webAuthnEncoded() const {
    std::optional<outside::Data> map;
    if (extensions_) map = extensions_->cborEncoded();
    return encode(rpIDHash_, flags_.bits, counter_, attested_ ? &*attested_ : nullptr, map ? &*map : nullptr);
}

outside::Result<HZCTAPAuthenticatorMakeCredentialResponse> HZCTAPAuthenticatorMakeCredentialResponse::make(
    std::string attestationFormat, outside::Data authData, std::optional<outside::Data> attestationStatement,
    std::optional<HZCTAPExtensionOutput> unsignedExtensionOutputs) {
    if (attestationFormat.empty()) return ctapError("An attestation needs a format.");
    if (attestationStatement) {
        std::size_t consumed = 0;
        auto statement = outside::crypto::cbor::loadPrefix(*attestationStatement, consumed);
        if (!statement || consumed != attestationStatement->size() || !cbor_isa_map(statement.get()))
            return ctapError("An attestation statement is a CBOR map.");
    }
    HZCTAPAuthenticatorMakeCredentialResponse response;
    response.format_ = std::move(attestationFormat);
    response.authData_ = std::move(authData);
    response.statement_ = std::move(attestationStatement);
    response.unsigned_ = std::move(unsignedExtensionOutputs);
    return response;
}

outside::Data HZCTAPAuthenticatorMakeCredentialResponse::attestationObjectEncoded() const {
    outside::crypto::cbor::Item statement;
    if (statement_) {
        std::size_t consumed = 0;
        statement = outside::crypto::cbor::loadPrefix(*statement_, consumed);
    } else {
        statement = outside::crypto::cbor::Item(cbor_new_definite_map(0));
    }
    outside::crypto::cbor::Item map(cbor_new_definite_map(3));
    outside::crypto::cbor::addPair(map.get(), outside::crypto::cbor::text("fmt"), outside::crypto::cbor::text(format_));
    outside::crypto::cbor::addPair(map.get(), outside::crypto::cbor::text("attStmt"), std::move(statement));
    outside::crypto::cbor::addPair(map.get(), outside::crypto::cbor::text("authData"), outside::crypto::cbor::bytes(authData_));
    return outside::crypto::cbor::serialize(map.get());
}

std::optional<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob> HZCTAPLargeBlobExtensionOutput::toJWXAssertion() const {
    using LargeBlob = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob;
    if (written) return LargeBlob{LargeBlob::Write{*written}};
    if (uncompressedBlob) return LargeBlob{LargeBlob::Read{uncompressedBlob}};
    return std::nullopt;
}

std::optional<JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob> HZCTAPLargeBlobExtensionOutput::toJWXRegistration() const {
    if (!supported) return std::nullopt;
    return JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob{*supported};
}

outside::Result<HZCTAPExtensionOutput> HZCTAPExtensionOutput::decode(const outside::Data& encoded) {
    namespace cbor = outside::crypto::cbor;
    std::size_t consumed = 0;
    auto item = cbor::loadPrefix(encoded, consumed);
    if (!item || consumed != encoded.size() || !cbor_isa_map(item.get()) || !cbor_map_is_definite(item.get()))
        return ctapError("The extension outputs are not one CBOR map.");
    bool duplicate = false;
    const auto* largeBlob = cbor::mapValue(item.get(), std::string_view("largeBlob"), duplicate);
    if (duplicate) return ctapError("The extension outputs repeat a key.");
    HZCTAPExtensionOutput out;
    if (!largeBlob) return out;
    if (!cbor_isa_map(largeBlob)) return ctapError("The largeBlob output is not a map.");
    bool malformed = false;
    auto boolean = [&](std::string_view key) -> std::optional<bool> {
        const auto* value = cbor::mapValue(largeBlob, key, duplicate);
        if (duplicate || (value && !cbor_is_bool(value))) malformed = true;
        if (!value || malformed) return std::nullopt;
        return cbor_get_bool(value);
    };
    HZCTAPLargeBlobExtensionOutput blobOutput;
    blobOutput.supported = boolean("supported");
    blobOutput.written = boolean("written");
    const auto* blob = cbor::mapValue(largeBlob, std::string_view("blob"), duplicate);
    if (duplicate || (blob && (!cbor_isa_bytestring(blob) || !cbor_bytestring_is_definite(blob)))) malformed = true;
    if (malformed) return ctapError("The largeBlob output is malformed.");
    if (blob) blobOutput.uncompressedBlob = outside::Data(cbor_bytestring_handle(blob), cbor_bytestring_handle(blob) + cbor_bytestring_length(blob));
    out.largeBlob = std::move(blobOutput);
    return out;
}

std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionOutputs> JWXPublicKeyCredentialAssertionExtensionOutputs::fromCTAP(
    const HZCTAPExtensionOutput& ctap) {
    auto outputs = std::make_shared<JWXPublicKeyCredentialAssertionExtensionOutputs>();
    if (ctap.largeBlob) {
        if (ctap.largeBlob->written) outputs->largeBlob = LargeBlob{LargeBlob::Write{*ctap.largeBlob->written}};
        else outputs->largeBlob = LargeBlob{LargeBlob::Read{ctap.largeBlob->uncompressedBlob}};
    }
    if (ctap.prf && ctap.prf->secret1) outputs->prf = PRF{*ctap.prf->secret1, ctap.prf->secret2};
    return outputs;
}

std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionOutputs> JWXPublicKeyCredentialRegistrationExtensionOutputs::fromCTAP(
    const HZCTAPExtensionOutput& ctap) {
    auto outputs = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    if (ctap.largeBlob) outputs->largeBlob = LargeBlob{ctap.largeBlob->supported.value_or(false)};
    if (ctap.prf) outputs->prf = PRF{ctap.prf->enabled, ctap.prf->secret1, ctap.prf->secret2};
    return outputs;
}
