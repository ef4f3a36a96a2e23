/*
 * Writes and reads the options as JSON, and turns update errors into plain errors and back. A
 * plain error has no field for the domain, so the domain travels inside the failure reason's
 * sentence and is cut out again on the receiving side. The wording in failureReason and the prefix
 * in from must therefore change together.
 */
#include "Keystile/CredentialUpdates/HZCredentialUpdateOptions.h"

#include "Outside/Base/Coding.h"

using outside::Value;

outside::Data HZCredentialUpdateOptions::encoded() const {
    Value::Dictionary object;
    object["shouldShowNotifications"] = Value(shouldShowNotifications);
    auto text = outside::json::encode(Value(std::move(object)));
    // A failed encoding comes out as empty data, since the return type has no room for an error.
    return text ? outside::Data(text->begin(), text->end()) : outside::Data();
}

// The codes tell the stages apart: text that does not parse gives 1, "[]" gives 2 and "{}" gives
// 3.
outside::Result<HZCredentialUpdateOptions> HZCredentialUpdateOptions::decode(const outside::Data& bytes) {
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value) return outside::Error::withDescription(std::string(HZCredentialUpdateOptionsDecodingErrorDomain), 1, "The options are not JSON.");
    const auto* object = value->asDictionary();
    if (object == nullptr) {
        return outside::Error::withDescription(std::string(HZCredentialUpdateOptionsDecodingErrorDomain), 2, "The options are not an object.");
    }
    auto member = object->find("shouldShowNotifications");
    if (member == object->end() || !member->second.asBool()) {
        return outside::Error::withDescription(std::string(HZCredentialUpdateOptionsDecodingErrorDomain), 3,
                                               "The options hold no Boolean \"shouldShowNotifications\".");
    }
    return HZCredentialUpdateOptions{*member->second.asBool()};
}

std::string _HZCredentialUpdateError::failureReason() const {
    switch (code) {
    case Code::invalidEntitlement:
        return domain ? "Unable to verify webcredentials association with domain " + *domain
                      : std::string("Unable to verify webcredentials association");
    case Code::invalidDomain: return "The requested domain is invalid.";
    case Code::initializationFailed: return "Failed to initialize.";
    }
    // Reached only when `code` holds a number outside the three cases, which an enum with a fixed
    // underlying type can.
    return "Failed to initialize.";
}

outside::Error _HZCredentialUpdateError::error() const {
    outside::Error e(std::string(_HZCredentialUpdateErrorDomain), static_cast<std::int64_t>(code));
    e.set(outside::ErrorKey::localizedFailureReason, Value(failureReason()));
    return e;
}

std::optional<_HZCredentialUpdateError> _HZCredentialUpdateError::from(const outside::Error& error) {
    // The range is checked before the cast, so the result holds one of the three named codes. A
    // new case needs the upper bound raised.
    if (error.domain != _HZCredentialUpdateErrorDomain || error.code < 0 || error.code > 2) return std::nullopt;
    _HZCredentialUpdateError result{static_cast<Code>(error.code), std::nullopt};
    if (result.code == Code::invalidEntitlement) {
        constexpr std::string_view prefix = "Unable to verify webcredentials association with domain ";
        // A reason ending in "with domain example.com" gives back "example.com". The shorter
        // reason, written when no domain was known, lacks the prefix and leaves the domain unset.
        if (auto reason = error.failureReason(); reason && reason->starts_with(prefix)) result.domain = reason->substr(prefix.size());
    }
    return result;
}
