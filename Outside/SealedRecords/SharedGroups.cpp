/*
 * Keeps groups that share sealed accounts on the record server, with one record zone per group
 * that holds the share, the members' public keys, their wrapped group keys, departure notices and
 * the accounts. The owner finds the zone in the private database, other members in the shared one.
 * createGroup() sets the zone up, acceptInvitation() joins and publishes a public key, and the
 * owner's refresh() then wraps the group key to it, or rotates the key when someone has left.
 * fetchRecords() and saveRecords() unwrap this member's key before they open or seal accounts. The
 * server calls are asynchronous; Impl turns them into blocking waits bounded by options.timeout.
 */
#include "Outside/SealedRecords/SharedGroups.h"

#include <algorithm>
#include <future>
#include <optional>
#include <set>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchDatabaseChangesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/SealedRecords/GroupKey.h"
#include "Outside/SealedRecords/SealedRecord.h"
#include "Outside/SealedRecords/SealedRecordsError.h"

namespace outside::sealedrecords {

namespace {

// A group's ID is its whole zone name, prefix included. zones() and pending() skip names without
// the prefix, so other zones in the same databases are left alone.
constexpr const char* kZonePrefix = "group.";
constexpr const char* kRecordType = "LumoraGroupItem";
constexpr const char* kOwnerHandleKey = "lumora.ownerHandle";
constexpr const char* kOwnerKeyKey = "lumora.ownerKey";
constexpr const char* kMembersKey = "lumora.members";
constexpr const char* kInvitationsKey = "lumora.invitations";
constexpr const char* kGenerationKey = "lumora.keyGeneration";
// The most records one save or delete batch is filled with. rotate() counts the share and the key
// records against it too.
constexpr std::size_t kBatchSize = 300;

// These records are named after the server's user record name, not the address, so each user has
// one of each kind and a later save replaces the earlier one.
std::string memberName(const std::string& user) { return "member." + user; }
std::string keyName(const std::string& user) { return "groupkey." + user; }
std::string departureName(const std::string& user) { return "departure." + user; }
// The generation before the current one, wrapped to the owner alone: what the owner needs to
// carry over accounts a rotation cut short left under it.
std::string previousKeyName(const std::string& user) { return "groupkey." + user + ".previous"; }
// Member, key, departure and account records share one record type, so the name is what marks an
// account. A record saved under a name without this prefix is passed over by fetchRecords() and by
// the key rotation.
bool isAccount(const QSRecord& r) { return r.recordID().recordName.rfind("account.", 0) == 0; }

// Null when the field is missing or holds another type, so callers handle both with one test.
const std::string* textField(const QSRecord& r, std::string_view key) {
    const auto* v = r.objectForKey(key);
    return v ? v->asString() : nullptr;
}
const Data* dataField(const QSRecord& r, std::string_view key) {
    const auto* v = r.objectForKey(key);
    return v ? v->asData() : nullptr;
}
// Entries that are not text are dropped, and a missing field gives an empty list.
std::vector<std::string> textList(const QSRecord& r, std::string_view key) {
    std::vector<std::string> out;
    const auto* v = r.objectForKey(key);
    if (const auto* list = v ? v->asList() : nullptr) {
        for (const auto& item : *list) {
            if (const auto* s = item.asString()) out.push_back(*s);
        }
    }
    return out;
}

// The app's permissions travel as "<code>:<handle>" in the share.
std::map<std::string, SharedGroups::Permission> permissionsOf(const QSRecord& share) {
    std::map<std::string, SharedGroups::Permission> out;
    for (const auto& entry : textList(share, kMembersKey)) {
        auto colon = entry.find(':');
        // The colon must be the second character and the code 0 or 1. "1:ann" gives "ann" the
        // permission with value 1; "12:ann" and "7:ann" are skipped. Later colons belong to the
        // handle, so "0:a:b" is the handle "a:b".
        if (colon != 1 || entry[0] < '0' || entry[0] > '1') continue;
        out[entry.substr(2)] = static_cast<SharedGroups::Permission>(entry[0] - '0');
    }
    return out;
}

Error notFound(const std::string& what) { return QSMakeError(QSErrorCode::UnknownItem, what); }

// Waits for one completion of an operation, at most `timeout`.
template <typename T>
class Waiter {
public:
    // The completion block holds its own reference to the promise, so a block that runs after the
    // wait has given up still finds it alive. The future is taken here once, since a promise hands
    // out only one.
    Waiter() : promise_(std::make_shared<std::promise<T>>()), future_(promise_->get_future()) {}
    std::shared_ptr<std::promise<T>> promise() const { return promise_; }
    Result<T> wait(std::chrono::milliseconds timeout) {
        // Giving up does not cancel the operation: a change reported as timed out may still take
        // effect on the server.
        if (future_.wait_for(timeout) != std::future_status::ready)
            return QSMakeError(QSErrorCode::NetworkFailure, "The record server did not answer in time");
        // Takes the value out of the future, so a Waiter serves for one wait.
        return future_.get();
    }

private:
    std::shared_ptr<std::promise<T>> promise_;
    std::future<T> future_;
};

}  // namespace

struct SharedGroups::Impl {
    // Must stay declared before `nonces`: members are initialised in this order, and `nonces`
    // takes its file path from `options`.
    Options options;
    std::string user;  // this account's user record name
    UsedNonces nonces;
    // The group key last unwrapped, with the group and the wrapped bytes it came from: the same
    // bytes again give the same key without this member's private key being read and used.
    struct UnwrappedKey {
        std::string groupID;
        Data wrapped;
        GroupKey key;
    };
    // Holds one entry, so working with another group replaces it. It is filled by groupKey().
    std::optional<UnwrappedKey> lastKey;

    explicit Impl(Options o) : options(std::move(o)), nonces(options.usedNoncesFile) {}

    // --- blocking calls ---

    Result<std::string> me() {
        // The name is kept after the first success. A failure is not remembered, so the next call
        // asks the server again.
        if (!user.empty()) return user;
        Waiter<std::pair<std::optional<QSAccountInfo>, std::optional<Error>>> w;
        options.container->accountInfoWithCompletionHandler([p = w.promise()](std::optional<QSAccountInfo> info, std::optional<Error> e) {
            p->set_value({std::move(info), std::move(e)});
        });
        auto answer = w.wait(options.timeout);
        if (!answer) return answer.error();
        if (answer->second) return *answer->second;
        if (!answer->first || answer->first->userRecordName.empty()) return notFound("The account has no user record name");
        user = answer->first->userRecordName;
        return user;
    }

    Status modifyZones(QSDatabase& db, std::vector<QSRecordZone> save, std::vector<QSRecordZoneID> remove) {
        auto op = std::make_shared<QSModifyRecordZonesOperation>(std::move(save), std::move(remove));
        Waiter<std::optional<Error>> w;
        op->modifyRecordZonesCompletionBlock = [p = w.promise()](std::vector<QSRecordZone>, std::vector<QSRecordZoneID>, std::optional<Error> e) {
            p->set_value(std::move(e));
        };
        db.addOperation(op);
        auto answer = w.wait(options.timeout);
        if (!answer) return answer.error();
        // The first star opens the Result of the wait, the second the optional error the server
        // reported.
        if (*answer) return **answer;
        return {};
    }

    // Saves and deletes in one atomic operation. The first batch of a rotation and a change of the
    // share alone pass IfServerRecordUnchanged, because they save records as they were fetched and
    // must not overwrite a newer version; the other calls use the default.
    Result<std::vector<QSRecord>> modify(QSDatabase& db, std::vector<QSRecord> save, std::vector<QSRecordID> remove,
                                         QSRecordSavePolicy policy = QSRecordSavePolicy::AllKeys) {
        auto op = std::make_shared<QSModifyRecordsOperation>(std::move(save), std::move(remove));
        op->atomic = true;
        op->savePolicy = policy;
        Waiter<std::pair<std::vector<QSRecord>, std::optional<Error>>> w;
        op->modifyRecordsCompletionBlock = [p = w.promise()](std::vector<QSRecord> saved, std::vector<QSRecordID>, std::optional<Error> e) {
            p->set_value({std::move(saved), std::move(e)});
        };
        db.addOperation(op);
        auto answer = w.wait(options.timeout);
        if (!answer) return answer.error();
        if (answer->second) return *answer->second;
        return std::move(answer->first);
    }

    // Runs `op` (whose blocks fill a `Collected` under its lock) and answers what it collected
    // once its completion reports no error.
    template <typename Collected>
    struct Collector {
        // The operation's blocks write the value while another thread waits for the result, so
        // both sides take this lock.
        std::mutex m;
        Collected value;
        template <typename F>
        void change(F f) {
            std::lock_guard lock(m);
            f(value);
        }
    };
    template <typename Collected>
    Result<Collected> run(QSDatabase& db, std::shared_ptr<QSDatabaseOperation> op, const std::shared_ptr<Collector<Collected>>& collector,
                          Waiter<std::optional<Error>>& w) {
        // The operation's completion block must already be tied to `w`, or the wait ends only by
        // timeout. The collected value is moved out, so a collector serves for one run.
        db.addOperation(std::move(op));
        auto answer = w.wait(options.timeout);
        if (!answer) return answer.error();
        if (*answer) return **answer;
        std::lock_guard lock(collector->m);
        return std::move(collector->value);
    }

    // Reads a whole zone by asking for its changes without an earlier position. Records are
    // gathered by name, so one reported twice ends up as its last version, and one reported and
    // then deleted is left out.
    Result<std::vector<QSRecord>> zoneRecords(QSDatabase& db, const QSRecordZoneID& zone) {
        auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(
            std::vector<QSRecordZoneID>{zone}, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zone, {}}});
        using Records = std::map<std::string, QSRecord>;
        // Shared with the blocks, so that one arriving after a timeout writes into a live object
        // instead of this function's ended frame.
        auto state = std::make_shared<Collector<Records>>();
        Waiter<std::optional<Error>> w;
        op->recordChangedBlock = [state](const QSRecord& r) { state->change([&](Records& v) { v.insert_or_assign(r.recordID().recordName, r); }); };
        op->recordWithIDWasDeletedBlock = [state](const QSRecordID& id, const std::string&) {
            state->change([&](Records& v) { v.erase(id.recordName); });
        };
        op->fetchRecordZoneChangesCompletionBlock = [p = w.promise()](std::optional<Error> e) { p->set_value(std::move(e)); };
        auto records = run(db, op, state, w);
        if (!records) return records.error();
        std::vector<QSRecord> out;
        for (auto& [name, record] : *records) out.push_back(std::move(record));
        return out;
    }

    // Some records of a zone by name, in one call: those the zone does not hold are left out.
    Result<std::vector<QSRecord>> namedRecords(QSDatabase& db, const QSRecordZoneID& zone, const std::vector<std::string>& names) {
        std::vector<QSRecordID> ids;
        for (const auto& name : names) ids.emplace_back(name, zone);
        auto op = std::make_shared<QSFetchRecordsOperation>(std::move(ids));
        struct Found {
            std::vector<QSRecord> records;
            std::optional<Error> error;
        };
        auto state = std::make_shared<Collector<Found>>();
        Waiter<std::optional<Error>> w;
        op->perRecordCompletionBlock = [state](const QSRecordID&, std::optional<QSRecord> r, std::optional<Error> e) {
            state->change([&](Found& v) {
                // An unknown record is a normal answer, for instance a departure notice nobody
                // wrote. Of the other errors the first is kept.
                if (r) v.records.push_back(std::move(*r));
                else if (e && !QSErrorIs(*e, QSErrorCode::UnknownItem) && !v.error) v.error = std::move(*e);
            });
        };
        // Each record's own error is weighed above; the call's stands only when it is not theirs.
        op->fetchRecordsCompletionBlock = [p = w.promise()](std::map<QSRecordID, QSRecord>, std::optional<Error> e) {
            if (e && QSErrorIs(*e, QSErrorCode::PartialFailure)) e.reset();
            p->set_value(std::move(e));
        };
        auto found = run(db, op, state, w);
        if (!found) return found.error();
        // One record's real failure fails the call even when others arrived, so a caller does not
        // mistake an unread record for an absent one.
        if (found->error) return *found->error;
        return std::move(found->records);
    }

    Result<std::vector<QSRecordZoneID>> zones(QSDatabase& db) {
        // No change token is passed, so the answer covers the database's zones from the start and
        // not just recent changes.
        auto op = std::make_shared<QSFetchDatabaseChangesOperation>(std::nullopt);
        using Zones = std::set<QSRecordZoneID>;
        auto state = std::make_shared<Collector<Zones>>();
        Waiter<std::optional<Error>> w;
        op->recordZoneWithIDChangedBlock = [state](const QSRecordZoneID& z) { state->change([&](Zones& v) { v.insert(z); }); };
        op->recordZoneWithIDWasDeletedBlock = [state](const QSRecordZoneID& z) { state->change([&](Zones& v) { v.erase(z); }); };
        op->fetchDatabaseChangesCompletionBlock = [p = w.promise()](std::optional<QSServerChangeToken>, bool, std::optional<Error> e) {
            p->set_value(std::move(e));
        };
        auto zones = run(db, op, state, w);
        if (!zones) return zones.error();
        std::vector<QSRecordZoneID> out;
        for (const auto& z : *zones) {
            // Matches at position 0 only; a name with the prefix further in does not count.
            if (z.zoneName.rfind(kZonePrefix, 0) == 0) out.push_back(z);
        }
        return out;
    }

    Result<std::vector<QSContainer::PendingShare>> pending() {
        Waiter<std::pair<std::vector<QSContainer::PendingShare>, std::optional<Error>>> w;
        options.container->fetchPendingSharesWithCompletionHandler(
            [p = w.promise()](std::vector<QSContainer::PendingShare> shares, std::optional<Error> e) { p->set_value({std::move(shares), std::move(e)}); });
        auto answer = w.wait(options.timeout);
        if (!answer) return answer.error();
        if (answer->second) return *answer->second;
        std::vector<QSContainer::PendingShare> out;
        for (auto& s : answer->first) {
            if (s.metadata.zoneID.zoneName.rfind(kZonePrefix, 0) == 0) out.push_back(std::move(s));
        }
        return out;
    }

    // Looks a share up, or joins it when `accept` is set. The lookup uses nothing of `metadata`
    // but its URL. An answer with neither metadata nor error is reported as an unknown item.
    Result<QSShareMetadata> shareCall(bool accept, QSShareMetadata metadata) {
        Waiter<std::pair<std::optional<QSShareMetadata>, std::optional<Error>>> w;
        auto done = [p = w.promise()](std::optional<QSShareMetadata> m, std::optional<Error> e) { p->set_value({std::move(m), std::move(e)}); };
        if (accept) options.container->acceptShareMetadata(std::move(metadata), done);
        else options.container->fetchShareMetadataWithURL(metadata.url, std::nullopt, done);
        auto answer = w.wait(options.timeout);
        if (!answer) return answer.error();
        if (answer->second) return *answer->second;
        if (!answer->first) return notFound("No share at this link");
        return std::move(*answer->first);
    }

    // --- the group's zone ---

    struct Place {
        std::shared_ptr<QSDatabase> db;
        QSRecordZoneID zone;
        // Which database the zone was found in decides this, so it does not depend on anything
        // written in the group's records.
        bool isOwner = false;
    };

    // The private database is searched first and the shared one only if the group is not there, so
    // an owner's call needs one zone listing and a member's needs two.
    Result<Place> place(const std::string& groupID) {
        auto priv = options.container->privateCloudDatabase();
        auto owned = zones(*priv);
        if (!owned) return owned.error();
        for (const auto& z : *owned) {
            if (z.zoneName == groupID) return Place{priv, z, true};
        }
        auto shared = options.container->sharedCloudDatabase();
        auto joined = zones(*shared);
        if (!joined) return joined.error();
        for (const auto& z : *joined) {
            if (z.zoneName == groupID) return Place{shared, z, false};
        }
        return notFound("No such group");
    }

    // A group's zone as it is now: where it is, its records and its share.
    struct Opened {
        Place place;
        std::vector<QSRecord> records;
        QSRecord share;
    };
    Result<Opened> open(const std::string& groupID) {
        auto p = place(groupID);
        if (!p) return p.error();
        auto records = zoneRecords(*p->db, p->zone);
        if (!records) return records.error();
        const auto* share = find(*records, QSRecordNameZoneWideShare);
        if (!share) return notFound("The group has no share");
        // Callers edit this copy, while `records` keeps the share as it was fetched.
        QSRecord copy = *share;
        return Opened{std::move(*p), std::move(*records), std::move(copy)};
    }

    // The pointer leads into `records` and is valid while that vector is neither changed nor
    // destroyed.
    static const QSRecord* find(const std::vector<QSRecord>& records, const std::string& name) {
        auto it = std::find_if(records.begin(), records.end(), [&](const QSRecord& r) { return r.recordID().recordName == name; });
        return it == records.end() ? nullptr : &*it;
    }

    QSRecord item(const Place& p, const std::string& name) const { return QSRecord(kRecordType, QSRecordID(name, p.zone)); }
    // The record as fetched (its change tag with it), to be saved again in an atomic batch that
    // checks change tags; a new one when there is none.
    QSRecord replacing(const std::vector<QSRecord>& records, const Place& p, const std::string& name) const {
        const auto* existing = find(records, name);
        return existing ? *existing : item(p, name);
    }

    // The public key a member published, when the server says that member saved it.
    static std::optional<crypto::P256PublicKey> publishedKey(const std::vector<QSRecord>& records, const std::string& user) {
        const auto* r = find(records, memberName(user));
        // Members can write to the whole zone, so the record's name alone proves nothing. Without
        // this test one member could put a key under another's name and have the group key wrapped
        // to it.
        if (!r || r->lastModifiedUserRecordName() != user) return std::nullopt;
        const auto* point = dataField(*r, "publicKey");
        if (!point) return std::nullopt;
        auto key = crypto::P256PublicKey::fromUncompressedPoint(*point);
        if (!key) return std::nullopt;
        return *key;
    }

    // This member's copy of the current group key. It is looked up in records the caller has
    // already fetched, so it is as recent as they are.
    Result<GroupKey> groupKey(const std::vector<QSRecord>& records, const std::string& groupID, const QSRecord& share) {
        auto mine = me();
        if (!mine) return mine.error();
        const auto* r = find(records, keyName(*mine));
        const std::string owner = share.lastModifiedUserRecordName();
        // The key record counts only when the user who last saved it also last saved the share. A
        // key record put there by another member is treated as one that has not arrived.
        if (!r || r->lastModifiedUserRecordName() != owner)
            return makeError(SealedRecordsErrorCode::unknownGeneration, "The group key has not reached this member yet");
        const auto* wrapped = dataField(*r, "wrapped");
        if (!wrapped) return makeError(SealedRecordsErrorCode::malformed, "The wrapped group key is missing");
        // Compares the wrapped bytes and not just the group: a rotation writes new bytes, so the
        // old key is not returned from here afterwards.
        if (lastKey && lastKey->groupID == groupID && lastKey->wrapped == *wrapped) return lastKey->key;
        auto key = options.keys->keyFor(options.handle);
        if (!key) return key.error();
        // The group ID is the context given at wrapping, so a wrapped key copied in from another
        // group does not open.
        auto unwrapped = unwrapGroupKey(*wrapped, *key, groupID);
        if (!unwrapped) return unwrapped.error();
        lastKey = UnwrappedKey{groupID, *wrapped, *unwrapped};
        return unwrapped;
    }

    Result<Group> describe(const Place& p, const std::vector<QSRecord>& records) {
        const auto* share = find(records, QSRecordNameZoneWideShare);
        if (!share) return notFound("The group has no share");
        return describeShare(p.zone.zoneName, *share, p.isOwner, /*pending=*/false);
    }

    // Builds the app's view of a group from its share. The address, permission and state of each
    // member come from two places: the participants the server keeps, and the "<code>:<handle>"
    // list in the share.
    Group describeShare(const std::string& id, const QSRecord& share, bool isOwner, bool pending) const {
        Group g;
        g.id = id;
        const auto* title = textField(share, QSShareTitleKey);
        g.name = title ? *title : std::string();
        const auto* ownerHandle = textField(share, kOwnerHandleKey);
        g.ownerHandle = ownerHandle ? *ownerHandle : std::string();
        g.isOwner = isOwner;
        // The owner is added by hand as the first member, because setPeople() leaves the owner out
        // of both lists.
        g.members.push_back({g.ownerHandle, Permission::owner, InviteState::accepted, share.owner() ? share.owner()->participantID : std::string()});
        const auto permissions = permissionsOf(share);
        if (pending) {
            // Before accepting, only the owner's list is known.
            for (const auto& [handle, permission] : permissions) g.members.push_back({handle, permission, InviteState::pending, {}});
            return g;
        }
        for (const auto& participant : share.participants()) {
            Member m;
            m.handle = participant.userIdentity.lookupInfo.emailAddress;
            auto it = permissions.find(m.handle);
            // A participant without a valid entry in the permission list gets the lower
            // permission.
            m.permission = it == permissions.end() ? Permission::readOnly : it->second;
            m.state = participant.acceptanceStatus == QSShareParticipantAcceptanceStatus::Accepted ? InviteState::accepted : InviteState::pending;
            m.participantID = participant.participantID;
            g.members.push_back(std::move(m));
        }
        return g;
    }

    // The share's members and invitations made to match `members` (the owner's own entry left
    // out); new people get a signed invitation.
    Status setPeople(QSRecord& share, const std::string& groupID, const std::vector<Member>& members) {
        // The key is fetched even when no new person needs an invitation, so a failure of the key
        // store stops the change before the share is touched.
        auto key = options.keys->keyFor(options.handle);
        if (!key) return key.error();
        std::vector<QSShareParticipant> listed;
        std::vector<QSRecordValue> entries;
        std::map<std::string, std::string> invitations;
        for (const auto& text : textList(share, kInvitationsKey)) {
            // Existing invitations are kept as text, signature included. Those that no longer
            // parse are ignored, and their invitees get new ones.
            if (auto inv = GroupInvitation::parse(text)) invitations[inv->inviteeHandle] = text;
        }
        std::map<std::string, std::string> kept;
        for (const auto& m : members) {
            if (m.handle.empty() || m.handle == options.handle || m.permission == Permission::owner) continue;
            // A handle listed twice counts once, with the permission of its first entry.
            if (kept.count(m.handle)) continue;
            auto existing = invitations.find(m.handle);
            if (existing != invitations.end()) {
                // Someone already invited keeps the same invitation and nonce, so one that was
                // accepted or declined stays used up. A person removed and added later is no
                // longer in the list and gets a new nonce.
                kept[m.handle] = existing->second;
            } else {
                auto inv = GroupInvitation::make(groupID, options.handle, m.handle, *key);
                if (!inv) return inv.error();
                kept[m.handle] = inv->encode();
            }
            QSShareParticipant p;
            p.userIdentity.lookupInfo.emailAddress = m.handle;
            p.role = QSShareParticipantRole::PrivateUser;
            // Every member writes its own key record into the zone; read-only members are held
            // to reading by the app (see DESIGN.md).
            p.permission = QSShareParticipantPermission::ReadWrite;
            listed.push_back(std::move(p));
            // The code is the permission's number as a digit, so value 1 for "ann" becomes
            // "1:ann". permissionsOf() reads it back and accepts 0 and 1, so a further permission
            // value must be added there as well.
            entries.emplace_back(std::string(1, static_cast<char>('0' + static_cast<int>(m.permission))) + ":" + m.handle);
        }
        // The new entries carry the address, role and permission but no user record name. Callers
        // that need to know which users were in the group must call usersByHandle() before this
        // line.
        share.participants() = std::move(listed);
        share.setObject(kMembersKey, QSRecordValue(QSRecordValue::List(entries)));
        QSRecordValue::List invitationList;
        for (const auto& [handle, text] : kept) invitationList.emplace_back(text);
        // Built from `kept` alone, so invitations of people no longer listed disappear from the
        // share.
        share.setObject(kInvitationsKey, QSRecordValue(std::move(invitationList)));
        return {};
    }

    // The accounts with their sealed fields, and everyone's wrapped key, for generation `next`;
    // people not in `keep` lose their entries. Saved in batches, the share first.
    Status rotate(const Place& p, std::vector<QSRecord> records, QSRecord share, const std::set<std::string>& keep,
                  const std::vector<std::string>& gone) {
        const std::string groupID = p.zone.zoneName;
        // The share passed in may already be edited; groupKey() uses just its last saver, which
        // the edits leave as fetched.
        auto old = groupKey(records, groupID, share);
        if (!old) return old.error();
        auto next = old->rotated();
        if (!next) return next.error();
        share.setObject(kGenerationKey, QSRecordValue(static_cast<std::int64_t>(next->generation)));
        std::vector<QSRecord> first{share};
        std::vector<QSRecordID> remove;
        for (const auto& user : gone) {
            for (const auto& name : {memberName(user), keyName(user), departureName(user)}) {
                // Deletes only what was in the fetched zone: someone who left on their own has
                // already removed their key record, and someone the owner removed has usually
                // written no departure notice.
                if (find(records, name)) remove.emplace_back(name, p.zone);
            }
        }
        for (const auto& user : keep) {
            auto published = publishedKey(records, user);
            // A member who joined but has not published a key is passed over here; refresh()
            // delivers the key once it is there.
            if (!published) continue;
            auto wrapped = wrapGroupKey(*next, *published, groupID);
            if (!wrapped) return wrapped.error();
            // Starts from the fetched record, so its change tag goes along and the save below can
            // notice a newer version.
            QSRecord k = replacing(records, p, keyName(user));
            k.setObject("wrapped", QSRecordValue(std::move(*wrapped)));
            first.push_back(std::move(k));
        }
        auto owner = me();
        if (!owner) return owner.error();
        auto ownerKey = options.keys->keyFor(options.handle);
        if (!ownerKey) return ownerKey.error();
        // The old key goes into the same batch as the new ones. If the later batches fail,
        // carryOver() can still open the accounts left behind.
        auto previous = wrapGroupKey(*old, ownerKey->publicKey(), groupID);
        if (!previous) return previous.error();
        QSRecord kept = replacing(records, p, previousKeyName(*owner));
        kept.setObject("wrapped", QSRecordValue(std::move(*previous)));
        first.push_back(std::move(kept));
        std::vector<QSRecord> accounts;
        for (const auto& r : records) {
            if (!isAccount(r)) continue;
            const auto* sealed = dataField(r, "sealed");
            if (!sealed) continue;
            // The identity is the group ID, a slash and the record name, as saveRecords() and
            // fetchRecords() build it. A different string here would leave the accounts unreadable
            // after the rotation.
            auto resealed = resealRecord(*old, *next, groupID + "/" + r.recordID().recordName, *sealed);
            if (!resealed) continue;  // unreadable already: nothing to carry over
            // Works on a copy of the fetched record, so its other fields are kept and only the
            // sealed bytes change.
            QSRecord a = r;
            a.setObject("sealed", QSRecordValue(std::move(*resealed)));
            accounts.push_back(std::move(a));
        }
        // The share (with the people left out), the new keys and the first accounts in one
        // atomic batch: the people removed lose the zone before anything new is written.
        std::size_t taken = std::min(accounts.size(), kBatchSize > first.size() ? kBatchSize - first.size() : 0);
        first.insert(first.end(), accounts.begin(), accounts.begin() + static_cast<std::ptrdiff_t>(taken));
        // If one of these records changed on the server since it was fetched, the whole batch is
        // refused and the old generation stays in force; the caller can start over from a new
        // fetch.
        auto saved = modify(*p.db, std::move(first), std::move(remove), QSRecordSavePolicy::IfServerRecordUnchanged);
        if (!saved) return saved.error();
        std::vector<QSRecord> rest(accounts.begin() + static_cast<std::ptrdiff_t>(taken), accounts.end());
        return saveInBatches(p, std::move(rest));
    }

    Status saveInBatches(const Place& p, std::vector<QSRecord> records) {
        // An empty list makes no server call. 650 records go out as 300, 300 and 50.
        for (std::size_t i = 0; i < records.size(); i += kBatchSize) {
            if (options.beforeEachLaterBatchForTesting) options.beforeEachLaterBatchForTesting();
            std::vector<QSRecord> batch(records.begin() + static_cast<std::ptrdiff_t>(i),
                                        records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), i + kBatchSize)));
            // Stops at the first failure. Batches already saved stay saved, since atomicity covers
            // one batch and not the series.
            if (auto s = modify(*p.db, std::move(batch), {}); !s) return s.error();
        }
        return {};
    }

    // Accounts still sealed under the generation before the current one (a rotation that
    // stopped between its batches) sealed again under the current key.
    Status carryOver(const Place& p, const std::vector<QSRecord>& records, const GroupKey& current) {
        auto owner = me();
        if (!owner) return owner.error();
        const auto* kept = find(records, previousKeyName(*owner));
        const auto* wrapped = kept ? dataField(*kept, "wrapped") : nullptr;
        // Without a previous key the group has not been rotated yet, and there is nothing to carry
        // over.
        if (!wrapped) return {};
        auto ownerKey = options.keys->keyFor(options.handle);
        if (!ownerKey) return ownerKey.error();
        auto previous = unwrapGroupKey(*wrapped, *ownerKey, p.zone.zoneName);
        // Only the direct predecessor is of use: with generation 5 current, the kept key must be
        // 4. Otherwise the call ends without error and changes nothing.
        if (!previous || previous->generation + 1 != current.generation) return {};
        std::vector<QSRecord> resealed;
        for (const auto& r : records) {
            const auto* sealed = isAccount(r) ? dataField(r, "sealed") : nullptr;
            // The generation is read from the clear header, so accounts already moved are skipped
            // without decrypting, and a repeated call works only on what is left.
            if (!sealed || sealedGeneration(*sealed) != previous->generation) continue;
            auto again = resealRecord(*previous, current, p.zone.zoneName + "/" + r.recordID().recordName, *sealed);
            // An account that does not open under the previous key is left as it is, and the
            // others still go on.
            if (!again) continue;
            QSRecord a = r;
            a.setObject("sealed", QSRecordValue(std::move(*again)));
            resealed.push_back(std::move(a));
        }
        return saveInBatches(p, std::move(resealed));
    }

    // The user record names of the share's participants by address.
    static std::map<std::string, std::string> usersByHandle(const QSRecord& share) {
        // Participants for whom the server gives no user record name are left out, so the result
        // can be shorter than the share's list of people.
        std::map<std::string, std::string> out;
        for (const auto& participant : share.participants()) {
            if (!participant.userIdentity.userRecordName.empty())
                out[participant.userIdentity.lookupInfo.emailAddress] = participant.userIdentity.userRecordName;
        }
        return out;
    }
};

SharedGroups::SharedGroups(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

// Lists the owned groups and then the joined ones, reading one or two named records per zone. A
// failed server call fails the whole list.
Result<std::vector<SharedGroups::Group>> SharedGroups::groups() {
    std::vector<Group> out;
    for (bool owned : {true, false}) {
        auto db = owned ? impl_->options.container->privateCloudDatabase() : impl_->options.container->sharedCloudDatabase();
        auto zones = impl_->zones(*db);
        if (!zones) return zones.error();
        std::optional<std::string> user;
        // The user's name is needed only to look for departure notices, so it is not asked for
        // when there are no joined groups.
        if (!owned && !zones->empty()) {
            auto mine = impl_->me();
            if (!mine) return mine.error();
            user = *mine;
        }
        for (const auto& z : *zones) {
            // Only the records that describe the group, not its accounts.
            std::vector<std::string> names{QSRecordNameZoneWideShare};
            if (user) names.push_back(departureName(*user));
            auto records = impl_->namedRecords(*db, z, names);
            if (!records) return records.error();
            // One this account has left stays out, though its owner has not acted on it yet.
            if (user && Impl::find(*records, departureName(*user))) continue;
            auto group = impl_->describe(Impl::Place{db, z, owned}, *records);
            // A zone whose share is missing cannot be described; it is left out and the remaining
            // groups are still listed.
            if (group) out.push_back(std::move(*group));
        }
    }
    return out;
}

Result<std::vector<SharedGroups::Group>> SharedGroups::invitations() {
    auto pending = impl_->pending();
    if (!pending) return pending.error();
    std::vector<Group> out;
    for (const auto& s : *pending) {
        // One this account declined (its nonce used up) is not shown again.
        bool used = false;
        for (const auto& text : textList(s.share, kInvitationsKey)) {
            auto inv = GroupInvitation::parse(text);
            // When the nonce file cannot be read, the invitation is shown. Accepting it still goes
            // through claim(), which returns the read error.
            if (inv && inv->inviteeHandle == impl_->options.handle) used = impl_->nonces.contains(inv->nonce).valueOr(false);
        }
        if (!used) out.push_back(impl_->describeShare(s.metadata.zoneID.zoneName, s.share, false, true));
    }
    return out;
}

// Tells whether the server knows the address. An unknown address is the answer false, not an
// error, so callers can tell it from a failed lookup.
Result<bool> SharedGroups::canInvite(const std::string& address) {
    struct Answer {
        bool found = false;
        std::optional<Error> error;
    };
    // Shared by both blocks and the waiting code, so it outlives this function if the server
    // answers after the timeout.
    auto answer = std::make_shared<Answer>();
    Waiter<std::shared_ptr<Answer>> w;
    impl_->options.container->fetchShareParticipantsWithEmailAddresses(
        {address},
        [answer](const std::string&, std::optional<QSShareParticipant> participant, std::optional<Error> e) {
            if (participant) answer->found = true;
            else if (!e || !e->is(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::UnknownItem))) answer->error = e;
        },
        [answer, p = w.promise()](std::optional<Error> e) {
            if (e) answer->error = std::move(e);
            p->set_value(answer);
        });
    auto done = w.wait(impl_->options.timeout);
    if (!done) return done.error();
    // An error wins over `found`, so a lookup that partly failed is not taken for an answer.
    if ((*done)->error) return *(*done)->error;
    return (*done)->found;
}

Result<SharedGroups::Group> SharedGroups::createGroup(const std::string& name, const std::vector<Member>& invitees) {
    auto user = impl_->me();
    if (!user) return user.error();
    auto key = impl_->options.keys->keyFor(impl_->options.handle);
    if (!key) return key.error();
    // 16 bytes become 32 hex digits, so an ID is 38 characters long with the prefix. Being random,
    // it needs no check against existing groups.
    auto random = crypto::randomBytes(16);
    if (!random) return random.error();
    const std::string groupID = kZonePrefix + hexEncode(*random);
    auto db = impl_->options.container->privateCloudDatabase();
    Impl::Place p{db, QSRecordZoneID(groupID), true};
    // The zone has to exist before records can be saved into it, so it takes a call of its own.
    if (auto made = impl_->modifyZones(*db, {QSRecordZone(p.zone)}, {}); !made) return made.error();

    // The first generation is 1, and the share's generation field below is set to match.
    auto groupKey = GroupKey::generate(1);
    if (!groupKey) return groupKey.error();
    QSRecord share = QSMakeZoneWideShare(p.zone);
    share.setObject(QSShareTitleKey, QSRecordValue(name));
    share.setObject(kOwnerHandleKey, QSRecordValue(impl_->options.handle));
    share.setObject(kOwnerKeyKey, QSRecordValue(key->publicKey().uncompressedPoint()));
    share.setObject(kGenerationKey, QSRecordValue(std::int64_t{1}));
    if (auto s = impl_->setPeople(share, groupID, invitees); !s) return s.error();
    // The owner gets a member record and a wrapped key like everyone else, so groupKey() and
    // rotate() need no special case for the owner.
    QSRecord member = impl_->item(p, memberName(*user));
    member.setObject("handle", QSRecordValue(impl_->options.handle));
    member.setObject("publicKey", QSRecordValue(key->publicKey().uncompressedPoint()));
    auto wrapped = wrapGroupKey(*groupKey, key->publicKey(), groupID);
    if (!wrapped) return wrapped.error();
    QSRecord mine = impl_->item(p, keyName(*user));
    mine.setObject("wrapped", QSRecordValue(std::move(*wrapped)));
    // The share, the member record and the key are saved together, so the group does not appear
    // with a share but without a key.
    auto saved = impl_->modify(*db, {share, member, mine}, {});
    // Takes the empty zone away again. The result of that is ignored, so the caller sees why the
    // save failed.
    if (!saved) {
        (void)impl_->modifyZones(*db, {}, {p.zone});
        return saved.error();
    }
    // Read back because the server fills in what the local share lacks, such as the participants'
    // state.
    auto records = impl_->zoneRecords(*db, p.zone);
    if (!records) return records.error();
    return impl_->describe(p, *records);
}

// Sets the group's name and its full list of people: anyone missing from `members` is removed. The
// key rotates only if a removed person had a user record name.
Result<SharedGroups::Group> SharedGroups::updateGroup(const std::string& groupID, const std::string& name, const std::vector<Member>& members) {
    auto opened = impl_->open(groupID);
    if (!opened) return opened.error();
    auto* p = &opened->place;
    auto* records = &opened->records;
    QSRecord& share = opened->share;
    if (!p->isOwner) return QSMakeError(QSErrorCode::PermissionFailure, "Only the group's owner changes its members");
    // Taken before setPeople() replaces the participants, since the new entries no longer say
    // which user an address belongs to.
    const auto users = Impl::usersByHandle(share);
    share.setObject(QSShareTitleKey, QSRecordValue(name));
    if (auto s = impl_->setPeople(share, groupID, members); !s) return s.error();

    std::set<std::string> listed;
    for (const auto& participant : share.participants()) listed.insert(participant.userIdentity.lookupInfo.emailAddress);
    std::vector<std::string> gone;
    std::set<std::string> keep{*impl_->me()};
    // With users ann and bob before and only ann listed now, ann goes to `keep` and bob to `gone`.
    // Someone invited without a user record name appears in neither.
    for (const auto& [handle, user] : users) {
        if (listed.count(handle)) keep.insert(user);
        else gone.push_back(user);
    }
    // Nobody known to the server left, so the key stays and the share is saved alone. Otherwise
    // rotate() saves the edited share with the new keys.
    if (gone.empty()) {
        auto saved = impl_->modify(*p->db, {share}, {}, QSRecordSavePolicy::IfServerRecordUnchanged);
        if (!saved) return saved.error();
    } else if (auto s = impl_->rotate(*p, *records, share, keep, gone); !s) {
        return s.error();
    }
    auto after = impl_->zoneRecords(*p->db, p->zone);
    if (!after) return after.error();
    return impl_->describe(*p, *after);
}

// Checks the invitation before it contacts the share, then joins and publishes this member's
// public key. The group's accounts cannot be read yet at that point: fetchRecords() gives
// unknownGeneration until the owner's refresh() has delivered the key.
Status SharedGroups::acceptInvitation(const std::string& groupID) {
    auto pending = impl_->pending();
    if (!pending) return pending.error();
    auto it = std::find_if(pending->begin(), pending->end(), [&](const QSContainer::PendingShare& s) { return s.metadata.zoneID.zoneName == groupID; });
    if (it == pending->end()) return notFound("No invitation to this group");
    const auto* ownerPoint = dataField(it->share, kOwnerKeyKey);
    const auto* ownerHandle = textField(it->share, kOwnerHandleKey);
    if (!ownerPoint || !ownerHandle) return makeError(SealedRecordsErrorCode::forgedInvitation, "The group does not name its owner's key");
    // Only the owner writes the share, so the key it holds is the one the server lists for the
    // owner; the owner is the only member who invites.
    auto ownerKey = crypto::P256PublicKey::fromUncompressedPoint(*ownerPoint);
    if (!ownerKey) return makeError(SealedRecordsErrorCode::forgedInvitation, "The owner's key is not a P-256 key");
    // Starts as the answer for a share without an invitation to this handle. Each failed candidate
    // replaces it, so the caller gets the reason of the last one.
    std::optional<Error> refusal = makeError(SealedRecordsErrorCode::notForThisAccount, "No invitation for this address");
    for (const auto& text : textList(it->share, kInvitationsKey)) {
        auto inv = GroupInvitation::parse(text);
        if (!inv || inv->inviteeHandle != impl_->options.handle) continue;
        // The signature proves who signed, not that the invitation belongs to this share: one the
        // same owner signed for another group would pass it. Tested before checkInvitation(), so a
        // mismatch does not use up the nonce.
        if (inv->groupID != groupID || inv->inviterHandle != *ownerHandle) {
            refusal = makeError(SealedRecordsErrorCode::forgedInvitation, "The invitation was made for another group or by someone else");
            continue;
        }
        // Records the nonce when it passes, so the loop ends at the first success and uses up one
        // invitation at most.
        auto checked = checkInvitation(*inv, impl_->options.handle, *ownerKey, impl_->nonces);
        if (!checked) {
            refusal = checked.error();
            continue;
        }
        refusal.reset();
        break;
    }
    if (refusal) return *refusal;

    // Looks the share up again by its link and accepts with that answer rather than with the
    // metadata from the pending list.
    auto metadata = impl_->shareCall(false, it->metadata);
    if (!metadata) return metadata.error();
    auto accepted = impl_->shareCall(true, *metadata);
    if (!accepted) return accepted.error();
    auto user = impl_->me();
    if (!user) return user.error();
    auto key = impl_->options.keys->keyFor(impl_->options.handle);
    if (!key) return key.error();
    // The zone ID comes from the accepted share, and the zone is now reached through the shared
    // database.
    Impl::Place p{impl_->options.container->sharedCloudDatabase(), accepted->zoneID, false};
    // Has to be saved by this user's own account, because publishedKey() ignores a member record
    // that someone else saved last.
    QSRecord member = impl_->item(p, memberName(*user));
    member.setObject("handle", QSRecordValue(impl_->options.handle));
    member.setObject("publicKey", QSRecordValue(key->publicKey().uncompressedPoint()));
    auto saved = impl_->modify(*p.db, {member}, {});
    if (!saved) return saved.error();
    return {};
}

// Declining is local: it uses up the nonce, after which invitations() hides the entry, and it
// writes nothing to the server. Declining the same invitation again gives replayedInvitation.
Status SharedGroups::declineInvitation(const std::string& groupID) {
    auto pending = impl_->pending();
    if (!pending) return pending.error();
    for (const auto& s : *pending) {
        if (s.metadata.zoneID.zoneName != groupID) continue;
        for (const auto& text : textList(s.share, kInvitationsKey)) {
            auto inv = GroupInvitation::parse(text);
            if (inv && inv->inviteeHandle == impl_->options.handle) return impl_->nonces.claim(inv->nonce);
        }
    }
    return notFound("No invitation to this group");
}

Status SharedGroups::leaveGroup(const std::string& groupID) {
    auto p = impl_->place(groupID);
    if (!p) return p.error();
    if (p->isOwner) return QSMakeError(QSErrorCode::PermissionFailure, "The owner deletes the group instead of leaving it");
    auto user = impl_->me();
    if (!user) return user.error();
    // The notice asks the owner to act: a member cannot rotate the key, so refresh() on the
    // owner's side does the removal. groups() hides the group from this account as soon as the
    // notice is saved.
    QSRecord departure = impl_->item(*p, departureName(*user));
    departure.setObject("handle", QSRecordValue(impl_->options.handle));
    // The notice and the removal of the own key record go in one atomic batch, so neither happens
    // without the other.
    auto saved = impl_->modify(*p->db, {departure}, {QSRecordID(keyName(*user), p->zone)});
    if (!saved) return saved.error();
    return {};
}

Status SharedGroups::deleteGroup(const std::string& groupID) {
    auto p = impl_->place(groupID);
    if (!p) return p.error();
    if (!p->isOwner) return QSMakeError(QSErrorCode::PermissionFailure, "Only the owner deletes the group");
    // The share, keys and accounts live in the group's zone, so removing the zone is the whole
    // deletion.
    return impl_->modifyZones(*p->db, {}, {p->zone});
}

// The owner's upkeep, to be called repeatedly: it handles departures, delivers keys to new members
// and finishes an interrupted rotation. For other members it does nothing and succeeds.
Status SharedGroups::refresh(const std::string& groupID) {
    auto opened = impl_->open(groupID);
    if (!opened) return opened.error();
    auto* p = &opened->place;
    auto* records = &opened->records;
    QSRecord& share = opened->share;
    if (!p->isOwner) return {};
    const auto users = Impl::usersByHandle(share);

    // Departures first: those who left are removed and the key rotates.
    std::vector<std::string> gone;
    std::set<std::string> keep{*impl_->me()};
    std::vector<Member> staying;
    const auto permissions = permissionsOf(share);
    for (const auto& [handle, user] : users) {
        const auto* notice = Impl::find(*records, departureName(user));
        // A notice counts only when the departing user saved it, so one member cannot have another
        // removed by writing it for them.
        if (notice && notice->lastModifiedUserRecordName() == user) {
            gone.push_back(user);
            continue;
        }
        keep.insert(user);
    }
    if (!gone.empty()) {
        // Goes through the participants and not `users`, so people still without a user record
        // name keep their place and permission in the new list.
        for (const auto& participant : share.participants()) {
            const auto& handle = participant.userIdentity.lookupInfo.emailAddress;
            auto user = users.find(handle);
            if (user != users.end() && std::find(gone.begin(), gone.end(), user->second) != gone.end()) continue;
            auto perm = permissions.find(handle);
            staying.push_back({handle, perm == permissions.end() ? Permission::readOnly : perm->second, InviteState::unknown, {}});
        }
        if (auto s = impl_->setPeople(share, groupID, staying); !s) return s;
        // Ends here because the rotation also wraps the new key to members in `keep` who have
        // published one, including those who just joined.
        return impl_->rotate(*p, *records, share, keep, gone);
    }

    // Then the key goes to everyone who joined and published a key since.
    auto key = impl_->groupKey(*records, groupID, share);
    if (!key) return key.error();
    std::vector<QSRecord> delivered;
    for (const auto& user : keep) {
        // Someone who already has a key record is skipped, so a refresh without news saves no key
        // records.
        if (Impl::find(*records, keyName(user))) continue;
        auto published = Impl::publishedKey(*records, user);
        // Joined, but no usable public key yet; a later refresh tries again.
        if (!published) continue;
        auto wrapped = wrapGroupKey(*key, *published, groupID);
        if (!wrapped) return wrapped.error();
        QSRecord k = impl_->item(*p, keyName(user));
        k.setObject("wrapped", QSRecordValue(std::move(*wrapped)));
        delivered.push_back(std::move(k));
    }
    if (!delivered.empty()) {
        auto saved = impl_->modify(*p->db, std::move(delivered), {});
        if (!saved) return saved.error();
    }
    // Runs on each refresh without departures, with the records fetched at the start. It costs no
    // save when no account is left under the previous generation.
    return impl_->carryOver(*p, *records, *key);
}

Result<std::vector<SharedGroups::Record>> SharedGroups::fetchRecords(const std::string& groupID) {
    auto opened = impl_->open(groupID);
    if (!opened) return opened.error();
    const auto* records = &opened->records;
    auto key = impl_->groupKey(*records, groupID, opened->share);
    if (!key) return key.error();
    std::vector<Record> out;
    for (const auto& r : *records) {
        if (!isAccount(r)) continue;
        const auto* sealed = dataField(r, "sealed");
        if (!sealed) continue;
        // This `opened` is one account's plaintext and hides the outer one, which owns the records
        // being looped over.
        auto opened = openRecord(*key, groupID + "/" + r.recordID().recordName, *sealed);
        // Skipped accounts are not reported, so the result can be shorter than the zone's list of
        // accounts, for example while a rotation is between its batches.
        if (!opened) continue;  // sealed under another generation or not for this group
        out.push_back({r.recordID().recordName, std::move(*opened)});
    }
    return out;
}

// Seals the accounts under the current key and saves them in batches. An error ends the work, and
// batches saved before it stay on the server.
Status SharedGroups::saveRecords(const std::string& groupID, const std::vector<Record>& records) {
    auto opened = impl_->open(groupID);
    if (!opened) return opened.error();
    const auto* p = &opened->place;
    const auto* zone = &opened->records;
    const auto* share = &opened->share;
    // The owner is not in the permission list and is let through. A member without an entry is
    // refused like a read-only one. The server would accept the write, as participants have write
    // permission on the zone.
    if (!p->isOwner) {
        const auto permissions = permissionsOf(*share);
        auto me = permissions.find(impl_->options.handle);
        if (me == permissions.end() || me->second != Permission::readWrite)
            return QSMakeError(QSErrorCode::PermissionFailure, "This member may only read the group's accounts");
    }
    auto key = impl_->groupKey(*zone, groupID, *share);
    if (!key) return key.error();
    std::vector<QSRecord> batch;
    auto flush = [&]() -> Status {
        if (batch.empty()) return {};
        auto saved = impl_->modify(*p->db, std::move(batch), {});
        // The vector was moved from, so clear() brings it back to a known empty state before it is
        // filled again.
        batch.clear();
        if (!saved) return saved.error();
        return {};
    };
    for (const auto& r : records) {
        // The record's name is part of what is authenticated: renaming a record on the server
        // makes it unreadable.
        auto sealed = sealRecord(*key, groupID + "/" + r.name, r.plaintext);
        if (!sealed) return sealed.error();
        QSRecord item = impl_->item(*p, r.name);
        item.setObject("sealed", QSRecordValue(std::move(*sealed)));
        batch.push_back(std::move(item));
        // 650 records are sent as 300 and 300 from here, and the closing flush sends the last 50.
        // With exactly 300 the closing flush finds an empty batch and makes no call.
        if (batch.size() == kBatchSize) {
            if (auto s = flush(); !s) return s;
        }
    }
    return flush();
}

// Needs neither the group key nor the records, only the place of the zone. The names are used as
// given, without a check that they are accounts, and an empty list succeeds without a delete call.
Status SharedGroups::deleteRecords(const std::string& groupID, const std::vector<std::string>& names) {
    auto p = impl_->place(groupID);
    if (!p) return p.error();
    std::vector<QSRecordID> ids;
    for (const auto& name : names) ids.emplace_back(name, p->zone);
    for (std::size_t i = 0; i < ids.size(); i += kBatchSize) {
        std::vector<QSRecordID> batch(ids.begin() + static_cast<std::ptrdiff_t>(i), ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + kBatchSize)));
        auto removed = impl_->modify(*p->db, {}, std::move(batch));
        if (!removed) return removed.error();
    }
    return {};
}

}  // namespace outside::sealedrecords
