// The store of the user's passkeys: P-256 key pairs with their metadata, kept as items of the
// secure item store (Vaultring), one item per passkey. The private key and the random keys
// that PRF secrets are derived from live only inside the item's sealed data; callers get
// public keys, signatures and PRF keys, and the private key only through the export to
// another credential manager (exportPrivateKey).
//
// Item layout: service "com.zantic.Marrowin.Passkey", account the standard Base64 of the
// credential identifier, label the relying party identifier, data a CBOR map {"rp", "group",
// "key" (PKCS#8), "name", "displayName", "userHandle", "largeBlob", "credRandom",
// "credRandomWithoutUV"}. Items are
// never marked synchronisable: this store keeps keys on this device only, so the passkeys it
// makes are not backup eligible. The production store uses the access group
// "com.zantic.fennic.webauthn", the testing store "com.zantic.fennic.webauthn.testing", so
// test passkeys never mix with the user's. There is no recently-deleted collection: asking
// for it finds nothing.
//
// The last-used date (the item's modification date) is not written on a signature's path: the
// store notes the use, answers with the signature, and writes the dates of every passkey used
// since in one transaction a moment later (kLastUsedFlushDelay), when flushLastUsedDates() is
// called, and when the store goes. A crash before then loses those dates only: the write
// reseals the item as it then stands, so keys and metadata are never set back. Until written,
// this store's own answers carry the noted dates. There is no signature counter to keep.
//
// A key is decoded from its PKCS#8 bytes, and its two halves checked against each other, once:
// the last few keys used stay decoded in memory, each used again only while its item still
// holds the bytes it was decoded from, and dropped when its passkey is deleted or the store goes.
// With each kept key go the passkey's fields (never its PRF key) as read for its last signature
// and where the store stood before that read: the file's data version (commits of any other
// connection, in this process or another), this store's writes and its delayed date writes.
// A signature while all three stand still uses them without reading the item again; any
// change reads it afresh.
//
// An actor: every call runs under the store's lock, one at a time; callable from any thread.
// Errors are the secure item store's, or KRTPasskeyStoreErrorDomain (notFound when no passkey
// has the credential identifier).
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/P256PublicKey.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Vaultring/CallerIdentity.h"

namespace outside::dispatch {
class Queue;
}
namespace outside::vaultring {
class Vaultring;
struct VaultringItem;
}

inline constexpr std::string_view KRTPasskeyStoreErrorDomain = "com.zantic.Marrowin.PasskeyStore";
enum class KRTPasskeyStoreErrorCode : std::int64_t {
    notFound = 1,
    damagedItem = 2,
    invalidArgument = 3,
};

class KRTPasskeyStore {
public:
    static constexpr std::string_view kAccessGroup = "com.zantic.fennic.webauthn";
    static constexpr std::string_view kTestingAccessGroup = "com.zantic.fennic.webauthn.testing";
    static constexpr std::string_view kItemService = "com.zantic.Marrowin.Passkey";
    static constexpr std::size_t kCredentialIDLength = 16;
    static constexpr std::size_t kCredRandomLength = 32;
    static constexpr std::chrono::milliseconds kLastUsedFlushDelay{1000};

    // The one AAGUID of every passkey this store creates.
    static const std::array<std::uint8_t, 16>& zanticAAGUID();

    // `queue`: a serial queue the caller hands the store for its own use: the delayed
    // last-used writes run on it (absent: on a queue the store makes). The store serialises its
    // calls with its lock either way. `directory` overrides the secure item store's directory
    // (tests); empty means Vaultring::defaultDirectory().
    explicit KRTPasskeyStore(bool forTesting, std::shared_ptr<outside::dispatch::Queue> queue = nullptr,
                             std::filesystem::path directory = {});
    ~KRTPasskeyStore();
    KRTPasskeyStore(const KRTPasskeyStore&) = delete;
    KRTPasskeyStore& operator=(const KRTPasskeyStore&) = delete;

    bool isForTesting() const { return forTesting_; }
    const std::string& accessGroup() const { return accessGroup_; }

    // The secure item store holding the passkey items (opened on first use), and the identity
    // whose only access group is this store's, for a caller that queries the items itself.
    outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> secureItemStore();
    outside::vaultring::CallerIdentity callerIdentity() const;

    // The passkeys whose relying party identifier equals `relyingParty` exactly, oldest first.
    outside::Result<std::vector<KRTVaultringPasskey>> passkeys(const std::string& relyingParty, bool inRecentlyDeleted);
    outside::Result<std::vector<KRTVaultringPasskey>> allPasskeys();
    outside::Result<KRTVaultringPasskey> passkey(outside::crypto::ByteView credentialID, std::string_view groupID,
                                                bool inRecentlyDeleted);
    // Writes back the metadata of a fetched passkey.
    outside::Status save(const KRTVaultringPasskey& passkey);
    outside::Result<KRTVaultringPasskey> createPasskey(const std::string& name, const std::string& displayName,
                                                      const std::string& relyingParty, const outside::Data& userHandle,
                                                      std::string_view groupID);
    // The kinds of key a passkey of this store can have.
    enum class KeyClass { p256 };
    // createPasskey for tests, in the testing store only: a production store refuses
    // (invalidArgument) unless `unsafeAllowRealVaultringAccess` says the test means to write the
    // user's own store. There is no recently-deleted collection to create it in (refused), and
    // the store has one item layout, so a legacy credential is made like any other.
    outside::Result<KRTVaultringPasskey> test_createPasskey(const std::string& relyingParty, const std::string& username,
                                                           const std::string& displayName, const outside::Data& userHandle,
                                                           std::string_view groupID, bool inRecentlyDeleted, bool asLegacyCredential,
                                                           bool unsafeAllowRealVaultringAccess, KeyClass keyClass = KeyClass::p256);
    // A passkey brought from another credential manager: its own identifier, user and private key
    // (PKCS#8 DER of a P-256 key; anything else is refused with invalidArgument). A passkey with
    // the same identifier in the group is refused too.
    outside::Result<KRTVaultringPasskey> importPasskey(const outside::Data& credentialID, const std::string& name,
                                                       const std::string& displayName, const std::string& relyingParty,
                                                       const outside::Data& userHandle, outside::crypto::ByteView pkcs8PrivateKey,
                                                       std::string_view groupID);
    // The passkey's private key (PKCS#8 DER), for a credential exchange export only; nothing
    // when its item holds no key.
    outside::Result<std::optional<outside::crypto::SecureBytes>> exportPrivateKey(outside::crypto::ByteView credentialID);
    outside::Result<outside::crypto::P256PublicKey> getPublicKey(outside::crypto::ByteView credentialID);
    // A DER ECDSA-SHA-256 signature over `data` with the passkey's private key.
    outside::Result<outside::Data> sign(outside::crypto::ByteView data, outside::crypto::ByteView credentialID,
                                        bool updatingLastUsedDate);
    // The same over bytes that depend on the passkey itself (an assertion's flags follow its
    // backup state): `bytesToSign` makes them from the passkey as it is read for the
    // signature, so the item is read once.
    outside::Result<outside::Data> sign(const std::function<outside::Data(const KRTVaultringPasskey&)>& bytesToSign,
                                        outside::crypto::ByteView credentialID, bool updatingLastUsedDate);
    outside::Status deletePasskey(const KRTPublicKeyCredentialIdentifier& identifier);
    // The passkey's random PRF key (32 bytes): the kept one, a new one made and kept when
    // `creatingIfNeeded`, or nothing.
    outside::Result<std::optional<outside::crypto::SecureBytes>> getCredRandomValue(outside::crypto::ByteView credentialID,
                                                                                   std::string_view groupID,
                                                                                   bool creatingIfNeeded,
                                                                                   bool inRecentlyDeleted);
    // The passkey's second random PRF key (32 bytes), the one used without user verification:
    // the kept one, a new one made and kept when `creatingIfNeeded`, or nothing. Only an export
    // asks for it, so that the passkey's PRF secrets travel as a pair.
    outside::Result<std::optional<outside::crypto::SecureBytes>> getCredRandomWithoutUVValue(outside::crypto::ByteView credentialID,
                                                                                            bool creatingIfNeeded);
    // Writes the noted last-used dates now, in one transaction.
    void flushLastUsedDates();

    // A passkey whose key material another store keeps beside this one's items: the
    // saved-account store keeps a passkey brought from another credential manager in its
    // record, with the PRF secrets and the large blob it came with.
    struct KeptPasskey {
        KRTVaultringPasskey passkey;
        outside::crypto::SecureBytes privateKey;
        std::optional<outside::crypto::SecureBytes> credRandom;
        std::optional<outside::crypto::SecureBytes> credRandomWithoutUV;
    };
    class Keeper {
    public:
        virtual ~Keeper() = default;
        // The kept passkey with this credential identifier, the user's own before one of a
        // sharing group; nothing when none is kept.
        virtual std::optional<KeptPasskey> keptPasskey(outside::crypto::ByteView credentialID) = 0;
        // Keeps a PRF secret made now for a kept passkey (`withoutUV`: the one used without
        // user verification).
        virtual outside::Status keepCredRandom(outside::crypto::ByteView credentialID, bool withoutUV,
                                               const outside::crypto::SecureBytes& secret) = 0;
    };
    // For a credential identifier none of this store's items has, exportPrivateKey, passkey,
    // getCredRandomValue and getCredRandomWithoutUVValue answer with the keeper's passkey (held
    // weakly, asked outside the store's lock). A kept passkey is found under its own sharing
    // group and, as an export asks, under none. Listings and signatures stay with the items.
    void setKeeper(std::weak_ptr<Keeper> keeper);

private:
    friend struct KRTVaultringPasskey;
    struct Record;
    struct LastUsedDates;
    // Reads one item; damagedItem for an item that is not a passkey of this layout.
    static outside::Result<Record> recordFromItem(const outside::vaultring::VaultringItem& item);
    outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> vaultring();
    // `withNotedUse`: with the noted use applied (applyNotedUse).
    // An absent `groupID`: the passkey with that credential identifier in whichever group
    // holds it, the user's own first.
    outside::Result<Record> loadRecord(outside::crypto::ByteView credentialID, std::optional<std::string_view> groupID,
                                       bool withNotedUse = true);
    // A noted use not yet written counts as the item's modification date.
    void applyNotedUse(KRTVaultringPasskey& passkey, const std::string& persistentID) const;
    outside::Status storeRecord(const Record& record);
    // One of the record's random PRF keys, made and kept when asked to.
    outside::Result<std::optional<outside::crypto::SecureBytes>> credRandomOf(outside::crypto::ByteView credentialID, std::string_view groupID,
                                                                             bool creatingIfNeeded,
                                                                             std::optional<outside::crypto::SecureBytes> Record::*which);
    // The fields of a passkey this store keeps (its key set apart).
    KRTVaultringPasskey newPasskey(const outside::Data& credentialID, const std::string& name, const std::string& displayName,
                                   const std::string& relyingParty, const outside::Data& userHandle, std::string_view groupID) const;
    struct DecodedKey;
    struct ChangeStamp;
    // Where the store stands now: any commit to the file by this store, its delayed write or
    // another connection gives another stamp.
    outside::Result<ChangeStamp> changeStamp();
    // The record's private key, decoded now or kept from an earlier use of the same bytes.
    outside::Result<DecodedKey*> keptKey(const Record& record);
    // The kept key whose passkey was read for a signature while the store stood at `now`.
    DecodedKey* keptPasskey(outside::crypto::ByteView credentialID, const ChangeStamp& now);
    outside::Result<outside::Data> signWith(const DecodedKey& kept, outside::crypto::ByteView data, bool updatingLastUsedDate);

    const bool forTesting_;
    const std::string accessGroup_;
    const std::filesystem::path directory_;
    std::mutex mutex_;
    std::shared_ptr<outside::vaultring::Vaultring> vaultring_;
    // Guarded by mutex_: at most kDecodedKeysKept keys, least recently used first, each with
    // the item it came from, the PKCS#8 bytes it was decoded from and the passkey's fields as
    // last read for a signature.
    static constexpr std::size_t kDecodedKeysKept = 4;
    std::vector<DecodedKey> decodedKeys_;
    // Guarded by mutex_: moves with every write of this store.
    std::uint64_t ownWrites_ = 0;
    // Shared with the delayed write, which may run after the store has gone.
    const std::shared_ptr<LastUsedDates> lastUsed_;
    // Guarded by mutex_.
    std::weak_ptr<Keeper> keeper_;
    std::shared_ptr<Keeper> keeper();
    // Whether `error` says no item has the credential identifier.
    static bool isNotFound(const outside::Error& error);
};
