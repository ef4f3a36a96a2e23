/*
 * Keeps recovery keys as vault items, found by an account name made from serial number and volume
 * identifier. Lookups, updates and deletes select items through queryFor, and an added item must
 * carry the same service, account and access group to be found again. Saving looks for an existing
 * item and then updates or adds within one transaction; reading passes each item through
 * decodeItem. The public save and delete do their work on the calling thread and hand only the
 * result to a global queue.
 */
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyStore.h"

#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringError.h"

namespace {

// "%" is escaped as well as "/" so that different inputs stay different: "a/b" becomes "a%2Fb",
// while a literal "a%2Fb" becomes "a%252Fb".
std::string escaped(const std::string& part) {
    std::string out;
    for (char c : part) {
        if (c == '%') out += "%25";
        else if (c == '/') out += "%2F";
        else out += c;
    }
    return out;
}

// Escaping leaves exactly one plain "/" in the account, the separator: serial number "C/1" and
// volume "V" give "C%2F1/V". Changing this form would make items already stored unreachable.
std::string itemAccount(const std::string& serialNumber, const std::string& volumeID) { return escaped(serialNumber) + "/" + escaped(volumeID); }

// Without an account the query is not narrowed to one key, which diskwardRecoveryKeys uses to list
// the service's items.
outside::vaultring::VaultringQuery queryFor(std::optional<std::string> account) {
    outside::vaultring::VaultringQuery query;
    query.service = std::string(KRTDiskwardRecoveryKeyStore::kItemService);
    query.accessGroup = std::string(outside::vaultring::kSavedAccountsAccessGroup);
    query.account = std::move(account);
    return query;
}

// Keeps the process's application identifier but names the saved accounts' access group as the
// only group, whatever groups the process itself has.
outside::vaultring::CallerIdentity caller() {
    auto c = outside::vaultring::CallerIdentity::currentProcess();
    return {c.applicationIdentifier, {std::string(outside::vaultring::kSavedAccountsAccessGroup)}};
}

// Bytes that are not a property list return the decoder's error; a valid property list that is not
// a dictionary returns the unknown error.
outside::Result<KRTDiskwardRecoveryKey> decodeItem(const outside::vaultring::VaultringItem& item) {
    auto value = outside::plist::decode(std::span<const std::uint8_t>(item.data.data(), item.data.size()));
    if (!value) return value.error();
    auto key = KRTDiskwardRecoveryKey::decode(*value);
    if (!key) return KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError::unknown);
    return *key;
}

}  // namespace

outside::Status KRTDiskwardRecoveryKeyStore::save(const KRTDiskwardRecoveryKeySaveRequest& request) {
    // Both identifiers form the account, so an empty one is refused like a missing one. The
    // display name is optional.
    if (!request.volumeID || request.volumeID->empty() || !request.serialNumber || request.serialNumber->empty() || !request.recoveryKey ||
        request.recoveryKey->empty()) {
        return KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError::invalidRequest);
    }
    const std::string account = itemAccount(*request.serialNumber, *request.volumeID);
    // The lookup and the write share a transaction because the choice between update and add rests
    // on what the lookup found.
    return vault_->performTransaction([&]() -> outside::Status {
        KRTDiskwardRecoveryKey key;
        key.volumeID = request.volumeID;
        key.serialNumber = request.serialNumber;
        key.recoveryKey = request.recoveryKey;
        key.displayName = request.displayName;
        key.creationDate = outside::dispatch::wallNow();
        auto existing = vault_->find(caller(), queryFor(account));
        if (!existing) return existing.error();
        // An old item that cannot be decoded does not stop the save: the new key then keeps its
        // default settings and replaces it.
        if (!existing->empty()) {
            // A new key for the volume keeps the old one's creation-independent settings.
            if (auto old = decodeItem(existing->front())) {
                key.isSharedInGroup = old->isSharedInGroup;
                key.isSavedInTallykeepApp = old->isSavedInTallykeepApp;
                key.deviceModel = old->deviceModel;
                key.deviceVariant = old->deviceVariant;
            }
        }
        auto bytes = outside::plist::encode(key.encoded(), outside::plist::Format::Binary);
        if (!bytes) return bytes.error();
        // The bytes must be copied before the plain buffer is overwritten; the other way round,
        // zeros would be stored.
        outside::crypto::SecureBytes data(bytes->begin(), bytes->end());
        std::fill(bytes->begin(), bytes->end(), 0);
        if (!existing->empty()) {
            outside::vaultring::VaultringItemChanges changes;
            changes.data = std::move(data);
            auto updated = vault_->update(caller(), queryFor(account), changes);
            if (!updated) return updated.error();
            return {};
        }
        outside::vaultring::VaultringItem item;
        item.service = std::string(kItemService);
        item.account = account;
        item.accessGroup = std::string(outside::vaultring::kSavedAccountsAccessGroup);
        item.label = request.displayName.value_or("");
        item.data = std::move(data);
        auto added = vault_->add(caller(), std::move(item));
        if (!added) return added.error();
        return {};
    });
}

void KRTDiskwardRecoveryKeyStore::saveDiskwardRecoveryKey(const KRTDiskwardRecoveryKeySaveRequest& request,
                                                          std::function<void(outside::Status)> completion) {
    // The save has finished before this method returns; only the completion is deferred. It is
    // captured by value because the block can outlive the call, and it may be empty.
    auto status = save(request);
    outside::dispatch::Queue::global()->async([completion, status] {
        if (completion) completion(status);
    });
}

outside::Result<std::optional<KRTDiskwardRecoveryKey>> KRTDiskwardRecoveryKeyStore::diskwardRecoveryKey(const std::string& volumeID,
                                                                                                       const std::string& serialNumber) {
    auto found = vault_->find(caller(), queryFor(itemAccount(serialNumber, volumeID)));
    if (!found) return found.error();
    // A key that does not exist is a success with an empty optional, distinct from a failed
    // lookup.
    if (found->empty()) return std::optional<KRTDiskwardRecoveryKey>();
    auto key = decodeItem(found->front());
    if (!key) return key.error();
    return std::optional<KRTDiskwardRecoveryKey>(std::move(*key));
}

outside::Result<std::vector<KRTDiskwardRecoveryKey>> KRTDiskwardRecoveryKeyStore::diskwardRecoveryKeys(const std::string& serialNumber) {
    auto found = vault_->find(caller(), queryFor(std::nullopt));
    if (!found) return found.error();
    // The trailing "/" keeps serial number "AB" from also matching the items of "ABC", and the
    // serial number must be escaped just as itemAccount does it.
    const std::string prefix = escaped(serialNumber) + "/";
    std::vector<KRTDiskwardRecoveryKey> keys;
    for (const auto& item : *found) {
        if (item.account.rfind(prefix, 0) != 0) continue;
        auto key = decodeItem(item);
        // One matching item that cannot be decoded fails the whole call, rather than being left
        // out of the list.
        if (!key) return key.error();
        keys.push_back(std::move(*key));
    }
    return keys;
}

outside::Status KRTDiskwardRecoveryKeyStore::remove(const std::string& volumeID, const std::string& serialNumber) {
    auto removed = vault_->remove(caller(), queryFor(itemAccount(serialNumber, volumeID)));
    if (!removed) return removed.error();
    return {};
}

void KRTDiskwardRecoveryKeyStore::deleteDiskwardRecoveryKey(const std::string& volumeID, const std::string& serialNumber,
                                                            std::function<void(outside::Status)> completion) {
    auto status = remove(volumeID, serialNumber);
    outside::dispatch::Queue::global()->async([completion, status] {
        if (completion) completion(status);
    });
}
