#include "LumoraBookmarksSync/Support/ZanticAccountInformationProvider.h"

using outside::vendoraccounts::VendorAccountStore;

ZanticAccountInformationProvider::ZanticAccountInformationProvider() : ZanticAccountInformationProvider(&VendorAccountStore::defaultStore) {}

ZanticAccountInformationProvider::ZanticAccountInformationProvider(AccountStoreMaker makeAccountStore)
    : makeAccountStore_(std::move(makeAccountStore)) {}

void ZanticAccountInformationProvider::getZanticAccountSecurityStateWithCompletion(std::function<void(std::int64_t)> completion) {
    if (completion) completion(_zanticAccountSecurityState());
}

std::int64_t ZanticAccountInformationProvider::securityStateForSecurityLevel(std::uint64_t level) {
    if (level == 0) return 0;
    return level == 4 ? 2 : 1;
}

std::int64_t ZanticAccountInformationProvider::_zanticAccountSecurityState() const {
    return securityStateForSecurityLevel(_primaryZanticAccountSecurityLevel());
}

std::uint64_t ZanticAccountInformationProvider::_primaryZanticAccountSecurityLevel() const {
    auto store = makeAccountStore_ ? makeAccountStore_() : nullptr;
    if (!store) return 0;
    auto account = store->primaryAccount();
    if (!account) return 0;
    return store->securityLevel(account->altDSID);
}
