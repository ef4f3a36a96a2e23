/*
 * Keeps P-256 passkeys as CBOR items in the vaultring and creates, finds, signs with and deletes
 * them. Public methods take mutex_ and then use helpers that expect it held: loadRecord() and
 * recordFromItem() read an item, storeRecord() writes one. Signing keeps a few decoded keys and
 * reuses what it read while a ChangeStamp shows that nothing changed. Uses are noted in
 * LastUsedDates, which has its own mutex and writes them later in one batch. Some lookups that
 * find nothing here go on to the keeper, after mutex_ is released.
 */
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"

#include <algorithm>
#include <atomic>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/Error.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringError.h"

using outside::Data;
using outside::Error;
using outside::Result;
using outside::Status;
using outside::Value;
using outside::crypto::ByteView;
using outside::crypto::SecureBytes;
using Passkey = KRTVaultringPasskey;

namespace {

Error storeError(KRTPasskeyStoreErrorCode code, std::string description) {
    return Error::withDescription(std::string(KRTPasskeyStoreErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

// Wipes the bytes of plain buffers that held secrets on their way in or out of the item.
void wipe(Data& bytes) {
    outside::crypto::secureWipe(bytes.data(), bytes.size());
    bytes.clear();
}

// The decoded or encoded item's fields, in the buffers they live in.
void wipe(Value& value) { outside::crypto::secureWipe(value); }

const char* stringKeyName(Passkey::Metadata::StringKeys key) {
    return key == Passkey::Metadata::StringKeys::name ? "name" : "displayName";
}

const char* dataKeyName(Passkey::Metadata::DataKeys key) {
    return key == Passkey::Metadata::DataKeys::userHandle ? "userHandle" : "largeBlob";
}

}  // namespace

// A snapshot of everything that can change an item: two equal stamps mean that what was read at
// the first still holds. The three counts are separate because external does not count this
// store's own commits, neither the direct ones nor the delayed ones.
struct KRTPasskeyStore::ChangeStamp {
    std::int64_t external = 0;     // the file's data version: commits of other connections
    std::uint64_t ownWrites = 0;   // writes of this store
    std::uint64_t flushes = 0;     // delayed writes of the last-used dates
    friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
};

// A private key parsed once and kept for later signatures. The pkcs8 bytes stay beside it so that
// keptKey() can tell whether the item still holds the same key.
struct KRTPasskeyStore::DecodedKey {
    std::string persistentID;
    SecureBytes pkcs8;
    outside::crypto::P256PrivateKey key;
    // The passkey outside any sharing group that the item held when last read for a signature
    // with this key (its own modification date, no noted use), and the store's state before
    // that read: while the state is the same, the item still holds what was read.
    std::optional<Passkey> passkey;
    ChangeStamp readAt;
};

// An item in decoded form, secrets included. An empty persistentID means it is not in the
// vaultring yet, and storeRecord() then adds an item instead of updating one.
struct KRTPasskeyStore::Record {
    Passkey passkey;
    SecureBytes privateKey;  // PKCS#8
    std::optional<SecureBytes> credRandom;
    std::optional<SecureBytes> credRandomWithoutUV;
    std::string persistentID;
};

const std::array<std::uint8_t, 16>& KRTPasskeyStore::zanticAAGUID() {
    static const std::array<std::uint8_t, 16> aaguid{0x6c, 0x75, 0x6d, 0x6f, 0x72, 0x61, 0x4b, 0x4d,
                                                     0x9a, 0x51, 0x3e, 0x0f, 0x27, 0xc4, 0x88, 0x1d};
    return aaguid;
}

namespace {
outside::vaultring::CallerIdentity identityFor(const std::string& accessGroup) {
    return {"com.zantic.Marrowin.PasskeyStore", {accessGroup}};
}
}  // namespace

// Collects uses of passkeys so that a signature does not have to wait for a write. It is held by a
// shared pointer, and its delayed write holds only a weak one, so a write that comes due after the
// store is gone does nothing.
struct KRTPasskeyStore::LastUsedDates {
    // The delayed writes run on the serial queue the store was handed, else on one of its own.
    LastUsedDates(std::string group, std::shared_ptr<outside::dispatch::Queue> given)
        : accessGroup(std::move(group)),
          queue(given ? std::move(given)
                      : outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.PasskeyStore.lastUsed",
                                                             outside::dispatch::QoS::Utility)) {}

    const std::string accessGroup;
    const std::shared_ptr<outside::dispatch::Queue> queue;
    std::mutex mutex;
    // Guarded by mutex: the items used since the last write, each once, in the order of their
    // latest use, with that use's date; `scheduled` while a delayed write is pending.
    std::vector<std::pair<std::string, outside::Date>> noted;
    bool scheduled = false;
    // The vaultring the latest use was signed from; null until the first use, when there is
    // nothing to write either.
    std::shared_ptr<outside::vaultring::Vaultring> vaultring;
    // Moves after every write, once it has committed (or failed).
    std::atomic<std::uint64_t> writes{0};

    void note(const std::string& persistentID, std::shared_ptr<outside::vaultring::Vaultring> store,
              const std::shared_ptr<LastUsedDates>& self) {
        std::lock_guard lock(mutex);
        // Removing the older entry first keeps each item once, at its latest place. Uses of A, B,
        // A leave B, A, with A carrying the date of its second use.
        std::erase_if(noted, [&](const auto& entry) { return entry.first == persistentID; });
        noted.emplace_back(persistentID, outside::dispatch::wallNow());
        vaultring = std::move(store);
        // One pending write covers every use noted before it runs, so the delay counts from the
        // first of them and later uses do not push it back.
        if (scheduled) return;
        scheduled = true;
        // Weak: the store writes what is left when it goes.
        queue->after(kLastUsedFlushDelay, [weak = std::weak_ptr<LastUsedDates>(self)] {
            if (auto alive = weak.lock()) alive->flush();
        });
    }

    // Knows only uses that flush() has not taken yet; after the write, the item's own modification
    // date shows the use.
    std::optional<outside::Date> notedDate(const std::string& persistentID) {
        std::lock_guard lock(mutex);
        for (const auto& [id, date] : noted)
            if (id == persistentID) return date;
        return std::nullopt;
    }

    void flush() {
        std::vector<std::pair<std::string, outside::Date>> writing;
        std::shared_ptr<outside::vaultring::Vaultring> store;
        {
            std::lock_guard lock(mutex);
            // The list is taken under the lock and written outside it, so a signature noting a use
            // never waits for the transaction.
            writing.swap(noted);
            store = vaultring;
            // Cleared together with the swap: a use noted while this write is running schedules
            // the next one.
            scheduled = false;
        }
        if (writing.empty() || !store) return;
        const auto caller = identityFor(accessGroup);
        // An update with no changes reseals the item as it stands now and moves its date;
        // a passkey deleted meanwhile is simply gone.
        auto status = store->performTransaction([&]() -> Status {
            // The order matters. Each item gets its new date as it is written, so the passkey used
            // last is written last and ends up newest.
            for (const auto& entry : writing) {
                outside::vaultring::VaultringQuery query;
                query.persistentID = entry.first;
                query.accessGroup = accessGroup;
                auto updated = store->update(caller, query, {});
                // A deleted item is passed over so that the others still get their dates; another
                // error ends the transaction.
                if (!updated && !updated.error().is(outside::vaultring::kErrorDomain,
                                                    static_cast<std::int64_t>(outside::vaultring::ErrorCode::ItemNotFound)))
                    return updated.error();
            }
            return {};
        });
        // The write moved modification dates, so passkeys remembered for signing are out of date.
        // Stamps taken from now on differ from theirs, and sign() reads the item again.
        writes.fetch_add(1);
        if (!status) {
            KRTLog::vaultring().error("Could not write the last-used dates of {} passkeys: {}",
                                      {outside::log::Pub(static_cast<std::int64_t>(writing.size())),
                                       outside::log::Pub(status.error().localizedDescription())});
        }
    }
};

// The vaultring is not opened here but at first use. Members are initialised in the order of their
// declaration, so accessGroup_ must stay declared before lastUsed_, which copies it.
KRTPasskeyStore::KRTPasskeyStore(bool forTesting, std::shared_ptr<outside::dispatch::Queue> queue, std::filesystem::path directory)
    : forTesting_(forTesting),
      accessGroup_(forTesting ? kTestingAccessGroup : kAccessGroup),
      directory_(std::move(directory)),
      lastUsed_(std::make_shared<LastUsedDates>(accessGroup_, std::move(queue))) {}

// Writes the remaining uses on the thread that destroys the store, since the delayed write will no
// longer find them.
KRTPasskeyStore::~KRTPasskeyStore() { lastUsed_->flush(); }

void KRTPasskeyStore::flushLastUsedDates() { lastUsed_->flush(); }

// Moves the date only forward. With an item modified at 100, a use noted at 130 gives 130, while
// one noted at 90 leaves 100.
void KRTPasskeyStore::applyNotedUse(Passkey& passkey, const std::string& persistentID) const {
    if (auto date = lastUsed_->notedDate(persistentID);
        date && date->secondsSinceReferenceDate > passkey.lastModifiedDate.secondsSinceReferenceDate)
        passkey.lastModifiedDate = *date;
}

// Called with mutex_ held. When the count of outside commits cannot be read there is no stamp, and
// sign() works without its memory.
outside::Result<KRTPasskeyStore::ChangeStamp> KRTPasskeyStore::changeStamp() {
    auto store = vaultring();
    if (!store) return store.error();
    auto external = (*store)->externalChangeCount();
    if (!external) return external.error();
    return ChangeStamp{*external, ownWrites_, lastUsed_->writes.load()};
}

// Called with mutex_ held, which it does not take itself. The vaultring is opened once and kept; a
// failed opening is not remembered, so the next call tries again.
Result<std::shared_ptr<outside::vaultring::Vaultring>> KRTPasskeyStore::vaultring() {
    if (vaultring_) return vaultring_;
    outside::vaultring::Vaultring::Options options;
    options.directory = directory_.empty() ? outside::vaultring::Vaultring::defaultDirectory() : directory_;
    auto opened = outside::vaultring::Vaultring::open(options);
    if (!opened) return opened.error();
    vaultring_ = *opened;
    return vaultring_;
}

Result<std::shared_ptr<outside::vaultring::Vaultring>> KRTPasskeyStore::secureItemStore() {
    std::lock_guard lock(mutex_);
    return vaultring();
}

outside::vaultring::CallerIdentity KRTPasskeyStore::callerIdentity() const { return identityFor(accessGroup_); }

namespace {

Result<Value> recordValue(const SecureBytes& sealed) {
    return outside::cbor::decode(ByteView(sealed.data(), sealed.size()));
}

}  // namespace

Result<std::vector<Passkey>> KRTPasskeyStore::passkeys(const std::string& relyingParty, bool inRecentlyDeleted) {
    auto all = allPasskeys();
    // There is no recently deleted collection, so that question gets an empty list, whatever
    // reading the items gave.
    if (!all || inRecentlyDeleted) return inRecentlyDeleted ? Result<std::vector<Passkey>>(std::vector<Passkey>{}) : all;
    std::vector<Passkey> matching;
    for (auto& passkey : *all) {
        // Relying party identifiers are compared whole: a passkey of "example.com" is never
        // offered to "evilexample.com" or "example.com.evil".
        if (passkey.relyingPartyIdentifier == relyingParty) matching.push_back(std::move(passkey));
    }
    return matching;
}

Result<std::vector<Passkey>> KRTPasskeyStore::allPasskeys() {
    std::lock_guard lock(mutex_);
    auto store = vaultring();
    if (!store) return store.error();
    outside::vaultring::VaultringQuery query;
    query.service = std::string(kItemService);
    query.accessGroup = accessGroup_;
    auto items = (*store)->find(identityFor(accessGroup_), query);
    if (!items) return items.error();
    std::vector<Passkey> result;
    for (const auto& item : *items) {
        auto record = recordFromItem(item);
        // An item that does not decode is left out, so one damaged passkey does not hide the rest.
        // loadRecord() reports such an item as an error instead.
        if (!record) continue;
        // A use not yet written already shows in the date, so callers that order by it see the
        // latest use.
        applyNotedUse(record->passkey, record->persistentID);
        result.push_back(std::move(record->passkey));
    }
    return result;
}

// Called with mutex_ held. With a group, only that group's passkey matches. Without one, the
// passkey outside any group is preferred and the first group's is the fallback: for items in g1,
// g2 and no group, g1 is taken first, g2 does not replace it, and the last one does and ends the
// search. Asked for g2, it skips g1 and stops at g2.
Result<KRTPasskeyStore::Record> KRTPasskeyStore::loadRecord(ByteView credentialID, std::optional<std::string_view> groupID,
                                                            bool withNotedUse) {
    auto store = vaultring();
    if (!store) return store.error();
    outside::vaultring::VaultringQuery query;
    query.service = std::string(kItemService);
    // Items are found by the Base64 form of the identifier, so this must be the same encoding that
    // newPasskey() puts in identifier.credentialID, which becomes the item's account.
    query.account = outside::base64Encode(credentialID);
    query.accessGroup = accessGroup_;
    auto items = (*store)->find(identityFor(accessGroup_), query);
    if (!items) return items.error();
    std::optional<Record> found;
    for (const auto& item : *items) {
        auto record = recordFromItem(item);
        if (!record) return record.error();
        if (groupID && record->passkey.group != *groupID) continue;
        const bool own = record->passkey.group == KRTOngoingSharingGroupIDNone;
        if (!found || own) found = std::move(*record);
        if (own || groupID) break;
    }
    // Its own error code, so that callers can tell an unknown passkey from a failed read and ask
    // the keeper only for the first.
    if (!found) return storeError(KRTPasskeyStoreErrorCode::notFound, "No passkey has this credential identifier.");
    // Callers that keep the result or do not need the date pass false and get the item's own
    // modification date.
    if (withNotedUse) applyNotedUse(found->passkey, found->persistentID);
    return std::move(*found);
}

// Builds a record from the item's decoded body plus what the vaultring keeps beside it: account,
// access group and dates. It does not add a noted use; that is left to the callers.
Result<KRTPasskeyStore::Record> KRTPasskeyStore::recordFromItem(const outside::vaultring::VaultringItem& item) {
    auto value = recordValue(item.data);
    auto damaged = [] {
        return Error::withDescription(std::string(KRTPasskeyStoreErrorDomain),
                                      static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::damagedItem),
                                      "A passkey item does not decode.");
    };
    if (!value || value->asDictionary() == nullptr) return damaged();
    auto credentialID = outside::base64Decode(item.account);
    const Value::Dictionary& fields = *value->asDictionary();
    // Both lookups give null for an absent field and point into value otherwise, so what they find
    // must be copied before value is wiped.
    auto text = [&](std::string_view key) -> const std::string* {
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : it->second.asString();
    };
    auto bytes = [&](std::string_view key) -> const Data* {
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : it->second.asData();
    };
    const std::string* rp = text("rp");
    const std::string* group = text("group");
    const Data* key = bytes("key");
    // The relying party, group and key are required, and the account must be Base64. The other
    // fields may be absent.
    if (!credentialID || rp == nullptr || group == nullptr || key == nullptr) {
        // The body may hold a private key even when another field is missing, so it is wiped on
        // this path too.
        wipe(*value);
        return damaged();
    }
    KRTPasskeyStore::Record record;
    record.persistentID = item.persistentID;
    record.privateKey.assign(key->begin(), key->end());
    // An absent secret stays an empty optional, which credRandomOf() reads as not created yet.
    if (const Data* random = bytes("credRandom")) record.credRandom = SecureBytes(random->begin(), random->end());
    if (const Data* random = bytes("credRandomWithoutUV")) record.credRandomWithoutUV = SecureBytes(random->begin(), random->end());
    Passkey& passkey = record.passkey;
    passkey.credentialID = *credentialID;
    passkey.identifier = {item.account, *group};
    passkey.relyingPartyIdentifier = *rp;
    passkey.group = *group;
    passkey.accessGroup = item.accessGroup;
    passkey.isSynchronizable = item.synchronizable;
    passkey.lastModifiedDate = item.modificationDate;
    for (auto k : {Passkey::Metadata::StringKeys::name, Passkey::Metadata::StringKeys::displayName})
        if (const std::string* s = text(stringKeyName(k))) passkey.metadata.setString(k, *s);
    for (auto k : {Passkey::Metadata::DataKeys::userHandle, Passkey::Metadata::DataKeys::largeBlob})
        if (const Data* d = bytes(dataKeyName(k))) passkey.metadata.setData(k, *d);
    // Comes last, because the pointers used above look into these buffers.
    wipe(*value);
    return record;
}

// Called with mutex_ held. It writes the whole body anew, so the record must be complete: a field
// left out of it is gone from the item. That is why changes start from a record just loaded.
Status KRTPasskeyStore::storeRecord(const Record& record) {
    auto store = vaultring();
    if (!store) return store.error();
    // Counted before the write and even if it fails, so a passkey remembered before this point is
    // read again rather than trusted to be current.
    ++ownWrites_;
    const Passkey& passkey = record.passkey;
    Value::Dictionary fields;
    fields["rp"] = Value(passkey.relyingPartyIdentifier);
    fields["group"] = Value(passkey.group);
    fields["key"] = Value(Data(record.privateKey.begin(), record.privateKey.end()));
    if (record.credRandom) fields["credRandom"] = Value(Data(record.credRandom->begin(), record.credRandom->end()));
    if (record.credRandomWithoutUV) fields["credRandomWithoutUV"] = Value(Data(record.credRandomWithoutUV->begin(), record.credRandomWithoutUV->end()));
    for (const auto& [k, s] : passkey.metadata.strings) fields[stringKeyName(k)] = Value(s);
    for (const auto& [k, d] : passkey.metadata.bytes) fields[dataKeyName(k)] = Value(d);
    Value value(std::move(fields));
    auto encoded = outside::cbor::encode(value);
    // The field copies made above hold the private key in plain buffers, so they are wiped before
    // the encoding result is even looked at.
    wipe(value);
    if (!encoded) return encoded.error();
    SecureBytes sealed(encoded->begin(), encoded->end());
    wipe(*encoded);

    const auto identity = identityFor(accessGroup_);
    // A new record is added with its searchable attributes. An existing one is updated by
    // persistentID with only its data replaced, so account, access group and label stay as they
    // were.
    if (record.persistentID.empty()) {
        outside::vaultring::VaultringItem item;
        item.service = std::string(kItemService);
        item.account = passkey.identifier.credentialID;
        item.accessGroup = accessGroup_;
        item.label = passkey.relyingPartyIdentifier;
        item.synchronizable = false;
        item.data = std::move(sealed);
        auto added = (*store)->add(identity, std::move(item));
        if (!added) return added.error();
        return {};
    }
    outside::vaultring::VaultringQuery query;
    query.persistentID = record.persistentID;
    outside::vaultring::VaultringItemChanges changes;
    changes.data = std::move(sealed);
    auto updated = (*store)->update(identity, query, changes);
    if (!updated) return updated.error();
    return {};
}

// Held weakly: the store does not keep its keeper alive, and once the keeper is released the store
// answers alone.
void KRTPasskeyStore::setKeeper(std::weak_ptr<Keeper> keeper) {
    std::lock_guard lock(mutex_);
    keeper_ = std::move(keeper);
}

// Takes mutex_ itself, so callers leave their own locked block first. The strong pointer it
// returns keeps the keeper alive while it is being asked.
std::shared_ptr<KRTPasskeyStore::Keeper> KRTPasskeyStore::keeper() {
    std::lock_guard lock(mutex_);
    return keeper_.lock();
}

bool KRTPasskeyStore::isNotFound(const Error& error) {
    return error.is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound));
}

// Looks in the vaultring first and asks the keeper only when the passkey is not there. A failed
// read is returned as it is, so the keeper never stands in for an item that could not be read.
Result<Passkey> KRTPasskeyStore::passkey(ByteView credentialID, std::string_view groupID, bool inRecentlyDeleted) {
    if (inRecentlyDeleted) return storeError(KRTPasskeyStoreErrorCode::notFound, "There is no recently deleted passkey.");
    Error missing;
    {
        std::lock_guard lock(mutex_);
        auto record = loadRecord(credentialID, groupID);
        if (record) return record->passkey;
        if (!isNotFound(record.error())) return record.error();
        missing = record.error();
    }
    if (auto keeper = this->keeper()) {
        // A question about no group accepts whatever the keeper has for the identifier; a question
        // about a group needs that group. Asked for g1, a kept passkey in g2 does not count and
        // the store's own not-found error is returned.
        if (auto kept = keeper->keptPasskey(credentialID); kept && (groupID == KRTOngoingSharingGroupIDNone || kept->passkey.group == groupID)) {
            // The kept passkey is presented as belonging to this store's access group.
            kept->passkey.accessGroup = accessGroup_;
            return std::move(kept->passkey);
        }
    }
    return missing;
}

// Takes only the metadata from the caller. Key, relying party and secrets come from the stored
// record, and a passkey that is not in the vaultring gives the not-found error instead of being
// added.
Status KRTPasskeyStore::save(const Passkey& passkey) {
    std::lock_guard lock(mutex_);
    auto record = loadRecord(passkey.credentialID, passkey.group);
    if (!record) return record.error();
    record->passkey.metadata = passkey.metadata;
    return storeRecord(*record);
}

// Only fills in the description; nothing is stored. The modification date keeps its default, which
// is why the callers load the passkey again after storing it.
Passkey KRTPasskeyStore::newPasskey(const Data& credentialID, const std::string& name, const std::string& displayName,
                                    const std::string& relyingParty, const Data& userHandle, std::string_view groupID) const {
    Passkey passkey;
    passkey.credentialID = credentialID;
    passkey.identifier = {outside::base64Encode(credentialID), std::string(groupID)};
    passkey.relyingPartyIdentifier = relyingParty;
    passkey.group = std::string(groupID);
    passkey.accessGroup = accessGroup_;
    passkey.isSynchronizable = false;
    passkey.metadata.setString(Passkey::Metadata::StringKeys::name, name);
    passkey.metadata.setString(Passkey::Metadata::StringKeys::displayName, displayName);
    passkey.metadata.setData(Passkey::Metadata::DataKeys::userHandle, userHandle);
    return passkey;
}

// The key and identifier are made before the lock is taken, so other callers wait only for the
// storage itself. An empty relying party is refused before anything is generated.
Result<Passkey> KRTPasskeyStore::createPasskey(const std::string& name, const std::string& displayName,
                                               const std::string& relyingParty, const Data& userHandle,
                                               std::string_view groupID) {
    if (relyingParty.empty())
        return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "A passkey needs a relying party.");
    auto key = outside::crypto::P256PrivateKey::generate();
    if (!key) return key.error();
    auto credentialID = outside::crypto::randomBytes(kCredentialIDLength);
    if (!credentialID) return credentialID.error();
    Record record;
    record.privateKey = key->pkcs8Der();
    record.passkey = newPasskey(*credentialID, name, displayName, relyingParty, userHandle, groupID);

    std::lock_guard lock(mutex_);
    if (auto stored = storeRecord(record); !stored) return stored.error();
    // Read back so that the caller gets the item as the vaultring holds it, with its modification
    // date.
    auto reloaded = loadRecord(*credentialID, groupID);
    if (!reloaded) return reloaded.error();
    return reloaded->passkey;
}

Result<Passkey> KRTPasskeyStore::test_createPasskey(const std::string& relyingParty, const std::string& username,
                                                    const std::string& displayName, const Data& userHandle, std::string_view groupID,
                                                    bool inRecentlyDeleted, bool /*asLegacyCredential*/,
                                                    bool unsafeAllowRealVaultringAccess, KeyClass keyClass) {
    // Outside the testing store, the caller has to allow real access explicitly.
    if (!forTesting_ && !unsafeAllowRealVaultringAccess)
        return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "Test passkeys are made in the testing store only.");
    if (inRecentlyDeleted) return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "There is no recently deleted collection.");
    if (keyClass != KeyClass::p256) return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "Passkeys have P-256 keys.");
    // The order of the strings differs: this method takes the relying party first, createPasskey()
    // takes it third.
    return createPasskey(username, displayName, relyingParty, userHandle, groupID);
}

// The service is checked first, because other items in the vaultring do not have a passkey's body.
// A damaged item also gives nothing, and the private key goes away with the record.
std::optional<KRTVaultringPasskey> KRTVaultringPasskey::fromVaultringDictionary(const outside::vaultring::VaultringItem& item) {
    if (item.service != KRTPasskeyStore::kItemService) return std::nullopt;
    auto record = KRTPasskeyStore::recordFromItem(item);
    if (!record) return std::nullopt;
    return std::move(record->passkey);
}

Result<Passkey> KRTPasskeyStore::importPasskey(const Data& credentialID, const std::string& name, const std::string& displayName,
                                               const std::string& relyingParty, const Data& userHandle, ByteView pkcs8PrivateKey,
                                               std::string_view groupID) {
    if (relyingParty.empty() || credentialID.empty())
        return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "A passkey needs a relying party and an identifier.");
    auto key = outside::crypto::P256PrivateKey::fromPkcs8Der(pkcs8PrivateKey);
    if (!key) return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "The passkey's private key is not a P-256 key.");
    Record record;
    // The key is stored in the form this library encodes it, not as the caller's bytes. Parsing it
    // first also refuses anything but a P-256 key.
    record.privateKey = key->pkcs8Der();
    record.passkey = newPasskey(credentialID, name, displayName, relyingParty, userHandle, groupID);

    std::lock_guard lock(mutex_);
    // Checked under the same lock as the write below, so of two imports of one passkey through
    // this store, the second sees the first. The same identifier in a different group does not
    // count as existing.
    if (loadRecord(credentialID, groupID))
        return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "A passkey with this identifier exists already.");
    if (auto stored = storeRecord(record); !stored) return stored.error();
    auto reloaded = loadRecord(credentialID, groupID);
    if (!reloaded) return reloaded.error();
    return reloaded->passkey;
}

// A credential identifier names one passkey, the device's own or a sharing group's: the key of
// either is found (the own one first, as signing finds it).
Result<std::optional<SecureBytes>> KRTPasskeyStore::exportPrivateKey(ByteView credentialID) {
    // There are three outcomes: the key, an empty optional for a passkey that has no private key
    // bytes, and an error when neither the store nor the keeper knows the identifier or the read
    // failed.
    Error missing;
    {
        std::lock_guard lock(mutex_);
        auto record = loadRecord(credentialID, std::nullopt, false);
        if (record) {
            if (record->privateKey.empty()) return std::optional<SecureBytes>{};
            return std::optional<SecureBytes>(std::move(record->privateKey));
        }
        if (!isNotFound(record.error())) return record.error();
        missing = record.error();
    }
    if (auto keeper = this->keeper()) {
        if (auto kept = keeper->keptPasskey(credentialID)) {
            if (kept->privateKey.empty()) return std::optional<SecureBytes>{};
            return std::optional<SecureBytes>(std::move(kept->privateKey));
        }
    }
    return missing;
}

// Derives the public key from the private one. Going through keptKey() leaves the decoded key
// ready for a signature that follows.
Result<outside::crypto::P256PublicKey> KRTPasskeyStore::getPublicKey(ByteView credentialID) {
    std::lock_guard lock(mutex_);
    auto record = loadRecord(credentialID, std::nullopt, false);
    if (!record) return record.error();
    auto kept = keptKey(*record);
    if (!kept) return kept.error();
    return (*kept)->key.publicKey();
}

// Called with mutex_ held. The list runs from least to most recently used: with A, B, C kept,
// using A gives B, C, A, and B is the next to go when the list is full. The returned pointer holds
// only until the list changes again.
Result<KRTPasskeyStore::DecodedKey*> KRTPasskeyStore::keptKey(const Record& record) {
    for (auto it = decodedKeys_.begin(); it != decodedKeys_.end(); ++it) {
        if (it->persistentID != record.persistentID) continue;
        // The item may have been given another key since this one was decoded; then the old one is
        // dropped and the new one decoded below.
        if (!outside::crypto::constantTimeEqual(ByteView(it->pkcs8.data(), it->pkcs8.size()),
                                                ByteView(record.privateKey.data(), record.privateKey.size()))) {
            decodedKeys_.erase(it);
            // The loop has to end here, since erasing made the iterator invalid.
            break;
        }
        DecodedKey used = std::move(*it);
        decodedKeys_.erase(it);
        decodedKeys_.push_back(std::move(used));
        return &decodedKeys_.back();
    }
    auto key = outside::crypto::P256PrivateKey::fromPkcs8Der(record.privateKey);
    if (!key) return key.error();
    if (decodedKeys_.size() >= kDecodedKeysKept) decodedKeys_.erase(decodedKeys_.begin());
    // Starts with no remembered passkey, so keptPasskey() passes over this entry until sign() has
    // filled it in.
    decodedKeys_.push_back(DecodedKey{record.persistentID, record.privateKey, *key, std::nullopt, {}});
    return &decodedKeys_.back();
}

// Finds a decoded key by credential identifier without reading the item. It answers only if the
// passkey was remembered at exactly this stamp, and like keptKey() it moves the entry to the
// recently used end.
KRTPasskeyStore::DecodedKey* KRTPasskeyStore::keptPasskey(ByteView credentialID, const ChangeStamp& now) {
    for (auto it = decodedKeys_.begin(); it != decodedKeys_.end(); ++it) {
        if (!it->passkey || !(it->readAt == now) ||
            !std::equal(credentialID.begin(), credentialID.end(), it->passkey->credentialID.begin(), it->passkey->credentialID.end()))
            continue;
        DecodedKey used = std::move(*it);
        decodedKeys_.erase(it);
        decodedKeys_.push_back(std::move(used));
        return &decodedKeys_.back();
    }
    return nullptr;
}

Result<Data> KRTPasskeyStore::signWith(const DecodedKey& kept, ByteView data, bool updatingLastUsedDate) {
    auto signature = kept.key.sign(data);
    if (!signature) return signature.error();
    // The item's modification date is its last use: the passkey used last is offered first.
    if (updatingLastUsedDate) lastUsed_->note(kept.persistentID, vaultring_, lastUsed_);
    return signature;
}

Result<Data> KRTPasskeyStore::sign(ByteView data, ByteView credentialID, bool updatingLastUsedDate) {
    // The bytes are fixed here, so the passkey handed to the function is ignored.
    return sign([&](const Passkey&) { return Data(data.begin(), data.end()); }, credentialID, updatingLastUsedDate);
}

// The bytes may depend on the passkey, so they are asked for once it is known. bytesToSign runs
// with mutex_ held and must not call back into this store.
Result<Data> KRTPasskeyStore::sign(const std::function<Data(const Passkey&)>& bytesToSign, ByteView credentialID,
                                   bool updatingLastUsedDate) {
    std::lock_guard lock(mutex_);
    // Taken before the item is read, so that a change made after it shows as another state.
    const auto now = changeStamp();
    // Without a stamp the signature is still made, only from a fresh read. With one, a remembered
    // passkey saves reading and decoding the item: remembered at {5, 2, 0} it serves again at {5,
    // 2, 0}, but not at {5, 2, 1}, after a delayed write.
    if (now) {
        if (DecodedKey* kept = keptPasskey(credentialID, *now)) {
            // A copy, so that the noted use changes what bytesToSign sees and not the remembered
            // passkey, which keeps the item's own date.
            Passkey passkey = *kept->passkey;
            applyNotedUse(passkey, kept->persistentID);
            return signWith(*kept, bytesToSign(passkey), updatingLastUsedDate);
        }
    }
    // The credential identifier alone names the passkey: one of a sharing group signs too.
    auto record = loadRecord(credentialID, std::nullopt, false);
    if (!record) return record.error();
    auto kept = keptKey(*record);
    if (!kept) return kept.error();
    DecodedKey& key = **kept;
    if (now) {
        key.passkey = record->passkey;
        key.readAt = *now;
    } else {
        // With no stamp there is no way to tell later whether the passkey is still current, so an
        // earlier one is forgotten too.
        key.passkey.reset();
    }
    applyNotedUse(record->passkey, record->persistentID);
    return signWith(key, bytesToSign(record->passkey), updatingLastUsedDate);
}

// Removes the passkey of exactly this group; one with the same credential identifier in another
// group stays. A use still waiting to be written does no harm, since flush() passes over items
// that are gone.
Status KRTPasskeyStore::deletePasskey(const KRTPublicKeyCredentialIdentifier& identifier) {
    auto credentialID = outside::base64Decode(identifier.credentialID);
    if (!credentialID) return storeError(KRTPasskeyStoreErrorCode::invalidArgument, "The credential identifier is not Base64.");
    std::lock_guard lock(mutex_);
    auto record = loadRecord(*credentialID, identifier.groupID);
    if (!record) return record.error();
    auto store = vaultring();
    if (!store) return store.error();
    outside::vaultring::VaultringQuery query;
    query.persistentID = record->persistentID;
    // Counted before the removal, as in storeRecord(), so nothing remembered earlier is used
    // again, whatever the outcome.
    ++ownWrites_;
    auto removed = (*store)->remove(identityFor(accessGroup_), query);
    if (!removed) return removed.error();
    // The decoded private key leaves memory together with its item.
    std::erase_if(decodedKeys_, [&](const DecodedKey& kept) { return kept.persistentID == record->persistentID; });
    return {};
}

// Returns one of a passkey's two secrets, chosen by the member pointer, from the vaultring or else
// from the keeper. An empty optional means that the passkey exists without the secret and none was
// to be created; an unknown passkey is an error.
Result<std::optional<SecureBytes>> KRTPasskeyStore::credRandomOf(ByteView credentialID, std::string_view groupID, bool creatingIfNeeded,
                                                                std::optional<SecureBytes> Record::*which) {
    Error missing;
    {
        std::lock_guard lock(mutex_);
        auto record = loadRecord(credentialID, groupID);
        if (record) {
            if ((*record).*which) return std::optional<SecureBytes>((*record).*which);
            if (!creatingIfNeeded) return std::optional<SecureBytes>();
            // Looking, creating and storing happen under one lock, so two callers cannot create
            // different secrets for one passkey.
            SecureBytes random(kCredRandomLength);
            if (auto filled = outside::crypto::fillRandom(random); !filled) return filled.error();
            (*record).*which = random;
            // Stored before it is returned: a secret handed out but not kept could not be given
            // again.
            if (auto stored = storeRecord(*record); !stored) return stored.error();
            return std::optional<SecureBytes>(std::move(random));
        }
        if (!isNotFound(record.error())) return record.error();
        missing = record.error();
    }
    auto keeper = this->keeper();
    auto kept = keeper ? keeper->keptPasskey(credentialID) : std::nullopt;
    // The same rule as in passkey(): no group accepts any kept passkey, a named group must match.
    if (!kept || (groupID != KRTOngoingSharingGroupIDNone && kept->passkey.group != groupID)) return missing;
    // The keeper does not work with Record, so the member pointer is turned into a flag it
    // understands.
    const bool withoutUV = which == &Record::credRandomWithoutUV;
    if (auto& secret = withoutUV ? kept->credRandomWithoutUV : kept->credRandom) return std::move(secret);
    if (!creatingIfNeeded) return std::optional<SecureBytes>();
    SecureBytes random(kCredRandomLength);
    if (auto filled = outside::crypto::fillRandom(random); !filled) return filled.error();
    // Here too the secret is handed out only once the keeper has accepted it.
    if (auto keptNow = keeper->keepCredRandom(credentialID, withoutUV, random); !keptNow) return keptNow.error();
    return std::optional<SecureBytes>(std::move(random));
}

Result<std::optional<SecureBytes>> KRTPasskeyStore::getCredRandomValue(ByteView credentialID, std::string_view groupID,
                                                                      bool creatingIfNeeded, bool inRecentlyDeleted) {
    // With no recently deleted collection, the answer is no secret rather than an error, and none
    // is created.
    if (inRecentlyDeleted) return std::optional<SecureBytes>();
    return credRandomOf(credentialID, groupID, creatingIfNeeded, &Record::credRandom);
}

Result<std::optional<SecureBytes>> KRTPasskeyStore::getCredRandomWithoutUVValue(ByteView credentialID, bool creatingIfNeeded) {
    // Takes no group from the caller: in the vaultring only the passkey outside any group is
    // found, while the keeper's passkey is accepted whatever its group.
    return credRandomOf(credentialID, KRTOngoingSharingGroupIDNone, creatingIfNeeded, &Record::credRandomWithoutUV);
}
