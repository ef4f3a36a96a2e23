/*
 * Moves scopes between three forms: the structs, URLs and keyed Value containers. The URL side
 * works from the text as it was written and keeps host and path decoded, so building a URL encodes
 * them again. The decoding side passes a path of keys downwards, and each error carries the path
 * reached. An AutoFill scope decodes its website payload with the same function as a URL scope on
 * its own, only starting from a longer path.
 */
#include "Keystile/CredentialUpdates/HZAutoFillScope.h"

#include <functional>

using outside::Value;

namespace {

using Path = Value::Array;

// Takes the path by value, so the caller's path stays unchanged and can be extended again for a
// sibling key.
Path below(Path path, std::string_view key) {
    path.emplace_back(std::string(key));
    return path;
}

// A port of the wrong type inside a website scope is reported with the path "website", "_0",
// "port"; the same fault in a URL scope decoded on its own has just "port".
outside::Error decodingError(HZAutoFillScopeDecodingError code, const Path& path, std::string text) {
    auto error = outside::Error::withDescription(std::string(HZAutoFillScopeDecodingErrorDomain), static_cast<std::int64_t>(code), std::move(text));
    error.userInfo[std::string(HZAutoFillScopeDecodingCodingPathKey)] = Value(path);
    return error;
}

// The shifted seed is part of what is mixed in, so the order of calls matters: host and path
// swapped generally give another hash.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// A required text member: missing is keyNotFound, anything but text a type mismatch.
outside::Result<std::string> stringMember(const Value::Dictionary& object, std::string_view key, const Path& path) {
    auto found = object.find(std::string(key));
    if (found == object.end()) return decodingError(HZAutoFillScopeDecodingError::keyNotFound, below(path, key), "No value for key " + std::string(key) + ".");
    const auto* text = found->second.asString();
    if (!text) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, below(path, key), "Expected a String value.");
    return *text;
}

// Members are read in the order scheme, host, path, and the first failure ends the decoding. The
// scheme's text is matched only after all three are known to be strings, so a missing path is
// reported ahead of an unknown scheme.
outside::Result<HZAutoFillURLScope> decodeURLScope(const Value& value, const Path& path) {
    const auto* object = value.asDictionary();
    if (object == nullptr) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, path, "Expected a keyed container.");
    auto scheme = stringMember(*object, "scheme", path);
    if (!scheme) return scheme.error();
    auto host = stringMember(*object, "host", path);
    if (!host) return host.error();
    auto urlPath = stringMember(*object, "path", path);
    if (!urlPath) return urlPath.error();
    auto parsed = HZAutoFillURLScope::schemeFromRawValue(*scheme);
    if (!parsed) {
        return decodingError(HZAutoFillScopeDecodingError::dataCorrupted, below(path, "scheme"),
                             "Cannot initialize Scheme from invalid String value " + *scheme);
    }
    HZAutoFillURLScope scope{*parsed, std::move(*host), std::nullopt, std::move(*urlPath)};
    // A missing port and an explicit null both leave the port unset; encoding such a scope again
    // writes no port key.
    if (auto port = object->find("port"); port != object->end() && !port->second.isNull()) {
        auto number = port->second.asInt64();
        if (!number) return decodingError(HZAutoFillScopeDecodingError::typeMismatch, below(path, "port"), "Expected an integer port.");
        scope.port = *number;
    }
    return scope;
}

}  // namespace

// Matching is exact, so "HTTPS" gives none. The decoder and fromURL both rely on this for refusing
// other schemes.
std::optional<HZAutoFillURLScope::Scheme> HZAutoFillURLScope::schemeFromRawValue(std::string_view raw) {
    if (raw == "http") return Scheme::http;
    if (raw == "https") return Scheme::https;
    return std::nullopt;
}

// The inverse of schemeFromRawValue. A further Scheme case would have to be added to both, since
// anything but http comes out as "https" here.
std::string_view HZAutoFillURLScope::rawValue(Scheme scheme) { return scheme == Scheme::http ? "http" : "https"; }

namespace {

// The scheme and path components of a URL's text as written (RFC 3986 appendix B), before the
// URL's own normalisation: the scheme keeps its letter case, and a URL without a path has the
// empty path. `hasAuthority` is false when no "//" follows the scheme.
struct WrittenComponents {
    std::string_view scheme;
    bool hasAuthority = false;
    std::string_view path;
};

WrittenComponents writtenComponents(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f";
    const auto first = text.find_first_not_of(blanks);
    // Text of blanks alone has no first character to start from; substr would throw on npos, so
    // that case becomes an empty view.
    text = first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    WrittenComponents parts;
    const auto colon = text.find(':');
    // A colon after the first "/", "?" or "#" does not end a scheme: "a/b:c" returns empty parts.
    // When none of the three occurs, npos is not below the colon's position and parsing goes on.
    if (colon == std::string_view::npos || text.find_first_of("/?#") < colon) return parts;
    parts.scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        parts.hasAuthority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    parts.path = rest;
    return parts;
}

}  // namespace

std::optional<HZAutoFillURLScope> HZAutoFillURLScope::fromURL(const outside::URL& url) {
    const auto written = writtenComponents(url.sourceText());
    auto scheme = schemeFromRawValue(written.scheme);
    // Text without a scheme left an empty view, which matches neither name and ends here.
    // "https:/a" has a valid scheme but no authority and is refused too.
    if (!scheme || !written.hasAuthority || !url.hostAsWritten()) return std::nullopt;
    auto host = outside::percentDecode(*url.hostAsWritten());
    // A host that does not decode refuses the whole URL, whereas the path further down falls back
    // to its written form.
    if (!host) return std::nullopt;
    HZAutoFillURLScope scope;
    scope.scheme = *scheme;
    scope.host = *host;
    if (url.portAsWritten()) scope.port = *url.portAsWritten();
    // Escapes that do not decode stay as written.
    scope.path = outside::percentDecode(written.path).value_or(std::string(written.path));
    return scope;
}

std::optional<outside::URL> HZAutoFillURLScope::url() const {
    // Joined without a slash, host "a.com" and path "b" would read as the different host "a.comb".
    // An empty path is fine, as nothing follows the host or port.
    if (!path.empty() && !path.starts_with('/')) return std::nullopt;
    std::string text(rawValue(scheme));
    text += "://";
    // Host and path are held decoded, so they are encoded before joining; a bare "?" in the path
    // would otherwise begin a query.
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

outside::Result<HZAutoFillURLScope> HZAutoFillURLScope::decode(const Value& value) { return decodeURLScope(value, {}); }

// Mixes in the same four fields that the defaulted == compares, so equal scopes hash alike. The
// port's presence is mixed in ahead of its number, which keeps "no port" distinct from port 0.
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
        // The empty dictionary is needed: decode refuses an "automatic" key whose value is not a
        // container.
        object["automatic"] = Value(Value::Dictionary{});
    }
    return Value(std::move(object));
}

outside::Result<HZAutoFillScope> HZAutoFillScope::decode(const Value& value) {
    using Code = HZAutoFillScopeDecodingError;
    const auto* object = value.asDictionary();
    if (object == nullptr) return decodingError(Code::typeMismatch, {}, "Expected a keyed container.");
    auto automatic = object->find("automatic");
    auto website = object->find("website");
    // The two tests are equal both when neither key is there and when both are, so one comparison
    // refuses either case. Other keys are not looked at.
    if ((automatic != object->end()) == (website != object->end())) {
        return decodingError(Code::typeMismatch, {}, "Invalid number of keys found, expected one.");
    }
    if (automatic != object->end()) {
        if (!automatic->second.asDictionary()) return decodingError(Code::typeMismatch, {Value("automatic")}, "Expected a keyed container.");
        return HZAutoFillScope::automatic();
    }
    const Path websitePath{Value("website")};
    const auto* payload = website->second.asDictionary();
    if (!payload) return decodingError(Code::typeMismatch, websitePath, "Expected a keyed container.");
    auto inner = payload->find("_0");
    if (inner == payload->end()) return decodingError(Code::keyNotFound, below(websitePath, "_0"), "No value for key _0.");
    auto scope = decodeURLScope(inner->second, below(websitePath, "_0"));
    if (!scope) return scope.error();
    return HZAutoFillScope::website(std::move(*scope));
}

std::size_t HZAutoFillScope::hash() const {
    std::size_t seed = 0;
    // The case is mixed in first, so a website scope hashes its fields on top of a marker that the
    // automatic scope does not share.
    combine(seed, isAutomatic() ? 0 : 1);
    if (const auto* website = websiteScope()) combine(seed, website->hash());
    return seed;
}
