// The desktop's store of the user's internet accounts (mail, calendars and the like, as the
// desktop's settings keep them), as the password manager reads it: the identifiers of the
// accounts that are enabled for mail, in the store's order, and each account by identifier
// with its user name.
//
// This desktop has no internet accounts service: unless the host program installs a store,
// there is none (`defaultStore()` is null). Tests install their own.
//
// Implementations answer on any thread; defaultStore() and setDefaultStore() are thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace outside::desktop {

struct InternetAccount {
    std::string identifier;
    std::optional<std::string> username;
};

class InternetAccountStore {
public:
    virtual ~InternetAccountStore();
    virtual std::vector<std::string> mailEnabledAccountIdentifiers() const = 0;
    virtual std::optional<InternetAccount> account(const std::string& identifier) const = 0;

    // The store the host installed; null on this desktop otherwise.
    static std::shared_ptr<InternetAccountStore> defaultStore();
    static void setDefaultStore(std::shared_ptr<InternetAccountStore> store);
};

}  // namespace outside::desktop
