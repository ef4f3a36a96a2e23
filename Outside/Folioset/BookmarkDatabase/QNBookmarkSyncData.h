// The sync data of one local bookmark item: the last cloud record the item matched, its sync
// position, its state, the minimum API version its record asked for, one generation per group
// of synchronised fields and the mask of attributes changed locally since the last save. Kept
// encoded inside the item; the bytes are read back as outside input (the database file is
// shared with the browser), so decoding answers nothing for anything malformed.
//
// A plain value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

// The key under which a position dictionary carries the item's place among its siblings.
inline constexpr const char* QNDefaultPositionKey = "DefaultPosition";
// The generation group of the item's state (kept when the other generations are cleared).
inline constexpr const char* QNBookmarkSyncStateGenerationKey = "State";

// Bits of the modified-attribute mask. Bit 1 stands for the item's whole place (parent and
// position): what a move logs, and what masks stored before the two had bits of their own mean.
// The tab group engine reads the position as 4 and the parent folder as 0x40; masks kept by
// earlier versions had the title and the topic title there and the two parts of the place at
// 1 << 18 and 1 << 19, and are read through QNBookmarkSyncModifiedAttributesFromEarlierLayout.
enum QNBookmarkSyncModifiedAttribute : std::uint64_t {
    QNBookmarkSyncModifiedAttributeOther = 1u << 0,
    QNBookmarkSyncModifiedAttributePlace = 1u << 1,
    // One part of the place alone: the position among the siblings, or the parent folder.
    QNBookmarkSyncModifiedAttributePosition = 1u << 2,
    QNBookmarkSyncModifiedAttributeURL = 1u << 3,
    QNBookmarkSyncModifiedAttributePreviewText = 1u << 4,
    QNBookmarkSyncModifiedAttributeIsPinned = 1u << 5,
    QNBookmarkSyncModifiedAttributeParentFolder = 1u << 6,
    QNBookmarkSyncModifiedAttributeIsSelectedFavoritesFolder = 1u << 7,
    QNBookmarkSyncModifiedAttributeIsTabGroup = 1u << 8,
    QNBookmarkSyncModifiedAttributeLastSelectedTab = 1u << 9,
    QNBookmarkSyncModifiedAttributeBackgroundImage = 1u << 10,
    QNBookmarkSyncModifiedAttributeSettings = 1u << 11,
    // The item's sync state (live, deleted, moved away), set with a raised generation.
    QNBookmarkSyncModifiedAttributeState = 1u << 12,
    // A shared tab read on this device: its "ReadStatus" generation moved up.
    QNBookmarkSyncModifiedAttributeReadState = 1u << 17,
    QNBookmarkSyncModifiedAttributeTitle = 1u << 18,
    QNBookmarkSyncModifiedAttributeTopicTitle = 1u << 19,
};
// A mask as earlier versions kept it (in sync data and in the change log), in today's bits: the
// bits of the title and the position trade places, and so do those of the topic title and the
// parent folder. Every other bit means what it meant.
constexpr std::uint64_t QNBookmarkSyncModifiedAttributesFromEarlierLayout(std::uint64_t mask) {
    constexpr std::uint64_t moved = (1u << 2) | (1u << 6) | (1u << 18) | (1u << 19);
    return (mask & ~moved) | ((mask & (1u << 2)) << 16) | ((mask & (1u << 18)) >> 16) | ((mask & (1u << 6)) << 13) | ((mask & (1u << 19)) >> 13);
}
// The bits that say the position, or the parent folder, changed (the whole place's among them).
inline constexpr std::uint64_t QNBookmarkSyncModifiedAttributesOfPosition = QNBookmarkSyncModifiedAttributePlace | QNBookmarkSyncModifiedAttributePosition;
inline constexpr std::uint64_t QNBookmarkSyncModifiedAttributesOfParentFolder =
    QNBookmarkSyncModifiedAttributePlace | QNBookmarkSyncModifiedAttributeParentFolder;

// The mask bit of an attribute key ("Title", "URL", ...); any other key sets the "other" bit.
std::uint64_t QNBookmarkSyncModifiedAttributesForKey(const std::string& key);
std::uint64_t QNBookmarkSyncModifiedAttributesForKeys(const std::vector<std::string>& keys);
// "Title|URL" for logs; "None" for an empty mask.
std::string QNDescriptionForBookmarkSyncModifiedAttributes(std::uint64_t mask);

// The text form of an item's sync state for logs: 0 live, 1 deleted, 2 moved to another zone.
inline std::string QNStringFromBookmarkSyncState(std::int64_t state) {
    switch (state) {
        case 0: return "Normal";
        case 1: return "Deleted";
        case 2: return "Migrated";
        default: return "Unknown (" + std::to_string(state) + ")";
    }
}

class QNBookmarkSyncData {
public:
    QNBookmarkSyncData() = default;

    // Nothing when the bytes do not decode.
    static std::optional<QNBookmarkSyncData> syncDataWithContentsOfData(const outside::Data& data);
    // Only the position of encoded sync data; nothing when it has none or does not decode.
    static std::optional<KRTCRDTPosition> positionFromContentsOfData(const outside::Data& data);
    outside::Data encodedData() const;
    // Whether `bytes`, this sync data's encodedData(), decode to this very sync data: it holds no
    // record (an archive leaves out what never leaves the device) and nothing that decoding
    // refuses. One who keeps both need not decode the bytes when it reads them back.
    bool decodesFromItsEncoding(const outside::Data& bytes) const;

    const std::optional<QSRecord>& record() const { return record_; }
    void setRecord(std::optional<QSRecord> record) { record_ = std::move(record); }
    // The record to change in place; null when there is none.
    QSRecord* mutableRecord() { return record_ ? &*record_ : nullptr; }
    const std::optional<KRTCRDTPosition>& position() const { return position_; }
    void setPosition(std::optional<KRTCRDTPosition> position) { position_ = std::move(position); }
    // {QNDefaultPositionKey: the position's dictionary}; an empty dictionary without a position.
    outside::Value positionDictionary() const;
    std::int64_t state() const { return state_; }
    void setState(std::int64_t state) { state_ = state; }
    // The state as a local change: with `incrementGeneration` the generation of its group
    // (`generationKey`) moves one above its current one, owned by `deviceIdentifier`, and the
    // state bit joins the modified attributes until the next save writes them.
    void setSyncState(std::int64_t state, bool incrementGeneration, const std::string& generationKey, const std::string& deviceIdentifier);
    std::int64_t minimumAPIVersion() const { return minimumAPIVersion_; }
    void setMinimumAPIVersion(std::int64_t version) { minimumAPIVersion_ = version; }
    std::uint64_t modifiedAttributes() const { return modifiedAttributes_; }
    void setModifiedAttributes(std::uint64_t mask) { modifiedAttributes_ = mask; }
    // Whether the item holds changes its record does not carry yet (some attribute is modified).
    bool needsSyncUpdate() const { return modifiedAttributes_ != 0; }

    // An empty generation for a key that has none.
    KRTCRDTGeneration generationForKey(const std::string& key) const;
    void setGeneration(const KRTCRDTGeneration& generation, const std::string& forKey);
    bool hasGenerationForKey(const std::string& key) const { return generations_.contains(key); }
    // The key's generation becomes one above its current one, owned by `deviceIdentifier`.
    void incrementGenerationForKey(const std::string& key, const std::string& deviceIdentifier);
    // Generations kept per field. A record carries the generation of a group of fields (a title
    // with its address, a parent with its position) under the group's key, `generationKey`; the
    // sync data keeps one per field. Sync data written before that kept the group's generation
    // under the group's key: it is read as the generation of each field of the group.
    KRTCRDTGeneration generationForField(const std::string& field, const std::string& generationKey) const;
    // The newest generation of the group's fields (`fields`, those whose records carry their
    // generation under `generationKey`).
    KRTCRDTGeneration generationForGenerationKey(const std::string& generationKey, const std::vector<std::string>& fields) const;
    // Sets one field's generation. A group still kept in the older form first hands its
    // generation to each of its fields, so that the others keep theirs.
    void setGenerationForField(const KRTCRDTGeneration& generation, const std::string& field, const std::string& generationKey,
                               const std::vector<std::string>& fieldsOfKey);
    void clearAllGenerationsExceptStateGeneration();
    const std::map<std::string, KRTCRDTGeneration>& generations() const { return generations_; }

    // Records that travel with the item's own (per-participant extras, positions, read states),
    // by key; the share record of a shared tab group; whether the server let the item's record
    // expire; whether deleting the item deletes (or leaves) its record zone.
    const QSRecord* auxiliaryRecordForKey(const std::string& key) const;
    void setAuxiliaryRecord(std::optional<QSRecord> record, const std::string& forKey);
    const std::map<std::string, QSRecord>& auxiliaryRecords() const { return auxiliaryRecords_; }
    std::vector<QSRecordID> auxiliaryRecordIDs() const;
    const std::optional<QSRecord>& shareRecord() const { return shareRecord_; }
    void setShareRecord(std::optional<QSRecord> record) { shareRecord_ = std::move(record); }
    bool hasRecordExpired() const { return hasRecordExpired_; }
    void setHasRecordExpired(bool expired) { hasRecordExpired_ = expired; }
    bool isDeletingRecordZone() const { return isDeletingRecordZone_; }
    void setIsDeletingRecordZone(bool deleting) { isDeletingRecordZone_ = deleting; }
    // The record name of the parent the item's record names, kept when the item was placed by
    // it (an item whose parent has not arrived waits elsewhere and keeps it to be put back).
    const std::optional<std::string>& parentRecordID() const { return parentRecordID_; }
    void setParentRecordID(std::optional<std::string> recordName) { parentRecordID_ = std::move(recordName); }
    // Drops the item's record, every auxiliary record and the share record.
    void clearAllQSRecords();

    friend bool operator==(const QNBookmarkSyncData& a, const QNBookmarkSyncData& b);

private:
    // The records (the archived ones are the costly part) only when `withRecords`.
    static std::optional<QNBookmarkSyncData> decode(const outside::Data& data, bool withRecords);

    std::optional<QSRecord> record_;
    std::optional<KRTCRDTPosition> position_;
    std::int64_t state_ = 0;
    std::int64_t minimumAPIVersion_ = 0;
    std::map<std::string, KRTCRDTGeneration> generations_;
    std::uint64_t modifiedAttributes_ = 0;
    std::map<std::string, QSRecord> auxiliaryRecords_;
    std::optional<QSRecord> shareRecord_;
    bool hasRecordExpired_ = false;
    bool isDeletingRecordZone_ = false;
    std::optional<std::string> parentRecordID_;
};
