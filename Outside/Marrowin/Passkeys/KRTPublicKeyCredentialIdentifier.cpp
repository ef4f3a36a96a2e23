/*
 * Converts a credential identifier to a dictionary of two strings and back; both directions use
 * the same keys, so a key changed in one must change in the other.
 */
#include "Outside/Marrowin/Passkeys/KRTPublicKeyCredentialIdentifier.h"

using outside::Value;

Value KRTPublicKeyCredentialIdentifier::encoded() const {
    return Value(Value::Dictionary{{"credentialID", Value(credentialID)}, {"groupID", Value(groupID)}});
}

std::optional<KRTPublicKeyCredentialIdentifier> KRTPublicKeyCredentialIdentifier::decode(const Value& value) {
    const auto* credential = value.find("credentialID") ? value.find("credentialID")->asString() : nullptr;
    const auto* group = value.find("groupID") ? value.find("groupID")->asString() : nullptr;
    // Empty strings pass; a missing key or a value that is not a string yields none.
    if (!credential || !group) return std::nullopt;
    return KRTPublicKeyCredentialIdentifier{*credential, *group};
}
