/*
 * Walks the folders below a root record breadth first and works out a position for each child that
 * needs one and has no valid one stored. Setting the root runs the walk and fills three maps:
 * children by folder, child folders by folder, and new positions by record name. The enumerator
 * repeats the same breadth-first order from the first two maps without reading the database again.
 * It depends on the generator keeping its root, and ends once that changes.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationPositionGenerator.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkUpdater.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

namespace {

using outside::log::Pub;

// Used for log lines: digits 3 and 7 from device "A" read "3.7@A".
std::string migrationPositionText(const std::optional<KRTCRDTPosition>& position) {
    if (!position) return "(null)";
    std::string out;
    for (auto digit : position->digits()) out += (out.empty() ? "" : ".") + std::to_string(digit);
    return out + "@" + position->deviceIdentifier();
}

}  // namespace

// The identifier is read through the member because the parameter has been moved from by then.
// Members are initialised in declaration order, so accessor_ must stay declared before
// deviceIdentifier_.
CloudBookmarkSyncMigrationPositionGenerator::CloudBookmarkSyncMigrationPositionGenerator(QNBookmarkDatabaseRef database, KRTBookmarkDBAccess accessor)
    : database_(std::move(database)), accessor_(std::move(accessor)), deviceIdentifier_(CloudBookmarkDeviceIdentifier(accessor_)) {}

void CloudBookmarkSyncMigrationPositionGenerator::setRootRecordName(const std::string& rootRecordName) {
    // The same root again keeps the earlier results, so changes made to the database since that
    // walk are not picked up.
    if (rootRecordName == rootRecordName_) return;
    rootRecordName_ = rootRecordName;
    recordNamesToChildRecordNames_.clear();
    recordNamesToChildFolderRecordNames_.clear();
    recordNamesToPositions_.clear();
    if (!rootRecordName_.empty()) generateRecordPositions();
}

// Null means the folder was not walked; a walked folder without children gives an empty list. The
// pointer goes into the map and is dead once another root is set.
const std::vector<std::string>* CloudBookmarkSyncMigrationPositionGenerator::childRecordNamesForRecordName(const std::string& recordName) const {
    auto it = recordNamesToChildRecordNames_.find(recordName);
    return it == recordNamesToChildRecordNames_.end() ? nullptr : &it->second;
}

const std::vector<std::string>* CloudBookmarkSyncMigrationPositionGenerator::childFolderRecordNamesForRecordName(const std::string& recordName) const {
    auto it = recordNamesToChildFolderRecordNames_.find(recordName);
    return it == recordNamesToChildFolderRecordNames_.end() ? nullptr : &it->second;
}

std::optional<KRTCRDTPosition> CloudBookmarkSyncMigrationPositionGenerator::positionForRecordName(const std::string& recordName) const {
    auto it = recordNamesToPositions_.find(recordName);
    if (it == recordNamesToPositions_.end()) return std::nullopt;
    return it->second;
}

// The root's children are the items under no server identifier. Read one child after another.
std::vector<std::string> CloudBookmarkSyncMigrationPositionGenerator::childRecordNamesInFolder(const std::string& folder) const {
    std::vector<std::string> children;
    const auto parent = folder == KRTCloudBookmarkListRecordNameTopBookmark ? std::nullopt : std::optional<std::string>(folder);
    for (auto child = accessor_.copyFirstServerIdInFolderWithServerId(parent, database_); child;
         child = accessor_.copyServerIdInFolderAfterServerId(*child, database_)) {
        children.push_back(*child);
    }
    return children;
}

// For children A (position 1), B (none) and C (position 2), the scan ends with 2 as the last valid
// position, so B is placed after C although it was listed before it. New positions are given only
// after the full scan for this reason.
void CloudBookmarkSyncMigrationPositionGenerator::generateRecordPositions() {
    auto& log = lumora_cloudBookmarksLog();
    std::deque<std::string> queue{rootRecordName_};
    // What one folder reads (its child list, its items and their sync data) goes at the end of
    // its turn, so a large database does not pile it up over the walk.
    while (!queue.empty()) {
        const std::string folder = queue.front();
        queue.pop_front();
        const auto children = childRecordNamesInFolder(folder);
        std::vector<std::string> needingPosition, folders;
        std::optional<KRTCRDTPosition> lastValidPosition;
        std::optional<std::string> lastValidName;
        for (const auto& name : children) {
            // A name with a folder type of its own is walked as a folder but never gets a
            // position. A folder recognised by its item type below is both walked and checked for
            // a position.
            if (lumora_folderTypeForRecordName(name) != 0) {
                folders.push_back(name);
                continue;
            }
            std::optional<KRTCRDTPosition> position;
            if (auto item = accessor_.copyItemWithServerId(name, database_)) {
                if (accessor_.itemTypeWithItem(item) == 1) folders.push_back(name);
                if (auto data = accessor_.copySyncDataWithItem(item)) position = QNBookmarkSyncData::positionFromContentsOfData(*data);
            }
            // A stored position without digits orders nowhere among its siblings (it would
            // compare equal to any other such one and tie for good): it is treated as none and
            // the record is given a new one.
            if (!position || !position->isValid()) {
                log.debug("Record {} has no position and needs saving in folder {}", {Pub(name), Pub(folder)});
                needingPosition.push_back(name);
                continue;
            }
            if (!lastValidPosition) {
                lastValidPosition = position;
                continue;
            }
            // Only a larger position moves the mark. With 2, 5, 4 the 4 is logged and the mark
            // stays at 5, so new positions still land after the largest one.
            if (lastValidPosition->compare(*position) == KRTComparisonResult::Ascending) {
                lastValidPosition = position;
                lastValidName = name;
            } else {
                log.error("Found record {} with position {} after record {} with position {}, folder {} should have been sorted before!",
                          {Pub(name), Pub(migrationPositionText(position)), Pub(lastValidName.value_or("(null)")),
                           Pub(migrationPositionText(lastValidPosition)), Pub(folder)});
            }
            if (!needingPosition.empty()) {
                log.error("Found record with name {} after {} records which do not have a position defined yet", {Pub(name), Pub(needingPosition.size())});
            }
        }
        recordNamesToChildRecordNames_[folder] = children;
        recordNamesToChildFolderRecordNames_[folder] = folders;
        std::optional<KRTCRDTPosition> previous = lastValidPosition;
        for (const auto& name : needingPosition) {
            // Each new position is the lower bound for the next, which keeps the unplaced records
            // in their listed order. If no sibling had a valid position, the first one is made
            // with both ends open.
            previous = KRTCRDTPosition::positionBetweenPosition(previous, std::nullopt, deviceIdentifier_);
            recordNamesToPositions_[name] = *previous;
        }
        // Appending at the end makes the walk breadth first: if the root holds F1 and F2, and F1
        // holds F3, the order is root, F1, F2, F3.
        queue.insert(queue.end(), folders.begin(), folders.end());
    }
}

CloudBookmarkSyncMigrationPositionGenerator::Enumerator::Enumerator(std::shared_ptr<const CloudBookmarkSyncMigrationPositionGenerator> parentGenerator) {
    // The root name stays empty here, which nextObject takes as finished.
    if (!parentGenerator || parentGenerator->rootRecordName().empty()) return;
    rootRecordName_ = parentGenerator->rootRecordName();
    parentGenerator_ = std::move(parentGenerator);
    folderRecordQueue_.push_back(rootRecordName_);
}

std::optional<std::string> CloudBookmarkSyncMigrationPositionGenerator::Enumerator::nextObject() {
    if (rootRecordName_.empty()) return std::nullopt;
    // The maps now describe another tree. Clearing the name ends this enumerator for good, even if
    // the generator is later given the old root back.
    if (parentGenerator_->rootRecordName() != rootRecordName_) {
        rootRecordName_.clear();
        return std::nullopt;
    }
    // Loops rather than tests once, because a folder without children adds nothing and the next
    // queued folder must be tried. The root only seeds the queue and is not returned: a root
    // holding A and folder F, with B inside F, gives A, F, B.
    while (currentChildRecordNames_.empty()) {
        if (folderRecordQueue_.empty()) return std::nullopt;
        const std::string folder = folderRecordQueue_.front();
        folderRecordQueue_.pop_front();
        if (const auto* folders = parentGenerator_->childFolderRecordNamesForRecordName(folder)) {
            folderRecordQueue_.insert(folderRecordQueue_.end(), folders->begin(), folders->end());
        }
        if (const auto* children = parentGenerator_->childRecordNamesForRecordName(folder)) {
            currentChildRecordNames_.assign(children->begin(), children->end());
        }
    }
    std::string next = std::move(currentChildRecordNames_.front());
    currentChildRecordNames_.pop_front();
    return next;
}
