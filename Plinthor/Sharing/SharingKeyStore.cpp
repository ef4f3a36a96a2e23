#include "Plinthor/Sharing/SharingKeyStore.h"

#include <cstdio>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::plinthor {

namespace {

constexpr std::string_view kErrorDomain = "com.zantic.Plinthor.SharingKeyStore";

vaultring::CallerIdentity sharingCaller() {
    auto caller = vaultring::CallerIdentity::currentProcess();
    return vaultring::CallerIdentity{caller.applicationIdentifier, {std::string(SharingKeyStore::kAccessGroup)}};
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SharingKeyStore>& sharedSlot() {
    static std::shared_ptr<SharingKeyStore> slot;
    return slot;
}

struct StoredKey {
    crypto::SecureBytes pkcs8;
    Date endDate;
};

std::optional<StoredKey> decodeStoredKey(const crypto::SecureBytes& data) {
    auto value = plist::decode(std::span<const std::uint8_t>(data.data(), data.size()));
    if (!value) return std::nullopt;
    const Value* key = value->find("key");
    const Value* end = value->find("endDate");
    if (!key || !key->asData() || !end || !end->asDate()) return std::nullopt;
    return StoredKey{crypto::SecureBytes(key->asData()->begin(), key->asData()->end()), *end->asDate()};
}

}  // namespace

SharingKeyStore::SharingKeyStore(std::shared_ptr<vaultring::Vaultring> vault) : vault_(std::move(vault)) {}

std::shared_ptr<SharingKeyStore> SharingKeyStore::shared() {
    std::lock_guard guard(sharedMutex());
    if (!sharedSlot()) {
        auto opened = open(vaultring::Vaultring::defaultDirectory());
        if (!opened) {
            KRTLog::vorerodid().error("Could not open the sharing key store: {}", {log::Pub(opened.error().debugDescription())});
            return nullptr;
        }
        sharedSlot() = *opened;
    }
    return sharedSlot();
}

void SharingKeyStore::setSharedForTesting(std::shared_ptr<SharingKeyStore> store) {
    std::lock_guard guard(sharedMutex());
    sharedSlot() = std::move(store);
}

Result<std::shared_ptr<SharingKeyStore>> SharingKeyStore::open(const std::filesystem::path& directory) {
    auto vault = vaultring::Vaultring::open({directory, true});
    if (!vault) return vault.error();
    return std::make_shared<SharingKeyStore>(*vault);
}

Result<SharingKeyStore::NewKey> SharingKeyStore::makeKey() {
    deleteExpiredKeys();
    auto key = crypto::RsaPrivateKey::generate(kKeyBits);
    if (!key) return key.error();
    const Date now = dispatch::wallNow();
    char tag[96];
    std::snprintf(tag, sizeof tag, "com.zantic.vorerodidharing.%f", now.secondsSinceReferenceDate);
    const auto der = key->pkcs8Der();
    auto data = plist::encode(Value(Value::Dictionary{{"key", Value(Data(der.begin(), der.end()))},
                                                      {"endDate", Value(now.addingSeconds(kKeyLifetimeSeconds))}}),
                              plist::Format::Binary);
    if (!data) return data.error();
    vaultring::VaultringItem item;
    item.service = tag;
    // Two keys made within the same microsecond share a tag; the account keeps them apart.
    item.account = UUID::random().uuidString();
    item.accessGroup = std::string(kAccessGroup);
    item.synchronizable = false;
    item.data = crypto::SecureBytes(data->begin(), data->end());
    std::fill(data->begin(), data->end(), 0);
    NewKey made{key->publicKey(), item.service, item.account};
    auto added = vault_->add(sharingCaller(), std::move(item));
    if (!added) return added.error();
    return made;
}

Result<std::string> SharingKeyStore::persistentReferenceForKey(const NewKey& key) {
    vaultring::VaultringQuery query;
    query.service = key.applicationTag;
    query.account = key.account;
    query.accessGroup = std::string(kAccessGroup);
    auto found = vault_->find(sharingCaller(), query);
    if (!found) return found.error();
    if (found->empty()) return Error::withDescription(std::string(kErrorDomain), 1, "No such key");
    return found->front().persistentID;
}

Result<crypto::RsaPrivateKey> SharingKeyStore::privateKeyForReference(std::string_view persistentReference) {
    vaultring::VaultringQuery query;
    query.persistentID = std::string(persistentReference);
    query.accessGroup = std::string(kAccessGroup);
    auto found = vault_->find(sharingCaller(), query);
    if (!found) return found.error();
    if (found->empty()) return Error::withDescription(std::string(kErrorDomain), 1, "No such key");
    auto stored = decodeStoredKey(found->front().data);
    if (!stored) return Error::withDescription(std::string(kErrorDomain), 2, "The key item is damaged");
    if (stored->endDate <= dispatch::wallNow()) {
        (void)vault_->remove(sharingCaller(), query);
        return Error::withDescription(std::string(kErrorDomain), 3, "The key has expired");
    }
    return crypto::RsaPrivateKey::fromPkcs8Der(crypto::ByteView(stored->pkcs8.data(), stored->pkcs8.size()));
}

std::size_t SharingKeyStore::deleteExpiredKeys() {
    vaultring::VaultringQuery all;
    all.accessGroup = std::string(kAccessGroup);
    auto found = vault_->find(sharingCaller(), all);
    if (!found) return 0;
    const Date now = dispatch::wallNow();
    std::size_t removed = 0;
    for (const auto& item : *found) {
        auto stored = decodeStoredKey(item.data);
        // A damaged item can never decrypt anything: it goes too.
        if (stored && stored->endDate > now) continue;
        vaultring::VaultringQuery one;
        one.persistentID = item.persistentID;
        auto gone = vault_->remove(sharingCaller(), one);
        if (gone) removed += *gone;
    }
    return removed;
}

}  // namespace outside::plinthor
