/*
 * Converts a save request to and from its dictionary form, leaving unset strings out when
 * encoding.
 */
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"

using outside::Value;

Value KRTDiskwardRecoveryKeySaveRequest::encoded() const {
    Value::Dictionary d;
    for (auto [key, value] : {std::pair{"volumeID", &volumeID}, std::pair{"serialNumber", &serialNumber}, std::pair{"recoveryKey", &recoveryKey},
                              std::pair{"displayName", &displayName}}) {
        if (*value) d[key] = Value(**value);
    }
    return Value(std::move(d));
}

// Only a value that is not a dictionary is refused. A missing or non-string entry becomes an unset
// field, and it is KRTDiskwardRecoveryKeyStore::save that turns down a request lacking a required
// one.
std::optional<KRTDiskwardRecoveryKeySaveRequest> KRTDiskwardRecoveryKeySaveRequest::decode(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    KRTDiskwardRecoveryKeySaveRequest request;
    auto read = [&](std::string_view key) -> std::optional<std::string> {
        const Value* s = v.find(key);
        return s && s->asString() ? std::optional<std::string>(*s->asString()) : std::nullopt;
    };
    request.volumeID = read("volumeID");
    request.serialNumber = read("serialNumber");
    request.recoveryKey = read("recoveryKey");
    request.displayName = read("displayName");
    return request;
}
