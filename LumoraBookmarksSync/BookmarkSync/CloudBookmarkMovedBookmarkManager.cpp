/*
 * Applies record moves and deletions to the local bookmark tree even when they arrive in an order
 * the tree can't yet accept. Each move is tried at once. A record whose parent can't take it yet
 * waits in a temporary folder, with its wanted parent noted in memory. A verification pass then
 * climbs the parent chain of every noted record, sends the top of each broken or looping chain to
 * the root, and moves the waiting records to their parents. Sorting by sync position comes after
 * that, since the pass marks further folders for it. Local removal of deleted records belongs
 * after the pass too, because the pass reads the deleted names and their folders' children.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkMovedBookmarkManager.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::log::Pub;

namespace {

const outside::log::Handle& managerLog() { return lumora_cloudBookmarksLog(); }
constexpr int kMaximumReorderDepth = 400;
const std::string kTemporaryFolder = KRTCloudBookmarkListRecordNameTemporaryParentFolder;

// Type 0 stands for "not built-in"; the temporary folder is created with that same type.
bool isBuiltInName(const std::string& name) { return lumora_folderTypeForRecordName(name) != 0; }

// Heard by the sync controller's collector of detected problems.
constexpr const char* kDidDetectBugNotification = "cloudBookmarkDidDetectBug";

// Digits 3 and 7 from device X come out as "3.7@X". Used for debug logging only.
std::string describedPosition(const std::optional<KRTCRDTPosition>& position) {
    if (!position) return "(none)";
    std::string digits;
    for (auto digit : position->digits()) digits += (digits.empty() ? "" : ".") + std::to_string(digit);
    return digits + "@" + position->deviceIdentifier();
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return "(" + out + ")";
}

}  // namespace

// No folder name means the root. An unknown name yields QNBookmarkNotFoundID, which callers must
// check before using the result as a folder.
std::int64_t CloudBookmarkMovedBookmarkManager::localIDOf(const std::optional<std::string>& folder) const {
    if (!folder) return BookmarksRootID;
    return accessor_.localIDWithServerId(*folder, database_);
}

bool CloudBookmarkMovedBookmarkManager::placeItem(const std::string& recordName, const std::optional<std::string>& folder) {
    return placeItem(accessor_.copyItemWithServerId(recordName, database_), folder);
}

// False covers three cases that callers treat alike: the item is missing, the folder is missing,
// or the move was refused. An item already in the folder counts as success and keeps its index,
// because order among siblings is settled later by the reorder methods.
bool CloudBookmarkMovedBookmarkManager::placeItem(const QNBookmarkItemRef& item, const std::optional<std::string>& folder) {
    const std::int64_t folderID = localIDOf(folder);
    if (!item || folderID == QNBookmarkNotFoundID) return false;
    if (accessor_.parentLocalIDWithItem(item) == folderID) return true;
    // Refused when the folder lies inside the item: a loop the verification pass breaks.
    return accessor_.moveItem(item, folderID, -1);
}

// False here means the item exists but could not be placed. A record missing locally is reported
// and then counted as success, so callers don't go on to try the root for something that isn't
// there.
bool CloudBookmarkMovedBookmarkManager::moveKnownItem(const std::string& recordName, const std::optional<std::string>& folder) {
    if (auto item = accessor_.copyItemWithServerId(recordName, database_)) return placeItem(item, folder);
    managerLog().error("Trying to move existing record with name {} into parent folder {} but the record does not exist locally!",
                       {Pub(recordName), Pub(folder.value_or(KRTCloudBookmarkListRecordNameTopBookmark))});
    outside::Value::Array bugIDs{outside::Value("31742989"), outside::Value("32414244")};
    outside::NotificationCenter::defaultCenter().post(kDidDetectBugNotification, this, {{"bugIDs", outside::Value(std::move(bugIDs))}});
    // Nothing is there to move: the caller goes on as if it had been.
    return true;
}

void CloudBookmarkMovedBookmarkManager::createBuiltInFolderIfNeeded(const std::string& recordName) {
    if (accessor_.copyItemWithServerId(recordName, database_)) return;
    managerLog().info("Creating built-in folder with record name: {}", {Pub(recordName)});
    auto folder = accessor_.createFolder(lumora_folderTypeForRecordName(recordName), BookmarksRootID, -1, database_);
    // The record name must be attached at once: every later lookup of this folder goes by that
    // name, and without it the next call would create a second folder.
    if (folder) accessor_.setServerId(recordName, folder);
    rootRequiresReordering_ = true;
}

void CloudBookmarkMovedBookmarkManager::placeInRoot(const std::string& recordName) {
    if (!placeItem(recordName, std::nullopt)) managerLog().error("Could not insert record with name {} in root folder!", {Pub(recordName)});
    // Set even if the item was in the root already, since its position among the root's children
    // may still have to be worked out again.
    rootRequiresReordering_ = true;
}

void CloudBookmarkMovedBookmarkManager::createTemporaryParentFolderIfNeeded() {
    if (hasTemporaryParentFolder_) return;
    auto folder = accessor_.createFolder(0, BookmarksRootID, -1, database_);
    if (folder) accessor_.setServerId(kTemporaryFolder, folder);
    // Stays false if creation failed, so the next record that needs parking tries again.
    hasTemporaryParentFolder_ = folder != nullptr;
}

// Must run after the waiting records have been moved to their parents; whatever is still here and
// not marked deleted is treated as stranded. Children marked deleted are left in the folder on
// purpose and are not carried to the root.
void CloudBookmarkMovedBookmarkManager::deleteTemporaryParentFolder() {
    if (!hasTemporaryParentFolder_) return;
    std::vector<std::string> left;
    for (const auto& child : childRecordNames(kTemporaryFolder)) {
        if (!deleted_.contains(child)) left.push_back(child);
    }
    if (!left.empty()) {
        // Never lose them with the folder: they go to the root.
        managerLog().error("The temporary folder contains {} records that were not marked as deleted or moved to their final location. "
                           "Record names: {}",
                           {Pub(left.size()), Pub(joined(left))});
        for (const auto& child : left) placeInRoot(child);
    }
    if (auto folder = accessor_.copyItemWithServerId(kTemporaryFolder, database_)) accessor_.deleteItemWithoutTombstone(folder);
    hasTemporaryParentFolder_ = false;
}

// Tries the simple destinations first. Records bound for the root or for a built-in folder are not
// noted for verification, because such a parent belongs directly under the root and can't close a
// loop. Any other parent may be missing, deleted later or inside the record itself, so those moves
// are noted and checked.
void CloudBookmarkMovedBookmarkManager::insertBookmark(const std::string& recordName, const std::string& parentName) {
    if (parentName == KRTCloudBookmarkListRecordNameTopBookmark) return placeInRoot(recordName);
    if (isBuiltInName(recordName)) {
        managerLog().error("Built-in bookmark folder with record name: {} was moved to parent with record name: {} instead of root",
                           {Pub(recordName), Pub(parentName)});
        // Remembered so that the verification pass includes this name in the set of reparented
        // records it returns.
        misplacedBuiltIns_.insert(recordName);
        return placeInRoot(recordName);
    }
    if (isBuiltInName(parentName)) {
        foldersToReorder_.insert(parentName);
        createBuiltInFolderIfNeeded(parentName);
        if (!placeItem(recordName, parentName)) {
            managerLog().error("Could not insert record with name {} in built-in folder {}!", {Pub(recordName), Pub(parentName)});
        }
        return;
    }
    // Noted before placing, whatever the outcome. Say B is to go into A while A still lies inside
    // B: the move is refused and B is parked, with A kept as its wanted parent. If A then moves to
    // the root, the verification pass finds B's chain sound and moves B into A.
    moved_.insert(recordName);
    childToParent_[recordName] = parentName;
    if (placeItem(recordName, parentName)) {
        // Marked only when the record really landed there. For a parked record the verification
        // pass marks the parent after the final move.
        foldersToReorder_.insert(parentName);
        return;
    }
    createTemporaryParentFolderIfNeeded();
    if (!placeItem(recordName, kTemporaryFolder)) {
        managerLog().error("Could not insert record with name {} in temporary folder!", {Pub(recordName)});
    }
}

void CloudBookmarkMovedBookmarkManager::addMovedBookmark(const CloudBookmark& bookmark) {
    std::string parent = bookmark.parentRecordName();
    if (parent.empty()) {
        managerLog().error("Missing parent record name for bookmark with name {}. Reparenting to root.", {Pub(bookmark.recordName())});
        // ancestorToReparent recognises this placeholder as a parent and picks the record for the
        // root, so a record without a parent goes through the same path as other orphans and is
        // returned among the reparented names.
        parent = KRTCloudBookmarkListRecordNameNullParentFolder;
    } else {
        managerLog().info("Moving record {} into parent record {}", {Pub(bookmark.recordName()), Pub(parent)});
    }
    insertBookmark(bookmark.recordName(), parent);
    // A move that comes after a deletion revives the record. Its name may still sit in
    // deletedUnchecked_, which is why the rescue step tests deleted_ again.
    deleted_.erase(bookmark.recordName());
}

void CloudBookmarkMovedBookmarkManager::didLocallyMoveBookmarkWithRecordName(const std::string& recordName) {
    managerLog().info("Marking record name {} as moved locally", {Pub(recordName)});
    // No wanted parent is noted, since the move has been made locally already; if none was noted
    // earlier, the chain check reads the parent from the database.
    moved_.insert(recordName);
    deleted_.erase(recordName);
}

void CloudBookmarkMovedBookmarkManager::setFolderRequiresReordering(const std::string& folder) {
    if (folder == KRTCloudBookmarkListRecordNameTopBookmark) {
        rootRequiresReordering_ = true;
    } else {
        foldersToReorder_.insert(folder);
    }
}

// Only marks the record. The item stays in the database until
// removeLocalItemsForDeletedRecordNames, so that the verification pass can still list a deleted
// folder's children and save the live ones.
void CloudBookmarkMovedBookmarkManager::didDeleteBookmarkWithRecordName(const std::string& recordName) {
    if (isBuiltInName(recordName)) {
        managerLog().error("Attempted to delete built-in record with name: {}, ignoring", {Pub(recordName)});
        return;
    }
    managerLog().info("Marking record name {} as deleted", {Pub(recordName)});
    // Dropping both notes keeps the pass from checking the record or moving it to a parent it was
    // once meant for.
    moved_.erase(recordName);
    childToParent_.erase(recordName);
    if (deleted_.insert(recordName).second) deletedUnchecked_.push_back(recordName);
}

// False means the record isn't in the database. True with no parent means the chain ends here,
// which callers take as rooted. A noted parent wins over the stored one, because a parked record's
// stored parent is just the temporary folder.
bool CloudBookmarkMovedBookmarkManager::lookUp(const std::string& recordName, std::optional<std::string>& parent) const {
    if (auto it = childToParent_.find(recordName); it != childToParent_.end()) {
        if (accessor_.localIDWithServerId(recordName, database_) == QNBookmarkNotFoundID) return false;
        parent = it->second;
        return true;
    }
    auto place = accessor_.copyLocalIDAndParentServerIdWithServerId(recordName, database_);
    if (!place) return false;
    parent = std::move(place->second);
    return true;
}

// Climbs from a record towards the root and returns the one record that must be moved to the root
// to mend the chain, or nothing if the chain is sound or was dealt with before. Names on a broken
// chain are marked verified as well, so the caller has to root the returned record: later chains
// that meet these names stop there and rely on it.
std::optional<std::string> CloudBookmarkMovedBookmarkManager::ancestorToReparent(const std::string& recordName, std::set<std::string>& verified) const {
    if (verified.contains(recordName)) {
        managerLog().info("Already verified parent chain fo record with name {}", {Pub(recordName)});
        return std::nullopt;
    }
    managerLog().info("Checking parent chain of record with name {}", {Pub(recordName)});
    // Names verified before this chain are those in `verified` but not in the chain itself
    // (no copy of the set per chain: a sync of thousands of moved items stays linear).
    std::vector<std::string> chain{recordName};
    std::set<std::string> inChain{recordName};
    verified.insert(recordName);
    std::optional<std::string> parent;
    if (!lookUp(recordName, parent)) {
        managerLog().error("Moved bookmark with record name {} was actually not saved to the database!", {Pub(recordName)});
        return std::nullopt;
    }
    std::string current = recordName;
    while (parent) {
        const std::string p = *parent;
        if (p == KRTCloudBookmarkListRecordNameNullParentFolder) return current;
        if (deleted_.contains(p)) {
            managerLog().info("Parent {} was deleted, reparenting {}", {Pub(p), Pub(current)});
            return current;
        }
        // Has to come before the test of `verified`: names of this chain are in both sets, so with
        // the tests swapped every loop would pass for a chain already checked.
        if (inChain.contains(p)) {
            // A loop: its smallest name goes to the root, so every device picks the same one.
            const auto at = std::find(chain.begin(), chain.end(), p);
            const std::string chosen = *std::min_element(at, chain.end());
            managerLog().info("Loop detected, reparenting {} in list {}", {Pub(chosen), Pub(joined(std::vector<std::string>(at, chain.end())))});
            return chosen;
        }
        // An earlier chain has already climbed through this name, and any fault above it has been
        // mended.
        if (verified.contains(p)) return std::nullopt;
        std::optional<std::string> next;
        if (!lookUp(p, next)) {
            managerLog().info("Parent {} is not in the database, reparenting {}", {Pub(p), Pub(current)});
            return current;
        }
        chain.push_back(p);
        inChain.insert(p);
        verified.insert(p);
        current = p;
        parent = next;
    }
    return std::nullopt;
}

// Checks the stored parent rather than the noted moves, so it also catches built-in folders that
// were out of place before this sync. They count as misplaced and are returned with the reparented
// names.
void CloudBookmarkMovedBookmarkManager::reparentBuiltInFoldersIfNeeded() {
    for (const char* name : {KRTCloudBookmarkListRecordNameFavoritesBar, KRTCloudBookmarkListRecordNameBookmarksMenu,
                             KRTCloudBookmarkListRecordNameReadingList}) {
        auto item = accessor_.copyItemWithServerId(name, database_);
        if (!item || accessor_.parentLocalIDWithItem(item) == BookmarksRootID) continue;
        placeInRoot(name);
        misplacedBuiltIns_.insert(name);
    }
}

void CloudBookmarkMovedBookmarkManager::rescueLiveChildrenOfDeletedFolders() {
    // A folder deleted elsewhere may hold items added or moved into it here meanwhile; those
    // were deleted by no one, so they are checked like moved items and end up in the root.
    for (const auto& name : std::exchange(deletedUnchecked_, {})) {
        if (!deleted_.contains(name)) continue;
        for (const auto& child : childRecordNames(name)) {
            if (!deleted_.contains(child) && child != kTemporaryFolder) moved_.insert(child);
        }
    }
}

// Does the whole repair in a fixed order: built-in folders, rescued children, root position,
// broken chains, final moves, temporary folder. With `remember` set, the tree is still repaired,
// but the notes are put back afterwards, so that a later pass meets the same problems and can
// return them.
std::set<std::string> CloudBookmarkMovedBookmarkManager::verificationPass(bool remember, std::optional<KRTCRDTPosition>* lastPosition) {
    if (!moved_.empty()) reparentBuiltInFoldersIfNeeded();
    rescueLiveChildrenOfDeletedFolders();
    // Runs before the early return, so the caller gets the last position even when nothing moved.
    // It also runs before any record is rooted below, so those records don't count towards it;
    // they set the root's reorder flag again for a later sort.
    reorderRoot(lastPosition);
    std::set<std::string> result;
    if (moved_.empty()) return result;
    std::set<std::string> verified;
    // Copied after the rescue step, so that rescued children are remembered too, and before the
    // loops below consume the notes.
    auto movedCopy = moved_;
    auto misplacedCopy = misplacedBuiltIns_;
    auto mapCopy = childToParent_;
    for (const auto& name : misplacedBuiltIns_) {
        result.insert(name);
        // These are in the root already, so a chain that reaches one of them can stop there.
        verified.insert(name);
    }
    misplacedBuiltIns_.clear();
    for (const auto& name : std::set<std::string>(moved_)) {
        auto ancestor = ancestorToReparent(name, verified);
        if (!ancestor) continue;
        if (remember) {
            std::optional<std::string> parent;
            // The parent must be read before the note is erased and the record moved; afterwards
            // only the root would be found. If X sat in deleted folder F, X goes to the root now
            // but is remembered with F as its parent, so the next pass picks X again.
            if (lookUp(*ancestor, parent) && parent) {
                movedCopy.insert(*ancestor);
                mapCopy[*ancestor] = *parent;
            } else {
                managerLog().error("Record with name {} does not have a parent even though it was checked right before", {Pub(*ancestor)});
            }
        }
        // Without this the loop over the noted moves below would put the record straight back
        // under the parent that broke its chain.
        childToParent_.erase(*ancestor);
        if (!moveKnownItem(*ancestor, std::nullopt)) {
            managerLog().error("Failed to insert {} into the root folder and for some reason the parent folder does not exist or creates a cycle!",
                               {Pub(*ancestor)});
        }
        result.insert(*ancestor);
        rootRequiresReordering_ = true;
    }
    moved_.clear();
    managerLog().info("Did finish checking hierarchy consistency, will move remaining records into their final location");
    // Runs only when all chains are mended, since placing a record in a folder that still lies
    // inside it would be refused. This is what takes parked records out of the temporary folder.
    for (const auto& [child, parent] : childToParent_) {
        managerLog().info("Will move record {} into parent {}", {Pub(child), Pub(parent)});
        if (moveKnownItem(child, parent)) {
            foldersToReorder_.insert(parent);
            continue;
        }
        managerLog().error("Could not move {} into folder {} even though all cycles and broken hierarchies should have been detected and fixed "
                           "beforehand. Moving to the root.",
                           {Pub(child), Pub(parent)});
        if (moveKnownItem(child, std::nullopt)) {
            result.insert(child);
        } else {
            managerLog().error("Failed to insert {} into the root folder after failing to insert it into {}, apparently there is no hierarchy to "
                               "speak of.",
                               {Pub(child), Pub(parent)});
        }
        rootRequiresReordering_ = true;
    }
    childToParent_.clear();
    // Comes after the final moves, or records still waiting for their parent would be sent to the
    // root instead.
    deleteTemporaryParentFolder();
    if (remember) {
        moved_ = std::move(movedCopy);
        misplacedBuiltIns_ = std::move(misplacedCopy);
        childToParent_ = std::move(mapCopy);
    }
    return result;
}

std::set<std::string> CloudBookmarkMovedBookmarkManager::bookmarksByVerifyingAndReparentingUnrootedBookmarks(
    std::optional<KRTCRDTPosition>* lastValidPositionInRootFolder) {
    return verificationPass(false, lastValidPositionInRootFolder);
}

// The set of reparented names is dropped here. Because the notes are restored, a later call of
// bookmarksByVerifyingAndReparentingUnrootedBookmarks can find those records again and return
// them.
void CloudBookmarkMovedBookmarkManager::verifyAndReparentUnrootedBookmarksRememberingOriginalParents() { verificationPass(true, nullptr); }

// Children without a record name are left out. Code that uses the result dereferences serverId
// without a test and depends on this filter. An unknown folder gives an empty list.
std::vector<QNBookmarkChildSyncInfo> CloudBookmarkMovedBookmarkManager::namedChildren(std::int64_t folderID) const {
    if (folderID == QNBookmarkNotFoundID) return {};
    auto children = accessor_.copySyncInfoOfChildrenInFolderWithLocalID(folderID, database_);
    std::erase_if(children, [](const QNBookmarkChildSyncInfo& child) { return !child.serverId || child.serverId->empty(); });
    return children;
}

std::vector<std::string> CloudBookmarkMovedBookmarkManager::childRecordNames(const std::optional<std::string>& folder) const {
    std::vector<std::string> names;
    for (auto& child : namedChildren(localIDOf(folder))) names.push_back(std::move(*child.serverId));
    return names;
}

std::optional<KRTCRDTPosition> CloudBookmarkMovedBookmarkManager::positionOf(const QNBookmarkChildSyncInfo& child) const {
    // The root's own record name has no position (and is reported where positions are read).
    if (*child.serverId == KRTCloudBookmarkListRecordNameTopBookmark) {
        return CloudBookmark::positionForItemWithRecordName(*child.serverId, database_, accessor_);
    }
    // Uses the sync data fetched together with the child, which spares a separate lookup for each
    // item.
    return child.syncData ? QNBookmarkSyncData::positionFromContentsOfData(*child.syncData) : std::nullopt;
}

// Children without a position are missing from the result, so setChildrenOrder gives them no
// index. `last` receives the greatest position, and is left untouched if no child has one.
std::vector<std::string> CloudBookmarkMovedBookmarkManager::sortedByPosition(const std::vector<QNBookmarkChildSyncInfo>& children,
                                                                             std::optional<KRTCRDTPosition>* last) const {
    std::vector<std::pair<KRTCRDTPosition, std::string>> placed;
    for (const auto& child : children) {
        const std::string& name = *child.serverId;
        auto position = positionOf(child);
        // Tested first so that the position text isn't built for every child when debug logging is
        // off.
        if (outside::log::isEnabled(managerLog(), outside::log::Level::Debug)) {
            managerLog().debug("Record name {}, position: {}", {Pub(name), Pub(describedPosition(position))});
        }
        if (position) placed.emplace_back(std::move(*position), name);
    }
    // Two items with one position (one device's identifier and digits) go by record name, so
    // every device orders them alike whatever order they came in.
    std::sort(placed.begin(), placed.end());
    if (last && !placed.empty()) *last = placed.back().first;
    std::vector<std::string> out;
    for (auto& [_, name] : placed) out.push_back(std::move(name));
    return out;
}

// Walks the wanted order and moves only what stands in the wrong place. With children 1, 2, 3 and
// wanted order 3, 1, 2, item 3 is moved to index 0, the list is then 3, 1, 2, and the other two
// need no move. Children not named in `order` drift behind the ordered ones: 9, 1, 2 with order 1,
// 2 ends as 1, 2, 9.
void CloudBookmarkMovedBookmarkManager::setChildrenOrder(std::int64_t folderID, const std::vector<std::string>& order,
                                                         const std::vector<QNBookmarkChildSyncInfo>& children) {
    std::unordered_map<std::string, std::int64_t> childIDs;
    for (const auto& child : children) childIDs.emplace(*child.serverId, child.localID);
    // Most syncs find the order already right: an item already in its place is not moved again.
    auto current = accessor_.copyLocalIDsInFolderWithLocalID(folderID, database_).value_or(std::vector<std::int64_t>{});
    std::size_t index = 0;
    for (const auto& name : order) {
        QNBookmarkItemRef item;
        std::int64_t id = QNBookmarkNotFoundID;
        if (auto known = childIDs.find(name); known != childIDs.end()) {
            id = known->second;
        } else {
            // Not a child yet (a built-in list kept elsewhere): found by its record name.
            item = accessor_.copyItemWithServerId(name, database_);
            if (!item) continue;
            id = item->localID;
        }
        const bool inPlace = index < current.size() && current[index] == id;
        if (!inPlace) {
            if (!item) item = accessor_.copyItemWithServerId(name, database_);
            if (!item) continue;
            // An item that could not be moved holds no place: the next one takes this index.
            if (!accessor_.moveItem(item, folderID, static_cast<std::int64_t>(index))) continue;
            // A move shifts the items after it, so the next comparison needs a fresh list.
            current = accessor_.copyLocalIDsInFolderWithLocalID(folderID, database_).value_or(std::vector<std::int64_t>{});
        }
        ++index;
    }
}

// Sorts the root only when something marked it, but fills `last` either way. The built-in folders
// come first in a fixed order, then the positioned items, then the temporary folder.
void CloudBookmarkMovedBookmarkManager::reorderRoot(std::optional<KRTCRDTPosition>* last) {
    const auto rootChildren = namedChildren(BookmarksRootID);
    std::vector<QNBookmarkChildSyncInfo> children;
    for (const auto& child : rootChildren) {
        // Built-in folders and the temporary folder get their place by rule, not by position, so
        // they are kept out of both the sort and the last position.
        if (!isBuiltInName(*child.serverId) && *child.serverId != kTemporaryFolder) children.push_back(child);
    }
    if (!rootRequiresReordering_) {
        // The root keeps its order. The last valid position is the greatest any of its items
        // holds (not its last child's: the temporary folder, which has none, stands last while
        // it is there, and an item rooted after nothing would take a position already held).
        if (last) {
            last->reset();
            for (const auto& child : children) {
                if (auto position = positionOf(child); position && (!*last || **last < *position)) *last = std::move(position);
            }
        }
        return;
    }
    managerLog().info("Reordering children of root folder");
    std::vector<std::string> order;
    for (const char* builtIn : {KRTCloudBookmarkListRecordNameFavoritesBar, KRTCloudBookmarkListRecordNameBookmarksMenu,
                                KRTCloudBookmarkListRecordNameReadingList}) {
        if (accessor_.copyItemWithServerId(builtIn, database_)) order.push_back(builtIn);
    }
    for (auto& name : sortedByPosition(children, last)) order.push_back(std::move(name));
    if (hasTemporaryParentFolder_) order.push_back(kTemporaryFolder);
    // Takes the unfiltered children, so that the ids of built-in folders already in the root are
    // known without another lookup. One that lies elsewhere is found by name and moved into the
    // root.
    setChildrenOrder(BookmarksRootID, order, rootChildren);
    managerLog().info("Did finish reordering children of root folder");
    rootRequiresReordering_ = false;
}

// A folder that no longer exists has no children to list and ends at the early return, so stale
// names in foldersToReorder_ do no harm.
void CloudBookmarkMovedBookmarkManager::reorderFolder(const std::string& folder) {
    const std::int64_t folderID = localIDOf(folder);
    const auto children = namedChildren(folderID);
    if (children.empty()) {
        managerLog().debug("No children to reorder in folder with Server Sync ID: {}", {Pub(folder)});
        return;
    }
    managerLog().info("Reordering children of record with Server Sync ID: {}", {Pub(folder)});
    setChildrenOrder(folderID, sortedByPosition(children, nullptr), children);
    managerLog().info("Did finish reordering children of record with Server Sync ID: {}", {Pub(folder)});
}

// Should follow the verification pass, which adds to both the root flag and foldersToReorder_ as
// it moves records.
void CloudBookmarkMovedBookmarkManager::moveBookmarksIntoPlace() {
    managerLog().info("Fixing order in local storage based on Skyledger positions");
    reorderRoot(nullptr);
    for (const auto& folder : foldersToReorder_) reorderFolder(folder);
    foldersToReorder_.clear();
}

// Run this after a verification pass. It empties the queue the rescue step reads and removes the
// folders whose children that step lists, so live items inside them could no longer be found that
// way.
void CloudBookmarkMovedBookmarkManager::removeLocalItemsForDeletedRecordNames() {
    managerLog().info("Removing {} local items that were deleted on the server", {Pub(deleted_.size())});
    for (const auto& name : deleted_) {
        if (auto item = accessor_.copyItemWithServerId(name, database_)) accessor_.deleteItemWithoutTombstone(item);
    }
    deleted_.clear();
    deletedUnchecked_.clear();
}

// Depth first, each folder being sorted before its children are visited. Every named child is
// entered, plain bookmarks included; those simply have no children to sort. The root is only
// walked here, as reorderAllBookmarksUsingSyncPosition has sorted it already.
void CloudBookmarkMovedBookmarkManager::reorderRecursively(const std::optional<std::string>& folder, int depth) {
    if (folder) {
        if (reorderedFolders_.contains(*folder)) {
            managerLog().fault("Unexpectedly found cycle in bookmarks hierarchy since {} has already been sorted among {} folders sorted so far",
                               {Pub(*folder), Pub(reorderedFolders_.size())});
            return;
        }
        // The root has depth 0, so folders down to depth 400 are sorted and a branch stops at 401.
        // This bounds the call stack on very deep trees; sibling branches go on.
        if (depth > kMaximumReorderDepth) {
            managerLog().fault("Stopping recursing updating children order at {} since depth has exceeded limit", {Pub(*folder)});
            return;
        }
        managerLog().notice("Reordering children of {}", {Pub(*folder)});
        reorderedFolders_.insert(*folder);
        reorderFolder(*folder);
    }
    const auto children = childRecordNames(folder);
    const std::string name = folder.value_or(KRTCloudBookmarkListRecordNameTopBookmark);
    if (children.empty()) {
        managerLog().notice("No children of bookmark {} to recurse on", {Pub(name)});
    } else {
        managerLog().notice("Recursing to update order for {} children of {}", {Pub(children.size()), Pub(name)});
    }
    for (const auto& child : children) {
        if (folder && child == *folder) {
            managerLog().fault("Child bookmark ID unexpectedly equal to parent server ID {}", {Pub(child)});
            continue;
        }
        reorderRecursively(child, depth + 1);
    }
}

void CloudBookmarkMovedBookmarkManager::reorderAllBookmarksUsingSyncPosition() {
    managerLog().notice("Beginning reorder of all bookmarks in local storage based on Skyledger sync data");
    // Forces a real sort; without the flag reorderRoot would leave the root's order as it is.
    rootRequiresReordering_ = true;
    reorderRoot(nullptr);
    reorderRecursively(std::nullopt, 0);
    // Must be emptied after each run, or the next one would take every folder for part of a cycle
    // and skip it.
    reorderedFolders_.clear();
}
