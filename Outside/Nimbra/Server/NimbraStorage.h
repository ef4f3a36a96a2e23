// The storage behind the record server: one interface, two engines (SQLite for one machine,
// PostgreSQL for many server processes sharing one database). Everything happens inside a
// transaction; a transaction that is destroyed without commit() leaves no trace.
//
// Writes to one owner's data are serialised by nextSequence(), which takes that owner's
// counter for the rest of the transaction, so change sequences of one owner are committed in
// the order they were handed out and a change fetch never skips a row committed later with a
// lower number.
//
// A Storage may be used from several threads; a transaction belongs to the thread that began it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::nimbra {

struct AccountRow {
    std::int64_t id = 0;
    std::string name;
    std::int64_t identityGeneration = 0;
    std::string email;  // empty when none was set
};

struct ZoneRow {
    std::string container;
    std::int64_t ownerID = 0;
    std::string zoneName;
    // Changes each time the zone is created again after a deletion; change tokens of an older
    // epoch have expired.
    std::int64_t epoch = 0;
    // The owner's sequence of the zone's last change (creation, record change, deletion).
    std::int64_t changedSequence = 0;
    // Tombstones up to this sequence were purged; tokens before it have expired.
    std::int64_t purgedSequence = 0;
    bool deleted = false;
};

struct RecordRow {
    std::string container;
    std::int64_t ownerID = 0;
    std::string zoneName;
    std::string recordName;
    std::string recordType;
    std::string changeTag;
    std::int64_t sequence = 0;
    bool deleted = false;
    // The record's wire form (JSON text); empty for a tombstone.
    std::string body;
    // When the record is to be deleted (seconds since the reference date); none: never.
    std::optional<double> expiresAt;
};

struct SubscriptionRow {
    std::string container;
    std::int64_t accountID = 0;
    std::string database;  // "private" or "shared"
    std::string subscriptionID;
    std::string body;      // wire form
};

struct ShareRow {
    std::string container;
    std::int64_t ownerID = 0;
    std::string zoneName;
    std::string shareRecordName;
    // SHA-256 (hex) of the invitation token; the token itself is never stored.
    std::string tokenHash;
    // The one account this invitation was made for; 0: whoever holds the token.
    std::int64_t inviteeID = 0;
};

class StorageTransaction {
public:
    virtual ~StorageTransaction() = default;

    virtual Result<std::optional<AccountRow>> accountByName(const std::string& name) = 0;
    virtual Result<std::optional<AccountRow>> accountByID(std::int64_t id) = 0;
    virtual Result<std::int64_t> createAccount(const std::string& name) = 0;
    virtual Status setIdentityGeneration(std::int64_t accountID, std::int64_t generation) = 0;
    // E-mail addresses are unique among accounts and kept as given (callers normalise them);
    // an empty address removes the account's.
    virtual Status setAccountEmail(std::int64_t accountID, const std::string& email) = 0;
    virtual Result<std::optional<AccountRow>> accountByEmail(const std::string& email) = 0;
    virtual Status addDevice(std::int64_t accountID, const std::string& deviceName, const std::string& tokenHash) = 0;
    // The account and device name of a device token's hash.
    virtual Result<std::optional<std::pair<AccountRow, std::string>>> deviceByTokenHash(const std::string& tokenHash) = 0;

    // Holds the owner's account row until the transaction ends, so that what a write reads of
    // the owner's zones and records cannot change under it before it commits.
    virtual Status lockOwner(std::int64_t ownerID) = 0;
    // Hands out the owner's next change sequence and holds the owner's counter until commit.
    virtual Result<std::int64_t> nextSequence(std::int64_t ownerID) = 0;
    virtual Result<std::int64_t> currentSequence(std::int64_t ownerID) = 0;

    virtual Result<std::optional<ZoneRow>> zone(const std::string& container, std::int64_t ownerID, const std::string& zoneName) = 0;
    virtual Status putZone(const ZoneRow& zone) = 0;
    // Zones (deleted ones too) whose last change is after `sequence`, by sequence.
    virtual Result<std::vector<ZoneRow>> zonesChangedSince(const std::string& container, std::int64_t ownerID, std::int64_t sequence) = 0;

    virtual Result<std::optional<RecordRow>> record(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                                    const std::string& recordName) = 0;
    // The rows of several records of one zone, one for each of `recordNames` in its order (none
    // where there is no such record): what record() answers for each, in one statement where
    // the engine can.
    virtual Result<std::vector<std::optional<RecordRow>>> records(const std::string& container, std::int64_t ownerID,
                                                                  const std::string& zoneName,
                                                                  const std::vector<std::string>& recordNames);
    // A write may reach the database only with the transaction's next statement or its commit
    // (the engine then sends several at once); whatever the transaction reads after it sees it,
    // and a failure to write it is that statement's or the commit's failure.
    virtual Status putRecord(const RecordRow& record) = 0;
    // Records and tombstones of a zone changed after `sequence`, by sequence, at most `limit`.
    virtual Result<std::vector<RecordRow>> recordsChangedSince(const std::string& container, std::int64_t ownerID,
                                                               const std::string& zoneName, std::int64_t sequence,
                                                               std::size_t limit) = 0;
    // Live records of the owner (any zone) whose expiry is at or before `now`.
    virtual Result<std::vector<RecordRow>> recordsExpiredBy(const std::string& container, std::int64_t ownerID, double now) = 0;
    virtual Status removeZoneRecords(const std::string& container, std::int64_t ownerID, const std::string& zoneName) = 0;
    virtual Status purgeTombstones(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                   std::int64_t throughSequence) = 0;

    virtual Status noteZoneDevice(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                  const std::string& device) = 0;
    virtual Result<std::int64_t> zoneDeviceCount(const std::string& container, std::int64_t ownerID, const std::string& zoneName) = 0;

    virtual Status putAsset(const std::string& signature, const Data& bytes) = 0;
    virtual Result<std::optional<Data>> asset(const std::string& signature) = 0;

    virtual Status putSubscription(const SubscriptionRow& subscription) = 0;
    virtual Status deleteSubscription(const std::string& container, std::int64_t accountID, const std::string& database,
                                      const std::string& subscriptionID) = 0;
    virtual Result<std::vector<SubscriptionRow>> subscriptions(const std::string& container, std::int64_t accountID) = 0;

    virtual Status putShare(const ShareRow& share) = 0;
    virtual Result<std::optional<ShareRow>> shareByTokenHash(const std::string& tokenHash) = 0;
    // The invitations of one account to a zone (so their tokens can be compared one by one).
    virtual Result<std::vector<ShareRow>> invitations(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                                      std::int64_t inviteeID) = 0;
    virtual Status deleteInvitations(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                     std::int64_t inviteeID) = 0;
    // Every invitation made for one account in a container, over all owners and zones. A
    // storage that cannot list them answers Unsupported.
    virtual Result<std::vector<ShareRow>> invitationsFor(const std::string& container, std::int64_t inviteeID);
    virtual Status addParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                  std::int64_t participantID) = 0;
    virtual Status removeParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                     std::int64_t participantID) = 0;
    // Zones of other owners this account accepted a share of.
    virtual Result<std::vector<ZoneRow>> sharedZones(const std::string& container, std::int64_t participantID) = 0;
    virtual Result<bool> isParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                       std::int64_t participantID) = 0;
    // Accounts that can see the zone: its owner and every participant.
    virtual Result<std::vector<std::int64_t>> zoneAudience(const std::string& container, std::int64_t ownerID,
                                                           const std::string& zoneName) = 0;

    // Publishes `payload` to every server process on this storage once the transaction commits.
    virtual Status notify(const std::string& payload) = 0;

    virtual Status commit() = 0;
};

class NimbraStorage {
public:
    virtual ~NimbraStorage() = default;
    virtual Result<std::unique_ptr<StorageTransaction>> begin() = 0;
    // Receives every payload published through notify() by any process on this storage,
    // on a thread of the storage's.
    virtual void setNotificationHandler(std::function<void(const std::string&)> handler) = 0;
    virtual std::string engineName() const = 0;
};

// The embedded engine: one SQLite file in WAL mode.
Result<std::shared_ptr<NimbraStorage>> openSQLiteStorage(const std::string& path);

}  // namespace outside::nimbra
