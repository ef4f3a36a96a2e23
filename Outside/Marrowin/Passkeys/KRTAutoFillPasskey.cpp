/*
 * Turns an offered passkey into a dictionary value and back. Reading requires the user name, the
 * relying party and a decodable identifier; other entries may be absent and then keep the struct's
 * defaults.
 */
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"

using outside::Value;

namespace {

// The result points into the value's own string, so it is usable only while that value lives;
// decode copies what it keeps.
const std::string* stringAt(const Value& v, std::string_view key) {
    const Value* s = v.find(key);
    return s ? s->asString() : nullptr;
}

}  // namespace

Value KRTAutoFillPasskey::encoded() const {
    Value::Dictionary d{{"username", Value(username)},
                        {"relyingPartyIdentifier", Value(relyingPartyIdentifier)},
                        {"identifier", identifier.encoded()},
                        {"shouldRequireUserVerification", Value(shouldRequireUserVerification)},
                        {"operationUUID", Value(operationUUID.uuidString())},
                        {"requestUsedNonEmptyAllowList", Value(requestUsedNonEmptyAllowList)}};
    // Written only when set, so that no title and an empty title stay distinct.
    if (customTitle) d["customTitle"] = Value(*customTitle);
    return Value(std::move(d));
}

std::optional<KRTAutoFillPasskey> KRTAutoFillPasskey::decode(const Value& value) {
    const auto* user = stringAt(value, "username");
    const auto* rp = stringAt(value, "relyingPartyIdentifier");
    const Value* id = value.find("identifier");
    if (!user || !rp || !id) return std::nullopt;
    auto identifier = KRTPublicKeyCredentialIdentifier::decode(*id);
    if (!identifier) return std::nullopt;
    KRTAutoFillPasskey passkey;
    passkey.username = *user;
    passkey.relyingPartyIdentifier = *rp;
    passkey.identifier = *identifier;
    if (const auto* title = stringAt(value, "customTitle")) passkey.customTitle = *title;
    // An absent operation is accepted, but one that does not parse as a UUID fails the whole
    // decode.
    if (const auto* operation = stringAt(value, "operationUUID")) {
        auto uuid = outside::UUID::fromString(*operation);
        if (!uuid) return std::nullopt;
        passkey.operationUUID = *uuid;
    }
    // Either flag also becomes false when its entry yields no boolean.
    if (const Value* list = value.find("requestUsedNonEmptyAllowList")) passkey.requestUsedNonEmptyAllowList = list->asBool().value_or(false);
    if (const Value* uv = value.find("shouldRequireUserVerification")) passkey.shouldRequireUserVerification = uv->asBool().value_or(false);
    return passkey;
}
