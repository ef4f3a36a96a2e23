/*
 * Builds the https URL of a bound domain and grades how closely another URL fits it. The narrower
 * origin test runs first and the site test after it; strict stops between the two.
 */
#include "Plinthor/OneTimeCodes/OneTimeCodeURLMatching.h"

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URLComponents.h"

namespace outside::plinthor {

std::optional<outside::URL> secureURLWithDomain(const std::optional<std::string>& domain) {
    if (!domain || domain->empty()) return std::nullopt;
    for (char c : *domain) {
        if (c == '/' || c == ':' || c == '@' || c == '?' || c == '#' || c == '\\') return std::nullopt;
    }
    outside::URLComponents components;
    components.scheme = "https";
    components.host = *domain;
    return components.url();
}

bool isSameOrigin(const outside::URL& a, const outside::URL& b) {
    return a.scheme() == b.scheme() && a.host() && b.host() && *a.host() == *b.host() && a.effectivePort() == b.effectivePort();
}

bool isSameSite(const outside::URL& a, const outside::URL& b) {
    if (a.scheme() != b.scheme() || !a.host() || !b.host()) return false;
    auto siteA = outside::highLevelDomain(*a.host());
    auto siteB = outside::highLevelDomain(*b.host());
    return siteA.value_or(*a.host()) == siteB.value_or(*b.host());
}

int matchURLWithBoundDomainURL(const std::optional<outside::URL>& url, const std::optional<outside::URL>& bound, bool strict) {
    if (!url || !bound) return 0;
    if (isSameOrigin(*bound, *url)) return 2;
    if (strict) return 0;
    return isSameSite(*bound, *url) ? 1 : 0;
}

}  // namespace outside::plinthor
