/*
 * Hashes the privacy report's records by domain and builds its two merged lists, both ordered
 * through the one domain comparison defined here.
 */
#include "Panemoor/StartPage/Privacy/KRTTrackingParties.h"

#include <algorithm>
#include <functional>

#include "Outside/Base/AsciiCase.h"

std::size_t KRTTrackingCapableFirstParty::hash() const { return std::hash<std::string>()(domain_); }

std::size_t KRTTrackingCapableThirdParty::hash() const { return std::hash<std::string>()(domain_); }

bool lumora_domainPrecedesDomain(const std::string& a, const std::string& b) {
    // Domains are in their ASCII form, where the case-insensitive order is that of lower case.
    return outside::asciiLowercase(a) < outside::asciiLowercase(b);
}

KRTTrackedFirstParty::Trackers KRTTrackedFirstParty::trackers() const {
    Trackers all = preventedTrackers_;
    all.insert(all.end(), blockedTrackers_.begin(), blockedTrackers_.end());
    // Stable, so a domain in both lists shows its prevented entry before its blocked one; neither
    // is dropped.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return lumora_domainPrecedesDomain(a->domain(), b->domain()); });
    return all;
}

std::shared_ptr<KRTKnownTrackingThirdParty> KRTKnownTrackingThirdParty::thirdPartyCoalescedWithThirdParty(
    const KRTTrackingCapableThirdParty& other) const {
    FirstParties merged = firstParties();
    for (const auto& firstParty : other.firstParties()) {
        // Tested against the growing list, so a domain that `other` repeats is added once.
        // Equality respects case while the order below does not: `News.test` and `news.test` both
        // stay, side by side.
        bool present = std::any_of(merged.begin(), merged.end(), [&](const auto& kept) { return kept->isEqual(*firstParty); });
        if (!present) merged.push_back(firstParty);
    }
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return lumora_domainPrecedesDomain(a->domain(), b->domain()); });
    return std::make_shared<KRTKnownTrackingThirdParty>(domain(), std::move(merged), ownerName_);
}
