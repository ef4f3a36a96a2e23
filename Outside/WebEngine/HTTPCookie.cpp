/*
 * Converts a cookie to and from its properties dictionary and decides whether it falls under a
 * given domain. Both conversions use the same keys, and fromProperties() fills a local cookie that
 * it returns after the last check has passed, so a caller gets a finished cookie or none.
 */
#include "Outside/WebEngine/HTTPCookie.h"

#include <algorithm>

namespace outside::webengine {
namespace {

bool hasControlCharacter(const std::string& s) {
    // The parameter is unsigned because a plain char may be signed, and UTF-8 bytes from 0x80 up
    // would then count as below 0x20.
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

Value::Dictionary HTTPCookie::properties() const {
    Value::Dictionary d;
    d["Name"] = name;
    d["Value"] = value;
    d["Domain"] = domain;
    d["Path"] = path;
    if (expiresDate) d["Expires"] = Value(*expiresDate);
    d["Secure"] = secure;
    d["HttpOnly"] = httpOnly;
    // An empty string is left out because fromProperties() would refuse it as a SameSite value.
    if (!sameSite.empty()) d["SameSite"] = sameSite;
    return d;
}

std::optional<HTTPCookie> HTTPCookie::fromProperties(const Value& properties) {
    if (!properties.isDictionary()) return std::nullopt;
    auto string = [&](std::string_view key) -> const std::string* {
        const Value* v = properties.find(key);
        // A value of another type looks like a missing one here, so a Path that is no string
        // leaves "/" in place.
        return v ? v->asString() : nullptr;
    };
    const std::string* name = string("Name");
    const std::string* value = string("Value");
    const std::string* domain = string("Domain");
    if (!name || !value || !domain || name->empty() || domain->empty()) return std::nullopt;
    HTTPCookie cookie;
    cookie.name = *name;
    cookie.value = *value;
    cookie.domain = *domain;
    if (const std::string* path = string("Path")) cookie.path = *path;
    if (const Value* expires = properties.find("Expires")) {
        auto date = expires->asDate();
        if (!date) return std::nullopt;
        cookie.expiresDate = *date;
    }
    for (auto [key, field] : {std::pair{"Secure", &cookie.secure}, std::pair{"HttpOnly", &cookie.httpOnly}}) {
        if (const Value* v = properties.find(key)) {
            auto b = v->asBool();
            if (!b) return std::nullopt;
            *field = *b;
        }
    }
    if (const std::string* sameSite = string("SameSite")) {
        if (*sameSite != "Strict" && *sameSite != "Lax" && *sameSite != "None") return std::nullopt;
        cookie.sameSite = *sameSite;
    }
    for (const std::string* s : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path})
        if (hasControlCharacter(*s)) return std::nullopt;
    return cookie;
}

bool HTTPCookie::belongsToDomain(const std::string& domainToMatch) const {
    if (domainToMatch.empty()) return false;
    std::string own = lower(domain);
    if (!own.empty() && own[0] == '.') own.erase(0, 1);
    std::string wanted = lower(domainToMatch);
    if (own == wanted) return true;
    return own.size() > wanted.size() && own.ends_with(wanted) && own[own.size() - wanted.size() - 1] == '.';
}

}  // namespace outside::webengine
