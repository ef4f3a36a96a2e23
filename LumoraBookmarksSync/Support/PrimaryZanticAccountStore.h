// The user's account as every sync engine of the service sees it (`lumora_primaryZanticAccount`):
// the account service's primary vendor account, looked up afresh on each question (so a
// sign-in or sign-out made by another process counts at once), named only by its keyed hashes.
// The account hash is of the account's alternate directory identifier; the older scheme's is of
// its user name, the account's primary e-mail address. The account service has no per-data-class
// switch, so a signed-in account syncs its bookmarks.
//
// The hashes are keyed with the installation's secret (AccountHasher) rather than plain digests
// of the identifiers, so that the stored hashes cannot be matched against a known account.
//
// Thread-safe.
#pragma once

#include <memory>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"
#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

class PrimaryZanticAccountStore final : public LumoraAccountStore {
public:
    PrimaryZanticAccountStore(std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts, AccountHasher hasher);
    // Nothing when nobody is signed in.
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override;

private:
    const std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts_;
    const AccountHasher hasher_;
};
