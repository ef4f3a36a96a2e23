// Recognises whether the signed-in account is still the one the sync data belongs to, without
// keeping anything that identifies the account. A plain digest of an account identifier, as the
// usual form has it, is the identifier in all but name: identifiers are short and guessable, so
// anyone holding a copy of the defaults or the databases could match it against a known one.
// Hashes here are HMAC-SHA-256 under a secret made once per installation and kept in the secure
// item store. That is sound because no hash ever leaves this installation or is compared by
// anything outside it: they are stored only in this user's defaults and local databases and
// compared only by this service and its command-line tool, which share the secret.
//
// A hash begins with a tag of the secret that made it, so that a stored hash made with another
// secret (one lost with a secure item store set aside and made anew) or by an older scheme
// (a bare digest) is told apart from another account's: compare() answers that it cannot tell,
// and a caller may then keep its sync data and store the current hash, since a lost secret is
// no changed account. The two hashes are domain-separated.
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

    // Bytes of a hash: the secret's tag, then the HMAC.
    static constexpr std::size_t kTagSize = 8;
    static constexpr std::size_t kHashSize = kTagSize + 32;

    enum class Comparison {
        Same,
        Different,
        // Made with another secret or by another scheme: whether the account changed cannot be told.
        CannotTell,
    };
    // A stored hash against the current one. Hashes of another length than this scheme's are
    // compared byte for byte when both have that length.
    static Comparison compare(const outside::Data& stored, const outside::Data& current);

    // Of the account's alternate directory identifier; none without one (an empty one has a hash).
    std::optional<outside::Data> accountHash(const std::optional<std::string>& alternateDirectoryIdentifier) const;
    // Of the account's user name (the older scheme); none without one.
    std::optional<outside::Data> deprecatedUsernameAccountHash(const std::optional<std::string>& username) const;

private:
    explicit AccountHasher(outside::crypto::SecureBytes secret) : secret_(std::move(secret)) {}
    std::optional<outside::Data> hash(std::string_view domain, const std::optional<std::string>& value) const;

    outside::crypto::SecureBytes secret_;
};
