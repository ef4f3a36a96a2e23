// Accounts for the compact list's tests: a user on a domain held in memory, optionally created
// at a given date; the saved recovery key of a computer; and the user names of a list of
// accounts.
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

inline constexpr const char* kRecoveryKeyText = "ABCD-EFGH-IJKL-MNOP";

// A saved recovery key of a "Halvobook 14" with the chip "Q7" and serial number "SN-4711".
inline KRTSavedAccount::Fields recoveryKeyFields() {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "key-1";
    f.customTitle = "Work computer";
    f.password = kRecoveryKeyText;
    f.isDiskwardRecoveryKey = true;
    f.recoveryKeySerialNumber = "SN-4711";
    f.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{"Halvobook 14", "Q7", "halvobook-14"};
    return f;
}

inline std::vector<std::string> userNames(const std::vector<VXAccount>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a.userName().value_or(""));
    return out;
}

}  // namespace zadodiroveroz_testing
