/*
 * Indexes the groups by lower-cased domain, then works out each domain's associates once, so that
 * repeated searches only look them up. The other two queries walk the groups on each call and keep
 * the spelling the groups use.
 */
#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"

#include <algorithm>

#include "Outside/Base/AsciiCase.h"

KRTAutoFillAssociatedDomainsManager::KRTAutoFillAssociatedDomainsManager(std::vector<std::vector<std::string>> groups)
    : groups_(std::move(groups)) {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        for (const auto& d : groups_[i]) groupsOfDomain_[outside::asciiLowercase(d)].push_back(i);
    }
    // Needs the finished index, since the call below reads groupsOfDomain_. A domain alone in its
    // group gets no entry here.
    for (const auto& [domain, indexes] : groupsOfDomain_) {
        std::vector<std::string> lowered;
        for (auto& d : orderedDomainsWithAssociatedCredentialsForDomain(domain)) lowered.push_back(outside::asciiLowercase(d));
        if (!lowered.empty()) lowercaseAssociated_.emplace(domain, std::move(lowered));
    }
}

const std::vector<std::string>& KRTAutoFillAssociatedDomainsManager::lowercaseDomainsAssociatedWith(std::string_view domain) const {
    static const std::vector<std::string> none;
    if (lowercaseAssociated_.empty()) return none;
    // Text without capitals is looked up as it is, which spares building a lower-cased string for
    // each account.
    const bool lower = std::none_of(domain.begin(), domain.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    auto it = lower ? lowercaseAssociated_.find(domain) : lowercaseAssociated_.find(outside::asciiLowercase(domain));
    return it == lowercaseAssociated_.end() ? none : it->second;
}

std::vector<std::string> KRTAutoFillAssociatedDomainsManager::orderedDomainsWithAssociatedCredentialsForDomain(
    std::string_view domain) const {
    std::vector<std::string> out;
    const auto key = outside::asciiLowercase(domain);
    auto it = groupsOfDomain_.find(key);
    if (it == groupsOfDomain_.end()) return out;
    for (auto index : it->second) {
        for (const auto& d : groups_[index]) {
            // With groups {a.com, b.com} and {a.com, c.com}, a.com gives b.com, c.com. Duplicates
            // are dropped by exact spelling, so B.com and b.com would both stay.
            if (outside::asciiLowercase(d) != key && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
        }
    }
    return out;
}

std::optional<std::set<std::string>> KRTAutoFillAssociatedDomainsManager::domainsWithAssociatedCredentialsForDomain(
    std::string_view domain) const {
    auto ordered = orderedDomainsWithAssociatedCredentialsForDomain(domain);
    if (ordered.empty()) return std::nullopt;
    return std::set<std::string>(ordered.begin(), ordered.end());
}
