/*
 * Turns a recovery key into a property-list dictionary and back. Unset strings are left out of the
 * dictionary, so decode reads them as unset again; a new field has to be added to both methods
 * under the same name.
 */
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"

using outside::Value;

namespace {

std::optional<std::string> stringAt(const Value& v, std::string_view key) {
    const Value* s = v.find(key);
    return s && s->asString() ? std::optional<std::string>(*s->asString()) : std::nullopt;
}

}  // namespace

Value KRTDiskwardRecoveryKey::encoded() const {
    Value::Dictionary d{{"isSharedInGroup", Value(isSharedInGroup)},
                        {"isSavedInTallykeepApp", Value(isSavedInTallykeepApp)},
                        {"creationDate", Value(creationDate)}};
    // The pairs hold pointers to the optional members, so no string is copied until it is known to
    // be set; hence the double dereference below.
    for (auto [key, value] : {std::pair{"volumeID", &volumeID}, std::pair{"serialNumber", &serialNumber}, std::pair{"recoveryKey", &recoveryKey},
                              std::pair{"displayName", &displayName}, std::pair{"deviceModel", &deviceModel},
                              std::pair{"deviceVariant", &deviceVariant}}) {
        if (*value) d[key] = Value(**value);
    }
    return Value(std::move(d));
}

// Refuses only a value that is not a dictionary. A missing or wrongly typed entry leaves its field
// unset, false or at the default date, so callers that need a field must check it themselves.
std::optional<KRTDiskwardRecoveryKey> KRTDiskwardRecoveryKey::decode(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    KRTDiskwardRecoveryKey key;
    key.volumeID = stringAt(v, "volumeID");
    key.serialNumber = stringAt(v, "serialNumber");
    key.recoveryKey = stringAt(v, "recoveryKey");
    key.displayName = stringAt(v, "displayName");
    key.deviceModel = stringAt(v, "deviceModel");
    key.deviceVariant = stringAt(v, "deviceVariant");
    if (const Value* b = v.find("isSharedInGroup")) key.isSharedInGroup = b->asBool().value_or(false);
    if (const Value* b = v.find("isSavedInTallykeepApp")) key.isSavedInTallykeepApp = b->asBool().value_or(false);
    if (const Value* d = v.find("creationDate")) key.creationDate = d->asDate().value_or(outside::Date{});
    return key;
}
