// A history item that may enter the frequently visited sites, with its score; and the canonical
// form of a URL string that the list compares sites and favorites by.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Outside/Velloway/History/KRTHistoryItem.h"

struct KRTFrequentlyVisitedSiteCandidate {
    std::shared_ptr<KRTHistoryItem> historyItem;
    float score = 0;
};

// "<scheme>://<host><port><path><query>" with the scheme and host in lower case, a leading
// "www." and the fragment dropped, a default port dropped and a path of "/" dropped. Empty for a
// string that is no http or https URL with a host.
std::string lumora_canonicalURLStringForFrequentlyVisitedSites(std::string_view urlString);
// The same of a URL parsed already.
std::string lumora_canonicalURLStringForFrequentlyVisitedSites(const outside::URL& url);
// Whether the URL has a canonical form: an http or https URL with a host.
bool lumora_hasCanonicalURLStringForFrequentlyVisitedSites(const outside::URL& url);
