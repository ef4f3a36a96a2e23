/*
 * Turns a verification code into its JSON form and back. Encoding goes from jsonValue() through
 * encoded() to bytes; decoding goes from decode() through fromJSONValue(), which checks the
 * members one after another and stops at the first that does not fit. The two directions must
 * change together: what jsonValue() writes has to satisfy each check in fromJSONValue(). Failures
 * come back as results, either the JSON coder's own error or one that names the member at fault.
 */
#include "Keystile/AgentServices/HZVerificationCode.h"

#include <string_view>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"

using outside::Value;

namespace {

// Every failed member check shares code 1, so only the description tells them apart: ("id", "is
// missing") gives: The member "id" is missing.
outside::Error decodingError(std::string_view member, std::string_view what) {
    return outside::Error::withDescription(std::string(HZVerificationCodeErrorDomain), 1,
                                           "The member \"" + std::string(member) + "\" " + std::string(what) + ".");
}

}  // namespace

Value HZVerificationCode::jsonValue() const {
    Value::Dictionary object{
        {"id", Value(id.uuidString())},
        {"code", Value(code)},
        {"timestamp", Value(timestamp.secondsSinceReferenceDate)},
    };
    // An absent domain leaves the member out instead of writing null; the decoder reads both as
    // absent.
    if (domain) object["domain"] = Value(*domain);
    Value::Array domains;
    domains.reserve(embeddedDomains.size());
    for (const auto& d : embeddedDomains) domains.emplace_back(d);
    // Written even when the list is empty, because fromJSONValue() rejects a value without this
    // member.
    object["embeddedDomains"] = Value(std::move(domains));
    return Value(std::move(object));
}

outside::Result<outside::Data> HZVerificationCode::encoded() const {
    auto text = outside::json::encode(jsonValue());
    if (!text) return text.error();
    return outside::Data(text->begin(), text->end());
}

outside::Result<HZVerificationCode> HZVerificationCode::fromJSONValue(const Value& value) {
    if (!value.isDictionary()) return decodingError("(root)", "is not an object");
    const Value* id = value.find("id");
    if (!id) return decodingError("id", "is missing");
    const auto* idText = id->asString();
    // An id that is not a string takes the same path as a malformed one: no text, no UUID, and the
    // error "is not a UUID".
    auto uuid = idText ? outside::UUID::fromString(*idText) : std::nullopt;
    if (!uuid) return decodingError("id", "is not a UUID");
    const Value* code = value.find("code");
    if (!code || !code->asString()) return decodingError("code", code ? "is not a string" : "is missing");
    const Value* timestamp = value.find("timestamp");
    // Stays empty both for a missing member and for one that is not a number; the next line looks
    // at the pointer again to choose the wording.
    auto seconds = timestamp && timestamp->isNumber() ? timestamp->asDouble() : std::nullopt;
    if (!seconds) return decodingError("timestamp", timestamp ? "is not a number" : "is missing");
    std::optional<std::string> domain;
    if (const Value* d = value.find("domain"); d && !d->isNull()) {
        if (!d->asString()) return decodingError("domain", "is not a string");
        domain = *d->asString();
    }
    const Value* embedded = value.find("embeddedDomains");
    if (!embedded || !embedded->asArray()) return decodingError("embeddedDomains", embedded ? "is not an array" : "is missing");
    std::vector<std::string> domains;
    domains.reserve(embedded->asArray()->size());
    for (const auto& element : *embedded->asArray()) {
        // One element of another type fails the whole code; no shortened list is returned.
        if (!element.asString()) return decodingError("embeddedDomains", "holds something other than strings");
        domains.push_back(*element.asString());
    }
    return HZVerificationCode(*code->asString(), outside::Date{*seconds}, std::move(domain), std::move(domains), *uuid);
}

outside::Result<HZVerificationCode> HZVerificationCode::decode(std::span<const std::uint8_t> bytes) {
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value) return value.error();
    return fromJSONValue(*value);
}
