// The extension inputs as CBOR for a device reached over the hybrid transport. The device
// takes WebAuthn-level inputs, not CTAP extensions: PRF salts go as given, per-credential
// salts are keyed by the credential ID in base64url, and large blob keeps its WebAuthn members.
#include <vector>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/CborItem.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"

namespace cbor = outside::crypto::cbor;
using cbor::Item;
using Pairs = std::vector<std::pair<Item, Item>>;

namespace {

// Sends the inputs unhashed, without calling salt1() or salt2(), since the device is given
// WebAuthn-level values. Hashing here would change the secrets it derives.
Item prfValues(const JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues& values) {
    Pairs pairs;
    pairs.emplace_back(cbor::text("first"), cbor::bytes(values.saltInput1));
    if (values.saltInput2) pairs.emplace_back(cbor::text("second"), cbor::bytes(*values.saltInput2));
    return cbor::canonicalMap(std::move(pairs));
}

// A template because assertion and registration have separate PRF types; it relies only on the two
// input members they have in common. The registration type's shouldCheckForSupport is therefore
// not sent.
template <typename PRF>
Item prfInput(const PRF& prf) {
    Pairs pairs;
    if (prf.inputValues) pairs.emplace_back(cbor::text("eval"), prfValues(*prf.inputValues));
    // An empty per-credential map is left out here, although the archived form keeps it.
    if (prf.perCredentialInputValues && !prf.perCredentialInputValues->empty()) {
        Pairs byCredential;
        for (const auto& [id, values] : *prf.perCredentialInputValues)
            byCredential.emplace_back(cbor::text(outside::base64URLEncode(id)), prfValues(values));
        pairs.emplace_back(cbor::text("evalByCredential"), cbor::canonicalMap(std::move(byCredential)));
    }
    // With neither member set this is an empty map, and the callers still add it under "prf", so
    // the request for the extension itself reaches the device.
    return cbor::canonicalMap(std::move(pairs));
}

// Returns nullopt both when no extension was added and when the map could not be built, so callers
// cannot tell the two apart.
std::optional<outside::Data> encoded(Pairs pairs) {
    if (pairs.empty()) return std::nullopt;
    Item map = cbor::canonicalMap(std::move(pairs));
    if (!map) return std::nullopt;
    return cbor::serialize(map.get());
}

}  // namespace

// The order of insertion does not matter, as canonicalMap decides the final one: "prf" precedes
// "largeBlob" in the output because its key is shorter, though it is added second.
std::optional<outside::Data> JWXPublicKeyCredentialRegistrationExtensionInputs::cborForHybrid() const {
    Pairs pairs;
    if (largeBlob) {
        Pairs support;
        support.emplace_back(cbor::text("support"),
                             cbor::text(largeBlob->supportRequirement == LargeBlob::SupportRequirement::required ? "required" : "preferred"));
        pairs.emplace_back(cbor::text("largeBlob"), cbor::canonicalMap(std::move(support)));
    }
    if (prf) pairs.emplace_back(cbor::text("prf"), prfInput(*prf));
    return encoded(std::move(pairs));
}

std::optional<outside::Data> JWXPublicKeyCredentialAssertionExtensionInputs::cborForHybrid() const {
    Pairs pairs;
    if (largeBlob) {
        Pairs operation;
        // Exactly one member results: a write of three bytes becomes {"write": those bytes} and a
        // read becomes {"read": true}. A write of no bytes still sends "write" with an empty byte
        // string.
        if (const auto* write = std::get_if<LargeBlob::Write>(&largeBlob->operation)) operation.emplace_back(cbor::text("write"), cbor::bytes(write->data));
        else operation.emplace_back(cbor::text("read"), Item(cbor_build_bool(true)));
        pairs.emplace_back(cbor::text("largeBlob"), cbor::canonicalMap(std::move(operation)));
    }
    if (prf) pairs.emplace_back(cbor::text("prf"), prfInput(*prf));
    return encoded(std::move(pairs));
}
