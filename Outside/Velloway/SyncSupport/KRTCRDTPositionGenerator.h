// Makes new sync positions for items that moved inside their folder, for one sync. The caller
// hands over the moved items grouped by parent folder; the generator asks its delegate for the
// neighbours of each moved item and for the positions those neighbours already have, and
// places every run of moved siblings, in folder order, between the nearest unmoved neighbours
// that have a position. Items that did not move keep their stored position.
//
// Lives on the queue of the sync that owns it (one sync at a time); not thread-safe.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

class KRTCRDTPositionGenerator;

class KRTCRDTPositionGeneratorDelegate {
public:
    virtual ~KRTCRDTPositionGeneratorDelegate() = default;
    // The position the item with this record name has now; nothing when it has none.
    virtual std::optional<KRTCRDTPosition> positionGenerator(KRTCRDTPositionGenerator& generator,
                                                             const std::string& positionForRecordName) = 0;
    // The record name of the item just before / after this one in its folder; nothing at the ends.
    virtual std::optional<std::string> recordNameOfBookmarksBeforeRecordWithName(KRTCRDTPositionGenerator& generator,
                                                                                 const std::string& recordName) = 0;
    virtual std::optional<std::string> recordNameOfBookmarksAfterRecordWithName(KRTCRDTPositionGenerator& generator,
                                                                                const std::string& recordName) = 0;
};

class KRTCRDTPositionGenerator {
public:
    KRTCRDTPositionGenerator(std::string deviceIdentifier, std::weak_ptr<KRTCRDTPositionGeneratorDelegate> delegate);

    void setDelegate(std::weak_ptr<KRTCRDTPositionGeneratorDelegate> delegate) { delegate_ = std::move(delegate); }

    // Record names of moved children by parent folder record name. Positions made by an
    // earlier call are kept unless the item is named again.
    void generatePositionsForChildRecordNamesGroupedByParentFolders(
        const std::map<std::string, std::set<std::string>>& childRecordNamesByParent);

    // A moved item's new position, else the item's current position from the delegate.
    std::optional<KRTCRDTPosition> positionForBookmarkWithRecordName(const std::string& recordName);

private:
    void placeRunStartingAt(const std::string& recordName, const std::unordered_set<std::string>& moved,
                            std::shared_ptr<KRTCRDTPositionGeneratorDelegate> delegate);

    std::string deviceIdentifier_;
    std::weak_ptr<KRTCRDTPositionGeneratorDelegate> delegate_;
    // New positions of moved items; within a folder they keep the folder's order.
    std::unordered_map<std::string, KRTCRDTPosition> generated_;
};
