#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"

#include <algorithm>

#include "Outside/Base/AsciiCase.h"

KRTAutoFillAssociatedDomainsManager::KRTAutoFillAssociatedDomainsManager(std::vector<std::vector<std::string>> groups)
    : groups_(std::move(groups)) {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        for (const auto& d : groups_[i]) groupsOfDomain_[outside::asciiLowercase(d)].push_back(i);
    }
}

std::vector<std::string> KRTAutoFillAssociatedDomainsManager::orderedDomainsWithAssociatedCredentialsForDomain(
    std::string_view domain) const {
    std::vector<std::string> out;
    const auto key = outside::asciiLowercase(domain);
    auto it = groupsOfDomain_.find(key);
    if (it == groupsOfDomain_.end()) return out;
    for (auto index : it->second) {
        for (const auto& d : groups_[index]) {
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
