#include "Outside/Marrowin/Support/LumoraDomainNames.h"

#include "Outside/Base/AsciiCase.h"

#include <algorithm>
#include <cctype>

#include "Outside/Base/HighLevelDomain.h"

std::optional<std::string> lumora_highLevelDomainForPasswordManager(std::string_view host) {
    if (host.empty()) return std::nullopt;
    return outside::highLevelDomain(host);
}

std::optional<std::string> lumora_highLevelDomainFromHost(std::string_view host) { return lumora_highLevelDomainForPasswordManager(host); }

bool lumora_isLumoraFamilyBundleIdentifier(std::string_view bundleIdentifier) {
    return bundleIdentifier == "com.zantic.Lumora" || bundleIdentifier == "com.zantic.LumoraForeglimpse";
}

bool lumora_isHTTPFamilyURL(const outside::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; }

std::string lumora_stringByRemovingTopLevelDomainFromHost(std::string_view host) {
    const std::string h = outside::asciiLowercase(host);
    if (auto domain = outside::highLevelDomain(h)) {
        const auto dot = domain->find('.');
        if (dot != std::string::npos) {
            const std::string suffix = domain->substr(dot);  // ".co.uk"
            if (h.size() > suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return h.substr(0, h.size() - suffix.size());
            }
        }
    }
    const auto last = h.rfind('.');
    return last == std::string::npos || last == 0 ? h : h.substr(0, last);
}

std::string lumora_simplifiedSiteNameForCredentialLookup(std::string_view host) {
    std::string h = outside::asciiLowercase(host);
    if (h.size() > 4 && h.compare(0, 4, "www.") == 0) h.erase(0, 4);
    return h;
}

bool lumora_isPasswordEligibleForAutoFill(std::string_view password) { return !password.empty(); }

std::size_t lumora_countOfString(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}
