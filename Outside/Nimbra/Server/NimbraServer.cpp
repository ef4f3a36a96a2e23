/*
 * Answers device requests for a record-sync service over a transactional store. Each request runs
 * in one storage transaction: handle parses the body, identifies the device by its token's hash,
 * fills a Call and passes it to one operation, which returns an Outcome. Record writes take the
 * zone owner's lock first, then a number from that owner's sequence; the number becomes the
 * record's change tag and the position that change tokens point to. Changed zones gather in the
 * Call and are written, announced and committed together after the operation. Announcements come
 * back on the store's thread, where deliver matches them to subscriptions and calls the push
 * listeners. Listeners, injected faults and request budgets live in memory and are shared by
 * requests, each under its own mutex.
 */
#include "Outside/Nimbra/Server/NimbraServer.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <deque>
#include <map>
#include <set>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/QSDeviceCircle.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {

using wire::json;

// The identifier is appended as given; an empty one yields the bare prefix, ending in its dot.
std::string QSPushTopicForContainer(std::string_view pushTopicIdentifier) {
    return "com.zantic.nimbra-container." + std::string(pushTopicIdentifier);
}

namespace {

// The owner of every container's public database; no device is provisioned under it.
constexpr const char* kPublicDatabaseOwnerName = "__publicDatabase__";

// Device and invitation tokens are stored and looked up in this form: 32 digest bytes as 64 hex
// digits. The code that issues a token and the code that looks it up must hash alike, so a change
// here would leave every stored token unfindable.
std::string sha256Hex(std::string_view text) {
    auto digest = crypto::Sha256::hash(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return hexEncode(digest);
}

// Serves as an asset's signature: the same bytes give the same signature, so uploading one content
// twice names one asset.
std::string sha256Hex(const Data& bytes) { return hexEncode(crypto::Sha256::hash(crypto::ByteView(bytes.data(), bytes.size()))); }

// Compares two secrets (or their hashes) in time that depends only on their lengths.
bool serverSecretsEqual(std::string_view a, std::string_view b) {
    // Only the length can end the comparison early. Both sides are SHA-256 hex texts where this is
    // used, so their lengths tell nothing.
    if (a.size() != b.size()) return false;
    // Differences are gathered by OR and looked at only after the last byte, so the loop does not
    // stop at the first mismatch. For example 'a' (0x61) against 'c' (0x63) gives 2, and no later
    // byte can clear that bit.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Accounts are found by e-mail address without regard to case or surrounding blanks.
std::string serverNormalisedEmail(std::string_view email) {
    // A text of blanks alone has no first character to find and gives the empty string, which the
    // callers treat as no address. Otherwise both ends are cut: for " Bob " begin is 1 and end is
    // 3, so three characters remain and come out as "bob".
    auto begin = email.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    auto end = email.find_last_not_of(" \t");
    std::string out(email.substr(begin, end - begin + 1));
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Shared by applyZoneShare, which builds links, and zoneShareMetadata, which takes them apart.
// After the prefix come the container, the owner's account number and the zone name in hex, parted
// by slashes. Links already stored in shares would stop matching if it changed.
constexpr const char* kZoneShareLinkPrefix = "nimbra://zone-share/";

// Derived from the account alone, so a person has the same participant ID in every share and lists
// can be compared by ID. serverParticipantAccount turns it back into the account number.
std::string serverParticipantID(std::int64_t accountID) { return "participant-" + std::to_string(accountID); }

// The reverse of serverParticipantID: "participant-12" gives 12. An ID of another form gives none,
// and the callers then pass over that participant instead of failing the request.
std::optional<std::int64_t> serverParticipantAccount(const std::string& participantID) {
    constexpr std::string_view prefix = "participant-";
    // Searching backwards from position 0 can match only at the start, so this is a plain
    // starts-with test that does not scan the whole text.
    if (participantID.rfind(prefix, 0) != 0) return std::nullopt;
    try {
        // std::stoll throws both when there are no digits and when the number does not fit 64
        // bits; either way the answer is none.
        return std::stoll(participantID.substr(prefix.size()));
    } catch (...) {
        return std::nullopt;
    }
}

// Used for errors that end a whole request. A record conflict or an expired token falls to the
// default and travels with status 200, its code in the body. Errors from any other domain count as
// the server's own trouble and give 500.
int httpStatusFor(const Error& e) {
    if (e.domain != QSErrorDomain) return 500;
    switch (static_cast<QSErrorCode>(e.code)) {
        case QSErrorCode::NotAuthenticated: return 401;
        case QSErrorCode::PermissionFailure: return 403;
        case QSErrorCode::RequestRateLimited: return 429;
        case QSErrorCode::ServiceUnavailable: return 503;
        case QSErrorCode::LimitExceeded: return 413;
        case QSErrorCode::InvalidArguments: return 400;
        case QSErrorCode::InternalError: return 500;
        default: return 200;  // an answer the client branches on, not a transport failure
    }
}

Error err(QSErrorCode code, std::string text) { return QSMakeError(code, std::move(text)); }

// Zone change tokens: "z1.<epoch>.<sequence>". Database tokens: "d1.<owner>:<sequence>,...".
std::string zoneToken(std::int64_t epoch, std::int64_t sequence) {
    // Epoch 2 and sequence 41 give "z1.2.41". The epoch is part of the token because a zone
    // deleted and made again counts as a new one, whose history a device must fetch from the
    // start.
    return "z1." + std::to_string(epoch) + "." + std::to_string(sequence);
}

// Accepts plain decimal digits only: no sign, no blanks, no empty text. On failure `out` keeps the
// value it had.
bool parseInt(std::string_view s, std::int64_t& out) {
    // Eighteen digits reach at most 999999999999999999, below the 64-bit limit of about 9.22e18,
    // so the multiplication below cannot overflow.
    if (s.empty() || s.size() > 18) return false;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        // Shifts the digits read so far by one decimal place: "41" goes from 0 to 4 and then to 4
        // * 10 + 1 = 41.
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Tells two failures apart. A token of another kind is reported as expired, the same code
// zoneChanges uses to send a device back to the start; a token with the right prefix but
// unreadable numbers is the caller's mistake.
Result<std::pair<std::int64_t, std::int64_t>> parseZoneToken(std::string_view token) {
    if (token.substr(0, 3) != "z1.") return err(QSErrorCode::ChangeTokenExpired, "The change token is not a zone change token");
    auto rest = token.substr(3);
    auto dot = rest.find('.');
    std::int64_t epoch = 0, seq = 0;
    // The npos test must come first, since dot + 1 would otherwise wrap to 0. For "z1.2.41" the
    // rest is "2.41" and the dot is at 1, giving epoch 2 and sequence 41. A second dot ends up in
    // the last part, where parseInt refuses it.
    if (dot == std::string_view::npos || !parseInt(rest.substr(0, dot), epoch) || !parseInt(rest.substr(dot + 1), seq)) {
        return err(QSErrorCode::InvalidArguments, "Malformed change token");
    }
    return std::make_pair(epoch, seq);
}

// Reads a position per owner: "d1.3:7,9:12" gives owner 3 at 7 and owner 9 at 12. The prefix alone
// is valid and gives an empty map, which is what databaseToken writes when there are no owners. An
// owner named twice keeps its last position.
Result<std::map<std::int64_t, std::int64_t>> parseDatabaseToken(std::string_view token) {
    std::map<std::int64_t, std::int64_t> out;
    if (token.substr(0, 3) != "d1.") return err(QSErrorCode::ChangeTokenExpired, "The change token is not a database change token");
    auto rest = token.substr(3);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // With no comma left, comma is npos and substr takes the whole remainder as the last item.
        auto item = rest.substr(0, comma);
        auto colon = item.find(':');
        std::int64_t owner = 0, seq = 0;
        if (colon == std::string_view::npos || !parseInt(item.substr(0, colon), owner) || !parseInt(item.substr(colon + 1), seq)) {
            return err(QSErrorCode::InvalidArguments, "Malformed change token");
        }
        out[owner] = seq;
        // Leaving here is needed: npos + 1 wraps to 0, so the next line would keep the same rest
        // and the loop would not end.
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return out;
}

// The map is ordered, so owners appear in ascending number and equal positions give equal tokens:
// {3: 7, 9: 12} becomes "d1.3:7,9:12", which parseDatabaseToken reads back.
std::string databaseToken(const std::map<std::int64_t, std::int64_t>& sequences) {
    std::string out = "d1.";
    bool first = true;
    for (const auto& [owner, seq] : sequences) {
        if (!first) out += ",";
        first = false;
        out += std::to_string(owner) + ":" + std::to_string(seq);
    }
    return out;
}

// Per-device request budget: a token bucket refilled at the configured rate.
struct Bucket {
    // Fractions are kept, so that a slow rate still adds up between requests. One request costs 1,
    // and the balance stays between 0 and the burst size.
    double tokens = 0;
    dispatch::TimePoint refilled{};
    // False until the first request, when the bucket is filled to the full burst. Without it the
    // default time point above would be taken for a real last refill.
    bool started = false;
};

}  // namespace

// Operations work on the Call of one request and can run for several requests at once; only the
// members directly below are shared between them. listenersMutex is let go before storage is read
// for a delivery and before a callback runs, which keeps callbacks free to add or remove
// listeners.
struct NimbraServer::Impl {
    std::shared_ptr<NimbraStorage> storage;
    ServerLimits limits;

    // Shared with the storage's notification handler; `impl` is cleared (under `mutex`) when
    // the server goes away.
    struct DeliveryGate {
        std::mutex mutex;
        Impl* impl = nullptr;
    };
    // Held through a shared pointer because the store's handler keeps a copy: a notification
    // arriving after the Impl is gone then finds a live mutex and a null `impl`.
    std::shared_ptr<DeliveryGate> deliveryGate = std::make_shared<DeliveryGate>();

    std::mutex faultsMutex;
    // Searched from the front, so faults for the same operation strike in the order they were
    // injected.
    std::deque<InjectedFault> faults;

    std::mutex bucketsMutex;
    // Keyed by the device's token, so devices of one account do not use up each other's budget.
    std::unordered_map<std::string, Bucket> buckets;

    struct Listener {
        // Account and device are taken from the token at registration and do not change
        // afterwards, which is why deliver may read them without holding `calling`.
        std::int64_t accountID;
        std::string device;
        std::function<void(const PushHint&)> callback;
        // Held while the callback runs; `removed` is set under it, so once a removal returns the
        // callback is neither running nor called again. Recursive: a callback may remove itself.
        std::recursive_mutex calling;
        bool removed = false;
    };
    std::mutex listenersMutex;
    // Shared pointers let deliver copy its targets and release listenersMutex; an entry erased
    // meanwhile lives on until that delivery lets go of it.
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
    // Starts at 1 because addPushListener returns 0 when it registers nothing.
    std::atomic<std::uint64_t> nextListenerID{1};

    // One request, authenticated.
    struct Call {
        // The account the call acts as. For the public database enterPublicDatabase replaces the
        // device's own account with the public owner's.
        AccountRow account;
        // Empty for the public database. modifyRecords takes the empty name as the sign to store
        // neither device nor writer with the record.
        std::string device;
        std::string container;
        bool shared = false;  // the shared database rather than the private one
        std::int64_t clientIdentityGeneration = 0;
        // Borrowed. handle owns the transaction and declares it before the Call, so the pointer
        // stays valid for the Call's whole life.
        StorageTransaction* txn = nullptr;
        // Zones changed by this call, for the push hint: (owner, zone).
        std::set<std::pair<std::int64_t, std::string>> changedZones;
        // Zone rows read or changed by this call; the changed ones are written once, at the end.
        std::map<std::pair<std::int64_t, std::string>, ZoneRow> zones;
        // Zones this device has been noted in, so a batch of many saves into one zone notes it
        // once.
        std::set<std::pair<std::int64_t, std::string>> devicesNoted;
        // Owners this call has already locked, which lets each item of a batch ask for the lock
        // without a further trip to the store.
        std::set<std::int64_t> lockedOwners;
        // Owners whose due records this call has already looked for.
        std::set<std::int64_t> expiredOwners;
    };

    // A write takes the owner's lock before it reads the zone or records it decides on: two
    // saves of one new record by two devices at once then meet as a conflict, instead of the
    // later one silently replacing the earlier (PostgreSQL reads committed rows, so both would
    // have read "no such record").
    Status lockOwner(Call& call, std::int64_t owner) {
        // insert reports false for an owner that is already in the set, and the call then returns
        // success without asking the store again. Callers can therefore ask before every item, in
        // whatever order the items name their owners.
        if (!call.lockedOwners.insert(owner).second) return {};
        return call.txn->lockOwner(owner);
    }

    // Returns a copy. A caller that changes it must hand it to touchZone, or later items of the
    // same request go on seeing the old row. A zone the store does not have is not remembered, so
    // it is looked up again next time.
    Result<std::optional<ZoneRow>> zoneRow(Call& call, std::int64_t owner, const std::string& zoneName) {
        // The cache has to be asked first: a row changed earlier in this call reaches the store
        // only in writeChangedZones, so the store would still give its earlier state, for instance
        // a zone as live that this request has just deleted.
        if (auto it = call.zones.find({owner, zoneName}); it != call.zones.end()) return std::optional<ZoneRow>(it->second);
        auto zone = call.txn->zone(call.container, owner, zoneName);
        if (!zone) return zone.error();
        if (*zone) call.zones.emplace(std::make_pair(owner, zoneName), **zone);
        return *zone;
    }

    Status noteDevice(Call& call, std::int64_t owner, const std::string& zoneName) {
        if (!call.devicesNoted.insert({owner, zoneName}).second) return {};
        return call.txn->noteZoneDevice(call.container, owner, zoneName, call.device);
    }

    // Runs once, after the operation and before the commit. However many records a batch saves
    // into one zone, the zone's row is written a single time, carrying the sequence of the last
    // change.
    Status writeChangedZones(Call& call) {
        for (const auto& key : call.changedZones) {
            auto it = call.zones.find(key);
            // acceptShare marks a zone as changed without loading its row, because only the
            // membership changed. There is nothing to write then, but publish still announces the
            // zone.
            if (it == call.zones.end()) continue;
            if (auto s = call.txn->putZone(it->second); !s) return s;
        }
        return {};
    }

    std::optional<InjectedFault> takeFault(std::string_view operation) {
        std::lock_guard lock(faultsMutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            // A fault without an operation name fits every operation; one for another operation is
            // passed over and keeps its place.
            if (!it->operation.empty() && it->operation != operation) continue;
            // Copied before the count goes down, because the entry may be erased on the next line
            // and the iterator with it.
            InjectedFault f = *it;
            // A count of 3 serves three requests: it drops to 2, then 1, then 0, where the entry
            // goes. A count of 0 or less still serves once, since the check follows the use.
            if (--it->count <= 0) faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Returns nothing when the request may go on, otherwise the error to answer with. handle calls
    // it only after the store has recognised the token.
    std::optional<Error> rateLimit(const std::string& token) {
        // A rate of zero or below turns the limit off.
        if (limits.maximumRequestsPerSecond <= 0) return std::nullopt;
        std::lock_guard lock(bucketsMutex);
        auto& b = buckets[token];
        auto now = dispatch::now();
        // The bucket must be able to hold one whole token. At 0.5 requests per second a burst of
        // 0.5 would never reach the 1 that a request costs, and every request would be refused.
        const double burst = std::max(1.0, limits.maximumRequestsPerSecond);
        if (!b.started) {
            b = Bucket{burst, now, true};
        } else {
            // Credit grows with the time since the last request: at 5 per second, 0.3 s adds 1.5
            // tokens. The cap at the burst size keeps a long silence from saving up more than one
            // second's worth at rates of 1 or above.
            double elapsed = std::chrono::duration<double>(now - b.refilled).count();
            b.tokens = std::min(burst, b.tokens + elapsed * limits.maximumRequestsPerSecond);
            // Moved on refused requests as well, since their elapsed time has just been credited
            // and must not be credited twice.
            b.refilled = now;
        }
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return std::nullopt;
        }
        auto e = err(QSErrorCode::RequestRateLimited, "Too many requests from this device");
        // The time until the balance reaches 1 again: with 0.25 tokens left at 5 per second, (1 -
        // 0.25) / 5 = 0.15 s.
        e.set(QSErrorRetryAfterKey, (1 - b.tokens) / limits.maximumRequestsPerSecond);
        return e;
    }

    // The public database takes anonymous reports: new records in its default zone, saved under
    // an owner no device signs in as, without the writer's device, and never read back, so
    // one device can neither read nor replace another's report.
    Status enterPublicDatabase(Call& call, std::string_view operation, const json& body, const wire::ReadRecords& read) {
        // Reading is refused here as a whole: every operation but saving records ends on this
        // line, before the call takes on the public owner's account.
        if (operation != "records/modify") return err(QSErrorCode::PermissionFailure, "The public database only takes new records");
        auto deletes = wire::arrayMember(body, "delete");
        if (!deletes) return deletes.error();
        auto policy = wire::stringMemberOr(body, "savePolicy", "ifServerRecordUnchanged");
        if (!policy) return policy.error();
        auto saves = wire::arrayMember(body, "save");
        if (!saves) return saves.error();
        // The other save policies replace a stored record without comparing tags, so they are
        // refused together with deletions.
        if (!deletes->empty() || *policy != "ifServerRecordUnchanged") {
            return err(QSErrorCode::PermissionFailure, "The public database only takes new records");
        }
        // The owner account is made by the first report that needs it and read back by number,
        // because the call needs the full row and createAccount gives only the ID.
        auto owner = call.txn->accountByName(kPublicDatabaseOwnerName);
        if (!owner) return owner.error();
        if (!*owner) {
            auto created = call.txn->createAccount(kPublicDatabaseOwnerName);
            if (!created) return created.error();
            owner = call.txn->accountByID(*created);
            if (!owner) return owner.error();
            if (!*owner) return err(QSErrorCode::InternalError, "The public database's owner is missing");
        }
        // From here on the call acts as the public owner. ownerOf then resolves the default owner
        // name to this account, and the later permission checks see the zone's owner writing.
        call.account = **owner;
        // Clearing the name also leaves the origin of the push announcement empty.
        call.device.clear();
        // All records are checked before modifyRecords saves the first. They are read through a
        // const reference here and remain for modifyRecords, which takes them.
        for (const auto& item : *saves) {
            auto record = read.read(item);
            if (!record) return record.error();
            const auto& zone = record->recordID().zoneID;
            // A change tag means the sender knows an earlier version, so the record is not new.
            // Naming another zone or owner is refused in the same way.
            if (zone.zoneName != QSRecordZoneDefaultName || zone.ownerName != QSCurrentUserDefaultName || record->recordChangeTag()) {
                return err(QSErrorCode::PermissionFailure, "The public database only takes new records in its default zone");
            }
            auto existing = call.txn->record(call.container, call.account.id, QSRecordZoneDefaultName, record->recordID().recordName);
            if (!existing) return existing.error();
            // A row of any state counts, a tombstone included, so a name once used in the public
            // zone cannot be used for a second report.
            if (*existing) return err(QSErrorCode::PermissionFailure, "The public database only takes new records");
        }
        auto zone = zoneRow(call, call.account.id, QSRecordZoneDefaultName);
        if (!zone) return zone.error();
        // modifyRecords does not create zones and would report this one as not found, so the first
        // report into a container makes it, at epoch 1.
        if (!*zone) {
            auto seq = call.txn->nextSequence(call.account.id);
            if (!seq) return seq.error();
            ZoneRow z{call.container, call.account.id, QSRecordZoneDefaultName, 1, 0, 0, false};
            if (auto s = touchZone(call, z, *seq); !s) return s.error();
        }
        return {};
    }

    // The owner account of a zone ID as the caller names it.
    Result<std::int64_t> ownerOf(Call& call, const QSRecordZoneID& zone) {
        // In the private database an owner may be named by the default alias or by the account's
        // own name. Both give the caller's account, so one zone may arrive under two spellings.
        if (!call.shared) {
            if (zone.ownerName == QSCurrentUserDefaultName || zone.ownerName == call.account.name) return call.account.id;
            return err(QSErrorCode::PermissionFailure, "The private database holds only the account's own zones");
        }
        // Own zones are refused here, which keeps each zone reachable through one database: the
        // owner's private one or a participant's shared one.
        if (zone.ownerName == QSCurrentUserDefaultName || zone.ownerName == call.account.name) {
            return err(QSErrorCode::PermissionFailure, "The shared database holds only other accounts' zones");
        }
        auto owner = call.txn->accountByName(zone.ownerName);
        if (!owner) return owner.error();
        // An unknown owner and a zone the caller takes no part in get the same answer, so the
        // caller does not learn which of the two it was.
        if (!*owner) return err(QSErrorCode::ZoneNotFound, "Zone not found");
        auto member = call.txn->isParticipant(call.container, (*owner)->id, zone.zoneName, call.account.id);
        if (!member) return member.error();
        if (!*member) return err(QSErrorCode::ZoneNotFound, "Zone not found");
        return (*owner)->id;
    }

    // The zone ID as this caller sees it.
    QSRecordZoneID zoneIDFor(Call& call, std::int64_t ownerID, const std::string& zoneName) {
        // The owner sees its zones under the default owner name, a participant sees them under the
        // owner's account name. One stored zone therefore has two spellings, and records have to
        // be renamed to the caller's before they are handed out.
        if (ownerID == call.account.id) return QSRecordZoneID(zoneName);
        auto owner = call.txn->accountByID(ownerID);
        // This returns a plain ID and no Result, so a failed or empty lookup shows as the owner
        // name "?".
        return QSRecordZoneID(zoneName, owner && *owner ? (*owner)->name : std::string("?"));
    }

    // The device circle is the server's (registerDevice writes it): devices read it, but no
    // request of theirs makes, deletes or writes into it.
    static std::optional<Error> serversOwnZone(const std::string& zoneName) {
        // Judged by the zone name alone, whoever owns it, so the rule also covers a metadata zone
        // reached through the shared database.
        if (zoneName != QSDeviceMetadataZoneName) return std::nullopt;
        return err(QSErrorCode::PermissionFailure, "Only the server writes the metadata zone");
    }

    // Records whose time has come are deleted as a device deletes them (a tombstone at the
    // owner's next sequence, so change fetches and pushes report them), once per call, before
    // anything of the owner's is read or written.
    Status expireDueRecords(Call& call, std::int64_t owner) {
        // The owner goes into the set before the work, so later items of the request skip it.
        // Tombstones made here are committed even by a fetch, because an Outcome commits unless
        // told otherwise; if the call is not committed, the records are still due for the next
        // one.
        if (!call.expiredOwners.insert(owner).second) return {};
        const double now = dispatch::wallNow().secondsSinceReferenceDate;
        // Looked up without the lock first, so the usual call with nothing due takes no lock.
        auto due = call.txn->recordsExpiredBy(call.container, owner, now);
        if (!due) return due.error();
        if (due->empty()) return {};
        if (auto locked = lockOwner(call, owner); !locked) return locked;
        // Read again under the lock: another server process may have got there first.
        due = call.txn->recordsExpiredBy(call.container, owner, now);
        if (!due) return due.error();
        for (const auto& row : *due) {
            auto zone = zoneRow(call, owner, row.zoneName);
            if (!zone) return zone.error();
            // A deleted zone has nobody to tell, so its rows are left as they are.
            if (!*zone || (*zone)->deleted) continue;
            auto seq = call.txn->nextSequence(owner);
            if (!seq) return seq.error();
            // A copy keeps the record's name and type, which change fetches report for a deletion;
            // the content is dropped below.
            RecordRow tomb = row;
            tomb.deleted = true;
            tomb.sequence = *seq;
            tomb.changeTag = "t" + std::to_string(*seq);
            tomb.body.clear();
            // Cleared so the tombstone is not found as due again.
            tomb.expiresAt.reset();
            if (auto s = call.txn->putRecord(tomb); !s) return s.error();
            ZoneRow changed = **zone;
            if (auto s = touchZone(call, changed, *seq); !s) return s.error();
        }
        return {};
    }

    // Due records are expired before the zone's row is read, so the copy returned already carries
    // the sequence of those deletions. Zones that never existed and deleted ones give the same
    // error.
    Result<ZoneRow> liveZone(Call& call, std::int64_t owner, const std::string& zoneName) {
        if (auto s = expireDueRecords(call, owner); !s) return s.error();
        auto zone = zoneRow(call, owner, zoneName);
        if (!zone) return zone.error();
        if (!*zone || (*zone)->deleted) return err(QSErrorCode::ZoneNotFound, "Zone not found: " + zoneName);
        return **zone;
    }

    // Marks a zone as changed in three places: the caller's copy, the set publish announces and
    // the call's row cache. The store sees none of it until writeChangedZones. `sequence` must
    // come from nextSequence for the zone's own owner, since tokens compare it with that owner's
    // other changes.
    Status touchZone(Call& call, ZoneRow& zone, std::int64_t sequence) {
        zone.changedSequence = sequence;
        call.changedZones.insert({zone.ownerID, zone.zoneName});
        // Must replace: the zone is usually cached already, and a plain insert would keep the row
        // from before the change.
        call.zones.insert_or_assign({zone.ownerID, zone.zoneName}, zone);
        return {};
    }

    json zoneJSON(Call& call, const ZoneRow& z) {
        // The answer is built even when counting fails; the count is then given as 0.
        auto count = call.txn->zoneDeviceCount(call.container, z.ownerID, z.zoneName);
        return {{"zoneID", wire::encodeZoneID(zoneIDFor(call, z.ownerID, z.zoneName))},
                {"deviceCount", count ? *count : 0},
                {"atomic", true}};
    }

    // Operations. Each returns the "ok" document, or an error; a partial failure returns both.
    struct Outcome {
        json ok = json::object();
        // Members of the result already written as JSON text (records), answered among those of
        // `ok` as if they were there.
        std::map<std::string, std::string, std::less<>> okText;
        // May stand beside a filled `ok`. answer(const Outcome&) sends both with status 200,
        // unlike an error returned in place of an Outcome.
        std::optional<Error> error;
        // Set to false by an atomic record batch with a failed item. handle then skips the zone
        // rows, the announcement and the commit, so nothing the operation wrote is kept.
        bool commit = true;
    };

    // The one operation a device may call with an outdated identity generation, so a device that
    // was refused can learn the current one here.
    Result<Outcome> accountStatus(Call& call, const json&) {
        Outcome o;
        // Every account keeps encrypted fields apart (the server stores them but never reads them).
        o.ok = {{"status", 1},
                {"accountName", call.account.name},
                {"identityGeneration", call.account.identityGeneration},
                {"deviceToDeviceEncryption", true}};
        return o;
    }

    // Saves run before deletes, so a zone in both lists is made and then deleted. A refused zone
    // goes into `partial` while the others go on and are committed; a malformed zone ID or a store
    // failure ends the whole request with nothing committed.
    Result<Outcome> modifyZones(Call& call, const json& body) {
        Outcome o;
        json saved = json::array(), deleted = json::array();
        Value::Dictionary partial;
        auto saves = wire::arrayMember(body, "save");
        if (!saves) return saves.error();
        auto deletes = wire::arrayMember(body, "delete");
        if (!deletes) return deletes.error();
        for (const auto& item : *saves) {
            auto id = wire::decodeZoneID(item);
            if (!id) return id.error();
            auto owner = ownerOf(call, *id);
            // The order matters: *owner may be read only when ownerOf succeeded. Requests in the
            // shared database end here too, because ownerOf gives them either another account or
            // an error.
            if (!owner || *owner != call.account.id) {
                partial.emplace(id->description(), Value(owner ? err(QSErrorCode::PermissionFailure, "Only the owner creates zones") : owner.error()));
                continue;
            }
            if (auto refused = serversOwnZone(id->zoneName)) {
                partial.emplace(id->description(), Value(*refused));
                continue;
            }
            if (auto locked = lockOwner(call, *owner); !locked) return locked.error();
            auto existing = zoneRow(call, *owner, id->zoneName);
            if (!existing) return existing.error();
            ZoneRow z;
            // Saving a zone that is already live takes no sequence number and marks no change, so
            // repeating the request causes no push.
            if (*existing && !(*existing)->deleted) {
                z = **existing;
            } else {
                auto seq = call.txn->nextSequence(*owner);
                if (!seq) return seq.error();
                // The epoch tells lives of a zone apart. A zone deleted at epoch 3 comes back at
                // epoch 4, and zoneChanges then refuses a token "z1.3.41" as expired where it
                // would otherwise skip part of the new zone.
                z = ZoneRow{call.container, *owner, id->zoneName, *existing ? (*existing)->epoch + 1 : 1, 0, 0, false};
                if (auto s = touchZone(call, z, *seq); !s) return s.error();
            }
            // Noted before the answer is built, because zoneJSON asks the store for the zone's
            // device count.
            if (auto s = noteDevice(call, z.ownerID, z.zoneName); !s) return s.error();
            saved.push_back(zoneJSON(call, z));
        }
        for (const auto& item : *deletes) {
            auto id = wire::decodeZoneID(item);
            if (!id) return id.error();
            auto owner = ownerOf(call, *id);
            if (!owner || *owner != call.account.id) {
                partial.emplace(id->description(), Value(owner ? err(QSErrorCode::PermissionFailure, "Only the owner deletes zones") : owner.error()));
                continue;
            }
            if (auto refused = serversOwnZone(id->zoneName)) {
                partial.emplace(id->description(), Value(*refused));
                continue;
            }
            if (auto locked = lockOwner(call, *owner); !locked) return locked.error();
            if (id->zoneName == QSRecordZoneDefaultName) {
                partial.emplace(id->description(), Value(err(QSErrorCode::InvalidArguments, "The default zone cannot be deleted")));
                continue;
            }
            auto zone = liveZone(call, *owner, id->zoneName);
            if (!zone) {
                partial.emplace(id->description(), Value(zone.error()));
                continue;
            }
            auto seq = call.txn->nextSequence(*owner);
            if (!seq) return seq.error();
            // The row stays, marked as deleted: databaseChanges reports the deletion from it, and
            // it keeps the epoch for a later zone of the same name.
            zone->deleted = true;
            // Sharing goes before the records, because forgetZoneSharing reads the people from the
            // zone-wide share, which is itself one of the zone's records.
            if (auto s = forgetZoneSharing(call, *owner, id->zoneName); !s) return s.error();
            if (auto s = call.txn->removeZoneRecords(call.container, *owner, id->zoneName); !s) return s.error();
            if (auto s = touchZone(call, *zone, *seq); !s) return s.error();
            deleted.push_back(wire::encodeZoneID(*id));
        }
        o.ok = {{"saved", saved}, {"deleted", deleted}};
        if (!partial.empty()) {
            auto e = err(QSErrorCode::PartialFailure, "Some zones failed");
            e.set(QSPartialErrorsByItemIDKey, Value(std::move(partial)));
            o.error = e;
        }
        return o;
    }

    // With "zoneIDs" each named zone is looked up and the missing ones are listed as partial
    // errors. Without it all live zones of the database are listed. An empty list is not the same
    // as none: it names no zone and gives an empty answer.
    Result<Outcome> fetchZones(Call& call, const json& body) {
        Outcome o;
        json zones = json::array();
        auto wanted = wire::optionalMember(body, "zoneIDs", &json::is_array);
        if (!wanted) return wanted.error();
        if (*wanted) {
            Value::Dictionary partial;
            for (const auto& item : **wanted) {
                auto id = wire::decodeZoneID(item);
                if (!id) return id.error();
                auto owner = ownerOf(call, *id);
                // Carries an error of ownerOf over into the zone's Result, so both kinds of
                // failure are recorded in one place below.
                Result<ZoneRow> zone = owner ? liveZone(call, *owner, id->zoneName) : Result<ZoneRow>(owner.error());
                if (!zone) {
                    partial.emplace(id->description(), Value(zone.error()));
                    continue;
                }
                zones.push_back(zoneJSON(call, *zone));
            }
            if (!partial.empty()) {
                auto e = err(QSErrorCode::PartialFailure, "Some zones failed");
                e.set(QSPartialErrorsByItemIDKey, Value(std::move(partial)));
                o.error = e;
            }
        } else {
            // The private list starts at -1, below every sequence a zone can have, so it leaves
            // out none for its age. Deleted zones come along and are dropped in the loop.
            auto rows = call.shared ? call.txn->sharedZones(call.container, call.account.id)
                                    : call.txn->zonesChangedSince(call.container, call.account.id, -1);
            if (!rows) return rows.error();
            for (const auto& z : *rows) {
                if (!z.deleted) zones.push_back(zoneJSON(call, z));
            }
        }
        o.ok = {{"zones", zones}};
        return o;
    }

    // Checks that every asset a record names has been uploaded.
    std::optional<Error> missingAsset(Call& call, const QSRecordValue& v) {
        // A record value names its asset by signature, and only that signature's presence in the
        // store is checked. A store failure comes back with its own code, by which modifyRecords
        // tells it from an asset that was never uploaded.
        if (auto* a = v.asAsset()) {
            auto stored = call.txn->asset(a->signature);
            if (!stored) return stored.error();
            if (!*stored) return err(QSErrorCode::AssetNotAvailable, "An asset of the record was never uploaded");
        }
        // Lists are searched to any depth by recursion, and the first failure found ends the
        // search.
        if (auto* list = v.asList()) {
            for (const auto& item : *list) {
                if (auto e = missingAsset(call, item)) return e;
            }
        }
        return std::nullopt;
    }

    // The stored rows of the records a save request names, by zone (owner, zone name) and record
    // name, each taken once.
    using SavedRows = std::map<std::pair<std::int64_t, std::string>, std::map<std::string, std::optional<RecordRow>, std::less<>>>;

    // The stored row of incoming[index], which the caller has locked the owner of. The first
    // record of a zone to need its row looks up, in one go, the rows of every record the request
    // saves into that zone from there on. A row looked up so is handed out once: a record saved
    // a second time (or named the other way) is looked up when it is reached, so it reads what
    // the earlier save of it wrote.
    Result<std::optional<RecordRow>> savedRecordRow(Call& call, SavedRows& rows, std::int64_t owner, const std::vector<QSRecord>& incoming,
                                                    std::size_t index) {
        // Take saves A, B, A into one zone. At index 0 the rows of A and B are read together and
        // A's is handed out, at index 1 B's. At index 2 A is no longer in the map, so the store is
        // asked and gives what index 0 wrote.
        const auto& id = incoming[index].recordID();
        auto zone = rows.find({owner, id.zoneID.zoneName});
        if (zone == rows.end()) {
            std::vector<std::string> names;
            for (std::size_t i = index; i < incoming.size(); ++i) {
                const auto& other = incoming[i].recordID();
                // Compares the full zone ID, owner name included. A record that spells the same
                // zone differently is not looked up here and falls to the single lookup at the
                // end.
                if (other.zoneID == id.zoneID) names.push_back(other.recordName);
            }
            auto found = call.txn->records(call.container, owner, id.zoneID.zoneName, names);
            if (!found) return found.error();
            zone = rows.emplace(std::pair(owner, id.zoneID.zoneName), std::map<std::string, std::optional<RecordRow>, std::less<>>()).first;
            // Relies on the store answering one row for each name, in the order of `names`. For a
            // name that occurs twice the first entry stays and the second is dropped.
            for (std::size_t i = 0; i < names.size(); ++i) zone->second.emplace(std::move(names[i]), std::move((*found)[i]));
        }
        if (auto known = zone->second.find(id.recordName); known != zone->second.end()) {
            auto row = std::move(known->second);
            // Erased on use: what the caller writes next would make this row out of date for a
            // later save of the same record.
            zone->second.erase(known);
            return row;
        }
        return call.txn->record(call.container, owner, id.zoneID.zoneName, id.recordName);
    }

    // Item by item: a refusal is kept under the record's ID and the loop goes on, while a store
    // failure or malformed input returns at once and ends the request uncommitted. Saves run
    // before deletes. At the end a single refusal makes the whole answer a partial failure, and an
    // atomic batch then keeps nothing.
    Result<Outcome> modifyRecords(Call& call, const json& body, wire::ReadRecords& read, std::optional<InjectedFault> itemFault) {
        Outcome o;
        const auto atomicMember = wire::boolMemberOr(body, "atomic", true);
        if (!atomicMember) return atomicMember.error();
        const bool atomic = *atomicMember;
        const auto policyMember = wire::stringMemberOr(body, "savePolicy", "ifServerRecordUnchanged");
        if (!policyMember) return policyMember.error();
        const std::string& policy = *policyMember;
        if (policy != "ifServerRecordUnchanged" && policy != "changedKeys" && policy != "allKeys") {
            return err(QSErrorCode::InvalidArguments, "Unknown save policy");
        }
        // Something lasting for the references below to bind to when a list is absent. It is
        // static, so it outlives every call.
        static const json none = json::array();
        const auto saveList = wire::optionalMember(body, "save", &json::is_array);
        if (!saveList) return saveList.error();
        const auto deleteList = wire::optionalMember(body, "delete", &json::is_array);
        if (!deleteList) return deleteList.error();
        const json& saves = *saveList ? **saveList : none;
        const json& deletes = *deleteList ? **deleteList : none;
        // The limit covers saves and deletes together: with a limit of 400, 300 saves and 101
        // deletes are refused.
        if (saves.size() + deletes.size() > limits.maximumRecordsPerBatch) {
            return err(QSErrorCode::LimitExceeded, "Too many records in one request");
        }
        std::vector<std::pair<std::string, std::optional<Error>>> itemResults;  // key, failure
        // The saved records' text, each as stored (a share as presented), for the answer.
        std::string saved = "[";
        json deleted = json::array();
        // One time for the whole batch, so its records share a modification date and all expiry
        // intervals count from the same moment.
        const double now = dispatch::wallNow().secondsSinceReferenceDate;
        std::map<std::pair<std::int64_t, std::string>, std::set<std::string>> people;  // of the zones written

        // The records to save, read first so that the rows a zone's saves decide on can be
        // looked up together (see savedRecordRow).
        std::vector<QSRecord> incoming;
        incoming.reserve(saves.size());
        for (const auto& item : saves) {
            // Every record is taken before the first is written, so a malformed one is found
            // before any work in the store.
            auto record = read.take(item);
            if (!record) return record.error();
            incoming.push_back(std::move(*record));
        }
        SavedRows rows;
        for (std::size_t index = 0; index < incoming.size(); ++index) {
            auto* record = &incoming[index];
            const auto key = record->recordID().description();
            auto fail = [&](Error e) { itemResults.emplace_back(key, std::move(e)); };
            // An injected record fault strikes the first save and is then cleared; the rest of the
            // batch runs as usual.
            if (itemFault) {
                auto e = err(static_cast<QSErrorCode>(itemFault->code), "Injected failure");
                // A conflict is expected to carry the server's version, so the device's own record
                // is put in its place for the client to merge with.
                if (itemFault->code == static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged)) QSErrorSetServerRecord(e, *record);
                itemFault.reset();
                fail(e);
                continue;
            }
            auto owner = ownerOf(call, record->recordID().zoneID);
            if (!owner) { fail(owner.error()); continue; }
            if (auto refused = serversOwnZone(record->recordID().zoneID.zoneName)) { fail(*refused); continue; }
            // Taken before the zone and the stored row are read, since the decisions below rest on
            // both staying as they are until the write.
            if (auto locked = lockOwner(call, *owner); !locked) return locked.error();
            auto zone = liveZone(call, *owner, record->recordID().zoneID.zoneName);
            if (!zone) { fail(zone.error()); continue; }
            // mayWrite, zonePeople and others find the share by this name alone. A record of
            // another type under it would be read as the zone's list of people.
            if (record->recordID().recordName == QSRecordNameZoneWideShare && !isZoneShare(*record)) {
                fail(err(QSErrorCode::InvalidArguments, "The zone-wide share's name is kept for the share"));
                continue;
            }
            if (isZoneShare(*record) && record->expirationAfterTimeInterval()) {
                fail(err(QSErrorCode::InvalidArguments, "A share does not expire"));
                continue;
            }
            // Shares skip these checks because applyZoneShare has a stricter one: it lets only the
            // zone's owner change them.
            if (!isZoneShare(*record)) {
                auto writable = mayWrite(call, *owner, zone->zoneName);
                if (!writable) return writable.error();
                if (!*writable) { fail(err(QSErrorCode::PermissionFailure, "The share lets this participant only read")); continue; }
                auto refused = personalRecordRefused(call, *owner, zone->zoneName, record->recordID().recordName, people);
                if (!refused) return refused.error();
                if (*refused) { fail(**refused); continue; }
            }
            std::optional<Error> assetFailure;
            // Assets can sit in plain and in encrypted fields alike, so both sets are searched;
            // the first failure found is the one kept.
            for (const auto& fields : {&record->values(), &record->encryptedValues()}) {
                for (const auto& [k, v] : *fields) {
                    if (!assetFailure) assetFailure = missingAsset(call, v);
                }
            }
            if (assetFailure) {
                // A missing asset is this record's failure. Any other code comes from the store
                // and ends the request.
                if (assetFailure->code != static_cast<std::int64_t>(QSErrorCode::AssetNotAvailable)) return *assetFailure;
                fail(*assetFailure);
                continue;
            }
            auto existing = savedRecordRow(call, rows, *owner, incoming, index);
            if (!existing) return existing.error();
            const bool live = *existing && !(*existing)->deleted;
            if (policy == "ifServerRecordUnchanged") {
                // A live record is replaced only by a save that carries its current tag. A save
                // without a tag differs from every tag, so creating a record under a taken name is
                // a conflict as well.
                if (live && record->recordChangeTag() != (*existing)->changeTag) {
                    auto e = err(QSErrorCode::ServerRecordChanged, "The record was changed on the server");
                    // The conflict hands back the stored record so the client can merge. If the
                    // stored text cannot be read, the error goes out without it.
                    if (auto server = wire::parse((*existing)->body)) {
                        // Named the way this caller names the zone.
                        (*server)["recordID"] = wire::encodeRecordID(record->recordID());
                        if (auto serverRecord = wire::decodeRecord(*server)) {
                            if (isZoneShare(*serverRecord)) {
                                if (auto s = presentShare(call, *owner, zone->zoneName, *serverRecord); !s) return s.error();
                            }
                            QSErrorSetServerRecord(e, *serverRecord);
                        }
                    }
                    fail(e);
                    continue;
                }
                // The device holds a tag for a record that is gone, most likely deleted by another
                // device. It is told so, and the record is not quietly made anew.
                if (!live && record->recordChangeTag()) {
                    fail(err(QSErrorCode::UnknownItem, "The record does not exist on the server"));
                    continue;
                }
            }
            // A copy, because applyZoneShare rewrites the share it is given.
            QSRecord incomingRecord = *record;
            if (isZoneShare(*record)) {
                std::optional<QSRecord> previous;
                if (live) {
                    if (auto decoded = wire::decodeRecordText((*existing)->body)) previous = std::move(*decoded);
                }
                auto applied = applyZoneShare(call, *owner, zone->zoneName, previous, incomingRecord, Date{now});
                // Two layers: the outer error is the store's and ends the request, the inner one
                // is a refusal of this share alone.
                if (!applied) return applied.error();
                if (*applied) { fail(**applied); continue; }
            }
            auto seq = call.txn->nextSequence(*owner);
            if (!seq) return seq.error();
            // Sequence 42 gives the tag "t42". Each save takes a new number, so a tag held from
            // before the save no longer matches.
            std::string tag = "t" + std::to_string(*seq);
            double created = now;
            // The account that first saved the record stays its creator through every save.
            std::string creator = call.device.empty() ? std::string() : call.account.name;
            if (live) {
                if (auto old = wire::parse((*existing)->body)) {
                    if ((*old).contains("created") && (*old)["created"].is_number()) created = (*old)["created"].get<double>();
                    if ((*old).contains("creator") && (*old)["creator"].is_string()) creator = (*old)["creator"].get<std::string>();
                }
            }
            QSRecord stored = std::move(incomingRecord);
            // The expiry is kept with the row; the record handed out carries its expiration date,
            // not the request to expire.
            std::optional<double> expiresAt;
            // The interval becomes a point in time: saved at 1000 with an interval of 60, the
            // record is due at 1060. A date sent by the device is overwritten below, and saving
            // again without an interval removes the expiry.
            if (auto after = stored.expirationAfterTimeInterval()) expiresAt = now + static_cast<double>(*after);
            stored.setExpirationAfterTimeInterval(std::nullopt);
            stored.setExpirationDate(expiresAt ? std::optional(Date{*expiresAt}) : std::nullopt);
            stored.setCreatorUserRecordName(std::move(creator));
            stored.setRecordChangeTag(tag);
            stored.setServerDates(Date{created}, Date{now});
            stored.setLastModifiedDevice(call.device);
            // Like the device, the writer is not kept in the public database.
            if (!call.device.empty()) stored.setLastModifiedUserRecordName(call.account.name);
            // The answer is the stored document, encoded once; a share is answered as presented.
            RecordRow row{call.container, *owner, zone->zoneName, record->recordID().recordName, record->recordType(), tag, *seq, false,
                          wire::encodeRecordText(stored), expiresAt};
            // The row goes to the store at once, so later items of the same request can read it;
            // only the zone's row waits for the end.
            if (auto s = call.txn->putRecord(row); !s) return s.error();
            if (auto s = touchZone(call, *zone, *seq); !s) return s.error();
            if (auto s = noteDevice(call, *owner, zone->zoneName); !s) return s.error();
            // The text starts as "[", one character long, so a comma is put before each record but
            // the first.
            if (saved.size() > 1) saved += ',';
            // presentShare adds what holds for this caller only. It runs after the row has been
            // encoded and written, so none of it is stored.
            if (isZoneShare(stored)) {
                if (auto s = presentShare(call, *owner, zone->zoneName, stored); !s) return s.error();
                wire::appendRecordText(saved, stored);
            } else {
                saved += row.body;
            }
            itemResults.emplace_back(key, std::nullopt);
        }
        for (const auto& item : deletes) {
            auto id = wire::decodeRecordID(item);
            if (!id) return id.error();
            const auto key = id->description();
            auto owner = ownerOf(call, id->zoneID);
            if (!owner) { itemResults.emplace_back(key, owner.error()); continue; }
            if (auto refused = serversOwnZone(id->zoneID.zoneName)) { itemResults.emplace_back(key, *refused); continue; }
            if (auto locked = lockOwner(call, *owner); !locked) return locked.error();
            auto zone = liveZone(call, *owner, id->zoneID.zoneName);
            if (!zone) { itemResults.emplace_back(key, zone.error()); continue; }
            // The share is left to the owner test further down; every other record needs write
            // permission and must not belong to another person.
            if (id->recordName != QSRecordNameZoneWideShare) {
                auto writable = mayWrite(call, *owner, zone->zoneName);
                if (!writable) return writable.error();
                if (!*writable) {
                    itemResults.emplace_back(key, err(QSErrorCode::PermissionFailure, "The share lets this participant only read"));
                    continue;
                }
                auto refused = personalRecordRefused(call, *owner, zone->zoneName, id->recordName, people);
                if (!refused) return refused.error();
                if (*refused) { itemResults.emplace_back(key, **refused); continue; }
            }
            // Read straight from the store, where the saves of this same request already stand, so
            // a record can be saved and deleted in one batch.
            auto existing = call.txn->record(call.container, *owner, zone->zoneName, id->recordName);
            if (!existing) return existing.error();
            // Deleting a record that is absent or already deleted writes nothing and still counts
            // as done, so a device may repeat a delete whose answer it lost.
            if (*existing && !(*existing)->deleted) {
                if (id->recordName == QSRecordNameZoneWideShare) {
                    if (*owner != call.account.id) {
                        itemResults.emplace_back(key, err(QSErrorCode::PermissionFailure, "Only the zone's owner deletes its share"));
                        continue;
                    }
                    auto previous = wire::decodeRecordText((*existing)->body);
                    if (!previous) return previous.error();
                    // Deleting the share is carried out as saving it with nobody listed:
                    // applyZoneShare then takes membership and invitations from everyone on the
                    // earlier list.
                    QSRecord none = *previous;
                    none.participants().clear();
                    if (auto applied = applyZoneShare(call, *owner, zone->zoneName, *previous, none, Date{now}); !applied) return applied.error();
                }
                auto seq = call.txn->nextSequence(*owner);
                if (!seq) return seq.error();
                RecordRow tomb = **existing;
                tomb.deleted = true;
                tomb.sequence = *seq;
                tomb.changeTag = "t" + std::to_string(*seq);
                tomb.body.clear();
                if (auto s = call.txn->putRecord(tomb); !s) return s.error();
                if (auto s = touchZone(call, *zone, *seq); !s) return s.error();
            }
            deleted.push_back(wire::encodeRecordID(*id));
            itemResults.emplace_back(key, std::nullopt);
        }

        saved += ']';
        // One refused item is enough to leave the short path; with none, the lists built above are
        // the whole answer.
        bool anyFailed = std::any_of(itemResults.begin(), itemResults.end(), [](const auto& r) { return r.second.has_value(); });
        if (!anyFailed) {
            o.ok = {{"deleted", std::move(deleted)}};
            o.okText.emplace("saved", std::move(saved));
            return o;
        }
        Value::Dictionary partial;
        for (const auto& [key, failure] : itemResults) {
            if (failure) {
                partial.insert_or_assign(key, Value(*failure));
            } else if (atomic) {
                // In an atomic batch the items that went well are undone too, so each is reported
                // as failed, with a code that tells it from the one that caused it. A batch that
                // is not atomic reports only the failed ones.
                partial.insert_or_assign(key, Value(err(QSErrorCode::BatchRequestFailed, "Another record of the atomic batch failed")));
            }
        }
        auto e = err(QSErrorCode::PartialFailure, "Some records failed");
        e.set(QSPartialErrorsByItemIDKey, Value(std::move(partial)));
        o.error = e;
        if (atomic) {
            // Without a commit the rows already written are dropped with the transaction, so the
            // answer must not list them as saved or deleted.
            o.commit = false;
            o.ok = {{"saved", json::array()}, {"deleted", json::array()}};
        } else {
            o.ok = {{"deleted", std::move(deleted)}};
            o.okText.emplace("saved", std::move(saved));
        }
        return o;
    }

    // The device circle: one "metadata_device_type" record per device of the account in its
    // "metadata_zone", named by the device (the server chooses the name, so no device writes
    // another's), written when the device first tells its description and whenever that
    // changes. An unchanged description writes nothing, so it costs no push.
    Result<Outcome> registerDevice(Call& call, const json& body) {
        // Writes in the account's private database only, and needs a device name: the record's own
        // name is derived from it.
        if (call.shared || call.device.empty()) return err(QSErrorCode::PermissionFailure, "Devices register in their account's private database");
        static constexpr std::pair<const char*, const char*> fields[] = {
            {"osName", "DeviceOSType"},          {"osVersion", "DeviceOSVersion"},
            {"osBuild", "DeviceOSBuild"},        {"osVersionNumber", "DeviceOSVersionNumber"},
            {"softwareBundleID", "DeviceSoftwareBundleId"}, {"softwareVersion", "DeviceSoftwareVersion"},
        };
        const auto given = wire::optionalMember(body, "device", &json::is_object);
        if (!given) return given.error();
        const json description = *given ? **given : json::object();
        // The name is the prefix and the first 32 of the 64 hex digits of the device name's hash.
        // It depends on nothing else, so the same device finds its own record again at each
        // registration.
        QSRecord wanted(QSDeviceRecordType, QSRecordID(QSDeviceRecordNamePrefix + sha256Hex(call.device).substr(0, 32), QSRecordZoneID(QSDeviceMetadataZoneName)));
        for (const auto& [member, field] : fields) {
            auto value = description.find(member);
            // A member that is absent or null leaves its field out. If the stored record has that
            // field, the two differ and the record is written anew without it.
            if (value == description.end() || value->is_null()) continue;
            // The type test must come first, since get_ref throws on a value that is not text. The
            // limit of 256 counts bytes, not characters.
            if (!value->is_string() || value->get_ref<const std::string&>().size() > 256) {
                return err(QSErrorCode::InvalidArguments, "Malformed device description");
            }
            wanted.setObject(field, QSRecordValue(value->get<std::string>()));
        }
        // Locked before the zone and record are read, so two first registrations of one account do
        // not both decide that the zone is missing.
        if (auto locked = lockOwner(call, call.account.id); !locked) return locked.error();
        auto zone = zoneRow(call, call.account.id, QSDeviceMetadataZoneName);
        if (!zone) return zone.error();
        ZoneRow z;
        std::optional<std::int64_t> sequence;
        if (*zone && !(*zone)->deleted) {
            z = **zone;
            auto existing = call.txn->record(call.container, call.account.id, z.zoneName, wanted.recordID().recordName);
            if (!existing) return existing.error();
            if (*existing && !(*existing)->deleted) {
                // Only the field values are compared. Tag and dates change with every write, and
                // comparing them would make each registration look like a change.
                if (auto stored = wire::decodeRecordText((*existing)->body); stored && stored->values() == wanted.values()) return Outcome{};
            }
        } else {
            auto seq = call.txn->nextSequence(call.account.id);
            if (!seq) return seq.error();
            sequence = *seq;
            z = ZoneRow{call.container, call.account.id, QSDeviceMetadataZoneName, *zone ? (*zone)->epoch + 1 : 1, 0, 0, false};
        }
        // A zone made just above has taken a number already, and the record uses the same one, so
        // both stand at one position in the owner's history.
        if (!sequence) {
            auto seq = call.txn->nextSequence(call.account.id);
            if (!seq) return seq.error();
            sequence = *seq;
        }
        const double now = dispatch::wallNow().secondsSinceReferenceDate;
        const std::string tag = "t" + std::to_string(*sequence);
        wanted.setRecordChangeTag(tag);
        wanted.setServerDates(Date{now}, Date{now});
        wanted.setLastModifiedDevice(call.device);
        RecordRow row{call.container, call.account.id, z.zoneName, wanted.recordID().recordName, wanted.recordType(), tag, *sequence, false,
                      wire::encodeRecord(wanted).dump(), std::nullopt};
        if (auto s = call.txn->putRecord(row); !s) return s.error();
        if (auto s = touchZone(call, z, *sequence); !s) return s.error();
        return Outcome{};
    }

    // Records in missing zones, missing records and tombstones are listed as partial errors beside
    // the records found. A malformed ID ends the whole request.
    Result<Outcome> fetchRecords(Call& call, const json& body) {
        Outcome o;
        json records = json::array();
        Value::Dictionary partial;
        auto ids = wire::arrayMember(body, "recordIDs");
        if (!ids) return ids.error();
        for (const auto& item : *ids) {
            auto id = wire::decodeRecordID(item);
            if (!id) return id.error();
            auto owner = ownerOf(call, id->zoneID);
            Result<ZoneRow> zone = owner ? liveZone(call, *owner, id->zoneID.zoneName) : Result<ZoneRow>(owner.error());
            if (!zone) {
                partial.emplace(id->description(), Value(zone.error()));
                continue;
            }
            auto row = call.txn->record(call.container, *owner, id->zoneID.zoneName, id->recordName);
            if (!row) return row.error();
            if (!*row || (*row)->deleted) {
                partial.emplace(id->description(), Value(err(QSErrorCode::UnknownItem, "Record not found")));
                continue;
            }
            // The stored document names its zone the way its last writer did. The ID is replaced
            // below by the one the caller asked with, because owner and participant spell the same
            // zone differently.
            auto j = wire::parse((*row)->body);
            if (!j) return j.error();
            // A share is stored without its owner entry and without the caller's own; presentShare
            // fills these in for whoever asks, so its stored text cannot be answered as it is.
            if ((*row)->recordType == QSRecordTypeShare && id->recordName == QSRecordNameZoneWideShare) {
                auto share = wire::decodeRecord(*j);
                if (!share) return share.error();
                if (auto s = presentShare(call, *owner, id->zoneID.zoneName, *share); !s) return s.error();
                *j = wire::encodeRecord(*share);
            }
            (*j)["recordID"] = wire::encodeRecordID(*id);
            records.push_back(*j);
        }
        o.ok = {{"records", records}};
        if (!partial.empty()) {
            auto e = err(QSErrorCode::PartialFailure, "Some records failed");
            e.set(QSPartialErrorsByItemIDKey, Value(std::move(partial)));
            o.error = e;
        }
        return o;
    }

    // Lists what changed in one zone after the token's sequence and returns a token for the next
    // fetch. Without a token it starts at 0, the whole zone. One record appears once, in its
    // latest state, because the store keeps a row per record and not a log.
    Result<Outcome> zoneChanges(Call& call, const json& body) {
        Outcome o;
        auto id = wire::decodeZoneID(body.value("zoneID", json()));
        if (!id) return id.error();
        auto token = wire::optionalMember(body, "token", &json::is_string);
        if (!token) return token.error();
        auto asked = wire::integerMemberOr(body, "limit", static_cast<std::int64_t>(limits.maximumChangesPerFetch));
        if (!asked) return asked.error();
        auto owner = ownerOf(call, *id);
        if (!owner) return owner.error();
        auto zone = liveZone(call, *owner, id->zoneName);
        if (!zone) return zone.error();
        std::int64_t since = 0;
        if (*token) {
            auto parsed = parseZoneToken((*token)->get<std::string>());
            if (!parsed) return parsed.error();
            // A token fails if the zone was deleted and made again, or if tombstones were purged
            // past it. With purgedSequence 50 a token at 41 may have missed deletions that can no
            // longer be told, while one at 50 is still good.
            if (parsed->first != zone->epoch || parsed->second < zone->purgedSequence) {
                return err(QSErrorCode::ChangeTokenExpired, "The change token has expired; fetch the zone from the start");
            }
            since = parsed->second;
        }
        // Keeps the answer between one record and the server's maximum: 0 becomes 1, and a larger
        // wish is cut down. At least one is needed for a fetch to move forward.
        const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(*asked, 1, static_cast<std::int64_t>(limits.maximumChangesPerFetch)));
        // One row more than wanted shows whether anything is left. With a limit of 200, a 201st
        // row sets `more` and is then dropped, to come first in the next fetch.
        auto rows = call.txn->recordsChangedSince(call.container, *owner, id->zoneName, since, limit + 1);
        if (!rows) return rows.error();
        bool more = rows->size() > limit;
        if (more) rows->resize(limit);
        json records = json::array(), deletions = json::array();
        // The stored texts, each with the record named the way this caller names the zone,
        // spliced in; none when a row needs its document (a share, text in another form).
        std::optional<std::string> spliced = "[";
        std::int64_t last = since;
        for (const auto& r : *rows) {
            // Ends as the sequence of the last row handed out, deletions included, and goes into
            // the token. This relies on the rows coming in ascending sequence.
            last = r.sequence;
            if (r.deleted) {
                deletions.push_back({{"recordID", wire::encodeRecordID(QSRecordID(r.recordName, *id))}, {"type", r.recordType}});
                continue;
            }
            // Once splicing has been given up the loop still runs on, because it also gathers the
            // deletions and the last sequence.
            if (!spliced) continue;
            if (spliced->size() > 1) *spliced += ',';
            if ((r.recordType == QSRecordTypeShare && r.recordName == QSRecordNameZoneWideShare) ||
                !wire::appendWithRecordID(*spliced, r.body, QSRecordID(r.recordName, *id))) {
                // A failed append may leave a comma or half a record behind, so the whole text is
                // thrown away and every record is rebuilt in the loop below.
                spliced.reset();
            }
        }
        // Does its work only when splicing was given up. It then parses all live rows again, those
        // already spliced included, so the order stays as the store gave it.
        for (const auto& r : *rows) {
            if (spliced || r.deleted) continue;
            auto j = wire::parse(r.body);
            if (!j) return j.error();
            if (r.recordType == QSRecordTypeShare && r.recordName == QSRecordNameZoneWideShare) {
                auto share = wire::decodeRecord(*j);
                if (!share) return share.error();
                if (auto s = presentShare(call, *owner, id->zoneName, *share); !s) return s.error();
                *j = wire::encodeRecord(*share);
            }
            (*j)["recordID"] = wire::encodeRecordID(QSRecordID(r.recordName, *id));
            records.push_back(std::move(*j));
        }
        // Under read-committed engines the zone row may trail the rows read after it; never hand
        // out a token behind a change already delivered.
        if (!more) last = std::max({last, since, zone->changedSequence});
        // Fetching changes also counts the device among those that use the zone, as saving does.
        if (auto s = noteDevice(call, *owner, id->zoneName); !s) return s.error();
        o.ok = {{"deleted", std::move(deletions)}, {"token", zoneToken(zone->epoch, last)}, {"moreComing", more}};
        if (spliced) {
            o.okText.emplace("records", std::move(*spliced += ']'));
        } else {
            o.ok["records"] = std::move(records);
        }
        return o;
    }

    // Names the zones that changed, not their records; a device then asks zoneChanges for each.
    // The token holds one position per owner, since every owner has a sequence of its own and the
    // shared database spans several.
    Result<Outcome> databaseChanges(Call& call, const json& body) {
        Outcome o;
        std::map<std::int64_t, std::int64_t> since;
        auto token = wire::optionalMember(body, "token", &json::is_string);
        if (!token) return token.error();
        if (*token) {
            auto parsed = parseDatabaseToken((*token)->get<std::string>());
            if (!parsed) return parsed.error();
            since = *parsed;
        }
        std::set<std::int64_t> owners;
        if (call.shared) {
            auto zones = call.txn->sharedZones(call.container, call.account.id);
            if (!zones) return zones.error();
            for (const auto& z : *zones) owners.insert(z.ownerID);
        } else {
            owners.insert(call.account.id);
        }
        json changed = json::array(), deletedZones = json::array();
        std::map<std::int64_t, std::int64_t> next;
        // At most the fetch limit of zones an answer: the token then stands after the last zone
        // named, and the owners not reached yet keep their place.
        std::size_t named = 0;
        bool more = false;
        for (auto owner : owners) {
            // An owner the token does not name starts at 0, so the zones of someone who has newly
            // shared with this account are reported from the beginning.
            const std::int64_t from = since.count(owner) ? since[owner] : 0;
            if (more) {
                // Owners not reached keep their old position. One that had none stays out of the
                // token, so it starts at 0 again next time.
                if (since.count(owner)) next[owner] = from;
                continue;
            }
            if (auto s = expireDueRecords(call, owner); !s) return s.error();
            // Read before the zones: a change that lands between the two reads then lies beyond
            // the token and is told again, where the other order could pass over it.
            auto current = call.txn->currentSequence(owner);
            if (!current) return current.error();
            auto zones = call.txn->zonesChangedSince(call.container, owner, from);
            if (!zones) return zones.error();
            std::int64_t reached = from;
            for (const auto& z : *zones) {
                if (call.shared) {
                    auto member = call.txn->isParticipant(call.container, owner, z.zoneName, call.account.id);
                    if (!member) return member.error();
                    if (!*member) {
                        // Zones the caller takes no part in are passed over in silence, but the
                        // position moves past them, so they are not looked at again after a cut
                        // answer.
                        reached = z.changedSequence;
                        continue;
                    }
                }
                // Tested before a zone is named, so `more` means that a further zone really
                // exists. With a limit of 2 and zones at 5, 8 and 11, the first answer names two
                // and its token stands at 8; the next begins with the one at 11.
                if (named == limits.maximumChangesPerFetch) {
                    more = true;
                    break;
                }
                (z.deleted ? deletedZones : changed).push_back(wire::encodeZoneID(zoneIDFor(call, owner, z.zoneName)));
                ++named;
                reached = z.changedSequence;
            }
            // With the list finished, the position jumps to the owner's current sequence, which
            // may lie past the last zone named because the owner's other containers use numbers
            // too.
            next[owner] = more ? reached : *current;
        }
        o.ok = {{"changed", changed}, {"deleted", deletedZones}, {"token", databaseToken(next)}, {"moreComing", more}};
        return o;
    }

    // Subscriptions belong to an account and a database, not to one device, so what one device
    // saves holds for all devices of the account. One malformed item ends the request, and nothing
    // of it is kept.
    Result<Outcome> modifySubscriptions(Call& call, const json& body) {
        Outcome o;
        json saved = json::array(), deleted = json::array();
        const std::string db = call.shared ? "shared" : "private";
        auto saves = wire::arrayMember(body, "save");
        if (!saves) return saves.error();
        auto deletes = wire::arrayMember(body, "delete");
        if (!deletes) return deletes.error();
        for (const auto& item : *saves) {
            auto id = wire::stringMember(item, "subscriptionID");
            if (!id) return id.error();
            auto topic = wire::stringMember(item, "topic");
            if (!topic) return topic.error();
            // The item is kept whole, as sent. Only the ID and topic are checked here; deliver
            // reads the kind, zone and topic back out of this text.
            if (auto s = call.txn->putSubscription({call.container, call.account.id, db, *id, item.dump()}); !s) return s.error();
            saved.push_back(item);
        }
        for (const auto& item : *deletes) {
            if (!item.is_string()) return err(QSErrorCode::InvalidArguments, "Malformed request: subscription IDs are text");
            if (auto s = call.txn->deleteSubscription(call.container, call.account.id, db, item.get<std::string>()); !s) return s.error();
            deleted.push_back(item);
        }
        o.ok = {{"saved", saved}, {"deleted", deleted}};
        return o;
    }

    Result<Outcome> fetchSubscriptions(Call& call, const json&) {
        Outcome o;
        auto rows = call.txn->subscriptions(call.container, call.account.id);
        if (!rows) return rows.error();
        json out = json::array();
        for (const auto& r : *rows) {
            // The store gives the account's subscriptions for both databases, so those of the
            // other one are left out here.
            if (r.database != (call.shared ? "shared" : "private")) continue;
            auto j = wire::parse(r.body);
            // A stored text that cannot be parsed is left out, and the rest is still answered.
            if (j) out.push_back(*j);
        }
        o.ok = {{"subscriptions", out}};
        return o;
    }

    Result<Outcome> uploadAsset(Call& call, const json& body) {
        Outcome o;
        auto text = wire::stringMember(body, "bytes");
        if (!text) return text.error();
        auto bytes = base64Decode(*text);
        if (!bytes) return err(QSErrorCode::InvalidArguments, "Malformed request: bad base64 bytes");
        // Computed from the bytes received and not taken from the request, so content cannot be
        // filed under a signature that does not belong to it.
        auto signature = sha256Hex(*bytes);
        if (auto s = call.txn->putAsset(signature, *bytes); !s) return s.error();
        o.ok = {{"signature", signature}, {"size", bytes->size()}};
        return o;
    }

    Result<Outcome> downloadAsset(Call& call, const json& body) {
        Outcome o;
        auto signature = wire::stringMember(body, "signature");
        if (!signature) return signature.error();
        auto bytes = call.txn->asset(*signature);
        if (!bytes) return bytes.error();
        if (!*bytes) return err(QSErrorCode::AssetNotAvailable, "The asset is not available");
        o.ok = {{"bytes", base64Encode(**bytes)}};
        return o;
    }

    // Needs both type and name. A record of the share type under another name is handled as an
    // ordinary record, with the ordinary write checks.
    static bool isZoneShare(const QSRecord& record) {
        return record.recordType() == QSRecordTypeShare && record.recordID().recordName == QSRecordNameZoneWideShare;
    }

    // Checks and completes a zone-wide share the owner saves: each participant is the account
    // its e-mail address belongs to (what the client sent as identity is not trusted); people
    // no longer listed lose the zone and their invitations; a participant asking for a new
    // invitation token voids the earlier ones. A person keeps the date the share first listed
    // them; one listed now is added at `now`. Returns the item's failure, if any.
    Result<std::optional<Error>> applyZoneShare(Call& call, std::int64_t owner, const std::string& zoneName,
                                                const std::optional<QSRecord>& previous, QSRecord& share, Date now) {
        using Failure = std::optional<Error>;
        // Refusals are returned as a value inside a successful Result, so the caller can fail this
        // one record and go on with the batch.
        if (owner != call.account.id) return Failure(err(QSErrorCode::PermissionFailure, "Only the zone's owner changes its share"));
        // Anyone holding the link would get in by a public permission; this server lets in only
        // the people a share lists.
        if (share.publicPermission() == QSShareParticipantPermission::Unknown) share.setPublicPermission(QSShareParticipantPermission::None);
        if (share.publicPermission() != QSShareParticipantPermission::None) {
            return Failure(err(QSErrorCode::InvalidArguments, "Shares are open only to the people they list: the public permission must be None"));
        }
        // Owner entry and caller entry are worked out for each reader by presentShare, so whatever
        // the client sent for them is dropped before storing.
        share.setOwner(std::nullopt);
        share.setCurrentUserParticipant(std::nullopt);
        std::set<std::int64_t> kept;
        std::vector<QSShareParticipant> participants;
        for (auto p : share.participants()) {
            auto email = serverNormalisedEmail(p.userIdentity.lookupInfo.emailAddress);
            if (email.empty()) return Failure(err(QSErrorCode::InvalidArguments, "A participant needs an e-mail address"));
            auto account = call.txn->accountByEmail(email);
            if (!account) return account.error();
            if (!*account) return Failure(err(QSErrorCode::InvalidArguments, "No account has a participant's e-mail address"));
            if ((*account)->id == owner) return Failure(err(QSErrorCode::InvalidArguments, "The owner cannot be a participant"));
            // Two addresses can lead to one account, for instance the same one in different case.
            // The first entry counts and later ones are dropped.
            if (!kept.insert((*account)->id).second) continue;
            if (p.wantsNewInvitationToken) {
                // With the old invitations gone, the loop over `kept` below finds none for this
                // person and makes a new one.
                if (auto s = call.txn->deleteInvitations(call.container, owner, zoneName, (*account)->id); !s) return s.error();
            }
            // Built afresh instead of copied from the request, so only the fields set here, each
            // checked or derived by the server, get into the stored share.
            QSShareParticipant stored;
            stored.participantID = serverParticipantID((*account)->id);
            stored.userIdentity.lookupInfo.emailAddress = email;
            stored.dateAddedToShare = now;
            if (previous) {
                // A person listed by a server of before has no date: they keep none.
                for (const auto& earlier : previous->participants()) {
                    if (earlier.participantID == stored.participantID) stored.dateAddedToShare = earlier.dateAddedToShare;
                }
            }
            // Missing or impossible wishes fall to the weaker choice: an unknown role or a claim
            // to be the owner becomes PrivateUser, and an unknown permission becomes ReadOnly.
            stored.role = p.role == QSShareParticipantRole::Unknown ? QSShareParticipantRole::PrivateUser : p.role;
            if (stored.role == QSShareParticipantRole::Owner) stored.role = QSShareParticipantRole::PrivateUser;
            stored.permission = p.permission == QSShareParticipantPermission::Unknown ? QSShareParticipantPermission::ReadOnly : p.permission;
            participants.push_back(std::move(stored));
        }
        // Compares the earlier list with the new one. From accounts 5 and 7 to 7 and 9, account 5
        // loses membership and invitations, 7 is left alone and 9 gets an invitation below.
        if (previous) {
            for (const auto& p : previous->participants()) {
                auto account = serverParticipantAccount(p.participantID);
                if (!account || kept.count(*account)) continue;
                if (auto s = call.txn->removeParticipant(call.container, owner, zoneName, *account); !s) return s.error();
                if (auto s = call.txn->deleteInvitations(call.container, owner, zoneName, *account); !s) return s.error();
            }
        }
        // Each person listed has an invitation from the moment the share names them, so that
        // their devices find it (shares/pending) without being handed the link.
        for (auto person : kept) {
            auto rows = call.txn->invitations(call.container, owner, zoneName, person);
            if (!rows) return rows.error();
            // An invitation already there is kept, so a token a person has fetched stays valid
            // when the owner merely saves the share again.
            if (!rows->empty()) continue;
            auto random = crypto::randomBytes(24);
            if (!random) return random.error();
            // The random token is hashed and then forgotten, so nobody can present it. The row
            // exists to be found by pendingShares; a usable token is made when the person asks
            // zoneShareMetadata.
            if (auto s = call.txn->putShare({call.container, owner, zoneName, QSRecordNameZoneWideShare, sha256Hex(base64URLEncode(*random)), person}); !s) {
                return s.error();
            }
        }
        share.participants() = std::move(participants);
        // Hex keeps slashes and other special characters of the zone name out of the link. Owner
        // 12 and zone "ab" end it in "/12/6162".
        share.setShareURL(std::string(kZoneShareLinkPrefix) + call.container + "/" + std::to_string(owner) + "/" +
                          hexEncode(std::span(reinterpret_cast<const std::uint8_t*>(zoneName.data()), zoneName.size())));
        if (auto s = refreshAcceptance(call, owner, zoneName, share); !s) return s.error();
        return Failure();
    }

    // A deleted zone takes its sharing along: a zone of the same name made later starts
    // unshared, whoever could read or was invited to the old one.
    Status forgetZoneSharing(Call& call, std::int64_t owner, const std::string& zoneName) {
        // Gathers everyone with a tie to the zone: holders of open invitations, those who
        // accepted, and those listed who may not have. It must run while the share record still
        // exists.
        std::set<std::int64_t> people{0};  // 0: invitations for whoever holds the token
        auto audience = call.txn->zoneAudience(call.container, owner, zoneName);
        if (!audience) return audience.error();
        people.insert(audience->begin(), audience->end());
        auto row = call.txn->record(call.container, owner, zoneName, QSRecordNameZoneWideShare);
        if (!row) return row.error();
        if (*row && !(*row)->deleted) {
            // An unreadable share does not stop the deletion; those who accepted are still found
            // through the audience above.
            if (auto j = wire::parse((*row)->body)) {
                if (auto share = wire::decodeRecord(*j)) {
                    for (const auto& p : share->participants()) {
                        if (auto account = serverParticipantAccount(p.participantID)) people.insert(*account);
                    }
                }
            }
        }
        // The owner may be part of the zone's audience but has no membership or invitation to take
        // away.
        people.erase(owner);
        for (auto person : people) {
            if (auto s = call.txn->removeParticipant(call.container, owner, zoneName, person); !s) return s;
            if (auto s = call.txn->deleteInvitations(call.container, owner, zoneName, person); !s) return s;
        }
        return {};
    }

    // The people of a zone by their user record names: its owner, those who accepted and those
    // its zone-wide share lists.
    Result<std::set<std::string>> zonePeople(Call& call, std::int64_t owner, const std::string& zoneName) {
        // A set, because one person may be both a member and on the share's list.
        std::set<std::int64_t> ids;
        auto audience = call.txn->zoneAudience(call.container, owner, zoneName);
        if (!audience) return audience.error();
        ids.insert(audience->begin(), audience->end());
        ids.insert(owner);
        auto row = call.txn->record(call.container, owner, zoneName, QSRecordNameZoneWideShare);
        if (!row) return row.error();
        if (*row && !(*row)->deleted) {
            auto share = wire::decodeRecordText((*row)->body);
            // An unreadable share is an error here, unlike in forgetZoneSharing: with names
            // missing, a record that belongs to a listed person would pass as nobody's.
            if (!share) return share.error();
            for (const auto& p : share->participants())
                if (auto account = serverParticipantAccount(p.participantID)) ids.insert(*account);
        }
        std::set<std::string> names;
        for (auto id : ids) {
            auto account = call.txn->accountByID(id);
            if (!account) return account.error();
            if (*account) names.insert((*account)->name);
        }
        return names;
    }

    // A record named after one of the zone's people ("<kind>.<user record name>", maybe followed
    // by "." and more: a member's key, its notice of leaving) is that person's. In a zone of
    // another account a participant saves and deletes only the records named after itself; the
    // owner writes every record of its zone. `people` caches each zone's people for one request.
    Result<std::optional<Error>> personalRecordRefused(Call& call, std::int64_t owner, const std::string& zoneName,
                                                       const std::string& recordName,
                                                       std::map<std::pair<std::int64_t, std::string>, std::set<std::string>>& people) {
        if (owner == call.account.id) return std::optional<Error>();
        const auto dot = recordName.find('.');
        // Without a dot a name cannot refer to a person, so ordinary records are settled before
        // the list of people is read.
        if (dot == std::string::npos) return std::optional<Error>();
        const std::string_view named = std::string_view(recordName).substr(dot + 1);
        auto known = people.find({owner, zoneName});
        if (known == people.end()) {
            auto found = zonePeople(call, owner, zoneName);
            if (!found) return found.error();
            known = people.emplace(std::pair(owner, zoneName), std::move(*found)).first;
        }
        for (const auto& name : known->second) {
            if (name == call.account.name) continue;
            // For a person "ann" this catches "key.ann" and "key.ann.2", but not "key.anna", where
            // the character after the name is not a dot. The size test comes first, so that
            // character exists when it is read.
            if (named == name || (named.size() > name.size() && named.starts_with(name) && named[name.size()] == '.'))
                return std::optional<Error>(err(QSErrorCode::PermissionFailure, "A participant writes only the records named after itself"));
        }
        return std::optional<Error>();
    }

    // Whether the caller may change records of the zone: its owner, a participant of its
    // zone-wide share with read and write permission, or a participant by an invitation token
    // of a zone without such a share.
    Result<bool> mayWrite(Call& call, std::int64_t owner, const std::string& zoneName) {
        // Callers must have passed ownerOf first: it establishes that the caller takes part in the
        // zone, and this function decides only between reading and writing.
        if (owner == call.account.id) return true;
        auto row = call.txn->record(call.container, owner, zoneName, QSRecordNameZoneWideShare);
        if (!row) return row.error();
        if (!*row || (*row)->deleted) return true;
        auto j = wire::parse((*row)->body);
        if (!j) return j.error();
        auto share = wire::decodeRecord(*j);
        if (!share) return share.error();
        const auto me = serverParticipantID(call.account.id);
        for (const auto& p : share->participants()) {
            // The stored share is what counts, so a change of permission by the owner holds from
            // the participant's next request.
            if (p.participantID == me) return p.permission == QSShareParticipantPermission::ReadWrite;
        }
        // A member whom the current share does not list may not write.
        return false;
    }

    // Fills in who accepted; a person's account name is shown only once they accepted.
    Status refreshAcceptance(Call& call, std::int64_t owner, const std::string& zoneName, QSRecord& share) {
        for (auto& p : share.participants()) {
            auto account = serverParticipantAccount(p.participantID);
            if (!account) continue;
            auto member = call.txn->isParticipant(call.container, owner, zoneName, *account);
            if (!member) return member.error();
            // Acceptance is read from the membership table each time and not from the record, so
            // accepting a share does not have to rewrite the owner's record.
            p.acceptanceStatus = *member ? QSShareParticipantAcceptanceStatus::Accepted : QSShareParticipantAcceptanceStatus::Pending;
            // Cleared first, so a name stored or shown earlier does not stay with someone who is
            // not a member now.
            p.userIdentity.userRecordName.clear();
            p.wantsNewInvitationToken = false;
            auto row = call.txn->accountByID(*account);
            if (!row) return row.error();
            // Everyone a share lists was found by an account's address; shares of servers of
            // before do not say so, so it is told from the account as each share is handed out.
            p.userIdentity.hasNimbraAccount = row->has_value();
            if (*member && *row) p.userIdentity.userRecordName = (*row)->name;
        }
        return {};
    }

    // A zone-wide share as the caller gets it: who accepted, the owner (role Owner, read and
    // write, accepted) and which entry is the caller.
    Status presentShare(Call& call, std::int64_t owner, const std::string& zoneName, QSRecord& share) {
        // Must run first: the caller's own entry is copied out of the participant list below, and
        // an earlier copy would lack the acceptance. The function changes the share it is given,
        // so callers pass a decoded copy that is not stored afterwards.
        if (auto s = refreshAcceptance(call, owner, zoneName, share); !s) return s;
        auto row = call.txn->accountByID(owner);
        if (!row) return row.error();
        QSShareParticipant ownerEntry;
        ownerEntry.participantID = serverParticipantID(owner);
        ownerEntry.role = QSShareParticipantRole::Owner;
        ownerEntry.permission = QSShareParticipantPermission::ReadWrite;
        ownerEntry.acceptanceStatus = QSShareParticipantAcceptanceStatus::Accepted;
        // The owner is in the share from when it was made.
        ownerEntry.dateAddedToShare = share.creationDate();
        if (*row) {
            ownerEntry.userIdentity.userRecordName = (*row)->name;
            ownerEntry.userIdentity.lookupInfo.emailAddress = (*row)->email;
            ownerEntry.userIdentity.hasNimbraAccount = true;
        }
        share.setOwner(ownerEntry);
        // Cleared so that a caller who is not on the list ends with no entry of its own.
        share.setCurrentUserParticipant(std::nullopt);
        if (call.account.id == owner) {
            share.setCurrentUserParticipant(ownerEntry);
        } else {
            const auto me = serverParticipantID(call.account.id);
            for (const auto& p : share.participants()) {
                if (p.participantID == me) share.setCurrentUserParticipant(p);
            }
        }
        return {};
    }

    // Looks people up by e-mail address for an owner about to invite them. The answer says
    // only that an account has the address: no name, and no user record name until the
    // person accepts a share.
    Result<Outcome> lookUpParticipants(Call& call, const json& body) {
        Outcome o;
        if (call.shared) return err(QSErrorCode::PermissionFailure, "People are looked up from the private database");
        const auto addressList = wire::arrayMember(body, "emailAddresses");
        if (!addressList) return addressList.error();
        const json& addresses = *addressList;
        // Uses the limit for record batches, since each address costs a lookup of its own.
        if (addresses.size() > limits.maximumRecordsPerBatch) return err(QSErrorCode::LimitExceeded, "Too many addresses in one request");
        json results = json::array();
        for (const auto& item : addresses) {
            if (!item.is_string()) return err(QSErrorCode::InvalidArguments, "Malformed request: addresses must be text");
            const auto email = serverNormalisedEmail(item.get<std::string>());
            std::optional<AccountRow> account;
            if (!email.empty()) {
                auto found = call.txn->accountByEmail(email);
                if (!found) return found.error();
                account = *found;
            }
            // No address, an unknown one and the caller's own get the same answer. The caller's
            // own is refused because applyZoneShare does not accept the owner as a participant.
            if (!account || account->id == call.account.id) {
                results.push_back({{"email", item}, {"error", wire::encodeError(err(QSErrorCode::UnknownItem, "No account has this address"))}});
                continue;
            }
            QSShareParticipant p;
            p.participantID = serverParticipantID(account->id);
            // Given back as typed and not normalised, so the client can match the answer to its
            // own list.
            p.userIdentity.lookupInfo.emailAddress = item.get<std::string>();
            p.userIdentity.hasNimbraAccount = true;
            results.push_back({{"email", item}, {"participant", wire::encodeParticipant(p)}});
        }
        o.ok = {{"results", results}};
        return o;
    }

    // The metadata behind a zone share's link, for its owner or a listed participant (anyone
    // else is told there is no such share). A participant without a token gets a fresh
    // invitation token (voiding earlier ones); one that brings a token from another of its
    // devices must bring a current one.
    Result<Outcome> zoneShareMetadata(Call& call, const json& body) {
        Outcome o;
        auto url = wire::stringMember(body, "url");
        if (!url) return url.error();
        auto given = wire::optionalMember(body, "token", &json::is_string);
        if (!given) return given.error();
        // One answer for a malformed link, a missing zone, a missing share and a caller who is not
        // listed, so none of these can be told from another.
        auto noShare = [] { return err(QSErrorCode::UnknownItem, "No share at this link"); };
        const std::string prefix = std::string(kZoneShareLinkPrefix) + call.container + "/";
        // The prefix includes the request's container, so a link made in another container is not
        // followed.
        if (url->rfind(prefix, 0) != 0) return noShare();
        auto rest = url->substr(prefix.size());
        auto slash = rest.find('/');
        if (slash == std::string::npos) return noShare();
        std::int64_t owner = 0;
        try {
            std::size_t used = 0;
            owner = std::stoll(rest.substr(0, slash), &used);
            // std::stoll stops at the first character that is not part of the number, so "12x"
            // would read as 12. Comparing the count used with the position of the slash refuses
            // such a link.
            if (used != slash) return noShare();
        } catch (...) {
            return noShare();
        }
        auto zoneBytes = hexDecode(rest.substr(slash + 1));
        if (!zoneBytes || zoneBytes->empty()) return noShare();
        const std::string zoneName(zoneBytes->begin(), zoneBytes->end());
        // Neither ownerOf nor liveZone will do here, because the caller need not be a participant
        // yet. The test of the share's list further down decides whether it learns anything.
        auto zone = zoneRow(call, owner, zoneName);
        if (!zone) return zone.error();
        if (!*zone || (*zone)->deleted) return noShare();
        auto row = call.txn->record(call.container, owner, zoneName, QSRecordNameZoneWideShare);
        if (!row) return row.error();
        if (!*row || (*row)->deleted) return noShare();
        auto j = wire::parse((*row)->body);
        if (!j) return j.error();
        auto share = wire::decodeRecord(*j);
        if (!share) return share.error();
        const bool isOwner = owner == call.account.id;
        const auto me = serverParticipantID(call.account.id);
        const bool listed = std::any_of(share->participants().begin(), share->participants().end(),
                                        [&](const QSShareParticipant& p) { return p.participantID == me; });
        if (!isOwner && !listed) return noShare();
        auto ownerRow = call.txn->accountByID(owner);
        if (!ownerRow) return ownerRow.error();
        const std::string ownerName = *ownerRow ? (*ownerRow)->name : std::string();
        std::string token;
        if (!isOwner) {
            if (*given) {
                auto rows = call.txn->invitations(call.container, owner, zoneName, call.account.id);
                if (!rows) return rows.error();
                const auto hash = sha256Hex((*given)->get<std::string>());
                bool matched = false;
                // Goes through every invitation without stopping at a match and compares hashes,
                // not tokens.
                for (const auto& r : *rows) matched |= serverSecretsEqual(r.tokenHash, hash);
                if (!matched) return err(QSErrorCode::PermissionFailure, "The invitation token is not current");
                token = (*given)->get<std::string>();
            } else {
                auto random = crypto::randomBytes(24);
                if (!random) return random.error();
                token = base64URLEncode(*random);
                // The old invitations must go before the new one is put in; the other way round
                // the new one would be deleted with them.
                if (auto s = call.txn->deleteInvitations(call.container, owner, zoneName, call.account.id); !s) return s.error();
                // The store gets the hash only, so the token itself exists in this answer and
                // nowhere else on the server.
                if (auto s = call.txn->putShare({call.container, owner, zoneName, QSRecordNameZoneWideShare, sha256Hex(token), call.account.id}); !s) {
                    return s.error();
                }
            }
        }
        // The zone is named as the caller will use it afterwards: the owner in its private
        // database, a participant through the owner's name.
        const QSRecordZoneID asNamed(zoneName, isOwner ? std::string(QSCurrentUserDefaultName) : ownerName);
        o.ok = {{"zoneID", wire::encodeZoneID(asNamed)}, {"shareRecordName", QSRecordNameZoneWideShare}, {"ownerName", ownerName}, {"token", token}};
        auto zoneShare = metadataShare(call, owner, zoneName, asNamed);
        if (!zoneShare) return zoneShare.error();
        if (*zoneShare) o.ok["share"] = std::move(**zoneShare);
        return o;
    }

    // The zone-wide shares that list the asking account and that it has not accepted yet: for
    // each its link, its owner and the share as its owner saved it (its fields; the people
    // are the server's to show once accepted).
    Result<Outcome> pendingShares(Call& call, const json&) {
        // Starts from the invitations made out to the account, because a share gives each listed
        // person one as it is saved. Each is then checked against the current zone, membership and
        // share.
        Outcome o;
        if (call.shared) return err(QSErrorCode::PermissionFailure, "Invitations are read from the private database");
        auto rows = call.txn->invitationsFor(call.container, call.account.id);
        if (!rows) return rows.error();
        json results = json::array();
        std::set<std::pair<std::int64_t, std::string>> seen;
        const auto me = serverParticipantID(call.account.id);
        for (const auto& row : *rows) {
            // An account may have several invitations to one zone; `seen` lets the zone appear
            // once. Shares under other names are made for whoever holds their token and are not
            // listed here.
            if (row.shareRecordName != QSRecordNameZoneWideShare || !seen.insert({row.ownerID, row.zoneName}).second) continue;
            auto accepted = call.txn->isParticipant(call.container, row.ownerID, row.zoneName, call.account.id);
            if (!accepted) return accepted.error();
            if (*accepted) continue;
            auto zone = zoneRow(call, row.ownerID, row.zoneName);
            if (!zone) return zone.error();
            if (!*zone || (*zone)->deleted) continue;
            auto record = call.txn->record(call.container, row.ownerID, row.zoneName, QSRecordNameZoneWideShare);
            if (!record) return record.error();
            if (!*record || (*record)->deleted) continue;
            auto j = wire::parse((*record)->body);
            if (!j) return j.error();
            auto share = wire::decodeRecord(*j);
            if (!share) return share.error();
            // The share's present list decides, not the invitation: someone it no longer names is
            // not told of it.
            if (std::none_of(share->participants().begin(), share->participants().end(),
                             [&](const QSShareParticipant& p) { return p.participantID == me; }))
                continue;
            auto ownerRow = call.txn->accountByID(row.ownerID);
            if (!ownerRow) return ownerRow.error();
            const std::string ownerName = *ownerRow ? (*ownerRow)->name : std::string();
            share->participants().clear();
            // The link leads on to zoneShareMetadata, where the device gets the token that
            // acceptShare asks for.
            results.push_back({{"url", share->shareURL()},
                               {"ownerName", ownerName},
                               {"zoneID", wire::encodeZoneID(QSRecordZoneID(row.zoneName, ownerName))},
                               {"share", wire::encodeRecord(*share)}});
        }
        o.ok = {{"shares", results}};
        return o;
    }

    // Makes an invitation for whoever holds the token, so no invitee is written with it. liveZone
    // is asked for the caller's own account, so only own zones can be shared this way.
    Result<Outcome> createShare(Call& call, const json& body) {
        Outcome o;
        auto id = wire::decodeZoneID(body.value("zoneID", json()));
        if (!id) return id.error();
        if (call.shared) return err(QSErrorCode::PermissionFailure, "Shares are made from the owner's private database");
        auto zone = liveZone(call, call.account.id, id->zoneName);
        if (!zone) return zone.error();
        auto shareName = wire::stringMember(body, "shareRecordName");
        if (!shareName) return shareName.error();
        // 24 random bytes become 32 characters in base64.
        auto random = crypto::randomBytes(24);
        if (!random) return random.error();
        auto token = base64URLEncode(*random);
        if (auto s = call.txn->putShare({call.container, call.account.id, id->zoneName, *shareName, sha256Hex(token)}); !s) return s.error();
        // The link carries the first 16 digits of the token's hash, enough to name the share. It
        // does not let anyone in: shareFor looks up the full hash of the token, which is handed
        // out separately.
        o.ok = {{"url", "nimbra://share/" + call.container + "/" + sha256Hex(token).substr(0, 16)}, {"token", token}};
        return o;
    }

    // Finds the invitation behind a token and the name of the zone's owner. It does not check for
    // whom the invitation is; acceptShare does that.
    Result<std::pair<ShareRow, std::string>> shareFor(Call& call, const json& body) {
        auto token = wire::stringMember(body, "token");
        if (!token) return token.error();
        auto share = call.txn->shareByTokenHash(sha256Hex(*token));
        if (!share) return share.error();
        // A token from another container is treated like an unknown one.
        if (!*share || (*share)->container != call.container) return err(QSErrorCode::UnknownItem, "No share for this invitation");
        auto owner = call.txn->accountByID((*share)->ownerID);
        if (!owner) return owner.error();
        return std::make_pair(**share, *owner ? (*owner)->name : std::string());
    }

    // The zone's share as an invitation's metadata carries it, named as the caller names the
    // zone; someone who has not accepted sees no participant but the owner. None without one.
    Result<std::optional<json>> metadataShare(Call& call, std::int64_t owner, const std::string& zoneName, const QSRecordZoneID& asNamed) {
        auto record = call.txn->record(call.container, owner, zoneName, QSRecordNameZoneWideShare);
        if (!record) return record.error();
        if (!*record || (*record)->deleted) return std::optional<json>();
        auto j = wire::parse((*record)->body);
        if (!j) return j.error();
        auto share = wire::decodeRecord(*j);
        if (!share) return share.error();
        if (auto s = presentShare(call, owner, zoneName, *share); !s) return s.error();
        const auto& me = share->currentUserParticipant();
        // presentShare has just set the caller's own entry, so its status tells whether the caller
        // accepted. `me` refers into the share, so it is read before the share is emptied; the
        // owner's entry is kept apart from the list and stays.
        if (call.account.id != owner && (!me || me->acceptanceStatus != QSShareParticipantAcceptanceStatus::Accepted)) {
            share->participants().clear();
            share->setCurrentUserParticipant(std::nullopt);
        }
        json encoded = wire::encodeRecord(*share);
        encoded["recordID"] = wire::encodeRecordID(QSRecordID(QSRecordNameZoneWideShare, asNamed));
        return std::optional<json>(std::move(encoded));
    }

    Result<Outcome> shareMetadata(Call& call, const json& body) {
        Outcome o;
        auto share = shareFor(call, body);
        if (!share) return share.error();
        const QSRecordZoneID zone(share->first.zoneName, share->second);
        o.ok = {{"zoneID", wire::encodeZoneID(zone)}, {"shareRecordName", share->first.shareRecordName}, {"ownerName", share->second}};
        // Shares made by createShare under another name have no zone-wide record that speaks for
        // them, so their metadata ends here.
        if (share->first.shareRecordName != QSRecordNameZoneWideShare) return o;
        auto zoneShare = metadataShare(call, share->first.ownerID, share->first.zoneName, zone);
        if (!zoneShare) return zoneShare.error();
        if (*zoneShare) o.ok["share"] = std::move(**zoneShare);
        return o;
    }

    Result<Outcome> acceptShare(Call& call, const json& body) {
        auto share = shareFor(call, body);
        if (!share) return share.error();
        if (share->first.ownerID == call.account.id) return err(QSErrorCode::InvalidArguments, "The owner cannot accept its own share");
        // An invitee of 0 means the invitation is open to whoever brings the token; any other
        // number must be the caller's.
        if (share->first.inviteeID != 0 && share->first.inviteeID != call.account.id) {
            return err(QSErrorCode::PermissionFailure, "This invitation is someone else's");
        }
        if (auto s = call.txn->addParticipant(call.container, share->first.ownerID, share->first.zoneName, call.account.id); !s) {
            return s.error();
        }
        // Announces the zone to its people although none of its records changed. No row is loaded
        // for it, so writeChangedZones passes it over.
        call.changedZones.insert({share->first.ownerID, share->first.zoneName});
        // Asked after the membership is written, so metadataShare already sees the caller as
        // accepted and shows the other participants.
        return shareMetadata(call, body);
    }

    // The status is 200 even with an error inside, because part of the request may have been
    // carried out; the client reads the members to learn which.
    Answer answer(const Outcome& o) {
        // {"error": ..., "ok": ...}, its members in their sorted order.
        std::string text = "{";
        if (o.error) text += "\"error\":" + wire::encodeError(*o.error).dump() + ",";
        text += "\"ok\":" + wire::dumpWith(o.ok, o.okText) + "}";
        return {200, std::move(text)};
    }
    // For requests that failed as a whole: the error's code decides the status.
    Answer answer(const Error& e) { return {httpStatusFor(e), wire::errorAnswer(e)}; }

    // Announces which zones changed and which accounts may care, but no record content. It runs
    // inside the transaction, before the commit, because the audience is read through it.
    void publish(Call& call) {
        if (call.changedZones.empty()) return;
        json zones = json::array();
        std::set<std::int64_t> audience;
        for (const auto& [owner, zone] : call.changedZones) {
            zones.push_back({{"owner", owner}, {"zone", zone}});
            auto members = call.txn->zoneAudience(call.container, owner, zone);
            // An audience that cannot be read is left out without failing the request: a push is
            // only a hint, and devices find the change by fetching as well.
            if (members) audience.insert(members->begin(), members->end());
        }
        // The origin travels along so that deliver can leave out the device that made the change.
        json payload = {{"container", call.container}, {"zones", zones}, {"accounts", audience}, {"originDevice", call.device}};
        (void)call.txn->notify(payload.dump());
    }

    // Runs on the thread that delivers storage notifications.
    void deliver(const std::string& payload) {
        auto j = wire::parse(payload);
        if (!j || !j->is_object()) return;
        const auto container = j->value("container", std::string());
        const auto origin = j->value("originDevice", std::string());
        std::set<std::int64_t> accounts;
        for (const auto& a : j->value("accounts", json::array())) {
            if (a.is_number_integer()) accounts.insert(a.get<std::int64_t>());
        }
        std::vector<std::shared_ptr<Listener>> targets;
        {
            // Held only while the targets are picked. Storage reads and callbacks follow without
            // it, so a callback can register or remove listeners without waiting on itself.
            std::lock_guard lock(listenersMutex);
            for (const auto& [id, l] : listeners) {
                if (accounts.count(l->accountID) && l->device != origin) targets.push_back(l);
            }
        }
        // Opens no transaction when nobody here is concerned.
        if (targets.empty()) return;
        auto txn = storage->begin();
        if (!txn) return;
        const auto zones = j->value("zones", json::array());
        for (const auto& target : targets) {
            const Listener& listener = *target;
            auto rows = (*txn)->subscriptions(container, listener.accountID);
            if (!rows) continue;
            for (const auto& s : *rows) {
                auto body = wire::parse(s.body);
                if (!body) continue;
                // A subscription of the kind "zone" wants one zone by name; every other kind
                // matches all changed zones of its database.
                const bool zoneKind = body->value("kind", std::string()) == "zone";
                const auto zoneID = body->value("zoneID", json());
                const auto wantedZone = zoneID.is_object() ? zoneID.value("zone", std::string()) : std::string();
                bool matches = false;
                for (const auto& z : zones) {
                    const bool own = z.value("owner", std::int64_t{0}) == listener.accountID;
                    // An account's own zones belong to its private subscriptions, other owners'
                    // zones to its shared ones. For account 5, a change in a zone of owner 5
                    // matches "private" only, and one in a zone of owner 9 "shared" only.
                    if (own != (s.database == "private")) continue;
                    if (zoneKind && z.value("zone", std::string()) != wantedZone) continue;
                    // A flag and not a call, so several matching zones in one announcement give a
                    // subscription a single hint.
                    matches = true;
                }
                if (!matches) continue;
                std::lock_guard calling(target->calling);
                // Read under `calling`, where removePushListener sets it. Once it is set, the
                // listener's remaining subscriptions are skipped too.
                if (target->removed) break;
                listener.callback(PushHint{body->value("topic", std::string()), s.subscriptionID, container, s.database});
            }
        }
    }

    // The checks run in a fixed order: size and form of the request, injected faults, device,
    // budget, container and database, identity generation. Each early return leaves the
    // transaction uncommitted.
    Answer handle(std::string_view operation, std::string_view body, const RequestContext& context) {
        if (body.size() > limits.maximumRequestBytes) return answer(err(QSErrorCode::LimitExceeded, "The request is too large"));
        // A save's records are read straight from the text, without documents.
        auto parsed = operation == "records/modify" ? wire::parseWithRecords(body, {"save"}) : wire::parseDocument(body);
        if (!parsed || !parsed->document.is_object()) return answer(err(QSErrorCode::InvalidArguments, "Malformed request: not a JSON object"));
        const json* request = &parsed->document;
        if (context.token.empty()) return answer(err(QSErrorCode::NotAuthenticated, "No device token"));

        // Faults are taken before the token is looked up, so an injected failure strikes even
        // without a known device.
        auto fault = takeFault(operation);
        // These three codes concern a single record, so for a save they are passed on to
        // modifyRecords, which fails one record with them. Every other fault is the answer to the
        // whole request.
        const bool itemFault = fault && operation == "records/modify" &&
                               (fault->code == static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged) ||
                                fault->code == static_cast<std::int64_t>(QSErrorCode::UnknownItem) ||
                                fault->code == static_cast<std::int64_t>(QSErrorCode::AssetNotAvailable));
        if (fault && !itemFault) {
            auto e = err(static_cast<QSErrorCode>(fault->code), "Injected failure");
            if (fault->retryAfter) e.set(QSErrorRetryAfterKey, *fault->retryAfter);
            return answer(e);
        }

        auto txn = storage->begin();
        if (!txn) return answer(txn.error());
        Call call;
        call.txn = txn->get();
        auto device = call.txn->deviceByTokenHash(sha256Hex(context.token));
        if (!device) return answer(device.error());
        if (!*device) return answer(err(QSErrorCode::NotAuthenticated, "Unknown device token"));
        // Budgets are kept for known devices only, so made-up tokens cannot grow the table.
        if (auto limited = rateLimit(context.token)) return answer(*limited);
        call.account = (*device)->first;
        call.device = (*device)->second;
        call.clientIdentityGeneration = context.identityGeneration;
        auto container = wire::stringMemberOr(*request, "container", "");
        if (!container) return answer(container.error());
        // A device token is not bound to a container, so each request has to name one.
        if (container->empty()) return answer(err(QSErrorCode::BadContainer, "No container named"));
        call.container = *container;
        const auto databaseMember = wire::stringMemberOr(*request, "database", "private");
        if (!databaseMember) return answer(databaseMember.error());
        const std::string& database = *databaseMember;
        if (database != "private" && database != "shared" && database != "public") {
            return answer(err(QSErrorCode::InvalidArguments, "Unknown database"));
        }
        call.shared = database == "shared";
        if (database == "public") {
            // Needs the container set above. It may replace the call's account, so the generation
            // check below then looks at the public owner's generation and not the device's.
            if (auto s = enterPublicDatabase(call, operation, *request, parsed->records); !s) return answer(s.error());
        }

        // With the account at generation 3, a device that still sends 2 is refused until it has
        // updated. Only account/status is let through, where it can read the current number.
        if (operation != "account/status" && context.identityGeneration < call.account.identityGeneration) {
            return answer(err(call.shared ? QSErrorCode::SharedIdentitiesNeedUpdate : QSErrorCode::IdentitiesNeedUpdate,
                              "The account's identities changed; update them before syncing"));
        }

        // Stands as the answer when no name below matches.
        Result<Outcome> outcome = err(QSErrorCode::InvalidArguments, "Unknown operation");
        if (operation == "account/status") outcome = accountStatus(call, *request);
        else if (operation == "zones/modify") outcome = modifyZones(call, *request);
        else if (operation == "zones/fetch") outcome = fetchZones(call, *request);
        else if (operation == "records/modify") outcome = modifyRecords(call, *request, parsed->records, itemFault ? fault : std::nullopt);
        else if (operation == "records/fetch") outcome = fetchRecords(call, *request);
        else if (operation == "changes/zone") outcome = zoneChanges(call, *request);
        else if (operation == "changes/database") outcome = databaseChanges(call, *request);
        else if (operation == "subscriptions/modify") outcome = modifySubscriptions(call, *request);
        else if (operation == "subscriptions/fetch") outcome = fetchSubscriptions(call, *request);
        else if (operation == "assets/upload") outcome = uploadAsset(call, *request);
        else if (operation == "assets/download") outcome = downloadAsset(call, *request);
        else if (operation == "shares/create") outcome = createShare(call, *request);
        else if (operation == "shares/metadata") outcome = shareMetadata(call, *request);
        else if (operation == "shares/accept") outcome = acceptShare(call, *request);
        else if (operation == "shares/metadataByURL") outcome = zoneShareMetadata(call, *request);
        else if (operation == "shares/pending") outcome = pendingShares(call, *request);
        else if (operation == "participants/lookup") outcome = lookUpParticipants(call, *request);
        else if (operation == "devices/register") outcome = registerDevice(call, *request);
        if (!outcome) return answer(outcome.error());
        if (outcome->commit) {
            // The zone rows, the announcement and the commit belong together in this order:
            // everything must be in the transaction before the commit, and if the commit fails the
            // device gets that error, not the outcome.
            if (auto s = writeChangedZones(call); !s) return answer(s.error());
            publish(call);
            if (auto s = call.txn->commit(); !s) return answer(s.error());
        }
        return answer(*outcome);
    }
};

NimbraServer::NimbraServer(std::unique_ptr<Impl> impl, ServerLimits limits) : impl_(std::move(impl)), limits_(limits) {}

// Takes the handler off the store first, then waits at the gate. deliver runs with the gate
// locked, so getting the mutex means that no delivery is under way, and a later one finds a null
// pointer.
NimbraServer::~NimbraServer() {
    impl_->storage->setNotificationHandler(nullptr);
    std::lock_guard lock(impl_->deliveryGate->mutex);
    impl_->deliveryGate->impl = nullptr;
}

std::shared_ptr<NimbraServer> NimbraServer::make(std::shared_ptr<NimbraStorage> storage, ServerLimits limits) {
    auto impl = std::make_unique<Impl>();
    impl->storage = std::move(storage);
    impl->limits = limits;
    // Store and gate are copied out because `impl` is moved into the server before the handler is
    // set.
    auto store = impl->storage;
    auto gate = impl->deliveryGate;
    // Moving the unique_ptr below does not move the Impl itself, so this address stays right until
    // the destructor clears it.
    gate->impl = impl.get();
    std::shared_ptr<NimbraServer> server(new NimbraServer(std::move(impl), limits));
    // The storage calls from its own thread. The gate lets the server's destructor wait for a
    // delivery in progress and stop later ones, without that thread ever owning the server.
    store->setNotificationHandler([gate](const std::string& payload) {
        std::lock_guard lock(gate->mutex);
        if (gate->impl) gate->impl->deliver(payload);
    });
    return server;
}

NimbraServer::Answer NimbraServer::handle(std::string_view operation, std::string_view body, const RequestContext& context) {
    // Members are read by type where they are used; a request misread anyway is still the
    // device's mistake, answered as one (the transaction rolls back as it unwinds).
    try {
        return impl_->handle(operation, body, context);
    } catch (const json::exception& e) {
        return impl_->answer(err(QSErrorCode::InvalidArguments, std::string("Malformed request: ") + e.what()));
    }
}

// Makes the account on first use and adds a device to it. The token is returned here and stored
// only as a hash, so a lost one cannot be read back; the device has to be provisioned again.
Result<std::string> NimbraServer::provisionDevice(const std::string& accountName, const std::string& deviceName) {
    // Two names are reserved. An account called by the default owner name would be confused with
    // the caller's own in ownerOf, and a device under the public owner could read the anonymous
    // reports.
    if (accountName.empty() || deviceName.empty() || accountName == QSCurrentUserDefaultName || accountName == kPublicDatabaseOwnerName) {
        return err(QSErrorCode::InvalidArguments, "An account and a device need names");
    }
    auto random = crypto::randomBytes(32);
    if (!random) return random.error();
    auto token = base64URLEncode(*random);
    auto txn = impl_->storage->begin();
    if (!txn) return txn.error();
    auto account = (*txn)->accountByName(accountName);
    if (!account) return account.error();
    std::int64_t id = 0;
    if (*account) {
        id = (*account)->id;
    } else {
        auto created = (*txn)->createAccount(accountName);
        if (!created) return created.error();
        id = *created;
    }
    if (auto s = (*txn)->addDevice(id, deviceName, sha256Hex(token)); !s) return s.error();
    if (auto s = (*txn)->commit(); !s) return s.error();
    return token;
}

// An empty address removes the one on file. The address is stored normalised, the form in which
// sharing looks people up.
Status NimbraServer::setAccountEmail(const std::string& accountName, const std::string& email) {
    auto normalised = serverNormalisedEmail(email);
    // A text of blanks is not empty, so it is refused here and does not clear the address.
    if (!email.empty() && normalised.find('@') == std::string::npos) return err(QSErrorCode::InvalidArguments, "Not an e-mail address");
    auto txn = impl_->storage->begin();
    if (!txn) return txn.error();
    auto account = (*txn)->accountByName(accountName);
    if (!account) return account.error();
    if (!*account) return err(QSErrorCode::UnknownItem, "No such account");
    if (!normalised.empty()) {
        auto holder = (*txn)->accountByEmail(normalised);
        if (!holder) return holder.error();
        // Setting an account's own address again is allowed; only another holder stands in the
        // way, since an address must lead to one person.
        if (*holder && (*holder)->id != (*account)->id) return err(QSErrorCode::InvalidArguments, "Another account has this e-mail address");
    }
    if (auto s = (*txn)->setAccountEmail((*account)->id, normalised); !s) return s;
    return (*txn)->commit();
}

// Raises the generation by one. From then on handle refuses the account's devices, account/status
// aside, until they send the new number.
Status NimbraServer::rotateIdentities(const std::string& accountName) {
    auto txn = impl_->storage->begin();
    if (!txn) return txn.error();
    auto account = (*txn)->accountByName(accountName);
    if (!account) return account.error();
    if (!*account) return err(QSErrorCode::UnknownItem, "No such account");
    if (auto s = (*txn)->setIdentityGeneration((*account)->id, (*account)->identityGeneration + 1); !s) return s;
    return (*txn)->commit();
}

// Drops the zone's tombstones up to the owner's current sequence and records how far it went. A
// device whose token is older can no longer learn of those deletions, so zoneChanges makes it
// start over.
Status NimbraServer::purgeTombstones(const std::string& container, const std::string& accountName, const std::string& zoneName) {
    auto txn = impl_->storage->begin();
    if (!txn) return txn.error();
    auto account = (*txn)->accountByName(accountName);
    if (!account) return account.error();
    if (!*account) return err(QSErrorCode::UnknownItem, "No such account");
    auto zone = (*txn)->zone(container, (*account)->id, zoneName);
    if (!zone) return zone.error();
    if (!*zone) return err(QSErrorCode::ZoneNotFound, "Zone not found");
    auto current = (*txn)->currentSequence((*account)->id);
    if (!current) return current.error();
    if (auto s = (*txn)->purgeTombstones(container, (*account)->id, zoneName, *current); !s) return s;
    ZoneRow z = **zone;
    // Written in the same transaction as the purge: without the mark, an older token would pass
    // and its device would keep records that were deleted.
    z.purgedSequence = *current;
    if (auto s = (*txn)->putZone(z); !s) return s;
    return (*txn)->commit();
}

// Returns 0 when the token is unknown or the store fails, otherwise the number to remove the
// listener by. Account and device are read once, here.
std::uint64_t NimbraServer::addPushListener(const std::string& token, std::function<void(const PushHint&)> listener) {
    auto txn = impl_->storage->begin();
    if (!txn) return 0;
    auto device = (*txn)->deviceByTokenHash(sha256Hex(token));
    if (!device || !*device) return 0;
    auto id = impl_->nextListenerID++;
    std::lock_guard lock(impl_->listenersMutex);
    auto entry = std::make_shared<Impl::Listener>();
    entry->accountID = (*device)->first.id;
    entry->device = (*device)->second;
    entry->callback = std::move(listener);
    // Entered only when complete, since deliver may use the entry as soon as the mutex is free.
    impl_->listeners.emplace(id, std::move(entry));
    return id;
}

// An unknown number is ignored, so removing twice does no harm. It may be called from within the
// listener's own callback, because `calling` is recursive.
void NimbraServer::removePushListener(std::uint64_t id) {
    std::shared_ptr<Impl::Listener> entry;
    {
        // Let go before `calling` is taken. Holding both would block a callback that holds
        // `calling` and wants to change the list.
        std::lock_guard lock(impl_->listenersMutex);
        auto it = impl_->listeners.find(id);
        if (it == impl_->listeners.end()) return;
        entry = std::move(it->second);
        impl_->listeners.erase(it);
    }
    // A hint being delivered to it ends first.
    std::lock_guard calling(entry->calling);
    entry->removed = true;
}

void NimbraServer::injectFault(InjectedFault fault) {
    std::lock_guard lock(impl_->faultsMutex);
    impl_->faults.push_back(std::move(fault));
}

void NimbraServer::clearFaults() {
    std::lock_guard lock(impl_->faultsMutex);
    impl_->faults.clear();
}

// Counts strikes still to come, not entries: faults with counts 2 and 1 give 3.
int NimbraServer::pendingFaultCount() const {
    std::lock_guard lock(impl_->faultsMutex);
    int count = 0;
    for (const auto& fault : impl_->faults) count += fault.count;
    return count;
}

}  // namespace outside::nimbra
