/*
 * Keeps named properties, claims per request kind and Kerberos mappings in memory behind mutexes.
 * Reads hand out copies taken under the lock, never references into the containers, so a later
 * write can't disturb a caller. New claims pass a recursive type check before they replace the old
 * ones.
 */
#include "Keystile/Authorization/DeviceLoginPlatform.h"

#include "Keystile/Authorization/HZAuthorizationError.h"

namespace outside::keystile::devicelogin {

namespace {

// Walks nested containers and stops at the first type it refuses: an array holding a dictionary
// with one Date fails as a whole, while an empty container passes.
bool hasJSONForm(const Value& value) {
    switch (value.type()) {
    case Value::Type::Data:
    case Value::Type::Date:
    case Value::Type::Descriptor:
    case Value::Type::Error: return false;
    case Value::Type::Array:
        for (const auto& element : *value.asArray())
            if (!hasJSONForm(element)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, element] : *value.asDictionary())
            if (!hasJSONForm(element)) return false;
        return true;
    default: return true;
    }
}

}  // namespace

std::optional<Value> PlatformObject::value(std::string_view property) const {
    std::lock_guard l(lock_);
    const auto it = values_.find(std::string(property));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void PlatformObject::setValue(std::string_view property, std::optional<Value> value) {
    std::lock_guard l(lock_);
    // An empty optional removes the property, whereas a present `Value()` is stored and value()
    // returns it.
    if (value) values_[std::string(property)] = std::move(*value);
    else values_.erase(std::string(property));
}

Status PlatformObject::setClaims(std::string_view kind, Value::Dictionary claims) {
    Value wrapped(std::move(claims));
    // The walk needs no lock, because `wrapped` is still local to this call.
    if (!hasJSONForm(wrapped)) return HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "The claims must have a JSON form.");
    std::lock_guard l(lock_);
    claims_[std::string(kind)] = std::move(wrapped);
    return {};
}

std::optional<Value::Dictionary> PlatformObject::claims(std::string_view kind) const {
    std::lock_guard l(lock_);
    const auto it = claims_.find(std::string(kind));
    if (it == claims_.end() || !it->second.asDictionary()) return std::nullopt;
    return *it->second.asDictionary();
}

std::vector<std::shared_ptr<PlatformKerberosMapping>> PlatformLoginConfiguration::kerberosTicketMappings() const {
    std::lock_guard l(mappingsLock_);
    // Copies the pointers, not the mappings, so the objects stay shared with the configuration.
    return mappings_;
}

void PlatformLoginConfiguration::setKerberosTicketMappings(std::vector<std::shared_ptr<PlatformKerberosMapping>> mappings) {
    std::lock_guard l(mappingsLock_);
    mappings_ = std::move(mappings);
}

}  // namespace outside::keystile::devicelogin
