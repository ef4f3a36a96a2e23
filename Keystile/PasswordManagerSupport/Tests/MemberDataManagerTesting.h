// Member data managers over contacts, groups and a vendor account store of a test's own; the
// programs use the shared manager.
#pragma once

#include <memory>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

struct HZAccountSharingGroupMemberDataManagerTesting {
    static std::shared_ptr<_HZAccountSharingGroupMemberDataManager> make(
        std::shared_ptr<outside::contacts::ContactStore> contacts, std::shared_ptr<KRTOngoingSharingGroupProvider> groups = nullptr,
        std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts = nullptr) {
        return std::shared_ptr<_HZAccountSharingGroupMemberDataManager>(
            new _HZAccountSharingGroupMemberDataManager(std::move(contacts), std::move(groups), std::move(accounts)));
    }
};
