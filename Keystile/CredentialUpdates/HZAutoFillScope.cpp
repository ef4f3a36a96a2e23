#include "Keystile/CredentialUpdates/HZAutoFillScope.h"

#include <functional>

using outside::Value;

namespace {

outside::Error decodingError(HZAutoFillScopeDecodingError code, std::string text) {
    return outside::Error::withDescription(std::string(HZAutoFillScopeDecodingErrorDomain), static_cast<std::int64_t>(code), std::move(text));
}

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

const std::string* stringMember(const Value::Dictionary& object, std::string_view key) {
    auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : found->second.asString();
}

}  // namespace

std::optional<HZAutoFillURLScope::Scheme> HZAutoFillURLScope::schemeFromRawValue(std::string_view raw) {
    if (raw == "http") return Scheme::http;
    if (raw == "https") return Scheme::https;
    return std::nullopt;
}

std::string_view HZAutoFillURLScope::rawValue(Scheme scheme) { return scheme == Scheme::http ? "http" : "https"; }

std::optional<HZAutoFillURLScope> HZAutoFillURLScope::fromURL(const outside::URL& url) {
    auto scheme = schemeFromRawValue(url.scheme());
    if (!scheme || !url.host()) return std::nullopt;
    auto host = outside::percentDecode(*url.host());
    if (!host) return std::nullopt;
    HZAutoFillURLScope scope;
    scope.scheme = *scheme;
    scope.host = *host;
    if (url.port()) scope.port = *url.port();
    scope.path = url.path();
    return scope;
}

std::optional<outside::URL> HZAutoFillURLScope::url() const {
    if (!path.empty() && !path.starts_with('/')) return std::nullopt;
    std::string text(rawValue(scheme));
    text += "://";
    text += outside::percentEncode(host, outside::URLCharacterSet::Host);
    if (port) text += ":" + std::to_string(*port);
    text += outside::percentEncode(path, outside::URLCharacterSet::Path);
    return outside::URL::parse(text);
}

Value HZAutoFillURLScope::encoded() const {
    Value::Dictionary object;
    object["scheme"] = Value(std::string(rawValue(scheme)));
    object["host"] = Value(host);
    if (port) object["port"] = Value(*port);
    object["path"] = Value(path);
    return Value(std::move(object));
}

outside::Result<HZAutoFillURLScope> HZAutoFillURLScope::decode(const Value& value) {
    const auto* object = value.asDictionary();
    if (object == nullptr) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, "Expected a keyed container.");
    const auto* scheme = stringMember(*object, "scheme");
    const auto* host = stringMember(*object, "host");
    const auto* path = stringMember(*object, "path");
    if (!scheme || !host || !path) return decodingError(HZAutoFillScopeDecodingError::keyNotFound, "A required key is missing.");
    auto parsed = schemeFromRawValue(*scheme);
    if (!parsed) return decodingError(HZAutoFillScopeDecodingError::dataCorrupted, "Cannot initialize Scheme from invalid String value " + *scheme);
    HZAutoFillURLScope scope{*parsed, *host, std::nullopt, *path};
    if (auto port = object->find("port"); port != object->end() && !port->second.isNull()) {
        auto number = port->second.asInt64();
        if (!number) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, "Expected an integer port.");
        scope.port = *number;
    }
    return scope;
}

std::size_t HZAutoFillURLScope::hash() const {
    std::size_t seed = 0;
    combine(seed, std::hash<std::string_view>{}(rawValue(scheme)));
    combine(seed, std::hash<std::string>{}(host));
    combine(seed, port ? 1 : 0);
    if (port) combine(seed, std::hash<std::int64_t>{}(*port));
    combine(seed, std::hash<std::string>{}(path));
    return seed;
}

Value HZAutoFillScope::encoded() const {
    Value::Dictionary object;
    if (const auto* website = websiteScope()) {
        Value::Dictionary payload;
        payload["_0"] = website->encoded();
        object["website"] = Value(std::move(payload));
    } else {
        object["automatic"] = Value(Value::Dictionary{});
    }
    return Value(std::move(object));
}

outside::Result<HZAutoFillScope> HZAutoFillScope::decode(const Value& value) {
    const auto* object = value.asDictionary();
    if (object == nullptr) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, "Expected a keyed container.");
    auto automatic = object->find("automatic");
    auto website = object->find("website");
    if ((automatic != object->end()) == (website != object->end())) {
        return decodingError(HZAutoFillScopeDecodingError::typeMismatch, "Invalid number of keys found, expected one.");
    }
    if (automatic != object->end()) {
        if (!automatic->second.asDictionary()) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, "Expected a keyed container.");
        return HZAutoFillScope::automatic();
    }
    const auto* payload = website->second.asDictionary();
    if (!payload) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, "Expected a keyed container.");
    auto inner = payload->find("_0");
    if (inner == payload->end()) return decodingError(HZAutoFillScopeDecodingError::keyNotFound, "No value for key _0.");
    auto scope = HZAutoFillURLScope::decode(inner->second);
    if (!scope) return scope.error();
    return HZAutoFillScope::website(std::move(*scope));
}

std::size_t HZAutoFillScope::hash() const {
    std::size_t seed = 0;
    combine(seed, isAutomatic() ? 0 : 1);
    if (const auto* website = websiteScope()) combine(seed, website->hash());
    return seed;
}
