// One local bookmark item paired with its cloud record and its sync data, for one operation:
// preparing the record of a local change, merging a fetched record into the item, or creating
// the item of a record this device has not seen. Holds the conflict rules: every synchronised
// field belongs to a generation group; the side whose generation of a group is higher wins
// that group and the other takes its values and generation.
//
// Main queue only, with the database open and locked by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkUpdater.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

// What a merge leaves for the caller to do (bits).
enum CloudBookmarkMergeResult : std::uint64_t {
    CloudBookmarkMergeResultUpdateRemote = 1,
    CloudBookmarkMergeResultUpdateLocal = 2,
    CloudBookmarkMergeResultUpdateLocalParentOrPosition = 4,
    CloudBookmarkMergeResultDeleteLocal = 8,
    CloudBookmarkMergeResultUndeleteLocal = 16,
};
// "<None>", or "<Update Remote, Update Local>" and so on.
std::string CloudBookmarkMergeResultDescription(std::uint64_t result);

class CloudBookmark {
public:
    using Ptr = std::unique_ptr<CloudBookmark>;

    // `found`, when given, is set to the item of that name (null when there is none), found or
    // not usable: a caller that goes on to add the record hands it on instead of asking again.
    static Ptr cloudBookmarkWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                           const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater,
                                           std::optional<QNBookmarkItemRef>* found = nullptr);
    // An item the caller moved to the root: its parent and position are written again.
    static Ptr cloudBookmarkForReparentedItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                            const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater);
    // The item to save while migrating to the cloud database, or nothing when nothing has to be
    // saved: for a record the server knows, the attributes that have no generation yet are filled
    // in (and its place when it has none); an item the server does not know gets a new record
    // with every attribute and its place.
    static Ptr cloudBookmarkToMigrateItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                        const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater);
    // The same for an item already read (in one query): `contents.item` has the record name
    // `recordName`, and `syncData` is its sync data decoded (none when it has none or it does
    // not decode).
    static Ptr cloudBookmarkToMigrateItem(const QNBookmarkItemContents& contents, const std::string& recordName, std::optional<QNBookmarkSyncData> syncData,
                                          const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater);
    // The item prepared to save one local change; nothing when there is nothing to save.
    static Ptr cloudBookmarkWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database, const KRTBookmarkDBAccess& accessor,
                                       CloudBookmarkUpdater& updater);
    // The item of a fetched record with no usable local item: the local folder or bookmark is made.
    // `lookedUp` is the item of the record's name when the caller has just looked it up (null:
    // there is none); without it, it is looked up here.
    static Ptr cloudBookmarkWithAddedRecord(const QSRecord& record, const CloudBookmarkItemConfiguration::Ref& configuration,
                                            const QNBookmarkDatabaseRef& database, const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater,
                                            const std::optional<QNBookmarkItemRef>& lookedUp = std::nullopt);
    // Raises the generations a local change touched (before anything is saved).
    static void updateSyncDataGenerationsWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database,
                                                    const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater);
    static std::optional<KRTCRDTPosition> positionForItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                                        const KRTBookmarkDBAccess& accessor);

    // Writes references held back during a sync down into the item (none: the attribute is
    // cleared); each reference's generation is recorded in the item's sync data.
    static void applyPendingReferences(const std::map<std::string, std::pair<std::optional<QSReference>, KRTCRDTGeneration>>& references,
                                       const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                       const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater);

    std::uint64_t resultFromMergingRecord(const QSRecord& remote, CloudBookmarkUpdater& updater);
    // Writes the sync data and the values taken from the record into the local item.
    void updateLocalItemWithUpdater(CloudBookmarkUpdater& updater);
    // Copies the asset files a remote record brought into place (a null value removes the file).
    void saveAssetsIfNeededWithUpdater(CloudBookmarkUpdater& updater);
    // After a save: the server took the record, so the changes whose generations it carries are
    // validated and the modified-attribute mask the generation updates collected for them starts
    // over. Kept, the mask would only grow, and every later change of the item would log its
    // comparisons as errors although nothing went wrong. The item keeps its record until the
    // record comes back with the next fetch.
    void didSaveRecord() { syncData_.setModifiedAttributes(0); }
    // Values as this item would send them: the record's, when this item wrote the key into its
    // record (its changed keys), else the local item's, which is logged as an error (a caller
    // reads what was not written); none without a local item (deleted here), also an error.
    // `local`, when given, holds the item's attributes read once for several keys.
    outside::Value modifiedOrLocalValueForKey(const std::string& key, std::optional<outside::Value::Dictionary>* local = nullptr) const;
    // The same as stored in a record: the record's raw value and whether it is among the
    // encrypted values, or the local value through the key's transformer.
    struct TransformedValue {
        std::optional<QSRecordValue> value;
        bool encrypted = false;
    };
    std::optional<TransformedValue> transformedModifiedOrLocalValueForKey(const std::string& key) const;
    // The record's "ParentFolder" when this item wrote its place ("Position"), else a new
    // reference to the parent's record name in `zone`.
    std::optional<QSReference> modifiedOrLocalParentReference(const QSRecordZoneID& zone) const;
    // The record's "IdentityHash" when this item wrote it, else one made now.
    std::optional<outside::Data> modifiedOrLocalIdentityHash(CloudBookmarkUpdater& updater) const;

    const CloudBookmarkItemConfiguration::Ref& configuration() const { return configuration_; }
    // The record saved or received (the one in the sync data); an empty one before there is one.
    const QSRecord& record() const;
    const QNBookmarkItemRef& item() const { return item_; }
    const std::string& recordName() const { return recordName_; }
    const std::string& parentRecordName() const { return parentRecordName_; }
    const QNBookmarkSyncData& syncData() const { return syncData_; }
    const outside::Value::Dictionary& remotelyModifiedAttributes() const { return remotelyModifiedAttributes_; }
    const outside::Value::Dictionary& remotelyModifiedAssetAttributes() const { return remotelyModifiedAssetAttributes_; }
    std::optional<KRTCRDTPosition> position() const { return syncData_.position(); }
    void setPosition(std::optional<KRTCRDTPosition> p) { syncData_.setPosition(std::move(p)); }
    std::int64_t state() const { return syncData_.state(); }
    void setState(std::int64_t s) { syncData_.setState(s); }

private:
    CloudBookmark(CloudBookmarkItemConfiguration::Ref configuration, const KRTBookmarkDBAccess& accessor) : configuration_(std::move(configuration)), accessor_(accessor) {}
    // Set-up from a local item; false (logged) for an item without a record name.
    bool setUpWithItem(QNBookmarkItemRef item, QNBookmarkSyncData syncData);
    // The same from the item's contents as read at once (its record names and sync data among them).
    bool setUpWithContents(const QNBookmarkItemContents& contents);
    // The item that marks a deleted local item's record as deleted, from the sync data the
    // delete change carries.
    bool setUpForDeletion(const QNBookmarkChange& change, const std::string& recordName);
    bool setUp(QNBookmarkItemRef item, const std::optional<std::string>& name, const std::optional<std::string>& parent, QNBookmarkSyncData syncData);
    void setRecord(QSRecord record);
    // The sync data's record, changed in place (the bookmark keeps no copy of its own); made
    // empty when there is none yet.
    QSRecord& mutableRecord();
    void assignNewRecord(CloudBookmarkUpdater& updater);
    // The value this item holds for `key` now: one a remote record brought, else the local
    // item's (no error: for writing it into a record).
    outside::Value currentValueForKey(const std::string& key, std::optional<outside::Value::Dictionary>* local = nullptr) const;

    // `attributesData`: the item's stored attributes as read with its contents, when they were.
    void updateGenerationsForChange(const QNBookmarkChange& change, CloudBookmarkUpdater& updater,
                                    const std::optional<outside::Data>* attributesData = nullptr);
    bool prepareRecordForChange(const QNBookmarkChange& change, CloudBookmarkUpdater& updater,
                                const std::optional<outside::Data>* attributesData = nullptr);
    // These two write the record's fields (and the position into the sync data).
    void writeParentAndPosition(CloudBookmarkUpdater& updater);
    // `local`: the item's attributes when the caller has read them since the item was last written;
    // `device`: the device identifier when the caller has read it for this item (each read
    // opens a file and looks for the defaults that override it).
    void writeModifiedAttributes(const std::set<std::string>& keys, CloudBookmarkUpdater& updater,
                                 std::optional<outside::Value::Dictionary> local = std::nullopt, const std::string* device = nullptr);
    // Migration of a record the server knows: writes the attributes whose group has no
    // generation yet; answers whether anything was written.
    bool fillInMissingAttributes(CloudBookmarkUpdater& updater);
    // Takes a value of the record into the dictionary it belongs to (assets are copied later).
    void takeRemoteValue(const std::string& key, const CloudBookmarkTransformerRef& transformer, const QSRecordValue* stored);
    std::set<std::string> keysForModifiedAttributes(std::uint64_t mask) const;
    // Made from the values this item holds now (currentValueForKey): those it wrote, those a
    // remote record brought, else the local item's. Not from the modified-or-local values: the
    // keys an item wrote are known only to that item, not kept with the record in the sync data,
    // so the next change of the same item in the same sync (an add, then its URL) would read
    // the other key as never written and log it as an error.
    std::optional<outside::Data> identityHash(CloudBookmarkUpdater& updater, std::optional<outside::Value::Dictionary>* local = nullptr) const;
    CloudBookmarkTransformerRef positionTransformer() const { return configuration_->valueTransformerForAttributeKey("Position", record()); }
    bool mayApply(const QSRecordValue* value, const KRTCRDTGeneration& generation, const std::string& key, CloudBookmarkUpdater& updater) const;
    void loadKnownKeys(CloudBookmarkUpdater& updater);
    // The values taken from a remote record, into the local item.
    void writeRemotelyModifiedAttributes(CloudBookmarkUpdater& updater);
    // Answers the bits the state adds; clears `goOn` when the merge ends with the state.
    std::uint64_t mergeState(QSRecord& remote, bool& goOn);

    CloudBookmarkItemConfiguration::Ref configuration_;
    KRTBookmarkDBAccess accessor_;
    QNBookmarkSyncData syncData_;
    // Values taken from a remote record, still to be written into the local item.
    outside::Value::Dictionary remotelyModifiedAttributes_;
    // Asset attributes taken from a remote record (a file path, or null), still to be copied into place.
    outside::Value::Dictionary remotelyModifiedAssetAttributes_;
    // The keys this item wrote into the record it holds (none when it takes another record).
    std::set<std::string> changedKeys_;
    QNBookmarkItemRef item_;
    std::string recordName_;
    std::string parentRecordName_;
};
