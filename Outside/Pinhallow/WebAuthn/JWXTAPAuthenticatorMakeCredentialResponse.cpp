/*
 * Decodes attestation object bytes into a response value, and builds the bytes of a "none"
 * attestation. decode parses one CBOR item, looks up its three entries, checks them in turn and
 * copies them out, so the response holds no pointer into the input or the parsed tree. Refusals
 * written here go through malformed, so they share one domain and code and differ only in their
 * description. Encoding is handed to HZCTAPAuthenticatorMakeCredentialResponse.
 */
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

#include "Outside/Crypto/CborItem.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"

namespace cbor = outside::crypto::cbor;
using outside::Data;
using outside::Error;
using outside::Result;

namespace {

Error malformed(std::string description) {
    return Error::withDescription(std::string(JWXAttestationObjectErrorDomain), 1, std::move(description));
}

}  // namespace

Result<JWXTAPAuthenticatorMakeCredentialResponse> JWXTAPAuthenticatorMakeCredentialResponse::decode(
    std::span<const std::uint8_t> attestationObject) {
    std::size_t consumed = 0;
    auto item = cbor::loadPrefix(attestationObject, consumed);
    if (!item) return malformed("The attestation object is not well-formed CBOR.");
    // loadPrefix stops at the end of the first item, so trailing bytes show only in this
    // comparison: a 60-byte map in a 61-byte input is refused.
    if (consumed != attestationObject.size()) return malformed("Bytes follow the attestation object.");
    if (!cbor_isa_map(item.get()) || !cbor_map_is_definite(item.get()))
        return malformed("The attestation object is not a CBOR map.");

    static constexpr std::string_view kKeys[] = {"fmt", "attStmt", "authData"};
    // Slots follow the order of kKeys, so values[1] is "attStmt"; a slot left null means the key
    // was not found.
    const cbor_item_t* values[std::size(kKeys)] = {};
    bool duplicate = false;
    cbor::mapValues(item.get(), kKeys, values, duplicate);
    const auto format = cbor::textValue(values[0]);
    const cbor_item_t* statement = values[1];
    const auto authData = cbor::byteValue(values[2]);
    if (duplicate) return malformed("The attestation object repeats a key.");
    if (!format) return malformed("The attestation object has no text \"fmt\".");
    if (statement == nullptr || !cbor_isa_map(statement) || !cbor_map_is_definite(statement))
        return malformed("The attestation object has no map \"attStmt\".");
    if (!authData) return malformed("The attestation object has no byte string \"authData\".");

    JWXTAPAuthenticatorMakeCredentialResponse response;
    response.format_.assign(format->begin(), format->end());
    response.authData_.assign(authData->begin(), authData->end());
    // The empty statement of a "none" attestation is one byte; others are encoded again.
    if (cbor_map_size(statement) == 0)
        response.statement_ = {0xA0};
    else
        response.statement_ = cbor::serialize(statement);
    return response;
}

// The authenticator data is copied in as given; nothing here decodes or checks it.
Data JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(std::span<const std::uint8_t> authData) {
    // A format and no statement always make a response.
    return HZCTAPAuthenticatorMakeCredentialResponse::make(std::string(kFormatNone), Data(authData.begin(), authData.end()), std::nullopt,
                                                          std::nullopt)
        ->attestationObjectEncoded();
}
