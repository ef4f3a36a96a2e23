#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

#include "Outside/Base/DataEncoding.h"

#include "Outside/Base/AsciiCase.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Parallel.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::Date;
using outside::Error;
using outside::Status;
using outside::log::Priv;
using outside::log::Pub;
using outside::marrowin::ProtectionSpace;
namespace dispatch = outside::dispatch;
namespace vaultring = outside::vaultring;

namespace {

constexpr std::string_view kItemService = KRTSavedAccountStore::vaultringItemService;
// Threads that open and decode the records of a whole load (fewer where the process may run
// on fewer processors): past four, reading the rows out of SQLite is what the others wait for.
constexpr std::size_t kLoadThreads = 4;
// Threads that sort every record (for the identifier index and the snapshots' order).
constexpr std::size_t kSortThreads = 4;

const outside::log::Handle& storeLog() { return KRTLog::vaultring(); }

Error saveError(KRTSavedAccountStoreSaveUserErrorCode code, std::string description) {
    return Error::withDescription(std::string(KRTSavedAccountStoreSaveUserErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

bool isLive(const KRTSavedAccount& a) { return !a.isRecentlyDeleted() && !a.userIsNeverSaveMarker(); }

// The history list a change of the account's own fields is recorded in: the group's while the
// account is shared with one, else the person's own.
std::vector<KRTSavedAccountPasswordHistoryItem>& historyOfChanges(KRTSavedAccount::Fields& f) {
    return f.sharedGroupID ? f.sharedHistoryItems : f.historyItems;
}

// Records that the account leaves the group it was in (in the person's own history, which
// stays theirs) and joins `to` (in the history shared with that group), each with the
// group's name as this device last heard it: from the ongoing sharing groups, else from the
// app's group lookups. A move to the group it is in records nothing.
void recordGroupMove(KRTSavedAccount::Fields& f, const std::optional<KRTSavedAccount::GroupID>& from, const std::optional<std::string>& to) {
    const auto event = [](std::string_view type, const std::string& groupID) {
        const auto group = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(groupID);
        auto name = group && group->displayName ? group->displayName : KRTSavedAccount::sharedGroupName(KRTSavedAccount::GroupID{groupID});
        return KRTSavedAccountSharedGroupHistoryItem{std::string(type), std::move(name), dispatch::wallNow(), outside::UUID::random().uuidString()}
            .historyItem();
    };
    if (from && (!to || from->rawValue != *to))
        f.historyItems.push_back(event(KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing, from->rawValue));
    if (to && (!from || from->rawValue != *to))
        f.sharedHistoryItems.push_back(event(KRTSavedAccountHistorySharedGroupEventTypeStartedSharing, *to));
}

bool isListed(KRTSavedAccountStore::Listing listing, const KRTSavedAccount& a) {
    using Listing = KRTSavedAccountStore::Listing;
    switch (listing) {
        case Listing::savedAccounts: return isLive(a);
        case Listing::recentlyDeleted: return a.isRecentlyDeleted();
        case Listing::neverSaveMarkers: return a.userIsNeverSaveMarker() && !a.isRecentlyDeleted();
        case Listing::withTOTPGenerators: return isLive(a) && a.hasTOTPGenerators();
    }
    return false;
}

std::string domainOf(const std::string& host) {
    auto domain = outside::highLevelDomain(host);
    return domain ? *domain : host;
}

// Strips the given credentials from a record's fields.
void strip(KRTSavedAccount::Fields& f, KRTSavedAccountCredentialTypes types) {
    // A recovery key is kept in the password field, so removing it removes that text too.
    const bool recoveryKey = (types & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) && f.isDiskwardRecoveryKey;
    if ((types & KRTSavedAccountCredentialTypePassword) || recoveryKey) f.password.reset();
    if (types & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) {
        // The computer's facts belong to its key and go with it.
        f.isDiskwardRecoveryKey = false;
        f.recoveryKeySerialNumber.reset();
        f.diskwardRecoveryKeyDeviceInfo.reset();
    }
    if (types & KRTSavedAccountCredentialTypePasskey) {
        f.passkeyCredentialID.reset();
        f.passkeyRelyingPartyID.reset();
        f.passkeyUserHandle.reset();
        f.passkeyPrivateKey.reset();
        f.passkeyLargeBlob.reset();
        f.passkeyLargeBlobSize.reset();
        f.passkeyPRFWithUV.reset();
        f.passkeyPRFWithoutUV.reset();
        f.creationDateForPasskey.reset();
        f.lastOneTimeShareDateForPasskey.reset();
    }
    if (types & KRTSavedAccountCredentialTypeSignInWithZantic) f.signInWithZanticAccount.reset();
}

KRTSavedAccount::Fields newLogin(const std::string& user, const std::string& password, const ProtectionSpace& space,
                                 const std::optional<std::string>& groupID) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = outside::UUID::random().uuidString();
    f.user = user;
    f.password = password;
    f.protectionSpaces = {space};
    if (groupID) f.sharedGroupID = KRTSavedAccount::GroupID{*groupID};
    f.creationDate = f.lastModifiedDate = dispatch::wallNow();
    return f;
}

// Keeps only the given credentials.
void keepOnly(KRTSavedAccount::Fields& f, KRTSavedAccountCredentialTypes types) {
    strip(f, ~types & 0xF);
}

// The identifier's first eight bytes, big-endian and padded with zero bytes: numbers that
// order as the identifiers do wherever they differ.
std::uint64_t identifierPrefix(std::string_view id) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = (word << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
    return word;
}

// `items` (what was kept of records, in the order read) sorted by their records' identifiers
// (`idOf`), keeping of two with one identifier the one read later: a reload or a second
// writer may leave an earlier record beside its successor.
template <typename T, typename IdOf>
std::vector<T> latestOfEachIdentifier(std::vector<T> items, IdOf idOf) {
    // Sorted as entries holding each identifier's first bytes, so that most comparisons read
    // neither the record nor its identifier; the position read settles ties.
    struct Entry {
        std::uint64_t idPrefix;
        std::size_t read;
    };
    std::vector<Entry> entries(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) entries[i] = {identifierPrefix(idOf(items[i])), i};
    dispatch::parallelSort(
        entries.begin(), entries.end(),
        [&](const Entry& a, const Entry& b) {
            if (a.idPrefix != b.idPrefix) return a.idPrefix < b.idPrefix;
            if (auto c = idOf(items[a.read]) <=> idOf(items[b.read]); c != 0) return c < 0;
            return a.read < b.read;
        },
        kSortThreads);
    std::vector<T> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& item = items[entries[i].read];
        const bool replacedLater = i + 1 < entries.size() && entries[i + 1].idPrefix == entries[i].idPrefix &&
                                   idOf(items[entries[i + 1].read]) == idOf(item);
        if (!replacedLater) kept.push_back(std::move(item));
    }
    return kept;
}

// The hash of what two records must share before their secrets are compared (the website as
// shown and the user name), read without decoding a stored record: one pass of the standard
// string hash over both texts.
std::size_t siteAndUserHash(const KRTSavedAccount& record) {
    const auto site = record.userVisibleDomainView();
    const auto user = record.userView();
    return std::_Hash_bytes(user.data(), user.size(), std::_Hash_bytes(site.data(), site.size(), 0xc70f6907UL));
}

bool sameSiteUserAndSecrets(const KRTSavedAccount& a, const KRTSavedAccount& b) {
    return a.userVisibleDomainView() == b.userVisibleDomainView() && a.userView() == b.userView() && a.password() == b.password() &&
           a.passkeyRelyingPartyID() == b.passkeyRelyingPartyID();
}

// Every record of the store by unique identifier: a vector kept sorted by identifier and
// searched by bisection. A load fills it with one sort, where a tree would allocate a node and
// copy a key for every record.
class SavedAccountRecordIndex {
public:
    SavedAccountRecordIndex() = default;
    // From records in the order read; of two with one identifier, the later is kept.
    explicit SavedAccountRecordIndex(std::vector<KRTSavedAccountPtr> records)
        : records_(latestOfEachIdentifier(std::move(records), [](const KRTSavedAccountPtr& r) { return r->uniqueIdentifierView(); })) {}

    KRTSavedAccountPtr find(std::string_view id) const {
        auto it = lowerBound(id);
        return it != records_.end() && (*it)->uniqueIdentifierView() == id ? *it : nullptr;
    }

    // Puts each record in place of the one with its identifier, or adds it; of two with one
    // identifier, the later is kept.
    void put(std::vector<KRTSavedAccountPtr> changed) {
        if (changed.size() > 8) {
            // Many at once (an import): one sort rather than a move of the tail for each.
            changed.insert(changed.begin(), records_.begin(), records_.end());
            *this = SavedAccountRecordIndex(std::move(changed));
            return;
        }
        for (auto& record : changed) {
            auto it = lowerBound(record->uniqueIdentifierView());
            const auto at = it - records_.begin();
            const bool replacing = it != records_.end() && (*it)->uniqueIdentifierView() == record->uniqueIdentifierView();
            if (keysMade_) {
                const auto key = keyOf(*record);
                if (replacing) keys_[static_cast<std::size_t>(at)] = key;
                else keys_.insert(keys_.begin() + at, key);
            }
            if (matchKeysMade_) {
                const auto key = matchKeyOf(*record);
                if (replacing) matchKeys_[static_cast<std::size_t>(at)] = key;
                else matchKeys_.insert(matchKeys_.begin() + at, key);
            }
            if (replacing) *it = std::move(record);
            else records_.insert(it, std::move(record));
        }
    }

    void erase(std::string_view id) {
        auto it = lowerBound(id);
        if (it == records_.end() || (*it)->uniqueIdentifierView() != id) return;
        if (keysMade_) keys_.erase(keys_.begin() + (it - records_.begin()));
        if (matchKeysMade_) matchKeys_.erase(matchKeys_.begin() + (it - records_.begin()));
        records_.erase(it);
    }

    // The live personal records that a live record of the group matches in website, user name,
    // password and passkey relying party, in compare() order. The walk reads the keys kept
    // beside the records, laid out together, and opens a record only where its key matches
    // one of the group's; `order()` (every position in compare() order) is asked for only
    // when the keys are made.
    template <typename Order>
    std::vector<KRTSavedAccountPtr> personalDuplicatesOfGroup(std::string_view groupID, Order order) const {
        if (!keysMade_) makeKeys(order());
        std::vector<KRTSavedAccountPtr> out;
        const auto group = groupNumbers_.find(groupID);
        if (group == groupNumbers_.end()) return out;
        std::vector<std::uint32_t> members;
        for (std::uint32_t i = 0; i < keys_.size(); ++i)
            if (keys_[i].live && keys_[i].group == group->second) members.push_back(i);
        if (members.empty()) return out;

        // The group's keys, open-addressed by their hash.
        struct Slot {
            std::size_t hash = 0;
            std::uint32_t positionPlusOne = 0;
        };
        const std::size_t mask = std::bit_ceil(std::max<std::size_t>(members.size() * 2, 16)) - 1;
        std::vector<Slot> table(mask + 1);
        for (const auto position : members) {
            auto slot = keys_[position].hash & mask;
            while (table[slot].positionPlusOne != 0) slot = (slot + 1) & mask;
            table[slot] = {keys_[position].hash, position + 1};
        }

        for (std::uint32_t i = 0; i < keys_.size(); ++i) {
            const auto& key = keys_[i];
            if (!key.live || key.group != kPersonal) continue;
            for (auto slot = key.hash & mask; table[slot].positionPlusOne != 0; slot = (slot + 1) & mask) {
                if (table[slot].hash == key.hash && sameSiteUserAndSecrets(*records_[i], *records_[table[slot].positionPlusOne - 1])) {
                    out.push_back(records_[i]);
                    break;
                }
            }
        }
        // The few found are put in order themselves: no sort of every record after a change.
        std::sort(out.begin(), out.end(), [](const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) { return a->compare(*b) < 0; });
        return out;
    }

    // The live records that may have a site on one of the registrable domains whose
    // domainKeyHash() is given, in the order they lie: a record with one site is opened only
    // when its site's domain has one of those hashes, one with more sites always. The keys are
    // made on the first such walk after a load, then kept up to date by put and erase.
    std::vector<KRTSavedAccountPtr> liveRecordsPossiblyOnDomains(std::span<const std::size_t> domainHashes) const {
        if (!matchKeysMade_) {
            matchKeys_.clear();
            matchKeys_.reserve(records_.size());
            for (const auto& record : records_) matchKeys_.push_back(matchKeyOf(*record));
            matchKeysMade_ = true;
        }
        std::vector<KRTSavedAccountPtr> out;
        for (std::size_t i = 0; i < matchKeys_.size(); ++i) {
            const auto& key = matchKeys_[i];
            if (!key.live) continue;
            if (!key.severalSites && std::find(domainHashes.begin(), domainHashes.end(), key.domainHash) == domainHashes.end()) continue;
            out.push_back(records_[i]);
        }
        return out;
    }

    // The hash a page match compares: of the registrable domain (or host) lower-cased.
    static std::size_t domainKeyHash(std::string_view domain) { return std::hash<std::string>()(outside::asciiLowercase(domain)); }

    std::size_t size() const { return records_.size(); }
    std::vector<KRTSavedAccountPtr>::const_iterator begin() const { return records_.begin(); }
    std::vector<KRTSavedAccountPtr>::const_iterator end() const { return records_.end(); }

private:
    std::vector<KRTSavedAccountPtr>::iterator lowerBound(std::string_view id) {
        return std::lower_bound(records_.begin(), records_.end(), id,
                                [](const KRTSavedAccountPtr& r, std::string_view key) { return r->uniqueIdentifierView() < key; });
    }
    std::vector<KRTSavedAccountPtr>::const_iterator lowerBound(std::string_view id) const {
        return const_cast<SavedAccountRecordIndex*>(this)->lowerBound(id);
    }

    // What the duplicates walk reads of a record, at the record's position.
    static constexpr std::uint32_t kPersonal = 0;
    struct DuplicateKey {
        std::size_t hash = 0;             // siteAndUserHash()
        std::uint32_t group = kPersonal;  // or the group's number in groupNumbers_
        bool live = false;
    };

    DuplicateKey keyOf(const KRTSavedAccount& record) const {
        std::uint32_t group = kPersonal;
        if (const auto id = record.sharedGroupIDView()) {
            auto it = groupNumbers_.find(*id);
            if (it == groupNumbers_.end())
                it = groupNumbers_.emplace(std::string(*id), static_cast<std::uint32_t>(groupNumbers_.size() + 1)).first;
            group = it->second;
        }
        return {siteAndUserHash(record), group, isLive(record)};
    }

    // The keys are made on the first walk after a load, then kept up to date by put and erase,
    // so a walk after a change reads no record that did not change; both with the store's
    // mutex held. `order` holds every position: the records are read in the order they mostly
    // lie in memory (the order read, which the compare() order mostly follows) rather than by
    // identifier, a jump to another place for each.
    void makeKeys(const std::vector<std::uint32_t>& order) const {
        keys_.assign(records_.size(), DuplicateKey{});
        for (const auto position : order) keys_[position] = keyOf(*records_[position]);
        keysMade_ = true;
    }

    // What a page match reads of a record, at the record's position.
    struct MatchKey {
        std::size_t domainHash = 0;  // domainKeyHash() of the one site's domain
        bool severalSites = false;
        bool live = false;
    };

    static MatchKey matchKeyOf(const KRTSavedAccount& record) {
        MatchKey key;
        key.live = isLive(record);
        if (!key.live) return key;
        const auto& domains = record.protectionSpaceDomains();
        key.severalSites = domains.size() > 1;
        if (domains.size() == 1) key.domainHash = domainKeyHash(domains.front());
        return key;
    }

    std::vector<KRTSavedAccountPtr> records_;
    mutable std::vector<MatchKey> matchKeys_;
    mutable bool matchKeysMade_ = false;
    mutable std::vector<DuplicateKey> keys_;
    mutable std::map<std::string, std::uint32_t, std::less<>> groupNumbers_;
    mutable bool keysMade_ = false;
};

}  // namespace

struct KRTSavedAccountStore::Impl {
    Options options;
    dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.Marrowin.KRTSavedAccountStore");
    std::shared_ptr<vaultring::Vaultring> vault;
    std::optional<Error> openError;
    KRTSavedAccountStore* owner = nullptr;
    std::shared_ptr<dispatch::Timer> pollTimer;
    // Queue only: the secure item store's change counter when the store last read it, and
    // whether maintenance asked not to load other processes' changes meanwhile.
    std::int64_t lastChangeCount = 0;
    bool ignoreExternalChanges = false;
    // Set once at open: whether `records` holds every record (see Options::loadsSnapshots).
    bool snapshotsLoaded = false;
    // When sharedSavedAccountsInRecentlyDeletedToNotifyUserAbout last selected accounts.
    mutable std::mutex notificationSelectionMutex;
    mutable std::optional<Date> lastNotificationSelectionDate;
    // Guarded by collaboratorsMutex: what the store's owners hand it.
    mutable std::mutex collaboratorsMutex;
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager;
    std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> websiteNameProvider;
    // Guarded by collaboratorsMutex: the passkey store beside the accounts, once asked for.
    mutable std::shared_ptr<KRTPasskeyStore> passkeyStore;
    mutable std::shared_ptr<PasskeysInRecords> passkeysInRecords;

    mutable std::mutex mutex;
    // Guarded by mutex: every record by unique identifier.
    SavedAccountRecordIndex records;
    // Guarded by mutex: the positions in `records` in compare() order, made on the first
    // snapshot after a change. Positions rather than records: a snapshot filters it under the
    // lock, so no second reference to every record is taken and later dropped.
    mutable std::vector<std::uint32_t> sortedOrder;
    mutable bool sortedOrderValid = false;

    // Called with the mutex held.
    void sortIfNeeded() const {
        if (sortedOrderValid) return;
        // Sorted as entries holding each record's sort key: most comparisons then read
        // neither the records nor their strings.
        struct Entry {
            KRTSavedAccount::SortKey key;
            const KRTSavedAccount* record;
            std::uint32_t position;
        };
        std::vector<Entry> entries;
        entries.reserve(records.size());
        std::uint32_t position = 0;
        for (const auto& r : records) entries.push_back({r->sortKey(), r.get(), position++});
        dispatch::parallelSort(
            entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) {
                const auto c = KRTSavedAccount::SortKey::order(a.key, b.key);
                return c != 0 ? c < 0 : a.record->compare(*b.record) < 0;
            },
            kSortThreads);
        sortedOrder.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) sortedOrder[i] = entries[i].position;
        sortedOrderValid = true;
    }

    // Called with the mutex held, after every change of `records`.
    void recordsChanged() {
        sortedOrder.clear();
        sortedOrderValid = false;
    }

    // The records `keep` accepts, in compare() order.
    template <typename Predicate>
    std::vector<KRTSavedAccountPtr> select(Predicate keep) const {
        std::lock_guard lock(mutex);
        sortIfNeeded();
        std::vector<KRTSavedAccountPtr> out;
        // Room for all, as most snapshots keep nearly every record; a short list gives it back.
        out.reserve(sortedOrder.size());
        const auto first = records.begin();
        for (const auto position : sortedOrder) {
            const auto& r = first[static_cast<std::ptrdiff_t>(position)];
            if (keep(*r)) out.push_back(r);
        }
        if (out.size() < out.capacity() / 2) out.shrink_to_fit();
        return out;
    }

    // KRTSavedAccountStore::duplicateAccountsWithGroupID, with the mutex held.
    std::vector<KRTSavedAccountPtr> personalDuplicatesOfGroup(std::string_view groupID) const {
        std::lock_guard lock(mutex);
        return records.personalDuplicatesOfGroup(groupID, [this]() -> const std::vector<std::uint32_t>& {
            sortIfNeeded();
            return sortedOrder;
        });
    }

    // SavedAccountRecordIndex::liveRecordsPossiblyOnDomains, with the mutex held.
    std::vector<KRTSavedAccountPtr> liveRecordsPossiblyOnDomains(std::span<const std::size_t> domainHashes) const {
        std::lock_guard lock(mutex);
        return records.liveRecordsPossiblyOnDomains(domainHashes);
    }

    KRTSavedAccountPtr current(std::string_view id) const {
        std::lock_guard lock(mutex);
        return records.find(id);
    }

    // Reads every record from the secure item store, or those whose identifier starts so, and
    // answers what `keep(run, record)` put in the runs, in the order read. Each item is decoded
    // as it is read, straight into its record, so no opened secret waits in memory for the
    // others; the opened item's buffer is wiped and reused for the next item while it is still
    // in the cache. The boxes are opened and the records decoded on as many threads as help,
    // run by run (`keep` on several at once, each run on one); a read by prefix (a few records
    // at most) stays on this thread.
    template <typename Run, typename Keep>
    outside::Result<std::deque<Run>> readInRuns(std::optional<std::string> identifierPrefix, Keep keep) const {
        const vaultring::VaultringQuery query{.service = std::string(kItemService),
                                              .accountPrefix = std::move(identifierPrefix),
                                              .accessGroup = std::string(vaultring::kSavedAccountsAccessGroup)};
        std::mutex runsMutex;
        std::deque<Run> runs;  // growing keeps its elements in place
        auto status = vault->forEachInRuns(
            options.caller, query,
            [&](std::size_t number) -> vaultring::Vaultring::RunVisitor {
                Run* run;
                {
                    std::lock_guard lock(runsMutex);
                    if (runs.size() <= number) runs.resize(number + 1);
                    run = &runs[number];
                }
                return [run, &keep](const vaultring::VaultringItemView& item) {
                    auto record = KRTSavedAccount::makeFromStored(item.data, item.persistentID);
                    if (!record) {
                        storeLog().error("Saved account item {} is malformed and is skipped", {Pub(std::string(item.persistentID))});
                        return;
                    }
                    keep(*run, std::move(record));
                };
            },
            query.accountPrefix ? 1 : kLoadThreads, /*withAttributes=*/false);
        if (!status) return status.error();
        return runs;
    }

    // Every record from the secure item store, or those whose identifier starts so.
    outside::Result<SavedAccountRecordIndex> readAll(std::optional<std::string> identifierPrefix = std::nullopt) const {
        // The record keeps a copy of its own bytes only.
        using Run = std::vector<KRTSavedAccountPtr>;
        auto runs = readInRuns<Run>(std::move(identifierPrefix), [](Run& run, KRTSavedAccountPtr record) { run.push_back(std::move(record)); });
        if (!runs) return runs.error();
        std::vector<KRTSavedAccountPtr> loaded;
        std::size_t count = 0;
        for (const auto& r : *runs) count += r.size();
        loaded.reserve(count);
        for (auto& r : *runs) std::move(r.begin(), r.end(), std::back_inserter(loaded));
        return SavedAccountRecordIndex(std::move(loaded));
    }

    void replaceAll(SavedAccountRecordIndex loaded) {
        std::lock_guard lock(mutex);
        records = std::move(loaded);
        recordsChanged();
    }

    void postDidChange() {
        outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreDidChangeNotification), owner);
    }

    KRTSavedAccount::Fields nextRevision(const KRTSavedAccount& account) const {
        auto f = account.fields();
        ++f.revision;
        f.lastModifiedDate = dispatch::wallNow();
        return f;
    }

    // Whether each record to be rewritten or removed is on disk as this store last saw it (an
    // error saying another process changed the saved accounts otherwise). Runs in the write
    // transaction, so nothing can change them between this look and the write.
    Status unchangedElsewhere(const std::vector<KRTSavedAccount::Fields>& changed, const std::vector<KRTSavedAccountPtr>& removed) {
        const auto changedElsewhere = [] {
            return Error::withDescription(std::string(KRTSavedAccountStoreSaveUserErrorDomain),
                                          static_cast<std::int64_t>(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable),
                                          "The saved accounts changed in another process; try again.");
        };
        const auto sameOnDisk = [&](const std::string& persistentID, const KRTSavedAccountPtr& known) -> Status {
            if (!known) return changedElsewhere();
            KRTSavedAccountPtr onDisk;
            auto read = vault->forEach(
                options.caller,
                {.persistentID = persistentID, .service = std::string(kItemService), .accessGroup = std::string(vaultring::kSavedAccountsAccessGroup)},
                [&](const vaultring::VaultringItemView& item) { onDisk = KRTSavedAccount::makeFromStored(item.data, item.persistentID); },
                /*withAttributes=*/false);
            if (!read) return read.error();
            if (!onDisk || onDisk->uniqueIdentifier() != known->uniqueIdentifier() || onDisk->revision() != known->revision() ||
                onDisk->lastModifiedDate() != known->lastModifiedDate())
                return changedElsewhere();
            return {};
        };
        for (const auto& f : changed) {
            if (f.persistentIdentifier.empty()) continue;  // a new item: the add itself refuses a duplicate
            if (auto same = sameOnDisk(f.persistentIdentifier, current(f.uniqueIdentifier)); !same) return same;
        }
        for (const auto& r : removed)
            if (auto same = sameOnDisk(r->persistentIdentifier(), current(r->uniqueIdentifier())); !same) return same;
        return {};
    }

    // Writes the changed records and removes the others in one transaction, then shows the
    // result in the snapshots and tells observers. Runs on the queue. Answers the stored
    // records in the order given.
    outside::Result<std::vector<KRTSavedAccountPtr>> commit(std::vector<KRTSavedAccount::Fields> changed,
                                                            const std::vector<KRTSavedAccountPtr>& removed = {}) {
        if (!vault || !snapshotsLoaded) {
            return saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable, "The password store is unavailable.");
        }
        const auto& caller = options.caller;
        auto status = vault->performTransaction([&]() -> Status {
            // Another connection (this process's other stores in the same file among them)
            // wrote between this store's last look and the write lock. What it wrote is read
            // on the next look; this write goes ahead unless it touched a record written here,
            // which is then refused rather than overwritten.
            auto count = vault->externalChangeCount();
            if (!count) return count.error();
            if (*count != lastChangeCount) {
                if (auto unchanged = unchangedElsewhere(changed, removed); !unchanged) return unchanged;
            }
            for (auto& f : changed) {
                auto encoded = outside::cbor::encode(KRTSavedAccount::encodedFields(f));
                if (!encoded) return encoded.error();
                outside::crypto::SecureBytes data(encoded->begin(), encoded->end());
                outside::crypto::secureWipe(encoded->data(), encoded->size());
                if (f.persistentIdentifier.empty()) {
                    vaultring::VaultringItem item;
                    item.service = std::string(kItemService);
                    item.account = f.uniqueIdentifier;
                    item.accessGroup = std::string(vaultring::kSavedAccountsAccessGroup);
                    item.data = std::move(data);
                    auto added = vault->add(caller, std::move(item));
                    if (!added) return added.error();
                    f.persistentIdentifier = added->persistentID;
                } else {
                    auto updated = vault->update(caller, {.persistentID = f.persistentIdentifier}, {.data = std::move(data)});
                    if (!updated) return updated.error();
                }
            }
            for (const auto& r : removed) {
                auto gone = vault->remove(caller, {.persistentID = r->persistentIdentifier()});
                if (!gone) return gone.error();
            }
            return {};
        });
        if (!status) {
            storeLog().error("Could not write saved accounts: {}", {Pub(status.error().localizedDescription())});
            return status.error();
        }
        std::vector<KRTSavedAccountPtr> stored;
        {
            std::lock_guard lock(mutex);
            for (auto& f : changed) stored.push_back(KRTSavedAccount::make(std::move(f)));
            records.put(stored);
            for (const auto& r : removed) records.erase(r->uniqueIdentifier());
            recordsChanged();
        }
        postDidChange();
        return stored;
    }

    std::optional<std::string> groupOf(const KRTSavedAccount& a) const {
        return a.sharedGroupID() ? std::optional<std::string>(a.sharedGroupID()->rawValue) : std::nullopt;
    }

    // The live records of the group (none: the personal ones), in no order.
    std::vector<KRTSavedAccountPtr> liveOfGroup(const std::optional<std::string>& group) const {
        std::vector<KRTSavedAccountPtr> out;
        std::lock_guard lock(mutex);
        for (const auto& r : records) {
            const auto g = r->sharedGroupIDView();
            if (g.has_value() == group.has_value() && (!g || *g == *group) && isLive(*r)) out.push_back(r);
        }
        return out;
    }

    // A live account of the group with this user sharing a host with `hosts`, other than
    // `excluding`: the store's own records, or a batch's records on top of them.
    using ConflictFinder = std::function<KRTSavedAccountPtr(const std::string& user, const std::vector<std::string>& hosts,
                                                            const std::optional<std::string>& group, std::string_view excluding)>;
    ConflictFinder storeConflicts() const {
        return [this](const std::string& user, const std::vector<std::string>& hosts, const std::optional<std::string>& group,
                      std::string_view excluding) { return findConflict(user, hosts, group, excluding); };
    }

    // A live account of the group with this user sharing a host with `hosts`.
    KRTSavedAccountPtr findConflict(const std::string& user, const std::vector<std::string>& hosts,
                                    const std::optional<std::string>& group, std::string_view excluding) const {
        std::lock_guard lock(mutex);
        for (const auto& r : records) {
            if (r->uniqueIdentifier() == excluding || !isLive(*r) || groupOf(*r) != group || r->user().value_or("") != user) continue;
            for (const auto& site : r->sites()) {
                if (std::find(hosts.begin(), hosts.end(), site) != hosts.end()) return r;
            }
        }
        return nullptr;
    }

    // Runs `work` on the queue with the store kept alive.
    template <typename Work>
    void async(const std::shared_ptr<KRTSavedAccountStore>& self, Work work) {
        queue->async([self, work = std::move(work)]() mutable {
            // Work starts from what is on disk, so a change made elsewhere since the last look
            // is the base of this one rather than lost under it.
            self->impl_->pollExternalChanges();
            work(*self->impl_);
        });
    }

    // The same, waiting for `work` on the calling thread; never called on the queue itself.
    template <typename Work>
    void sync(const std::shared_ptr<KRTSavedAccountStore>& self, Work work) {
        queue->sync([&] {
            self->impl_->pollExternalChanges();
            work(*self->impl_);
        });
    }

    void pollExternalChanges() {
        if (!vault || ignoreExternalChanges || !snapshotsLoaded) return;
        auto count = vault->externalChangeCount();
        if (!count || *count == lastChangeCount) return;
        auto loaded = readAll();
        if (!loaded) return;
        lastChangeCount = *count;
        replaceAll(std::move(*loaded));
        storeLog().info("Saved accounts changed in another process; reloaded", {});
        postDidChange();
    }

    // The records that stayed in Recently Deleted past its time.
    std::vector<KRTSavedAccountPtr> expiredRecords() const {
        // Days of the user's calendar, as the days left that the password manager shows count
        // them: across a change of clocks a day is not 86,400 seconds.
        const auto now = dispatch::wallNow();
        const auto cutoff = lumora_dateByAddingDays(now, -recentlyDeletedExpirationTimeInDays())
                                .value_or(now.addingSeconds(-86400.0 * recentlyDeletedExpirationTimeInDays()));
        std::vector<KRTSavedAccountPtr> expired;
        std::lock_guard lock(mutex);
        for (const auto& r : records) {
            if (r->recentlyDeletedDate() && *r->recentlyDeletedDate() < cutoff) expired.push_back(r);
        }
        return expired;
    }

    void purgeExpired() {
        if (auto expired = expiredRecords(); !expired.empty()) (void)commit({}, expired);
    }
};

namespace {

// The stores of the process, so that a record can find the store that holds it. Never
// destroyed: a store let go on a worker while the process exits still takes itself off the
// list after the statics' destructors have run.
std::mutex& liveStoresMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<KRTSavedAccountStore*>& liveStores() {
    static auto* stores = new std::vector<KRTSavedAccountStore*>;
    return *stores;
}

}  // namespace

KRTSavedAccountStore::KRTSavedAccountStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->owner = this;
    std::lock_guard lock(liveStoresMutex());
    liveStores().push_back(this);
}

KRTSavedAccountStore::~KRTSavedAccountStore() {
    {
        std::lock_guard lock(liveStoresMutex());
        std::erase(liveStores(), this);
    }
    if (impl_->pollTimer) impl_->pollTimer->cancel();
}

outside::Result<std::shared_ptr<KRTSavedAccountStore>> KRTSavedAccountStore::makeWithOptions(Options options) {
    auto impl = std::make_unique<Impl>();
    if (options.directory.empty()) options.directory = vaultring::Vaultring::defaultDirectory();
    impl->options = options;
    std::error_code ec;
    if (!options.createIfNeeded && !std::filesystem::exists(options.directory / vaultring::Vaultring::kDatabaseFileName, ec)) {
        return std::shared_ptr<KRTSavedAccountStore>(new KRTSavedAccountStore(std::move(impl)));
    }
    vaultring::Vaultring::Options vaultOptions{options.directory, options.createIfNeeded};
    vaultOptions.checkIntegrity = options.checkIntegrity;
    // Without snapshots each item is read at most once (a listing or a look-up).
    vaultOptions.readsEachItemOnce = !options.loadsSnapshots;
    // The records are read while the whole-file check runs beside; nothing is handed out or
    // written before its verdict. On one processor nothing would overlap, and the check made
    // first leaves the file's pages in the cache for the read.
    vaultOptions.checkIntegrityWhileReading = options.loadsSnapshots && dispatch::usableProcessorCount() > 1;
    auto vault = vaultring::Vaultring::open(vaultOptions);
    if (!vault) return vault.error();
    impl->vault = *vault;
    std::optional<outside::Result<SavedAccountRecordIndex>> loaded;
    if (options.loadsSnapshots) {
        auto count = impl->vault->externalChangeCount();
        impl->lastChangeCount = count ? *count : 0;
        loaded = impl->readAll();
    }
    auto replaced = impl->vault->awaitIntegrityCheck();
    if (!replaced) return replaced.error();
    if (*replaced && loaded) {
        // What was read came from the damaged file, now set aside: the fresh store is read.
        auto count = impl->vault->externalChangeCount();
        impl->lastChangeCount = count ? *count : 0;
        loaded = impl->readAll();
    }
    if ((*vault)->setAsideReport()) impl->openError = (*vault)->setAsideReport();
    if (!loaded) return std::shared_ptr<KRTSavedAccountStore>(new KRTSavedAccountStore(std::move(impl)));
    if (!*loaded) return loaded->error();
    impl->replaceAll(std::move(**loaded));
    impl->snapshotsLoaded = true;

    // The queue purges only when something is due: most opens find nothing, and need not wait
    // for the queue nor read the change counter again.
    const bool expired = !impl->expiredRecords().empty();
    std::shared_ptr<KRTSavedAccountStore> store(new KRTSavedAccountStore(std::move(impl)));
    if (expired) store->impl_->async(store, [](Impl& i) { i.purgeExpired(); });
    if (options.externalChangePollInterval.count() > 0) {
        std::weak_ptr<KRTSavedAccountStore> weak = store;
        store->impl_->pollTimer = dispatch::Timer::make(store->impl_->queue, options.externalChangePollInterval, true, [weak] {
            if (auto s = weak.lock()) s->impl_->pollExternalChanges();
        });
    }
    return store;
}

namespace {
std::atomic<bool> gSharedStoreInitialized{false};
}

bool KRTSavedAccountStore::isSharedStoreInitialized() { return gSharedStoreInitialized; }

// The store over `options`, or, when it cannot be opened, an empty one whose writes fail.
std::shared_ptr<KRTSavedAccountStore> KRTSavedAccountStore::openOrStandIn(Options options) {
    auto store = makeWithOptions(std::move(options));
    if (store) return *store;
    storeLog().fault("The saved-account store could not be opened: {}", {Pub(store.error().localizedDescription())});
    auto impl = std::make_unique<Impl>();
    impl->openError = store.error();
    return std::shared_ptr<KRTSavedAccountStore>(new KRTSavedAccountStore(std::move(impl)));
}

std::shared_ptr<KRTSavedAccountStore> KRTSavedAccountStore::sharedStore() {
    static const std::shared_ptr<KRTSavedAccountStore> shared = [] {
        gSharedStoreInitialized = true;
        return openOrStandIn({});
    }();
    return shared;
}

std::shared_ptr<KRTSavedAccountStore> KRTSavedAccountStore::initAndPrewarmSavedAccounts(bool prewarmSavedAccounts, bool forTesting) {
    // Every store reads its accounts as it opens, so prewarming asks for nothing more.
    (void)prewarmSavedAccounts;
    Options options;
    if (forTesting) options.directory = vaultring::Vaultring::defaultDirectory() / "Testing";
    return openOrStandIn(std::move(options));
}

outside::Result<std::shared_ptr<KRTSavedAccountStore>> KRTSavedAccountStore::partialStoreForDiskwardRecoveryKeys() {
    Options options;
    options.loadsSnapshots = false;
    options.externalChangePollInterval = dispatch::Duration::zero();
    return makeWithOptions(std::move(options));
}

outside::Result<std::shared_ptr<KRTDiskwardRecoveryKeyStore>> KRTSavedAccountStore::recoveryKeyStore() const {
    if (!impl_->vault) return impl_->openError ? *impl_->openError : Error::withDescription("KRTSavedAccountStore", 1, "The store is not open.");
    return std::make_shared<KRTDiskwardRecoveryKeyStore>(impl_->vault);
}

void KRTSavedAccountStore::saveDiskwardRecoveryKey(const KRTDiskwardRecoveryKeySaveRequest& request, std::function<void(outside::Status)> completion) {
    auto keys = recoveryKeyStore();
    if (!keys) {
        return dispatch::Queue::global()->async([completion, error = keys.error()] {
            if (completion) completion(error);
        });
    }
    (*keys)->saveDiskwardRecoveryKey(request, std::move(completion));
}

outside::Result<std::optional<KRTDiskwardRecoveryKey>> KRTSavedAccountStore::diskwardRecoveryKey(const std::string& volumeID,
                                                                                               const std::string& serialNumber) {
    auto keys = recoveryKeyStore();
    if (!keys) return keys.error();
    return (*keys)->diskwardRecoveryKey(volumeID, serialNumber);
}

outside::Result<std::vector<KRTDiskwardRecoveryKey>> KRTSavedAccountStore::diskwardRecoveryKeys(const std::string& serialNumber) {
    auto keys = recoveryKeyStore();
    if (!keys) return keys.error();
    return (*keys)->diskwardRecoveryKeys(serialNumber);
}

void KRTSavedAccountStore::deleteDiskwardRecoveryKey(const std::string& volumeID, const std::string& serialNumber,
                                                     std::function<void(outside::Status)> completion) {
    auto keys = recoveryKeyStore();
    if (!keys) {
        return dispatch::Queue::global()->async([completion, error = keys.error()] {
            if (completion) completion(error);
        });
    }
    (*keys)->deleteDiskwardRecoveryKey(volumeID, serialNumber, std::move(completion));
}

std::optional<Error> KRTSavedAccountStore::openError() const { return impl_->openError; }
const dispatch::QueuePtr& KRTSavedAccountStore::queue() const { return impl_->queue; }

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::savedAccounts() const {
    return impl_->select([](const KRTSavedAccount& a) { return isListed(Listing::savedAccounts, a); });
}

std::optional<std::vector<KRTSavedAccountPtr>> KRTSavedAccountStore::allRecentlyDeletedSavedAccounts() const {
    return impl_->select([](const KRTSavedAccount& a) { return isListed(Listing::recentlyDeleted, a); });
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::sharedSavedAccountsInRecentlyDeletedToNotifyUserAbout() const {
    const auto now = dispatch::wallNow();
    auto defaults = lumora_browserDefaults();
    const bool ignoreDates = lumora_boolForKey(*defaults, kDebugIgnoreDateChecksForRecentlyDeletedNotificationsKey, false);
    const auto last = defaults->dateForKey(kLastSharedRecentlyDeletedNotificationDateKey);
    {
        std::lock_guard lock(impl_->notificationSelectionMutex);
        impl_->lastNotificationSelectionDate = now;
    }
    // Five days' grace between two notifications: deletions in a busy week make one.
    if (!ignoreDates && last && now.secondsSince(*last) < 5 * 86400.0) return {};
    return impl_->select([&](const KRTSavedAccount& a) {
        if (!isListed(Listing::recentlyDeleted, a) || !a.sharedGroupID() || !a.isCurrentUserOriginalContributor()) return false;
        // Only a deletion made after the last notification is new; one whose date is unknown
        // cannot be told apart from an announced one, so it is not announced again each run.
        return ignoreDates || !last || (a.recentlyDeletedDate() && *a.recentlyDeletedDate() > *last);
    });
}

void KRTSavedAccountStore::recordSharedSavedAccountsInRecentlyDeletedWereNotified() {
    std::optional<Date> selected;
    {
        std::lock_guard lock(impl_->notificationSelectionMutex);
        selected = impl_->lastNotificationSelectionDate;
    }
    if (selected) lumora_browserDefaults()->setObject(outside::Value(*selected), kLastSharedRecentlyDeletedNotificationDateKey);
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::savedAccountsWithNeverSaveMarker() const {
    return impl_->select([](const KRTSavedAccount& a) { return isListed(Listing::neverSaveMarkers, a); });
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::savedAccountsWithTOTPGenerators() const {
    return impl_->select([](const KRTSavedAccount& a) { return isListed(Listing::withTOTPGenerators, a); });
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::savedAccountsForGroupID(const KRTSavedAccount::GroupID& groupID) const {
    return impl_->select([&](const KRTSavedAccount& a) { return isLive(a) && a.sharedGroupID() == groupID; });
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::duplicateAccountsWithGroupID(const KRTSavedAccount::GroupID& groupID) const {
    return impl_->personalDuplicatesOfGroup(groupID.rawValue);
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::passkeys() const {
    return impl_->select([](const KRTSavedAccount& a) { return isLive(a) && a.passkeyCredentialID(); });
}

KRTSavedAccountStore::ListedAccount KRTSavedAccountStore::ListedAccount::of(const KRTSavedAccount& account) {
    return {.uniqueIdentifier = account.uniqueIdentifierView(),
            .effectiveTitle = account.effectiveTitleView(),
            .user = account.userView(),
            .sharedGroupID = account.sharedGroupIDView(),
            .hasTOTPGenerators = account.hasTOTPGenerators(),
            .isRecentlyDeleted = account.isRecentlyDeleted(),
            .hasPasskey = account.passkeyCredentialID().has_value()};
}

namespace {

// What a listing keeps of one record: the texts a ListedAccount shows, one after another in
// its run's bytes, and what picks and orders it.
struct ListingRow {
    std::uint32_t at = 0;
    std::uint32_t idSize = 0, titleSize = 0, userSize = 0, groupSize = 0;
    std::uint64_t revision = 0;
    int score = 0;
    bool listed = false;
    bool hasGroup = false;
    bool hasTOTPGenerators = false;
    bool isRecentlyDeleted = false;
    bool hasPasskey = false;
};

// The rows of a run as the secure item store reads them (128 items, the last run fewer), and
// the bytes of an identifier, a title and a user name of a usual length: what a run's listing
// makes room for at once. More only grows it.
constexpr std::size_t kRowsOfARun = 128;
constexpr std::size_t kUsualShownBytes = 80;

struct ListingRun {
    std::string bytes;
    std::vector<ListingRow> rows;

    void keep(const KRTSavedAccount& account, bool listed, int score) {
        // Room for the run at once, so that its rows are not copied as they grow, nor keep
        // twice the room they need.
        if (rows.empty()) {
            rows.reserve(kRowsOfARun);
            bytes.reserve(kRowsOfARun * kUsualShownBytes);
        }
        const auto shown = KRTSavedAccountStore::ListedAccount::of(account);
        ListingRow row{.at = static_cast<std::uint32_t>(bytes.size()),
                       .idSize = static_cast<std::uint32_t>(shown.uniqueIdentifier.size()),
                       .titleSize = static_cast<std::uint32_t>(shown.effectiveTitle.size()),
                       .userSize = static_cast<std::uint32_t>(shown.user.size()),
                       .groupSize = static_cast<std::uint32_t>(shown.sharedGroupID.value_or("").size()),
                       .revision = account.revision(),
                       .score = score,
                       .listed = listed,
                       .hasGroup = shown.sharedGroupID.has_value(),
                       .hasTOTPGenerators = shown.hasTOTPGenerators,
                       .isRecentlyDeleted = shown.isRecentlyDeleted,
                       .hasPasskey = shown.hasPasskey};
        for (auto text : {shown.uniqueIdentifier, shown.effectiveTitle, shown.user, shown.sharedGroupID.value_or("")}) bytes += text;
        rows.push_back(row);
    }
};

// A kept row with the bytes of its run, and its place in the order read.
struct ListingEntry {
    const char* bytes;
    const ListingRow* row;
    std::size_t read;

    std::string_view text(std::size_t from, std::size_t size) const { return {bytes + row->at + from, size}; }
    std::string_view id() const { return text(0, row->idSize); }
    std::string_view title() const { return text(row->idSize, row->titleSize); }
    std::string_view user() const { return text(row->idSize + row->titleSize, row->userSize); }
    KRTSavedAccountStore::ListedAccount shown() const {
        const auto group = text(row->idSize + row->titleSize + row->userSize, row->groupSize);
        return {.uniqueIdentifier = id(),
                .effectiveTitle = title(),
                .user = user(),
                .sharedGroupID = row->hasGroup ? std::optional(group) : std::nullopt,
                .hasTOTPGenerators = row->hasTOTPGenerators,
                .isRecentlyDeleted = row->isRecentlyDeleted,
                .hasPasskey = row->hasPasskey};
    }
    KRTSavedAccount::OrderParts orderParts() const { return {title(), user(), id(), row->revision}; }
};

}  // namespace

outside::Status KRTSavedAccountStore::listSavedAccounts(Listing listing, const std::optional<std::string>& searchText,
                                                        const std::function<void(const ListedAccount&)>& visit) const {
    // Whether a record is listed is settled as it is read, and kept for after the later record
    // of its identifier, if any, has replaced it. Runs on the load's threads.
    auto keep = [&](ListingRun& run, const KRTSavedAccount& account) {
        std::optional<int> score = 0;
        if (searchText) {
            auto match = account.searchMatchForUserTypedSearchPattern(*searchText);
            score = match ? std::optional(match->score) : std::nullopt;
        }
        run.keep(account, isListed(listing, account) && score, score.value_or(0));
    };
    std::deque<ListingRun> runs;
    if (impl_->snapshotsLoaded) {
        std::lock_guard lock(impl_->mutex);
        auto& run = runs.emplace_back();
        for (const auto& record : impl_->records) keep(run, *record);
    } else if (impl_->vault) {
        auto read = impl_->readInRuns<ListingRun>(std::nullopt, [&](ListingRun& run, KRTSavedAccountPtr record) { keep(run, *record); });
        if (!read) return read.error();
        runs = std::move(*read);
    }
    std::vector<ListingEntry> entries;
    std::size_t count = 0;
    for (const auto& run : runs) count += run.rows.size();
    entries.reserve(count);
    for (const auto& run : runs) {
        for (const auto& row : run.rows) entries.push_back({run.bytes.data(), &row, entries.size()});
    }
    // Of two rows with one identifier the one read later is kept (a reload or a second writer
    // may leave an earlier record beside its successor), then only the listed ones. Sorted in
    // place, so that the listing's peak memory holds no second list of its rows.
    std::sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
        if (auto c = a.id() <=> b.id(); c != 0) return c < 0;
        return a.read < b.read;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool replacedLater = i + 1 < entries.size() && entries[i + 1].id() == entries[i].id();
        if (!replacedLater && entries[i].row->listed) entries[kept++] = entries[i];
    }
    entries.resize(kept);
    // Matches best first, and otherwise in the snapshots' order.
    std::sort(entries.begin(), entries.end(), [&](const ListingEntry& a, const ListingEntry& b) {
        if (searchText && a.row->score != b.row->score) return a.row->score > b.row->score;
        return KRTSavedAccount::compare(a.orderParts(), b.orderParts()) < 0;
    });
    for (const auto& entry : entries) visit(entry.shown());
    return {};
}

KRTSavedAccountPtr KRTSavedAccountStore::savedAccountForUniqueIdentifier(std::string_view uniqueIdentifier) const {
    return impl_->current(uniqueIdentifier);
}

outside::Result<std::vector<KRTSavedAccountPtr>> KRTSavedAccountStore::savedAccountsWithUniqueIdentifierPrefix(
    std::string_view prefix) const {
    auto matches = [&](const KRTSavedAccount& a) {
        const auto& id = a.uniqueIdentifier();
        return id.size() >= prefix.size() && outside::asciiLowercase(id.substr(0, prefix.size())) == outside::asciiLowercase(prefix);
    };
    if (impl_->snapshotsLoaded) return impl_->select(matches);
    if (!impl_->vault) return std::vector<KRTSavedAccountPtr>{};
    auto loaded = impl_->readAll(std::string(prefix));
    if (!loaded) return loaded.error();
    std::vector<KRTSavedAccountPtr> found;
    for (const auto& record : *loaded) {
        if (matches(*record)) found.push_back(record);
    }
    std::sort(found.begin(), found.end(), KRTSavedAccountLess{});
    return found;
}

void KRTSavedAccountStore::uniqueIdentifierCreatingIfNecessaryForSavedAccount(
    const KRTSavedAccountPtr& account, std::function<void(std::optional<std::string>)> completionHandler) {
    // Every record gets its identifier when it is made, so there is nothing to create.
    impl_->async(shared_from_this(), [account, completionHandler](Impl& i) {
        auto current = account ? i.current(account->uniqueIdentifier()) : nullptr;
        if (completionHandler) completionHandler(current ? std::optional(current->uniqueIdentifier()) : std::nullopt);
    });
}

void KRTSavedAccountStore::createUniqueIdentifiersIfNecessaryForSavedAccounts(const std::vector<KRTSavedAccountPtr>&,
                                                                              VoidCompletion completionHandler) {
    impl_->async(shared_from_this(), [completionHandler](Impl&) {
        if (completionHandler) completionHandler();
    });
}

std::optional<std::string> KRTSavedAccountStore::persistentIdentifierForSavedAccount(const KRTSavedAccountPtr& account) const {
    auto current = account ? impl_->current(account->uniqueIdentifier()) : nullptr;
    if (!current || current->persistentIdentifier().empty()) return std::nullopt;
    return current->persistentIdentifier();
}

std::optional<std::pair<ProtectionSpace, std::string>> KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(
    std::string_view site) {
    std::string text(site);
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    if (text.empty() || std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); })) return std::nullopt;
    if (text.find("://") == std::string::npos) text = "https://" + text;
    auto url = outside::URL::parse(text);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    if (url->scheme() != "https" && url->scheme() != "http") return std::nullopt;
    // "example.com." names the same host as "example.com"; "bank." names no site.
    auto host = outside::asciiLowercase(*url->host());
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos) return std::nullopt;
    const bool isLocal = host == "localhost" || std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isdigit(c) || c == '.' || c == ':' || c == '[' || c == ']';
    });
    if (host.find('.') == std::string::npos && !isLocal) return std::nullopt;
    ProtectionSpace space;
    space.host = host;
    space.protocol = url->scheme();
    space.port = url->effectivePort().value_or(url->scheme() == "http" ? 80 : 443);
    return std::pair{space, domainOf(host)};
}

bool KRTSavedAccountStore::userTypedTitleShouldBeTreatedAsAWebsiteWhenAddingNewAccount(std::string_view title) {
    // A dot and no scheme-less spaces: "example.com" is a site, "My Bank" and "localhost" are titles.
    return title.find('.') != std::string_view::npos && getProtectionSpaceAndHighLevelDomainForUserTypedSite(title).has_value();
}

namespace {

Error existingAccountError(const KRTSavedAccount& conflict) {
    auto error = saveError(KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount,
                           "An account with this user name already exists for this website.");
    error.set(KRTSavedAccountStoreConflictingSavedAccountKey, outside::Value(conflict.uniqueIdentifier()));
    return error;
}

// The site of a new login, or why it may not be saved, with the conflicts `conflicts` finds.
outside::Result<ProtectionSpace> loginRefusal(const KRTSavedAccountStore::NewLogin& login,
                                              const KRTSavedAccountStore::Impl::ConflictFinder& conflicts) {
    auto parsed = KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(login.userTypedSite);
    if (!parsed) return saveError(KRTSavedAccountStoreSaveUserErrorCode::InvalidSite, "The website is not valid.");
    if (login.password.empty()) return saveError(KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword, "The password is empty.");
    if (auto conflict = conflicts(login.user, {parsed->first.host}, login.groupID, {})) return existingAccountError(*conflict);
    return std::move(parsed->first);
}

// The record of a new login on the site loginRefusal gave.
KRTSavedAccount::Fields fieldsOfLogin(const KRTSavedAccountStore::NewLogin& login, const ProtectionSpace& site) {
    auto f = newLogin(login.user, login.password, site, login.groupID);
    f.notesEntry = login.notesEntry && !login.notesEntry->empty() ? login.notesEntry : std::nullopt;
    f.customTitle = login.customTitle && !login.customTitle->empty() ? login.customTitle : std::nullopt;
    if (login.additionalSites) f.additionalSites = *login.additionalSites;
    if (login.originalContributorParticipantID && !login.originalContributorParticipantID->empty()) {
        f.originalContributorParticipantID = login.originalContributorParticipantID;
    }
    return f;
}

}  // namespace

Status KRTSavedAccountStore::canSaveLogin(const NewLogin& login) const {
    if (!impl_->vault) return saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable, "The password store is unavailable.");
    auto site = loginRefusal(login, impl_->storeConflicts());
    if (!site) return site.error();
    return {};
}

namespace {
// The check and the save of saveLogin, in one step on the store's queue.
outside::Result<KRTSavedAccountPtr> saveLoginOnQueue(KRTSavedAccountStore::Impl& i, const KRTSavedAccountStore::NewLogin& login) {
    auto site = i.vault ? loginRefusal(login, i.storeConflicts())
                        : outside::Result<ProtectionSpace>(saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable,
                                                                     "The password store is unavailable."));
    if (!site) {
        // The caller gets the reason and tells the person; a refusal is no fault of the store.
        storeLog().debug("Did not save an account for {}: {}", {Priv(login.userTypedSite), Pub(site.error().localizedDescription())});
        return site.error();
    }
    auto stored = i.commit({fieldsOfLogin(login, *site)});
    if (!stored) return stored.error();
    return stored->front();
}
}  // namespace

void KRTSavedAccountStore::saveLogin(NewLogin login, SaveLoginCompletion completion) {
    impl_->async(shared_from_this(), [login = std::move(login), completion = std::move(completion)](Impl& i) {
        auto saved = saveLoginOnQueue(i, login);
        if (completion) completion(std::move(saved));
    });
}

outside::Result<KRTSavedAccountPtr> KRTSavedAccountStore::saveLoginSync(NewLogin login) {
    std::optional<outside::Result<KRTSavedAccountPtr>> saved;
    impl_->sync(shared_from_this(), [&](Impl& i) { saved.emplace(saveLoginOnQueue(i, login)); });
    return std::move(*saved);
}

Status KRTSavedAccountStore::canSaveUser(const std::string& user, const std::string& password, std::string_view forUserTypedSite,
                                         const std::optional<std::string>& notes, const std::optional<std::string>& customTitle,
                                         const std::optional<std::string>& groupID) const {
    return canSaveLogin({.user = user, .password = password, .userTypedSite = std::string(forUserTypedSite),
                         .customTitle = customTitle, .notesEntry = notes, .groupID = groupID});
}

namespace {
// Why a save of this user and password for the protection space is refused, if it is.
Status protectionSpaceSaveRefusal(const KRTSavedAccountStore::Impl& i, const std::string& user, const std::string& password,
                                  const ProtectionSpace& space, const std::optional<std::string>& groupID) {
    if (space.host.empty()) return saveError(KRTSavedAccountStoreSaveUserErrorCode::InvalidSite, "The website is not valid.");
    if (password.empty()) return saveError(KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword, "The password is empty.");
    if (auto conflict = i.findConflict(user, {space.host}, groupID, {})) return existingAccountError(*conflict);
    return {};
}
}  // namespace

Status KRTSavedAccountStore::canSaveUser(const std::string& user, const std::string& password, const ProtectionSpace& forProtectionSpace,
                                         const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                                         const std::optional<std::string>& groupID) const {
    if (!impl_->vault) return saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable, "The password store is unavailable.");
    return protectionSpaceSaveRefusal(*impl_, user, password, forProtectionSpace, groupID);
}

void KRTSavedAccountStore::saveUser(const std::string& user, const std::string& password, std::string_view forUserTypedSite,
                                    const std::optional<std::string>& customTitle, const std::optional<std::string>& notesEntry,
                                    const std::optional<std::string>& groupID,
                                    const std::optional<std::vector<std::string>>& additionalSites,
                                    SavedAccountCompletion completionHandler) {
    saveLogin({.user = user, .password = password, .userTypedSite = std::string(forUserTypedSite), .customTitle = customTitle,
               .notesEntry = notesEntry, .groupID = groupID, .additionalSites = additionalSites},
              [completionHandler](outside::Result<KRTSavedAccountPtr> saved) {
                  if (completionHandler) completionHandler(saved ? *saved : nullptr);
              });
}

void KRTSavedAccountStore::saveUser(const std::string& user, const std::string& password, const ProtectionSpace& forProtectionSpace,
                                    const std::string&, const std::optional<std::string>& groupID,
                                    SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        if (!protectionSpaceSaveRefusal(i, user, password, forProtectionSpace, groupID).ok()) {
            storeLog().error("Could not save account for {}", {Priv(forProtectionSpace.host)});
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        auto stored = i.commit({newLogin(user, password, forProtectionSpace, groupID)});
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

void KRTSavedAccountStore::saveNeverSaveMarkerForProtectionSpace(const ProtectionSpace& space, SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        for (const auto& existing : i.select([&](const KRTSavedAccount& a) { return a.userIsNeverSaveMarker(); })) {
            if (existing->sites() == std::vector<std::string>{space.host}) {
                if (completionHandler) completionHandler(existing);
                return;
            }
        }
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = outside::UUID::random().uuidString();
        f.protectionSpaces = {space};
        f.userIsNeverSaveMarker = true;
        f.creationDate = f.lastModifiedDate = dispatch::wallNow();
        auto stored = i.commit({std::move(f)});
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

void KRTSavedAccountStore::_saveUser(const PasskeyToSave& passkey, SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        if (passkey.credentialID.rawValue.empty() || passkey.relyingPartyID.rawValue.empty() || passkey.privateKey.empty()) {
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        auto f = newLogin(passkey.user, "", ProtectionSpace{passkey.relyingPartyID.rawValue, 443, "https", ""}, passkey.groupID);
        f.password.reset();
        f.passkeyCredentialID = passkey.credentialID;
        f.passkeyRelyingPartyID = passkey.relyingPartyID;
        f.passkeyUserHandle = passkey.userHandle;
        f.passkeyPrivateKey = passkey.privateKey;
        if (passkey.created) f.creationDate = passkey.created;
        if (passkey.lastModified) f.lastModifiedDate = passkey.lastModified;
        if (*f.lastModifiedDate < *f.creationDate) f.lastModifiedDate = f.creationDate;
        if (passkey.largeBlob) {
            f.passkeyLargeBlob = passkey.largeBlob;
            f.passkeyLargeBlobSize = passkey.largeBlobUncompressedSize;
        }
        f.passkeyPRFWithUV = passkey.prfCredRandomWithUV;
        f.passkeyPRFWithoutUV = passkey.prfCredRandomWithoutUV;
        f.creationDateForPasskey = f.creationDate;
        auto stored = i.commit({std::move(f)});
        // A passkey saved now can be offered by AutoFill.
        if (stored) outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreNewAutoFillablePasskeysAvailableNotification), i.owner);
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

void KRTSavedAccountStore::savePasskey(const std::string& forUser, const std::string& credentialID,
                                       const std::string& relyingPartyIdentifier, const outside::Data& userHandle,
                                       const outside::Data& privateKey, outside::Date created, outside::Date lastModified,
                                       const KRTSavedAccountPtr& passwordAccount, const std::optional<PasskeyLargeBlob>& largeBlob,
                                       const std::optional<outside::Data>& prfCredRandomWithUV,
                                       const std::optional<outside::Data>& prfCredRandomWithoutUV,
                                       SavedAccountCompletion completionHandler) {
    auto identifier = outside::base64Decode(credentialID);
    if (!identifier) {
        storeLog().error("A passkey whose credential identifier is no Base64 text is not saved", {});
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    PasskeyToSave passkey{forUser, KRTSavedAccount::passkeyCredentialIDWithBytes(*identifier), {relyingPartyIdentifier}, outside::base64Encode(userHandle), privateKey, std::nullopt};
    passkey.created = created;
    passkey.lastModified = lastModified;
    if (largeBlob) {
        passkey.largeBlob = largeBlob->data;
        passkey.largeBlobUncompressedSize = largeBlob->uncompressedSize;
    }
    passkey.prfCredRandomWithUV = prfCredRandomWithUV;
    passkey.prfCredRandomWithoutUV = prfCredRandomWithoutUV;
    if (!passwordAccount) {
        _saveUser(passkey, std::move(completionHandler));
        return;
    }
    _saveUser(passkey, [self = shared_from_this(), passwordAccount, completionHandler](KRTSavedAccountPtr saved) {
        if (!saved) {
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        self->_mergeSavedAccountWithPasskey(saved, passwordAccount, completionHandler);
    });
}

void KRTSavedAccountStore::_saveUser(const std::string& user, const PasskeyCredential& passkeyCredential,
                                     const KRTSavedAccount::PasskeyRelyingPartyID& passkeyRelyingPartyID,
                                     SavedAccountCompletion completionHandler) {
    _saveUser(PasskeyToSave{user, passkeyCredential.credentialID, passkeyRelyingPartyID, passkeyCredential.userHandle,
                            passkeyCredential.privateKey, std::nullopt},
              std::move(completionHandler));
}

void KRTSavedAccountStore::setLastUsedDate(Date date, const std::string& forPasskeyWithUserHandle, const std::string& relyingPartyID,
                                           const std::optional<std::string>& groupID, const std::shared_ptr<KRTSavedAccountContext>&,
                                           SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        KRTSavedAccountPtr passkey;
        for (const auto& a : i.select([&](const KRTSavedAccount& a) {
                 return isLive(a) && a.passkeyUserHandle() == forPasskeyWithUserHandle && a.passkeyRelyingPartyID() &&
                        a.passkeyRelyingPartyID()->rawValue == relyingPartyID && i.groupOf(a) == groupID;
             })) {
            passkey = a;
            break;
        }
        if (!passkey) {
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        auto f = passkey->fields();
        ++f.revision;
        f.lastUsedDate = date;
        auto stored = i.commit({std::move(f)});
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

void KRTSavedAccountStore::_mergeSavedAccountWithPasskey(const KRTSavedAccountPtr& passkeyAccount, const KRTSavedAccountPtr& toSavedAccountWithPassword,
                                                         SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        auto passkey = passkeyAccount ? i.current(passkeyAccount->uniqueIdentifier()) : nullptr;
        auto target = toSavedAccountWithPassword ? i.current(toSavedAccountWithPassword->uniqueIdentifier()) : nullptr;
        const bool mergeable = passkey && target && passkey != target && passkey->passkeyCredentialID() &&
                               !target->passkeyCredentialID() && isLive(*passkey) && isLive(*target) &&
                               passkey->user().value_or("") == target->user().value_or("") &&
                               passkey->highLevelDomain() == target->highLevelDomain();
        if (!mergeable) {
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        auto f = i.nextRevision(*target);
        const auto& from = passkey->fields();
        f.passkeyCredentialID = from.passkeyCredentialID;
        f.passkeyRelyingPartyID = from.passkeyRelyingPartyID;
        f.passkeyUserHandle = from.passkeyUserHandle;
        f.passkeyPrivateKey = from.passkeyPrivateKey;
        f.passkeyLargeBlob = from.passkeyLargeBlob;
        f.passkeyLargeBlobSize = from.passkeyLargeBlobSize;
        f.passkeyPRFWithUV = from.passkeyPRFWithUV;
        f.passkeyPRFWithoutUV = from.passkeyPRFWithoutUV;
        f.creationDateForPasskey = from.creationDateForPasskey;
        auto stored = i.commit({std::move(f)}, {passkey});
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

KRTSavedAccountPtr KRTSavedAccountStore::savedAccountWithAllMetadataForURLCredential(const std::string& user, const std::string& password,
                                                                                   const ProtectionSpace& protectionSpace) const {
    for (const auto& a : savedAccounts()) {
        if (a->user().value_or("") != user || a->password().value_or("") != password) continue;
        auto sites = a->sites();
        if (std::find(sites.begin(), sites.end(), outside::asciiLowercase(protectionSpace.host)) != sites.end()) return a;
    }
    return nullptr;
}

void KRTSavedAccountStore::fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
    std::function<void(std::optional<std::uint64_t>, std::optional<outside::Error>)> completion) {
    impl_->async(shared_from_this(), [this, completion](Impl&) {
        if (completion) completion(static_cast<std::uint64_t>(savedAccounts().size()), std::nullopt);
    });
}

bool KRTSavedAccountStore::hasPersonWithParticipantID(const std::optional<std::string>& participantID,
                                                      const std::string& contributedSavedAccountsToGroupWithID) const {
    if (!participantID) return false;
    for (const auto& a : savedAccountsForGroupID({contributedSavedAccountsToGroupWithID})) {
        if (a->originalContributorParticipantID() == participantID) return true;
    }
    return false;
}

void KRTSavedAccountStore::moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(
    const std::string& groupID, bool, BoolCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        std::vector<KRTSavedAccount::Fields> moved;
        for (const auto& a : i.select([&](const KRTSavedAccount& r) { return r.sharedGroupID() == KRTSavedAccount::GroupID{groupID}; })) {
            if (a->originalContributorParticipantID()) continue;
            auto f = i.nextRevision(*a);
            recordGroupMove(f, f.sharedGroupID, std::nullopt);
            f.sharedGroupID.reset();
            moved.push_back(std::move(f));
        }
        auto stored = moved.empty() ? outside::Result<std::vector<KRTSavedAccountPtr>>(std::vector<KRTSavedAccountPtr>{})
                                    : i.commit(std::move(moved));
        if (completionHandler) completionHandler(stored.ok());
    });
}

void KRTSavedAccountStore::recordGroupIdentifierForExitCleanup(const std::string& groupID,
                                                              std::function<void(std::optional<outside::Error>)> completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        auto others = i.select([&](const KRTSavedAccount& r) {
            return r.sharedGroupID() == KRTSavedAccount::GroupID{groupID} && r.originalContributorParticipantID();
        });
        auto removed = others.empty() ? outside::Result<std::vector<KRTSavedAccountPtr>>(std::vector<KRTSavedAccountPtr>{})
                                      : i.commit({}, std::move(others));
        if (completionHandler) completionHandler(removed ? std::nullopt : std::optional(removed.error()));
    });
}

namespace {

// The fields of `current` with the request applied, or why the store refuses it, with the
// conflicts `conflicts` finds.
outside::Result<KRTSavedAccount::Fields> applied(const KRTSavedAccountStore::Impl& i, const KRTSavedAccount& current,
                                                 const KRTSavedAccountChangeRequest& request,
                                                 const KRTSavedAccountStore::Impl::ConflictFinder& conflicts);

}  // namespace

bool KRTSavedAccountStore::canChangeSavedAccountWithRequest(const KRTSavedAccountChangeRequest& request) const {
    auto account = request.savedAccount();
    if (!account || !impl_->vault) return false;
    auto current = impl_->current(account->uniqueIdentifier());
    return current && applied(*impl_, *current, request, impl_->storeConflicts()).ok();
}

void KRTSavedAccountStore::changeSavedAccountWithRequest(std::shared_ptr<KRTSavedAccountChangeRequest> request,
                                                         SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [request, completionHandler](Impl& i) {
        auto account = request ? request->savedAccount() : nullptr;
        auto current = account ? i.current(account->uniqueIdentifier()) : nullptr;
        auto fields = current ? applied(i, *current, *request, i.storeConflicts())
                              : outside::Result<KRTSavedAccount::Fields>(saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable,
                                                                                   "The account is not in the store."));
        if (!fields) {
            storeLog().error("Refused change {}", {Pub(request ? request->description() : std::string("(none)"))});
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        auto stored = i.commit({std::move(*fields)});
        if (stored) request->setSavedAccount(stored->front());
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

void KRTSavedAccountStore::changeSavedAccount(const KRTSavedAccountPtr& account, const std::string& toUser, const std::string& password) {
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(account);
    request->user = toUser;
    request->password = password;
    changeSavedAccountWithRequest(std::move(request));
}

namespace {

outside::Result<KRTSavedAccount::Fields> applied(const KRTSavedAccountStore::Impl& i, const KRTSavedAccount& current,
                                                 const KRTSavedAccountChangeRequest& request,
                                                 const KRTSavedAccountStore::Impl::ConflictFinder& conflicts) {
    if (current.userIsNeverSaveMarker()) {
        return saveError(KRTSavedAccountStoreSaveUserErrorCode::InvalidSite, "A never-save marker is not an account to change.");
    }
    auto f = i.nextRevision(current);
    if (request.user) f.user = *request.user;
    if (request.password) {
        if (request.password->empty() && current.credentialTypes() == KRTSavedAccountCredentialTypePassword) {
            return saveError(KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword, "The password is empty.");
        }
        // The change is recorded as the new password with the one it replaced.
        if (current.password() && !current.password()->empty() && *current.password() != *request.password) {
            auto change = KRTSavedAccountPasswordHistoryItem::initWithDate(dispatch::wallNow(), *request.password,
                                                                           KRTSavedAccountSidecarHistoryItemTypePasswordChanged);
            change.setIdentifier(outside::UUID::random().uuidString());
            change.oldPassword = *current.password();
            historyOfChanges(f).push_back(std::move(change));
        }
        f.password = *request.password;
    }
    if (request.notesEntry) f.notesEntry = request.notesEntry->empty() ? std::nullopt : request.notesEntry;
    if (request.customTitle) f.customTitle = request.customTitle->empty() ? std::nullopt : request.customTitle;
    if (request.totpGenerator) {
        f.totpGenerators = {*request.totpGenerator};
    } else if (request.removesTOTPGenerators) {
        f.totpGenerators.clear();
    }
    if (request.sites) {
        std::vector<ProtectionSpace> spaces;
        for (const auto& site : *request.sites) {
            auto parsed = KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(site);
            if (!parsed) return saveError(KRTSavedAccountStoreSaveUserErrorCode::InvalidSite, "The website is not valid.");
            auto kept = std::find_if(current.protectionSpaces().begin(), current.protectionSpaces().end(),
                                     [&](const ProtectionSpace& s) { return s.host == parsed->first.host; });
            spaces.push_back(kept != current.protectionSpaces().end() ? *kept : parsed->first);
        }
        f.protectionSpaces = std::move(spaces);
    }
    if (request.additionalSites) f.additionalSites = *request.additionalSites;
    if (request.originalContributorParticipantID) {
        f.originalContributorParticipantID = request.originalContributorParticipantID->empty()
                                                 ? std::nullopt
                                                 : request.originalContributorParticipantID;
    }
    if (!current.isRecentlyDeleted() && (request.user || request.sites)) {
        std::vector<std::string> hosts;
        for (const auto& s : f.protectionSpaces) hosts.push_back(s.host);
        std::optional<std::string> group;
        if (f.sharedGroupID) group = f.sharedGroupID->rawValue;
        if (auto conflict = conflicts(f.user.value_or(""), hosts, group, current.uniqueIdentifier())) return existingAccountError(*conflict);
    }
    return f;
}

}  // namespace

void KRTSavedAccountStore::removeCredentialTypes(KRTSavedAccountCredentialTypes types, const KRTSavedAccountPtr& forSavedAccount,
                                                 VoidCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        auto current = forSavedAccount ? i.current(forSavedAccount->uniqueIdentifier()) : nullptr;
        if (current) {
            if ((current->credentialTypes() & ~types) == 0) {
                (void)i.commit({}, {current});
            } else {
                auto f = i.nextRevision(*current);
                strip(f, types);
                (void)i.commit({std::move(f)});
            }
        }
        if (completionHandler) completionHandler();
    });
}

void KRTSavedAccountStore::moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypes types,
                                                                const KRTSavedAccountPtr& fromSavedAccount,
                                                                SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        auto current = fromSavedAccount ? i.current(fromSavedAccount->uniqueIdentifier()) : nullptr;
        const auto moving = current ? types & current->credentialTypes() : 0;
        if (!current || current->isRecentlyDeleted() || moving == 0) {
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        const auto now = dispatch::wallNow();
        outside::Result<std::vector<KRTSavedAccountPtr>> stored = std::vector<KRTSavedAccountPtr>{};
        if ((current->credentialTypes() & ~moving) == 0) {
            auto f = i.nextRevision(*current);
            f.recentlyDeletedDate = now;
            stored = i.commit({std::move(f)});
        } else {
            // Part of the account goes: it becomes an account of its own in Recently Deleted.
            auto deleted = i.nextRevision(*current);
            deleted.uniqueIdentifier = outside::UUID::random().uuidString();
            deleted.persistentIdentifier.clear();
            deleted.revision = 0;
            deleted.recentlyDeletedDate = now;
            deleted.totpGenerators.clear();
            keepOnly(deleted, moving);
            auto kept = i.nextRevision(*current);
            strip(kept, moving);
            stored = i.commit({std::move(deleted), std::move(kept)});
        }
        if (completionHandler) completionHandler(stored && !stored->empty() ? stored->front() : nullptr);
    });
}

void KRTSavedAccountStore::recoverRecentlyDeletedSavedAccount(const KRTSavedAccountPtr& account, SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        auto current = account ? i.current(account->uniqueIdentifier()) : nullptr;
        if (!current || !current->isRecentlyDeleted()) {
            if (completionHandler) completionHandler(nullptr);
            return;
        }
        auto f = i.nextRevision(*current);
        f.recentlyDeletedDate.reset();
        auto stored = i.commit({std::move(f)});
        if (completionHandler) completionHandler(stored ? stored->front() : nullptr);
    });
}

bool KRTSavedAccountStore::conflictExistsForSavedAccount(const KRTSavedAccountPtr& account,
                                                         const std::optional<std::string>& inGroupWithID) const {
    if (!account) return false;
    return impl_->findConflict(account->user().value_or(""), account->sites(), inGroupWithID, account->uniqueIdentifier()) != nullptr;
}

void KRTSavedAccountStore::addNewGroupToCachedSharingGroups(const VaultringSharingGroup& group) {
    if (group.groupID.empty()) return;
    std::lock_guard lock(cachedSharingGroupsMutex_);
    std::erase_if(cachedSharingGroups_, [&](const VaultringSharingGroup& cached) { return cached.groupID == group.groupID; });
    cachedSharingGroups_.push_back(group);
}

std::vector<VaultringSharingGroup> KRTSavedAccountStore::cachedSharingGroups() const {
    std::lock_guard lock(cachedSharingGroupsMutex_);
    return cachedSharingGroups_;
}

bool KRTSavedAccountStore::_canMoveSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& toGroupWithID) const {
    auto current = account ? impl_->current(account->uniqueIdentifier()) : nullptr;
    if (!current || current->userIsNeverSaveMarker() || !impl_->vault) return false;
    if (impl_->groupOf(*current) == toGroupWithID) return false;
    // "Recover and Stop Sharing" moves a recently deleted account to the personal store before
    // recovering it; in Recently Deleted it shares no site with anyone's live account.
    if (current->isRecentlyDeleted()) return true;
    return !conflictExistsForSavedAccount(current, toGroupWithID);
}

void KRTSavedAccountStore::unshareSignInWithZanticSavedAccount(const KRTSavedAccountPtr& account) {
    impl_->async(shared_from_this(), [account](Impl& i) {
        auto current = account ? i.current(account->uniqueIdentifier()) : nullptr;
        if (!current || !current->signInWithZanticAccount() || !current->sharedGroupID() ||
            current->isCurrentUserOriginalContributor()) {
            return;
        }
        (void)i.commit({}, {current});
    });
}

void KRTSavedAccountStore::_moveSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& toGroupWithID,
                                             BoolCompletion completionHandler) {
    impl_->async(shared_from_this(), [=, this](Impl& i) {
        if (!_canMoveSavedAccount(account, toGroupWithID)) {
            if (completionHandler) completionHandler(false);
            return;
        }
        auto f = i.nextRevision(*i.current(account->uniqueIdentifier()));
        recordGroupMove(f, f.sharedGroupID, toGroupWithID);
        if (toGroupWithID) {
            f.sharedGroupID = KRTSavedAccount::GroupID{*toGroupWithID};
        } else {
            f.sharedGroupID.reset();
        }
        auto stored = i.commit({std::move(f)});
        if (completionHandler) completionHandler(stored.ok());
    });
}

namespace {

// The records one batch of writes has accepted, on top of the store's, and the live accounts of
// the groups it looked in by user name and site: each write is checked against the store and the
// writes before it, and a group is walked once for the batch. Runs on the store's queue.
class WriteBatch {
public:
    explicit WriteBatch(KRTSavedAccountStore::Impl& store) : store_(store) {}

    // The account's record as the batch has it so far.
    KRTSavedAccountPtr current(std::string_view id) const {
        auto it = pending_.find(id);
        return it != pending_.end() ? it->second : store_.current(id);
    }

    KRTSavedAccountStore::Impl::ConflictFinder conflicts() {
        return [this](const std::string& user, const std::vector<std::string>& hosts, const std::optional<std::string>& group,
                      std::string_view excluding) -> KRTSavedAccountPtr {
            const auto& index = indexOf(group);
            for (const auto& host : hosts) {
                auto it = index.find(keyOf(user, host));
                if (it == index.end()) continue;
                for (const auto& id : it->second)
                    if (id != excluding) return current(id);
            }
            return nullptr;
        };
    }

    // Takes `f` as its account's next record (a new account for a new identifier).
    KRTSavedAccountPtr put(KRTSavedAccount::Fields f) { return put(KRTSavedAccount::make(std::move(f))); }
    KRTSavedAccountPtr put(KRTSavedAccountPtr record) {
        std::string id = record->uniqueIdentifier();
        if (auto before = current(id)) forget(*before);
        remember(*record);
        auto [it, added] = pending_.try_emplace(id, record);
        if (!added) it->second = record;
        else order_.push_back(std::move(id));
        return record;
    }

    // Writes what the batch accepted in one transaction; answers the stored records by identifier.
    outside::Result<std::map<std::string, KRTSavedAccountPtr, std::less<>>> commit() {
        std::map<std::string, KRTSavedAccountPtr, std::less<>> byID;
        if (order_.empty()) return byID;
        std::vector<KRTSavedAccount::Fields> changed;
        changed.reserve(order_.size());
        for (const auto& id : order_) changed.push_back(pending_.find(id)->second->fields());
        auto stored = store_.commit(std::move(changed));
        if (!stored) return stored.error();
        for (auto& record : *stored) byID.emplace(record->uniqueIdentifier(), std::move(record));
        return byID;
    }

private:
    // User name and site to the identifiers of the live accounts with both.
    using Index = std::unordered_map<std::string, std::vector<std::string>>;

    static std::string keyOf(std::string_view user, std::string_view host) {
        std::string key(user);
        key += '\0';
        key += host;
        return key;
    }
    static std::optional<std::string> groupOf(const KRTSavedAccount& r) {
        const auto g = r.sharedGroupIDView();
        return g ? std::optional<std::string>(*g) : std::nullopt;
    }
    static void add(Index& index, const KRTSavedAccount& r) {
        const auto& user = r.user().value_or("");
        for (const auto& site : r.sites()) index[keyOf(user, site)].push_back(r.uniqueIdentifier());
    }

    const Index& indexOf(const std::optional<std::string>& group) {
        if (auto it = indexes_.find(group); it != indexes_.end()) return it->second;
        Index index;
        for (const auto& r : store_.liveOfGroup(group))
            if (!pending_.contains(r->uniqueIdentifierView())) add(index, *r);
        for (const auto& [id, r] : pending_)
            if (isLive(*r) && groupOf(*r) == group) add(index, *r);
        return indexes_.emplace(group, std::move(index)).first->second;
    }
    // Keeps the indexes made so far in step with a record leaving or taking its place.
    void forget(const KRTSavedAccount& r) {
        auto it = isLive(r) ? indexes_.find(groupOf(r)) : indexes_.end();
        if (it == indexes_.end()) return;
        const auto& user = r.user().value_or("");
        for (const auto& site : r.sites()) {
            auto ids = it->second.find(keyOf(user, site));
            if (ids != it->second.end()) std::erase(ids->second, r.uniqueIdentifier());
        }
    }
    void remember(const KRTSavedAccount& r) {
        auto it = isLive(r) ? indexes_.find(groupOf(r)) : indexes_.end();
        if (it != indexes_.end()) add(it->second, r);
    }

    KRTSavedAccountStore::Impl& store_;
    std::map<std::string, KRTSavedAccountPtr, std::less<>> pending_;
    std::vector<std::string> order_;  // pending_'s identifiers in the order first written
    std::map<std::optional<std::string>, Index> indexes_;
};

}  // namespace

void KRTSavedAccountStore::moveSavedAccounts(std::vector<AccountMove> moves,
                                             std::function<void(outside::Result<std::vector<bool>>)> completion) {
    impl_->async(shared_from_this(), [moves = std::move(moves), completion = std::move(completion)](Impl& i) {
        WriteBatch batch(i);
        const auto conflicts = batch.conflicts();
        std::vector<std::string> movedIDs;
        for (const auto& move : moves) {
            // As _canMoveSavedAccount decides, on the batch's records.
            auto current = move.account && i.vault ? batch.current(move.account->uniqueIdentifier()) : nullptr;
            const bool movable = current && !current->userIsNeverSaveMarker() && i.groupOf(*current) != move.toGroupWithID &&
                                 (current->isRecentlyDeleted() ||
                                  !conflicts(current->user().value_or(""), current->sites(), move.toGroupWithID, current->uniqueIdentifier()));
            if (!movable) {
                movedIDs.emplace_back();
                continue;
            }
            auto f = i.nextRevision(*current);
            recordGroupMove(f, f.sharedGroupID, move.toGroupWithID);
            if (move.toGroupWithID) f.sharedGroupID = KRTSavedAccount::GroupID{*move.toGroupWithID};
            else f.sharedGroupID.reset();
            movedIDs.push_back(batch.put(std::move(f))->uniqueIdentifier());
        }
        auto stored = batch.commit();
        if (!completion) return;
        if (!stored) return completion(stored.error());
        std::vector<bool> moved;
        for (const auto& id : movedIDs) moved.push_back(!id.empty());
        completion(std::move(moved));
    });
}

void KRTSavedAccountStore::writeSavedAccounts(std::vector<AccountWrite> writes,
                                              std::function<void(outside::Result<AccountWriteAnswers>)> completion) {
    impl_->async(shared_from_this(), [writes = std::move(writes), completion = std::move(completion)](Impl& i) {
        WriteBatch batch(i);
        const auto conflicts = batch.conflicts();
        // Each write's account identifier, or why it was refused.
        std::vector<outside::Result<std::string>> written;
        const auto refuse = [&](Error why) {
            storeLog().debug("Refused a write of a batch: {}", {Pub(why.localizedDescription())});  // the answer says why
            written.emplace_back(std::move(why));
        };
        for (const auto& write : writes) {
            if (!i.vault) {
                refuse(saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable, "The password store is unavailable."));
                continue;
            }
            KRTSavedAccountPtr base;
            if (write.login) {
                auto site = loginRefusal(*write.login, conflicts);
                if (!site) {
                    refuse(site.error());
                    continue;
                }
                base = KRTSavedAccount::make(fieldsOfLogin(*write.login, *site));
                if (write.change) {
                    write.change->setSavedAccount(base);
                    if (!write.change->hasChanges()) {
                        written.emplace_back(batch.put(base)->uniqueIdentifier());
                        continue;
                    }
                }
            } else {
                auto account = write.change ? write.change->savedAccount() : nullptr;
                base = account ? batch.current(account->uniqueIdentifier()) : nullptr;
                if (!base) {
                    refuse(saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable, "The account is not in the store."));
                    continue;
                }
            }
            if (!write.change) {
                written.emplace_back(batch.put(base)->uniqueIdentifier());
                continue;
            }
            auto fields = applied(i, *base, *write.change, conflicts);
            if (!fields) {
                if (write.login) write.change->setSavedAccount(nullptr);  // the new login was not saved either
                refuse(fields.error());
                continue;
            }
            written.emplace_back(batch.put(std::move(*fields))->uniqueIdentifier());
        }
        auto stored = batch.commit();
        if (!stored) {
            if (completion) completion(stored.error());
            return;
        }
        AccountWriteAnswers answers;
        for (std::size_t k = 0; k < writes.size(); ++k) {
            if (!written[k]) {
                answers.emplace_back(written[k].error());
                continue;
            }
            const auto& record = stored->find(*written[k])->second;
            if (writes[k].change) writes[k].change->setSavedAccount(record);
            answers.emplace_back(record);
        }
        if (completion) completion(std::move(answers));
    });
}

namespace {

// A change of one account's fields on the queue, with the usual completion.
template <typename Change>
void modify(KRTSavedAccountStore::Impl& i, const KRTSavedAccountPtr& account, Change change,
            const KRTSavedAccountStore::SavedAccountCompletion& completion) {
    auto current = account ? i.current(account->uniqueIdentifier()) : nullptr;
    if (!current) {
        if (completion) completion(nullptr);
        return;
    }
    auto f = i.nextRevision(*current);
    change(f);
    auto stored = i.commit({std::move(f)});
    if (completion) completion(stored ? stored->front() : nullptr);
}

}  // namespace

void KRTSavedAccountStore::saveTOTPGenerator(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& forSavedAccount,
                                             SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, forSavedAccount, [&](KRTSavedAccount::Fields& f) { f.totpGenerators = {generator}; }, completionHandler);
    });
}

KRTSavedAccountPtr KRTSavedAccountStore::saveTOTPGeneratorSync(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& forSavedAccount) {
    KRTSavedAccountPtr saved;
    impl_->sync(shared_from_this(), [&](Impl& i) {
        modify(i, forSavedAccount, [&](KRTSavedAccount::Fields& f) { f.totpGenerators = {generator}; },
               [&](KRTSavedAccountPtr account) { saved = std::move(account); });
    });
    return saved;
}

void KRTSavedAccountStore::saveAdditionalSites(const std::vector<std::string>& sites, const KRTSavedAccountPtr& forSavedAccount,
                                               SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, forSavedAccount, [&](KRTSavedAccount::Fields& f) { f.additionalSites = sites; }, completionHandler);
    });
}

void KRTSavedAccountStore::saveNotesEntry(const std::string& notesEntry, const KRTSavedAccountPtr& forSavedAccount,
                                          SavedAccountCompletion completionHandler) {
    changeOneField([&](KRTSavedAccountChangeRequest& r) { r.notesEntry = notesEntry; }, forSavedAccount, std::move(completionHandler));
}

void KRTSavedAccount::setCustomTitle(const std::string& customTitle, bool performSidecarUpdate) const {
    if (!performSidecarUpdate) return;
    // A record never changes: the store that holds this account writes its next record. The
    // stores are taken while the list is locked and asked after, so that a store whose last
    // owner lets go here is not destroyed with the list's lock held.
    std::vector<std::shared_ptr<KRTSavedAccountStore>> stores;
    {
        std::lock_guard lock(liveStoresMutex());
        for (KRTSavedAccountStore* store : liveStores()) {
            if (auto held = store->weak_from_this().lock()) stores.push_back(std::move(held));
        }
    }
    for (const auto& store : stores) {
        if (auto current = store->savedAccountForUniqueIdentifier(uniqueIdentifierView())) {
            store->saveCustomTitle(customTitle, current, nullptr);
            return;
        }
    }
    storeLog().error("No store holds the account {}; its custom title is not saved", {Pub(std::string(uniqueIdentifierView()))});
}

void KRTSavedAccountStore::saveCustomTitle(const std::string& customTitle, const KRTSavedAccountPtr& forSavedAccount,
                                           SavedAccountCompletion completionHandler) {
    changeOneField([&](KRTSavedAccountChangeRequest& r) { r.customTitle = customTitle; }, forSavedAccount, std::move(completionHandler));
}

void KRTSavedAccountStore::changeOneField(const std::function<void(KRTSavedAccountChangeRequest&)>& set, const KRTSavedAccountPtr& account,
                                          SavedAccountCompletion completionHandler) {
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(account);
    set(*request);
    changeSavedAccountWithRequest(std::move(request), std::move(completionHandler));
}

void KRTSavedAccountStore::addAdditionalSite(const std::string& site, const KRTSavedAccountPtr& toSavedAccount,
                                             SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, toSavedAccount, [&](KRTSavedAccount::Fields& f) {
            if (std::find(f.additionalSites.begin(), f.additionalSites.end(), site) == f.additionalSites.end()) {
                f.additionalSites.push_back(site);
            }
        }, completionHandler);
    });
}

void KRTSavedAccountStore::saveHideMarker(const KRTPasswordWarningHideMarker& marker, const KRTSavedAccountPtr& forSavedAccount,
                                          SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, forSavedAccount, [&](KRTSavedAccount::Fields& f) { f.hiddenWarningIssueTypes = marker.issueTypes(); },
               completionHandler);
    });
}

void KRTSavedAccountStore::removeHideWarningMarkerForSavedAccount(const KRTSavedAccountPtr& account) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, account, [](KRTSavedAccount::Fields& f) { f.hiddenWarningIssueTypes.reset(); }, nullptr);
    });
}

void KRTSavedAccountStore::saveAutomaticSecurityUpgradeInfo(const KRTAutomaticSecurityUpgradeInfo& info,
                                                            const KRTSavedAccountPtr& forSavedAccount,
                                                            SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, forSavedAccount, [&](KRTSavedAccount::Fields& f) { f.automaticSecurityUpgradeInfo = info; }, completionHandler);
    });
}

void KRTSavedAccountStore::addAccountHistoryItem(const KRTSavedAccountPasswordHistoryItem& item, const KRTSavedAccountPtr& toSavedAccount,
                                                 SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        modify(i, toSavedAccount, [&](KRTSavedAccount::Fields& f) {
            f.historyItems.push_back(item);
            if (f.historyItems.back().identifier().empty()) f.historyItems.back().setIdentifier(outside::UUID::random().uuidString());
        }, completionHandler);
    });
}

void KRTSavedAccountStore::clearSavedAccountHistory(const KRTSavedAccountPtr& account, VoidCompletion withCompletionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        // Both lists: a group's history is cleared for every member.
        modify(i, account, [](KRTSavedAccount::Fields& f) {
            f.historyItems.clear();
            f.sharedHistoryItems.clear();
        }, nullptr);
        if (withCompletionHandler) withCompletionHandler();
    });
}

void KRTSavedAccountStore::updateLastOneTimeShareDateForSavedAccountIfNeeded(const KRTSavedAccountPtr& account,
                                                                             SavedAccountCompletion completionHandler) {
    impl_->async(shared_from_this(), [=](Impl& i) {
        const auto current = account ? i.current(account->uniqueIdentifier()) : nullptr;
        if (current && !current->passkeyCredentialID()) {
            if (completionHandler) completionHandler(current);
            return;
        }
        modify(i, account, [](KRTSavedAccount::Fields& f) { f.lastOneTimeShareDateForPasskey = dispatch::wallNow(); }, completionHandler);
    });
}

KRTSavedAccountMatchResult KRTSavedAccountStore::savedAccountsMatchingCriteria(const KRTSavedAccountMatchCriteria& criteria) const {
    KRTSavedAccountMatchResult result;
    auto byUse = [](const KRTSavedAccountMatch& a, const KRTSavedAccountMatch& b) {
        const auto& da = a.savedAccount->lastUsedDate();
        const auto& db = b.savedAccount->lastUsedDate();
        if (da != db) return da.has_value() && (!db || *da > *db);
        return a.savedAccount->compare(*b.savedAccount) < 0;
    };
    if (const auto& appID = criteria.appIdentifier()) {
        for (const auto& account : savedAccounts()) {
            if (!criteria.userNameQuery().matches(account->user().value_or(""))) continue;
            const auto apps = account->appIdentifiersFromAdditionalSites();
            if (std::find(apps.begin(), apps.end(), *appID) != apps.end()) result.exactMatches.push_back(KRTSavedAccountMatch{account, *appID});
        }
        std::stable_sort(result.exactMatches.begin(), result.exactMatches.end(), byUse);
        return result;
    }
    const auto& host = criteria.url().host();
    if (!host || host->empty()) return result;
    const auto wantedHost = outside::asciiLowercase(*host);
    const auto wantedDomain = domainOf(wantedHost);
    const auto wantedProtocol = criteria.url().scheme();
    const int wantedPort = criteria.url().effectivePort().value_or(wantedProtocol == "http" ? 80 : 443);
    const auto options = criteria.options();
    // The other registrable domains that share credentials with the URL's.
    std::set<std::string> associatedDomains;
    if ((options & KRTSavedAccountMatchOptionAssociatedDomains) && criteria.associatedDomainsManager()) {
        for (const auto& domain : criteria.associatedDomainsManager()->domainsWithAssociatedCredentialsForDomain(wantedDomain).value_or(std::set<std::string>{}))
            associatedDomains.insert(outside::asciiLowercase(domain));
    }
    const bool sameDomainMatches = (options & KRTSavedAccountMatchOptionSameHighLevelDomain) != 0;
    const bool domainAsExact = (options & KRTSavedAccountMatchOptionHighLevelDomainAsExact) != 0;
    // Every match but a passkey's by its relying party has a site on the page's domain (an
    // exact host has the host's domain) or on an associated one: the store opens only the
    // records that may. Their order does not matter, as the matches are sorted below.
    std::vector<std::size_t> domainHashes{SavedAccountRecordIndex::domainKeyHash(wantedDomain)};
    for (const auto& domain : associatedDomains) domainHashes.push_back(SavedAccountRecordIndex::domainKeyHash(domain));
    const auto candidates = criteria.passkeyCredentialIdentifier ? savedAccounts() : impl_->liveRecordsPossiblyOnDomains(domainHashes);
    for (const auto& account : candidates) {
        const auto& user = account->user();
        if (!criteria.userNameQuery().matches(user ? std::string_view(*user) : std::string_view())) continue;
        if (criteria.passkeyCredentialIdentifier && account->passkeyCredentialID() != criteria.passkeyCredentialIdentifier) continue;
        std::optional<KRTSavedAccountMatch> exact, potential;
        // A passkey asked for by its identifier matches exactly when its relying party is the
        // URL's host or a domain the host lies within.
        if (criteria.passkeyCredentialIdentifier && account->passkeyRelyingPartyID()) {
            const auto relyingParty = outside::asciiLowercase(account->passkeyRelyingPartyID()->rawValue);
            if (!relyingParty.empty() && (wantedHost == relyingParty || wantedHost.ends_with("." + relyingParty))) {
                result.exactMatches.push_back(KRTSavedAccountMatch{account, relyingParty});
                continue;
            }
        }
        // The sites' domains are worked out once per record and kept with it.
        const std::vector<std::string>* domains = nullptr;
        const auto& spaces = account->protectionSpaces();
        for (std::size_t k = 0; k < spaces.size(); ++k) {
            const auto& space = spaces[k];
            const auto& site = space.host;
            if (site.empty()) continue;
            const auto domainOfSite = [&]() -> const std::string& {
                if (!domains) domains = &account->protectionSpaceDomains();
                return (*domains)[k];
            };
            // A service on another port of the same host is another service: never an exact match.
            const bool samePort = KRTSavedAccount::portsAgree(space, wantedProtocol, wantedPort);
            if (((options & KRTSavedAccountMatchOptionExactHost) && site == wantedHost && samePort) ||
                (domainAsExact && samePort && domainOfSite() == wantedDomain)) {
                exact = KRTSavedAccountMatch{account, site};
                break;
            }
            if (!potential && ((sameDomainMatches && domainOfSite() == wantedDomain) ||
                               (!associatedDomains.empty() && associatedDomains.contains(outside::asciiLowercase(domainOfSite()))))) {
                potential = KRTSavedAccountMatch{account, site};
            }
        }
        if (exact) {
            result.exactMatches.push_back(*exact);
        } else if (potential) {
            result.potentialMatches.push_back(*potential);
        }
    }
    std::stable_sort(result.exactMatches.begin(), result.exactMatches.end(), byUse);
    std::stable_sort(result.potentialMatches.begin(), result.potentialMatches.end(), byUse);
    return result;
}

void KRTSavedAccountStore::savedAccountsMatchingCriteria(
    const KRTSavedAccountMatchCriteria& criteria,
    std::function<void(std::optional<KRTSavedAccountMatchResult>)> withCompletionHandler) {
    impl_->async(shared_from_this(), [this, criteria, withCompletionHandler](Impl&) {
        auto result = savedAccountsMatchingCriteria(criteria);
        if (withCompletionHandler) withCompletionHandler(std::move(result));
    });
}

KRTSavedAccountPtr KRTSavedAccountStore::savedAccountForURL(const outside::URL& url, const std::string& user,
                                                            const std::string& password) const {
    auto result = savedAccountsMatchingCriteria(KRTSavedAccountMatchCriteria::criteriaForExactFQDNPasswordMatchesOfURL(url));
    for (const auto& m : result.exactMatches) {
        if (m.savedAccount->user().value_or("") == user && m.savedAccount->password().value_or("") == password) return m.savedAccount;
    }
    return nullptr;
}

KRTSavedAccountPtr KRTSavedAccountStore::savedAccountForURL(const std::optional<outside::URL>& url, const std::optional<std::string>& user,
                                                            const std::optional<std::string>& password) const {
    if (!url) return nullptr;
    return savedAccountForURL(*url, user.value_or(""), password.value_or(""));
}

std::set<std::string> KRTSavedAccountStore::allHighLevelDomainsFromSavedAccountAndQuirksForSavedAccount(
    const KRTSavedAccountPtr& account) const {
    return account ? account->allHighLevelDomains() : std::set<std::string>{};
}

void KRTSavedAccountStore::setAutoFillQuirksManager(std::shared_ptr<KRTAutoFillQuirksManager> manager) {
    std::lock_guard lock(impl_->collaboratorsMutex);
    impl_->autoFillQuirksManager = std::move(manager);
}

std::shared_ptr<KRTAutoFillQuirksManager> KRTSavedAccountStore::autoFillQuirksManager() const {
    std::lock_guard lock(impl_->collaboratorsMutex);
    return impl_->autoFillQuirksManager;
}

namespace {
std::mutex showServiceNamesMutex;
std::optional<bool> showServiceNamesOverride;  // guarded by showServiceNamesMutex
}  // namespace

bool KRTSavedAccountStore::shouldCurrentProcessShowPasswordManagerServiceNames() {
    {
        std::lock_guard lock(showServiceNamesMutex);
        if (showServiceNamesOverride) return *showServiceNamesOverride;
    }
    static const bool isPasswordManagerApp = [] {
        auto running = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
        return running && running->bundleIdentifier == KRTTallykeepAppBundleIdentifier;
    }();
    return isPasswordManagerApp;
}

void KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(std::optional<bool> show) {
    std::lock_guard lock(showServiceNamesMutex);
    showServiceNamesOverride = show;
}

namespace {

// The store's part as the consumer of its website name provider: changed names change how the
// store's accounts are titled, so its observers hear of them as of any change of the store.
class StoreWebsiteNameConsumer final : public KRTSavedAccountStoreWebsiteNameConsumer {
public:
    explicit StoreWebsiteNameConsumer(std::weak_ptr<KRTSavedAccountStore> store) : store_(std::move(store)) {}
    void knownWebsiteNamesDidChange() override { post(); }
    void knownWebsiteNamesDidChangeOnDomains(const std::vector<std::string>&) override { post(); }

private:
    void post() const {
        if (auto store = store_.lock())
            outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreDidChangeNotification), store.get());
    }
    std::weak_ptr<KRTSavedAccountStore> store_;
};

}  // namespace

void KRTSavedAccountStore::setWebsiteNameProvider(std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> provider) {
    std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> previous;
    {
        std::lock_guard lock(impl_->collaboratorsMutex);
        if (impl_->websiteNameProvider == provider) return;
        previous = std::exchange(impl_->websiteNameProvider, provider);
    }
    if (previous) previous->setWebsiteNameConsumer(nullptr, {});
    if (!provider) return;
    // The store registers as the provider's consumer, then has it load what it remembers, so
    // the announcement that follows the loading reaches the store.
    provider->setWebsiteNameConsumer(std::make_shared<StoreWebsiteNameConsumer>(weak_from_this()),
                                     [provider] { provider->prewarm(); });
}

std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> KRTSavedAccountStore::websiteNameProvider() const {
    std::lock_guard lock(impl_->collaboratorsMutex);
    return impl_->websiteNameProvider;
}

// Kept in the password manager's defaults, so every process of the user sees the same choice.
bool KRTSavedAccountStore::shouldShowServiceNamesForPasswordAndPasskeyItems() const {
    return lumora_boolForKey(*vx_defaults(), "KRTShouldShowServiceNamesForPasswordAndPasskeyItems", false);
}

void KRTSavedAccountStore::setShouldShowServiceNamesForPasswordAndPasskeyItems(bool show) {
    vx_defaults()->setBool(show, "KRTShouldShowServiceNamesForPasswordAndPasskeyItems");
}

void KRTSavedAccountStore::setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(bool ignore) {
    auto self = shared_from_this();
    impl_->queue->async([self, ignore] {
        self->impl_->ignoreExternalChanges = ignore;
        self->impl_->pollExternalChanges();
    });
}

void KRTSavedAccountStore::loadChangesMadeElsewhere(VoidCompletion completionHandler) {
    // The queue looks before any work.
    impl_->async(shared_from_this(), [completionHandler](Impl&) {
        if (completionHandler) completionHandler();
    });
}

void KRTSavedAccountStore::reset() {
    auto self = shared_from_this();
    impl_->queue->async([self] {
        auto& i = *self->impl_;
        if (!i.vault || !i.snapshotsLoaded) return;
        auto count = i.vault->externalChangeCount();
        auto loaded = i.readAll();
        // A file that cannot be read now leaves the records as they were.
        if (!loaded) return;
        if (count) i.lastChangeCount = *count;
        i.replaceAll(std::move(*loaded));
        i.postDidChange();
    });
}

void KRTSavedAccountStore::performTaskEnsuringAllAccountSourcesAreLoadedOnQueue(outside::dispatch::QueuePtr queue, std::function<void()> task) {
    if (!task) return;
    loadChangesMadeElsewhere([queue = std::move(queue), task = std::move(task)] { queue->async(task); });
}

void KRTSavedAccountStore::mergeDuplicateSavedAccountsWithVorerodidWithCompletionHandler(VoidCompletion completionHandler) {
    impl_->async(shared_from_this(), [completionHandler](Impl& i) {
        // Oldest first, so each account merges into the earliest of its duplicates.
        auto accounts = i.select([](const KRTSavedAccount& a) { return isLive(a) && a.hasPasswordCredential(); });
        std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) {
            return a->creationDate().value_or(Date{}) < b->creationDate().value_or(Date{});
        });
        std::vector<KRTSavedAccount::Fields> kept;
        std::vector<KRTSavedAccountPtr> removed;
        std::vector<bool> merged(accounts.size(), false);
        for (std::size_t k = 0; k < accounts.size(); ++k) {
            if (merged[k]) continue;
            const auto& keeper = *accounts[k];
            std::optional<KRTSavedAccount::Fields> f;
            for (std::size_t j = k + 1; j < accounts.size(); ++j) {
                const auto& other = *accounts[j];
                if (merged[j] || other.sharedGroupID() != keeper.sharedGroupID() || other.password() != keeper.password() ||
                    outside::asciiLowercase(other.user().value_or("")) != outside::asciiLowercase(keeper.user().value_or(""))) {
                    continue;
                }
                auto keeperSites = keeper.sites();
                auto otherSites = other.sites();
                if (std::none_of(otherSites.begin(), otherSites.end(), [&](const std::string& site) {
                        return std::find(keeperSites.begin(), keeperSites.end(), site) != keeperSites.end();
                    })) {
                    continue;
                }
                if (!f) f = i.nextRevision(keeper);
                for (const auto& space : other.protectionSpaces()) {
                    if (std::find(f->protectionSpaces.begin(), f->protectionSpaces.end(), space) == f->protectionSpaces.end()) {
                        f->protectionSpaces.push_back(space);
                    }
                }
                auto appendMissing = [](auto& into, const auto& from) {
                    for (const auto& item : from) {
                        if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
                    }
                };
                appendMissing(f->additionalSites, other.additionalSites());
                appendMissing(f->totpGenerators, other.totpGenerators());
                if (!f->notesEntry && other.notesEntry()) f->notesEntry = other.notesEntry();
                // The other account's records join this history under identifiers of their own.
                for (auto item : other.historyItems()) {
                    item.setIdentifier(outside::UUID::random().uuidString());
                    f->historyItems.push_back(std::move(item));
                }
                for (auto item : other.sharedHistoryRecords()) {
                    item.setIdentifier(outside::UUID::random().uuidString());
                    f->sharedHistoryItems.push_back(std::move(item));
                }
                merged[j] = true;
                removed.push_back(accounts[j]);
            }
            if (f) kept.push_back(std::move(*f));
        }
        if (!kept.empty()) (void)i.commit(std::move(kept), removed);
        if (completionHandler) completionHandler();
    });
}

void KRTSavedAccountStore::savePendingChangesBeforeTermination() {
    if (!impl_->queue->isCurrent()) impl_->queue->sync([] {});
    if (impl_->vault) impl_->vault->checkpoint();
}

// A passkey brought from another credential manager is kept in its record, key, PRF secrets
// and large blob included: the passkey store answers for it from there, so that exporting it
// and reading its secrets go the one way every passkey goes.
struct KRTSavedAccountStore::PasskeysInRecords final : KRTPasskeyStore::Keeper {
    std::weak_ptr<const KRTSavedAccountStore> owner;

    // The live record of this passkey that keeps a key, the personal one before a group's.
    static KRTSavedAccountPtr recordOf(const KRTSavedAccountStore& store, outside::crypto::ByteView credentialID) {
        KRTSavedAccountPtr found;
        for (const auto& account : store.passkeys()) {
            if (!account->passkeyPrivateKey()) continue;
            auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(*account->passkeyCredentialID());
            if (!bytes || !std::equal(bytes->begin(), bytes->end(), credentialID.begin(), credentialID.end())) continue;
            if (!account->sharedGroupID()) return account;
            if (!found) found = account;
        }
        return found;
    }

    std::optional<KRTPasskeyStore::KeptPasskey> keptPasskey(outside::crypto::ByteView credentialID) override {
        auto store = owner.lock();
        auto record = store ? recordOf(*store, credentialID) : nullptr;
        if (!record) return std::nullopt;
        using Keys = KRTVaultringPasskey::Metadata;
        KRTPasskeyStore::KeptPasskey kept;
        KRTVaultringPasskey& passkey = kept.passkey;
        passkey.credentialID.assign(credentialID.begin(), credentialID.end());
        passkey.group = record->sharedGroupID() ? record->sharedGroupID()->rawValue : std::string(KRTOngoingSharingGroupIDNone);
        passkey.identifier = {outside::base64Encode(passkey.credentialID), passkey.group};
        passkey.relyingPartyIdentifier = record->passkeyRelyingPartyID() ? record->passkeyRelyingPartyID()->rawValue : std::string();
        passkey.lastModifiedDate = record->lastModifiedDate().value_or(Date{});
        passkey.metadata.setString(Keys::StringKeys::name, record->user());
        passkey.metadata.setString(Keys::StringKeys::displayName, record->user());
        if (record->passkeyUserHandle()) {
            if (auto handle = outside::base64Decode(*record->passkeyUserHandle())) passkey.metadata.setData(Keys::DataKeys::userHandle, std::move(*handle));
        }
        passkey.metadata.setData(Keys::DataKeys::largeBlob, record->passkeyLargeBlob());
        const auto secure = [](const outside::Data& bytes) { return outside::crypto::SecureBytes(bytes.begin(), bytes.end()); };
        kept.privateKey = secure(*record->passkeyPrivateKey());
        if (record->passkeyPRFWithUV()) kept.credRandom = secure(*record->passkeyPRFWithUV());
        if (record->passkeyPRFWithoutUV()) kept.credRandomWithoutUV = secure(*record->passkeyPRFWithoutUV());
        return kept;
    }

    outside::Status keepCredRandom(outside::crypto::ByteView credentialID, bool withoutUV, const outside::crypto::SecureBytes& secret) override {
        auto store = owner.lock();
        if (!store) return saveError(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable, "The password store is unavailable.");
        Impl& impl = *store->impl_;
        outside::Status status;
        const auto keep = [&] {
            auto record = recordOf(*store, credentialID);
            if (!record) {
                status = Error::withDescription(std::string(KRTPasskeyStoreErrorDomain), static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound),
                                                "No passkey has this credential identifier.");
                return;
            }
            // Not a change the user made: the modification date stays.
            auto f = record->fields();
            ++f.revision;
            (withoutUV ? f.passkeyPRFWithoutUV : f.passkeyPRFWithUV) = outside::Data(secret.begin(), secret.end());
            if (auto stored = impl.commit({std::move(f)}); !stored) status = stored.error();
        };
        // An export asks on the store's queue, where the write can be made at once.
        if (impl.queue->isCurrent()) {
            keep();
        } else {
            impl.queue->sync([&] {
                impl.pollExternalChanges();
                keep();
            });
        }
        return status;
    }
};

std::shared_ptr<KRTPasskeyStore> KRTSavedAccountStore::passkeyStore() const {
    std::lock_guard lock(impl_->collaboratorsMutex);
    if (!impl_->passkeyStore) {
        // Its items lie in the accounts' own secure item store (the default one when the store
        // names none).
        const auto& directory = impl_->options.directory;
        impl_->passkeyStore = std::make_shared<KRTPasskeyStore>(false, nullptr, directory.empty() ? vaultring::Vaultring::defaultDirectory() : directory);
        impl_->passkeysInRecords = std::make_shared<PasskeysInRecords>();
        impl_->passkeysInRecords->owner = weak_from_this();
        impl_->passkeyStore->setKeeper(impl_->passkeysInRecords);
    }
    return impl_->passkeyStore;
}

std::optional<std::pair<KRTSavedAccountPtr, outside::Data>> KRTSavedAccountStore::exportPasskeyCredentialWithID(
    const KRTSavedAccount::PasskeyCredentialID& credentialID) const {
    auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(credentialID);
    if (!bytes) return std::nullopt;
    auto key = passkeyStore()->exportPrivateKey(*bytes);
    if (!key || !*key) return std::nullopt;
    KRTSavedAccountPtr holder;
    for (const auto& account : passkeys()) {
        if (account->passkeyCredentialID() && account->passkeyCredentialID()->rawValue == credentialID.rawValue) {
            holder = account;
            break;
        }
    }
    return std::pair{std::move(holder), outside::Data((*key)->begin(), (*key)->end())};
}

bool KRTSavedAccountStore::savedAccountHasPasskeyPRFData(const KRTSavedAccountPtr& account) const {
    if (!account || !account->passkeyCredentialID()) return false;
    // A passkey brought with its PRF secrets keeps them in its record.
    if (account->passkeyPRFWithUV()) return true;
    auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(*account->passkeyCredentialID());
    if (!bytes) return false;
    const auto& group = account->sharedGroupID();
    auto key = passkeyStore()->getCredRandomValue(*bytes, group ? std::string_view(group->rawValue) : KRTOngoingSharingGroupIDNone,
                                           /*creatingIfNeeded=*/false, account->isRecentlyDeleted());
    return key && key->has_value();
}
