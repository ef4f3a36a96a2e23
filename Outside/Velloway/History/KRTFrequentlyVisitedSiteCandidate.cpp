#include "Outside/Velloway/History/KRTFrequentlyVisitedSiteCandidate.h"

#include <cctype>

#include "Outside/Base/URL.h"

bool lumora_hasCanonicalURLStringForFrequentlyVisitedSites(const outside::URL& url) {
    return (url.scheme() == "http" || url.scheme() == "https") && url.host() && !url.host()->empty();
}

std::string lumora_canonicalURLStringForFrequentlyVisitedSites(std::string_view urlString) {
    const auto url = outside::URL::parse(urlString);
    return url ? lumora_canonicalURLStringForFrequentlyVisitedSites(*url) : std::string();
}

std::string lumora_canonicalURLStringForFrequentlyVisitedSites(const outside::URL& url) {
    if (!lumora_hasCanonicalURLStringForFrequentlyVisitedSites(url)) return {};
    std::string host = *url.host();
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host.rfind("www.", 0) == 0 && host.size() > 4) host.erase(0, 4);
    std::string canonical = url.scheme() + "://" + host;
    if (const auto port = url.port(); port && !((url.scheme() == "http" && *port == 80) || (url.scheme() == "https" && *port == 443)))
        canonical += ":" + std::to_string(*port);
    if (url.percentEncodedPath() != "/") canonical += url.percentEncodedPath();
    if (const auto& query = url.percentEncodedQuery(); query) canonical += "?" + *query;
    return canonical;
}
