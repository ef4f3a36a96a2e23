// Accounts held in memory for the compact list's tests: a user on a domain, optionally created
// at a given date, and the user names of a list of accounts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"

namespace zadodiroveroz_testing {

inline VXAccount memoryAccount(const std::string& user, const std::string& domain, std::optional<outside::Date> created = std::nullopt) {
    VXAccount::MockData data;
    data.user = user;
    data.customTitle = user;
    data.userVisibleDomain = domain;
    data.highLevelDomain = domain;
    data.sites = {domain};
    data.creationDate = created;
    return VXAccount(std::move(data));
}

inline std::vector<std::string> userNames(const std::vector<VXAccount>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a.userName().value_or(""));
    return out;
}

}  // namespace zadodiroveroz_testing
