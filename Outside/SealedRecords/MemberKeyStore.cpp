/*
 * Looks up the account's key pair in the item store and creates it when there is none. The store
 * decides which key counts, so callers that race end up with the same one.
 */
#include "Outside/SealedRecords/MemberKeyStore.h"

#include "Outside/Vaultring/VaultringError.h"

namespace outside::sealedrecords {

Result<crypto::P256PrivateKey> MemberKeyStore::keyFor(const std::string& handle) {
    vaultring::VaultringQuery query{.service = std::string(kService), .account = handle};
    auto found = store_->find(caller_, query);
    if (!found) return found.error();
    // A stored item that does not parse is returned as an error; no new key is made in its place.
    if (!found->empty()) return crypto::P256PrivateKey::fromPkcs8Der(found->front().data);

    auto key = crypto::P256PrivateKey::generate();
    if (!key) return key.error();
    vaultring::VaultringItem item;
    item.service = kService;
    item.account = handle;
    item.label = "Group sharing key";
    item.data = key->pkcs8Der();
    auto added = store_->add(caller_, std::move(item));
    if (added) return key;
    // Another caller stored one first: theirs is the key.
    if (!added.error().is(vaultring::kErrorDomain, static_cast<std::int64_t>(vaultring::ErrorCode::DuplicateItem))) return added.error();
    found = store_->find(caller_, query);
    if (!found) return found.error();
    // The item that caused the duplicate was removed again in the meantime, so the duplicate error
    // is reported and the new key is dropped.
    if (found->empty()) return added.error();
    return crypto::P256PrivateKey::fromPkcs8Der(found->front().data);
}

}  // namespace outside::sealedrecords
