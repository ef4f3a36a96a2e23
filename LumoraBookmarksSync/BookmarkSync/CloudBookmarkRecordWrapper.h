// A read-only snapshot of one bookmark record seen through its item configuration, or a
// placeholder for a parent that was referenced but not fetched. Used where the engine builds
// trees of records (the hierarchy check, diagnostics, data dumps).
//
// Immutable after creation except for the two child counts, which the one queue building a
// tree fills in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

class CloudBookmarkRecordWrapper {
public:
    CloudBookmarkRecordWrapper(QSRecord record, CloudBookmarkItemConfiguration::Ref configuration);
    static CloudBookmarkRecordWrapper placeholderParent(const QSRecordID& recordID, bool isTombstone);

    const CloudBookmarkItemConfiguration::Ref& configuration() const { return configuration_; }
    bool isPlaceholder() const { return isPlaceholder_; }
    bool isTombstone() const { return isTombstone_; }
    bool isRoot() const { return isRoot_; }
    bool isFolderRecord() const { return isFolderRecord_; }
    bool isPinned() const { return pinned_; }
    const std::optional<QSRecord>& record() const { return record_; }
    const QSRecordID& recordID() const { return recordID_; }
    const std::string& recordName() const { return recordID_.recordName; }
    const std::optional<QSRecordID>& parentRecordID() const { return parentRecordID_; }
    std::optional<std::string> parentRecordName() const;
    std::int64_t state() const { return state_; }
    const std::optional<KRTCRDTPosition>& position() const { return position_; }
    const std::string& title() const { return title_; }
    const std::string& url() const { return url_; }
    const std::string& symbolImageName() const { return symbolImageName_; }
    const std::string& customFavoritesFolderServerID() const { return customFavoritesFolderServerID_; }
    std::int64_t minimumAPIVersion() const { return minimumAPIVersion_; }

    // The field's local value through the configuration.
    outside::Value objectForKeyedSubscript(const std::string& key) const;
    KRTCRDTGeneration generationForKey(const std::string& key) const;

    std::uint64_t numberOfChildren() const { return numberOfChildren_; }
    std::uint64_t numberOfDeletedChildren() const { return numberOfDeletedChildren_; }
    void setNumberOfChildren(std::uint64_t n) { numberOfChildren_ = n; }
    void setNumberOfDeletedChildren(std::uint64_t n) { numberOfDeletedChildren_ = n; }
    std::uint64_t numberOfLiveChildren() const { return numberOfChildren_ - numberOfDeletedChildren_; }
    // "5", or "5 (3 | 2)" with deleted children.
    std::string numberOfChildrenString() const;

private:
    CloudBookmarkRecordWrapper() = default;

    CloudBookmarkItemConfiguration::Ref configuration_;
    bool isPlaceholder_ = false, isTombstone_ = false, isRoot_ = false, isFolderRecord_ = true, pinned_ = false;
    std::optional<QSRecord> record_;
    QSRecordID recordID_;
    std::optional<QSRecordID> parentRecordID_;
    std::int64_t state_ = 0;
    std::optional<KRTCRDTPosition> position_;
    std::string title_, url_, symbolImageName_, customFavoritesFolderServerID_;
    std::int64_t minimumAPIVersion_ = 0;
    std::uint64_t numberOfChildren_ = 0, numberOfDeletedChildren_ = 0;
};
