// URL comparisons of one-time-code binding (internal): the "https" URL of a bound domain, web
// origins and registrable-domain sites. Stateless; thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Base/URL.h"

namespace outside::plinthor {

// "https://<domain>" and nothing else; nothing for an absent or malformed domain (a domain
// that would carry a port, path or user is no domain).
std::optional<outside::URL> secureURLWithDomain(const std::optional<std::string>& domain);

// Same scheme, host and effective port.
bool isSameOrigin(const outside::URL& a, const outside::URL& b);
// Same scheme and registrable domain (the host itself when it has none).
bool isSameSite(const outside::URL& a, const outside::URL& b);

// 2 same origin, 1 same site (unless strict), 0 otherwise; 0 when either is absent.
int matchURLWithBoundDomainURL(const std::optional<outside::URL>& url, const std::optional<outside::URL>& bound, bool strict);

}  // namespace outside::plinthor
