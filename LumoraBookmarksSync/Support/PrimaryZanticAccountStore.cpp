/*
 * Turns the account service's answer into hashes, so the returned account carries neither of the
 * raw identifiers.
 */
#include "LumoraBookmarksSync/Support/PrimaryZanticAccountStore.h"

PrimaryZanticAccountStore::PrimaryZanticAccountStore(std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts, AccountHasher hasher)
    : accounts_(std::move(accounts)), hasher_(std::move(hasher)) {}

std::optional<LumoraZanticAccount> PrimaryZanticAccountStore::lumora_primaryZanticAccount() {
    // A null account store is treated like an account service with nobody signed in.
    auto account = accounts_ ? accounts_->primaryAccount() : std::nullopt;
    if (!account) return std::nullopt;
    return LumoraZanticAccount{hasher_.accountHash(account->altDSID), hasher_.deprecatedUsernameAccountHash(account->primaryEmail), true};
}
