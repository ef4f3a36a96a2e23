// An HTTP cookie as the engine's cookie store reports it, and its properties dictionary
// (the form cookies are staged in: keys "Name", "Value", "Domain", "Path", "Expires" (date,
// absent for a session cookie), "Secure", "HttpOnly", "SameSite"). A value type.
#pragma once

#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"

namespace outside::webengine {

struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;  // may begin with "." (a domain cookie)
    std::string path = "/";
    std::optional<Date> expiresDate;  // none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    std::string sameSite;  // "", "Strict", "Lax" or "None"

    bool operator==(const HTTPCookie&) const = default;

    Value::Dictionary properties() const;
    // None when a required key (Name, Value, Domain) is missing or of the wrong type, or a
    // value holds a control character.
    static std::optional<HTTPCookie> fromProperties(const Value& properties);
    // True for cookies of `domain` and of its subdomains.
    bool belongsToDomain(const std::string& domain) const;
};

}  // namespace outside::webengine
