// Recognises whether the signed-in account is still the one the sync data belongs to, without
// keeping anything that identifies the account: hashes are HMAC-SHA-256 under a secret made
// once per installation and kept in the secure item store, so a copy of the defaults cannot be
// matched against a known account identifier. The two hashes are domain-separated.
//
// Immutable after open(); safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Vaultring/Vaultring.h"

class AccountHasher {
public:
    // The secure item holding the secret: this service, this account name.
    static constexpr const char* kSecretService = "com.zantic.LumoraBookmarksSyncAgent.AccountHashKey";
    static constexpr const char* kSecretAccount = "install";

    // Reads the installation's secret, making it on first use.
    static outside::Result<AccountHasher> open(outside::vaultring::Vaultring& vaultring, const outside::vaultring::CallerIdentity& caller);

    // Of the account's alternate directory identifier; none without one.
    std::optional<outside::Data> accountHash(const std::optional<std::string>& alternateDirectoryIdentifier) const;
    // Of the account's user name (the older scheme); none without one.
    std::optional<outside::Data> deprecatedUsernameAccountHash(const std::optional<std::string>& username) const;

private:
    explicit AccountHasher(outside::crypto::SecureBytes secret) : secret_(std::move(secret)) {}
    std::optional<outside::Data> hash(std::string_view domain, const std::optional<std::string>& value) const;

    outside::crypto::SecureBytes secret_;
};
