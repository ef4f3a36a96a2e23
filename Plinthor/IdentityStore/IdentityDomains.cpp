#include "Plinthor/IdentityStore/IdentityDomains.h"

#include <algorithm>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"

namespace outside::plinthor {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string removingLeadingWWWDot(std::string_view domain) {
    if (domain.size() >= 4 && equalsIgnoringCase(domain.substr(0, 4), "www.")) domain.remove_prefix(4);
    return std::string(domain);
}

std::size_t countOfDots(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')); }

std::optional<std::string> hostOfURLString(std::string_view text) {
    auto components = URLComponents::parse(text);
    if (!components || !components->host || components->host->empty()) return std::nullopt;
    return components->host;
}

std::string highLevelDomainOrHost(std::string_view host) {
    if (auto domain = highLevelDomain(host)) return *domain;
    return lowercased(host);
}

std::optional<std::string> applicationIdentifierFromAppURL(std::string_view text) {
    auto url = KRTSavedAccountAppURL::appURLForURLString(text);
    if (!url) return std::nullopt;
    return KRTSavedAccountAppURL::appIDFromAppURL(*url);
}

}  // namespace outside::plinthor

#include "Outside/Base/URL.h"

namespace outside::plinthor {

bool readsAsTypedWebAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text.find(' ') != std::string_view::npos) return false;
    auto webHost = [](const std::optional<URL>& url) {
        return url && (url->scheme() == "http" || url->scheme() == "https") && url->host() && !url->host()->empty();
    };
    if (text.find("://") != std::string_view::npos) return webHost(URL::parse(text));
    auto url = URL::parse("http://" + std::string(text));
    if (!webHost(url)) return false;
    const auto& host = *url->host();
    return host == "localhost" || (host.find('.') != std::string::npos && host.back() != '.');
}

}  // namespace outside::plinthor
