// The security state of the user's primary vendor account, as the end-to-end state observers of
// cloud containers ask for it: 0 when the account-authentication service's security level of
// the account is 0 (unknown; also when nobody is signed in), 2 for level 4, 1 for any other.
//
// Each question makes a new account store (so a sign-in made by another process counts at once)
// and answers on the caller's thread. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Outside/VendorAccounts/VendorAccountStore.h"

class KRTZanticAccountInformationProviding {
public:
    virtual ~KRTZanticAccountInformationProviding() = default;
    virtual void getZanticAccountSecurityStateWithCompletion(std::function<void(std::int64_t state)> completion) = 0;
};

class ZanticAccountInformationProvider final : public KRTZanticAccountInformationProviding {
public:
    using AccountStoreMaker = std::function<std::shared_ptr<outside::vendoraccounts::VendorAccountStore>()>;
    // The user's own account store.
    ZanticAccountInformationProvider();
    explicit ZanticAccountInformationProvider(AccountStoreMaker makeAccountStore);

    void getZanticAccountSecurityStateWithCompletion(std::function<void(std::int64_t state)> completion) override;

    std::int64_t _zanticAccountSecurityState() const;
    std::uint64_t _primaryZanticAccountSecurityLevel() const;
    static std::int64_t securityStateForSecurityLevel(std::uint64_t level);

private:
    AccountStoreMaker makeAccountStore_;
};
