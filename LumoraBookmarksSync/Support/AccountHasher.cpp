/*
 * Turns account identifiers into keyed hashes that can be stored and later compared. open()
 * fetches or creates the secret inside one vaultring transaction and hands it to the private
 * constructor, so a hasher cannot exist without one. Both public hash methods go through hash()
 * with their own domain string, and compare() relies on the tag-then-digest layout that hash()
 * writes.
 */
#include "LumoraBookmarksSync/Support/AccountHasher.h"

#include <algorithm>

#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"

using outside::Error;
using outside::vaultring::VaultringItem;
using outside::vaultring::VaultringQuery;

namespace {
constexpr std::size_t kSecretSize = 32;
}

outside::Result<AccountHasher> AccountHasher::open(outside::vaultring::Vaultring& vaultring, const outside::vaultring::CallerIdentity& caller) {
    // Filled from inside the transaction, whose callback can return only a status. Both of its
    // success paths set it, which the dereference at the end depends on.
    std::optional<outside::crypto::SecureBytes> secret;
    // Two processes starting at once must end up with one secret: look and add in one transaction.
    auto status = vaultring.performTransaction([&]() -> outside::Status {
        VaultringQuery query;
        query.service = kSecretService;
        query.account = kSecretAccount;
        auto found = vaultring.find(caller, query);
        if (!found) return found.error();
        // An item of another length is passed over, so if none has 32 bytes a new secret is made.
        for (const auto& item : *found) {
            if (item.data.size() == kSecretSize) {
                secret = item.data;
                return {};
            }
        }
        auto random = outside::crypto::randomBytes(kSecretSize);
        if (!random) return random.error();
        VaultringItem item;
        item.service = kSecretService;
        item.account = kSecretAccount;
        item.label = "Sync account hash key";
        item.data.assign(random->begin(), random->end());
        // Wiped only after the bytes were copied into the item, and before add() so that a failed
        // add leaves this buffer cleared too.
        outside::crypto::secureWipe(random->data(), random->size());
        auto added = vaultring.add(caller, item);
        if (!added) return added.error();
        // Set only once the item is stored: hashes under an unsaved secret could not be matched
        // after the next start.
        secret = item.data;
        return {};
    });
    if (!status) return status.error();
    return AccountHasher(std::move(*secret));
}

std::optional<outside::Data> AccountHasher::hash(std::string_view domain, const std::optional<std::string>& value) const {
    if (!value) return std::nullopt;
    auto mac = [this](std::string_view scope, std::string_view text) {
        outside::crypto::HmacSha256 hmac(outside::crypto::ByteView(secret_.data(), secret_.size()));
        hmac.update(outside::crypto::asBytes(scope));
        // The zero byte marks where the scope ends; without it "ab" + "c" and "a" + "bc" would
        // give the same MAC. The explicit length of 1 is needed, since a view built from the bare
        // literal would be empty.
        hmac.update(outside::crypto::asBytes(std::string_view("\0", 1)));
        hmac.update(outside::crypto::asBytes(text));
        return hmac.finish();
    };
    // The tag names the secret, not the account: the same for every hash of this installation.
    const auto tag = mac("tag", {});
    const auto digest = mac(domain, *value);
    // Only the first 8 bytes of the tag MAC are kept; with the full 32-byte digest the result has
    // 40 bytes.
    outside::Data out(tag.begin(), tag.begin() + kTagSize);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

AccountHasher::Comparison AccountHasher::compare(const outside::Data& stored, const outside::Data& current) {
    if (stored.size() != current.size()) return Comparison::CannotTell;
    // The tag is checked only at full hash length. Two 40-byte hashes that differ in their first 8
    // bytes cannot be told apart as accounts, while two 32-byte values skip this test and are
    // compared whole.
    if (stored.size() == kHashSize && !std::equal(stored.begin(), stored.begin() + kTagSize, current.begin())) return Comparison::CannotTell;
    return stored == current ? Comparison::Same : Comparison::Different;
}

std::optional<outside::Data> AccountHasher::accountHash(const std::optional<std::string>& alternateDirectoryIdentifier) const {
    return hash("account", alternateDirectoryIdentifier);
}

std::optional<outside::Data> AccountHasher::deprecatedUsernameAccountHash(const std::optional<std::string>& username) const {
    return hash("username", username);
}
