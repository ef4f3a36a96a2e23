/*
 * Packs a passkey into a dictionary and rebuilds it, refusing a dictionary without a usable
 * credential identifier or relying party and filling other gaps with empty values.
 */
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"

using outside::Value;

namespace {

// A missing key and a value of another type both read as empty text, so callers cannot tell them
// apart.
std::string stringAt(const Value& v, std::string_view key) {
    const Value* f = v.find(key);
    return f != nullptr && f->asString() != nullptr ? *f->asString() : std::string();
}

}  // namespace

Value KRTWebBrowserPasskey::dictionaryValue() const {
    return Value(Value::Dictionary{{"name", Value(name)},
                                   {"customTitle", Value(customTitle)},
                                   {"relyingParty", Value(relyingParty)},
                                   {"credentialID", Value(credentialID)},
                                   {"userHandle", Value(userHandle)},
                                   {"providerName", Value(providerName)}});
}

std::optional<KRTWebBrowserPasskey> KRTWebBrowserPasskey::fromDictionaryValue(const Value& value) {
    const Value* id = value.find("credentialID");
    const Value* handle = value.find("userHandle");
    // An empty relying party is refused like a missing one, whereas credential data of zero length
    // is accepted.
    if (id == nullptr || id->asData() == nullptr || stringAt(value, "relyingParty").empty()) return std::nullopt;
    // The values follow the order of the struct's fields. Four of them are strings, so reordering
    // the fields could swap values without a compile error.
    return KRTWebBrowserPasskey{stringAt(value, "name"), stringAt(value, "customTitle"), stringAt(value, "relyingParty"),
                                *id->asData(), handle != nullptr && handle->asData() != nullptr ? *handle->asData() : outside::Data{},
                                stringAt(value, "providerName")};
}
