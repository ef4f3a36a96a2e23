/*
 * Downloads the bookmark zones of the private and the shared cloud database and reports them as a
 * tree listing, a date-ordered listing, a property list and a summary table.
 * dumpSkyledgerDataPrintByDates is the way in: collectDump blocks until the fetches have ended and
 * gathers a Dump, and report turns that into the requested outputs on the same thread. The tree
 * listing and the property list both rest on debuggerRecordTree, which files the records under
 * their parents and finds the ones that no root reaches. The date listing also compares the
 * records with the local bookmark database, which it closes without saving.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordWrapper.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Marrowin/Support/KRTPrintf.h"
#include "Outside/Nimbra/QSShare.h"

namespace {

// Stands in the output for a value that is missing, and doubles as the record name of the parent
// given to records without one. A deletion whose record type is empty is grouped under it as well.
const std::string kNullRecordName = "(null)";
// Each folder level takes two levels of a property list (its dictionary and its children), and
// the readers of one take 128. The listing indents no deeper either, so a crafted chain of
// folders cannot make its text grow with the square of the chain.
constexpr int kMaximumDocumentFolderDepth = 50;

// Gives the built-in lists ranks 0 to 2 in the order they are written here; any other name gets 3,
// which places it after them.
int builtInOrder(const std::string& name) {
    const std::string order[] = {KRTCloudBookmarkListRecordNameFavoritesBar, KRTCloudBookmarkListRecordNameBookmarksMenu,
                                 KRTCloudBookmarkListRecordNameReadingList};
    for (int i = 0; i < 3; ++i) {
        if (order[i] == name) return i;
    }
    return 3;
}

// Orders siblings by built-in rank, then those with a position before those without, then by
// position, and by record name where positions are equal or missing. For example the reading list
// (rank 2) comes before an ordinary folder (rank 3) even when the folder has the smaller position.
bool siblingLess(const CloudBookmarkRecordWrapper& a, const CloudBookmarkRecordWrapper& b) {
    const int oa = builtInOrder(a.recordName()), ob = builtInOrder(b.recordName());
    if (oa != ob) return oa < ob;
    if (a.position().has_value() != b.position().has_value()) return a.position().has_value();
    if (a.position() && *a.position() != *b.position()) return *a.position() < *b.position();
    return a.recordName() < b.recordName();
}

std::string positionText(const std::optional<KRTCRDTPosition>& p) { return lumora_positionDescription(p); }

// A state without a letter is shown as its number, so state 5 reads "(5)".
std::string stateTag(std::int64_t state) {
    switch (state) {
        case 0: return "(L)";
        case 1: return "(D)";
        case 2: return "(M)";
        default: return "(" + std::to_string(state) + ")";
    }
}

std::string childrenText(const CloudBookmarkRecordWrapper& w) { return w.numberOfChildrenString(); }

}  // namespace

namespace {

// The bookmark records as one tree: wrappers by record ID (a name is unique only within its
// zone, and the dump reads the zones of both databases), each parent's children in sibling
// order, and the roots (the top bookmark first, then placeholders for parents that were not
// fetched, each of those an unrooted parent). A parent is looked for in its child's zone.
// Records that are each other's ancestors reach no root: each such loop is kept by its record
// IDs, from the smallest, in parent order.
struct DebuggerRecordTree {
    // Holds the fetched bookmark records and the placeholders made for their missing parents, so
    // every ID in children, roots and loops can be looked up here with at().
    std::map<QSRecordID, CloudBookmarkRecordWrapper> wrappers;
    std::map<QSRecordID, std::vector<QSRecordID>> children;
    std::vector<QSRecordID> roots;
    std::vector<std::vector<QSRecordID>> loops;
};

// A record without a parent hangs under the one null record ID, whatever its zone.
QSRecordID debuggerParentID(const CloudBookmarkRecordWrapper& wrapper, const QSRecordID& nullRecordID) {
    const auto parent = wrapper.parentRecordName();
    return parent ? QSRecordID(*parent, wrapper.recordID().zoneID) : nullRecordID;
}

// Works in three passes: wrap the records and file them under their parents, order each group of
// siblings and supply missing parents, then look for records that the roots do not reach. The
// order matters, since sorting and counting read the finished wrappers and the search for loops
// relies on each parent having an entry.
DebuggerRecordTree debuggerRecordTree(const CloudBookmarkStore& store, const QSRecordID& nullRecordID, const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs) {
    DebuggerRecordTree tree;
    auto& wrappers = tree.wrappers;
    for (const auto& record : records) {
        auto configuration = store.cloudBookmarkItemConfigurationForRecord(record);
        if (!configuration) continue;
        // The first record of an ID is the one kept; the wrapper is made only for it.
        const auto [kept, added] = wrappers.try_emplace(record.recordID(), record, std::move(configuration));
        // Filing happens just for a newly kept record, so an ID delivered twice does not appear
        // twice among its parent's children or in the counts.
        if (added) tree.children[debuggerParentID(kept->second, nullRecordID)].push_back(kept->first);
    }
    // A parent among the deleted records is a known tombstone; any other missing one unknown.
    const std::set<QSRecordID> deletedIDs(deletedRecordIDs.begin(), deletedRecordIDs.end());
    // The loop adds to wrappers and not to children, so the iteration over children stays valid.
    for (auto& [parent, ids] : tree.children) {
        std::sort(ids.begin(), ids.end(), [&](const QSRecordID& a, const QSRecordID& b) { return siblingLess(wrappers.at(a), wrappers.at(b)); });
        std::size_t deleted = 0;
        // The comparison binds tighter than +=, so this adds 1 for a child in state 1 and 0
        // otherwise: states 0, 1, 1 give 2.
        for (const auto& id : ids) deleted += wrappers.at(id).state() == 1;
        auto found = wrappers.find(parent);
        if (found == wrappers.end()) {
            // A parent that was not fetched gets a placeholder and becomes a root; without it the
            // children would hang from nothing and the lookups with at() further down would throw.
            // The null record ID takes this path too, so records without a parent gather under one
            // placeholder.
            found = wrappers.emplace(parent, CloudBookmarkRecordWrapper::placeholderParent(parent, deletedIDs.contains(parent))).first;
            tree.roots.push_back(parent);
        }
        found->second.setNumberOfChildren(ids.size());
        found->second.setNumberOfDeletedChildren(deleted);
    }
    // Roots of the same name: the store's own zone's first, then the current user's zones, then
    // by zone name.
    const QSRecordZoneID own = store.bookmarksRecordZoneID();
    std::sort(tree.roots.begin(), tree.roots.end(), [&own](const QSRecordID& a, const QSRecordID& b) {
        const bool aTop = a.recordName == KRTCloudBookmarkListRecordNameTopBookmark, bTop = b.recordName == KRTCloudBookmarkListRecordNameTopBookmark;
        if (aTop != bTop) return aTop;
        if (a.recordName != b.recordName) return a.recordName < b.recordName;
        const bool aOwn = a.zoneID == own, bOwn = b.zoneID == own;
        if (aOwn != bOwn) return aOwn;
        const bool aMine = a.zoneID.ownerName == QSCurrentUserDefaultName, bMine = b.zoneID.ownerName == QSCurrentUserDefaultName;
        if (aMine != bMine) return aMine;
        return a.zoneID < b.zoneID;
    });

    // Marks what can be reached from the roots. What remains unmarked is on a loop of parents or
    // below one.
    std::set<QSRecordID> reached;
    std::vector<QSRecordID> pending(tree.roots.begin(), tree.roots.end());
    while (!pending.empty()) {
        const QSRecordID id = pending.back();
        pending.pop_back();
        if (!reached.insert(id).second) continue;
        if (auto it = tree.children.find(id); it != tree.children.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
    }
    // Every record's parent is a record or a placeholder root, so an unreached record's parent
    // chain runs into a loop; each loop is recorded once.
    std::set<QSRecordID> placed;
    for (const auto& [id, w] : wrappers) {
        if (reached.contains(id) || placed.contains(id)) continue;
        std::vector<QSRecordID> chain;
        QSRecordID at = id;
        // Climbs from parent to parent until it meets a record of an earlier chain or of this one.
        // Suppose A lies under B while B and C are each other's parents: starting at A the chain
        // becomes A, B, C, and the next step is B again.
        while (!placed.contains(at) && std::find(chain.begin(), chain.end(), at) == chain.end()) {
            chain.push_back(at);
            at = debuggerParentID(wrappers.at(at), nullRecordID);
        }
        // Meeting this chain again means a new loop, which starts where the repeated record
        // stands, so A, B, C with a return to B gives B, C and drops A. Running into a record
        // placed earlier means that the loop is already known, and nothing is recorded.
        if (!placed.contains(at)) {
            std::vector<QSRecordID> loop(std::find(chain.begin(), chain.end(), at), chain.end());
            // Turned so that the smallest ID comes first, which keeps the parent order and makes
            // the result independent of the record at which the climb entered the loop: C, B
            // becomes B, C.
            std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
            tree.loops.push_back(std::move(loop));
        }
        // The whole chain is marked, the records outside the loop too, so a later climb stops on
        // reaching any of them.
        placed.insert(chain.begin(), chain.end());
    }
    std::sort(tree.loops.begin(), tree.loops.end());
    return tree;
}

// Depth first from the roots, each node before its children, then each loop of ancestors from
// its first record (after `loopBlock` is told of the loop). Each record is visited once.
void debuggerEnumerateRecordTree(const DebuggerRecordTree& tree, const std::function<void(const CloudBookmarkRecordWrapper&, int depth)>& block,
                                 const std::function<void(const std::vector<QSRecordID>& loop)>& loopBlock = nullptr) {
    // Shared by the walks from roots and from loops. In a loop it is what ends the walk, when the
    // first record comes up again below its own descendants.
    std::set<QSRecordID> visited;
    // The fetched records set the depth, so the walk keeps its own stack rather than the thread's.
    auto walk = [&](const QSRecordID& from, int fromDepth) {
        std::vector<std::pair<QSRecordID, int>> pending{{from, fromDepth}};
        while (!pending.empty()) {
            const auto [id, depth] = pending.back();
            pending.pop_back();
            if (!visited.insert(id).second) continue;
            block(tree.wrappers.at(id), depth);
            if (auto it = tree.children.find(id); it != tree.children.end()) {
                // Pushed in reverse because the stack hands back the last entry first: children a,
                // b, c are pushed c, b, a and visited a, b, c, each with its descendants before
                // the next sibling.
                for (auto child = it->second.rbegin(); child != it->second.rend(); ++child) pending.emplace_back(*child, depth + 1);
            }
        }
    };
    for (const auto& root : tree.roots) walk(root, 0);
    for (const auto& loop : tree.loops) {
        if (loopBlock) loopBlock(loop);
        // One start is enough for a loop, since the others on it and what hangs below them are
        // descendants of its first record.
        walk(loop.front(), 0);
    }
}

std::vector<std::string> debuggerRecordNames(const std::vector<QSRecordID>& ids) {
    std::vector<std::string> names;
    for (const auto& id : ids) names.push_back(id.recordName);
    return names;
}

std::string debuggerJoined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

void CloudBookmarkDebugger::enumerateRecordTreeWithRecords(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                                           const std::function<void(const CloudBookmarkRecordWrapper&, int depth)>& block,
                                                           const std::function<void(const std::vector<QSRecordID>& loop)>& loopBlock) const {
    // The tree is built for this call and gone after it, so a block must not keep the wrapper
    // reference it is given.
    debuggerEnumerateRecordTree(debuggerRecordTree(*store_, nullRecordID_, records, deletedRecordIDs), block, loopBlock);
}

// Prints a legend, then a line for each node in tree order. Hiding deleted bookmarks leaves out
// their lines and not the walk below them, so a live child of a hidden folder is still printed, at
// the indentation of its own depth.
void CloudBookmarkDebugger::printTreeWithRecords(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                                 bool includingDeletedBookmarks, int targetFileDescriptor) const {
    const int fd = targetFileDescriptor;
    KRTDPrintf(fd,
               "\n- (Type (F)older|(B)ookmark) (State (L)ive|(D)eleted|(M)igrated|(?)Unknown) (Min API Version) <RecordName>; [children: <total "
               "number children> [(<live> | <deleted>)],] title: '<Title>', [url: '<URL>',] [pinned: <YES/NO>,] [symbol: '<symbol name>',] "
               "position: <Position>\n");
    // Becomes true with the first placeholder parent or loop, and decides whether the closing line
    // says that nothing was unrooted.
    bool unrooted = false;
    enumerateRecordTreeWithRecords(records, deletedRecordIDs, [&](const CloudBookmarkRecordWrapper& w, int depth) {
        if (w.isRoot()) {
            KRTDPrintf(fd, "- ROOT (%@); children: %@\n", {w.recordID().zoneID.description(), childrenText(w)});
        } else if (w.isPlaceholder()) {
            // Placeholders are handled before the state is looked at, so a missing parent is
            // printed in both modes.
            unrooted = true;
            KRTDPrintf(fd, "\n\n");
            KRTDPrintf(fd, "- %@ PARENT (%@); children: %@\n", {w.isTombstone() ? "TOMBSTONE" : "UNKNOWN", w.recordID().description(), childrenText(w)});
        } else if (includingDeletedBookmarks || w.state() != 1) {
            // Four spaces a level up to the limit: depth 3 indents by 12, and depth 50 and
            // anything deeper by 200.
            const std::string indent(static_cast<std::size_t>(std::min(depth, kMaximumDocumentFolderDepth)) * 4, ' ');
            const std::string version = std::to_string(w.minimumAPIVersion());
            if (w.isFolderRecord()) {
                const std::string symbol = ", symbol: " + (w.symbolImageName().empty() ? std::string("(null)") : w.symbolImageName());
                KRTDPrintf(fd, "%@- (F) %@ (%zd) %@; children: %@, title: '%@'%@, position: %@\n",
                           {indent, stateTag(w.state()), version, w.recordID().description(), childrenText(w), w.title(), symbol, positionText(w.position())});
            } else {
                KRTDPrintf(fd, "%@- (B) %@ (%zd) %@; title: '%@', url: '%@', pinned: %@, position: %@\n",
                           {indent, stateTag(w.state()), version, w.recordID().description(), w.title(), w.url(), w.isPinned() ? "YES" : "NO",
                            positionText(w.position())});
            }
        }
    }, [&](const std::vector<QSRecordID>& loop) {
        unrooted = true;
        KRTDPrintf(fd, "\n\n- LOOP OF PARENTS (%@)\n", {debuggerJoined(debuggerRecordNames(loop))});
    });
    if (!unrooted) KRTDPrintf(fd, "\nNo unrooted bookmarks.\n");
}

namespace {

// Bookmark record types first (those an item configuration parses), then the others, each
// group in ascending order; every type of a record or a deletion once.
std::vector<std::string> debuggerRecordTypeOrder(const CloudBookmarkStore& store, const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                                 std::set<std::string>* bookmarkTypesOut = nullptr) {
    const auto& configurations = store.cloudBookmarkItemConfigurations();
    std::set<std::string> bookmarkTypes, others;
    for (const auto& record : records) {
        (store.cloudBookmarkItemConfigurationForRecord(record) ? bookmarkTypes : others).insert(record.recordType());
    }
    // A deletion brings a type name and no record, so the configurations are asked about the name
    // alone. Types that have nothing but deletions get their row in this way.
    for (const auto& deletion : deletions) {
        const std::string& type = deletion.second;
        if (type.empty()) continue;
        const bool parsed = std::any_of(configurations.begin(), configurations.end(), [&](const auto& c) { return c->canParseRecordType(type); });
        (parsed ? bookmarkTypes : others).insert(type);
    }
    std::vector<std::string> order(bookmarkTypes.begin(), bookmarkTypes.end());
    // A type can land in both groups, for instance when a record of it was not parsed although a
    // configuration accepts the type name; it is then listed with the bookmark types and not
    // again.
    for (const auto& type : others) {
        if (!bookmarkTypes.contains(type)) order.push_back(type);
    }
    // Moved out last, after the order has been copied from the set and the loop above has tested
    // against it.
    if (bookmarkTypesOut) *bookmarkTypesOut = std::move(bookmarkTypes);
    return order;
}

}  // namespace

// Builds the table column by column and then writes it row by row, with the zone and record totals
// above it. Row 0 holds the headings, row 1 is an empty cell that becomes the rule of equals
// signs, and the types follow from row 2, so all columns must have the same length.
std::string CloudBookmarkDebugger::summaryTable(const std::vector<QSRecord>& records,
                                                const std::vector<std::pair<QSRecordID, std::string>>& deletions, const ZoneCounts& zones) const {
    // A record without a "Deleted" field counts under the largest state number.
    constexpr std::int64_t kNoState = INT64_MAX;
    std::map<std::string, std::size_t> recordCounts, tombstoneCounts;
    // States 0 to 2 are entered up front so that their columns appear even when no record has
    // them. The map keeps the columns in ascending order of state, with records that lack a state
    // last because their key is the largest.
    std::map<std::int64_t, std::map<std::string, std::size_t>> byState{{0, {}}, {1, {}}, {2, {}}};
    for (const auto& record : records) {
        recordCounts[record.recordType()]++;
        if (!store_->cloudBookmarkItemConfigurationForRecord(record)) continue;
        const QSRecordValue* deleted = record.objectForKey("Deleted");
        byState[deleted && deleted->asInt64() ? *deleted->asInt64() : kNoState][record.recordType()]++;
    }
    for (const auto& [id, type] : deletions) {
        if (!type.empty()) tombstoneCounts[type]++;
    }
    std::set<std::string> bookmarkTypes;
    const std::vector<std::string> types = debuggerRecordTypeOrder(*store_, records, deletions, &bookmarkTypes);

    auto countOf = [](const std::map<std::string, std::size_t>& counts, const std::string& type) {
        auto it = counts.find(type);
        return std::to_string(it == counts.end() ? 0 : it->second);
    };
    std::vector<std::vector<std::string>> columns{{"Type", ""}, {"Count", ""}, {"Tombstones", ""}};
    for (const auto& type : types) {
        columns[0].push_back(type);
        columns[1].push_back(countOf(recordCounts, type));
        columns[2].push_back(countOf(tombstoneCounts, type));
    }
    for (const auto& [state, counts] : byState) {
        // The array is indexed just for states 0 to 2. State 5, for example, is headed "State
        // <5>".
        const char* names[] = {"Existing", "Deleted", "Migrated"};
        std::vector<std::string> column{state >= 0 && state <= 2 ? names[state] : "State <" + std::to_string(state) + ">", ""};
        // A type that is not a bookmark's shows a blank here rather than 0, since its records are
        // not counted by state.
        for (const auto& type : types) column.push_back(bookmarkTypes.contains(type) ? countOf(counts, type) : "");
        columns.push_back(std::move(column));
    }
    std::vector<std::size_t> widths;
    for (const auto& column : columns) {
        std::size_t width = 0;
        // Each width is that of the column's longest cell in bytes, so the padding below, column
        // width minus cell size, cannot drop under zero.
        for (const auto& cell : column) width = std::max(width, cell.size());
        widths.push_back(width);
    }

    std::string out = "Did finish fetching records:\n";
    out += "\tRetrieved private database zones: " + std::to_string(zones.privateChanged) + ", deleted zones: " + std::to_string(zones.privateDeleted) + "\n";
    out += "\tRetrieved shared database zones: " + std::to_string(zones.sharedChanged) + ", deleted zones: " + std::to_string(zones.sharedDeleted) + "\n";
    out += "\tRetrieved records: " + std::to_string(records.size()) + ", deleted records: " + std::to_string(deletions.size()) + "\n\n";
    for (std::size_t row = 0; row < columns[0].size(); ++row) {
        out += "|";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (row == 1) {
                // Two more than the width, to cover the space on either side of a cell: the
                // heading "Count" is 5 wide, so with no wider cell its rule has 7 equals signs.
                out += std::string(widths[c] + 2, '=') + "|";
            } else {
                const std::string& cell = columns[c][row];
                out += " " + cell + std::string(widths[c] - cell.size(), ' ') + " |";
            }
        }
        out += "\n";
    }
    return out + "\n";
}

namespace {

std::string debuggerDatabaseName(const QSDatabase& database) {
    switch (database.databaseScope()) {
        case QSDatabaseScope::Private: return "<QSDatabase: Private>";
        case QSDatabaseScope::Shared: return "<QSDatabase: Shared>";
        case QSDatabaseScope::Public: return "<QSDatabase: Public>";
    }
    return "<QSDatabase>";
}

std::string debuggerZoneList(const std::vector<QSRecordZoneID>& zones) {
    std::vector<std::string> names;
    for (const auto& zone : zones) names.push_back(zone.description());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : "\n\t\t") + name;
    return out;
}

}  // namespace

// Fetches the database's changed zones and then the records in them, from the very beginning,
// since no change token is passed. Records and deletions go out through the two callbacks as they
// arrive, and completion is called at the end of whichever path is taken: a failed zone list, no
// changed zones, or the end of the record fetch. After an error the zone lists it hands over are
// empty.
void CloudBookmarkDebugger::fetchAllChangesInDatabase(const std::shared_ptr<QSDatabase>& database, CloudBookmarkStore::ZoneRecordChanged recordWasChanged,
                                                      CloudBookmarkStore::ZoneRecordDeleted recordWithIDWasDeleted,
                                                      std::function<void(DatabaseFetch)> completion) const {
    store_->fetchChangesSinceServerChangeToken(std::nullopt, true, database, std::nullopt, [this, database, recordWasChanged, recordWithIDWasDeleted,
                                                                                         completion](std::optional<QSServerChangeToken> serverChangeToken,
                                                                                                     std::vector<QSRecordZoneID> changed,
                                                                                                     std::vector<QSRecordZoneID> deleted,
                                                                                                     std::vector<QSRecordZoneID> ignored, bool, std::optional<outside::Error> error) {
        const std::string name = debuggerDatabaseName(*database);
        if (error) {
            KRTDPrintf(standardOutput_, "Failed to fetch changes in database %@, with error: %@\n", {name, error->localizedDescription()});
            return completion(DatabaseFetch{{}, {}, {}, {}, error});
        }
        KRTDPrintf(standardOutput_, "Did fetch from database %@, %lu zones, %lu deleted zones, %lu ignored zones\n",
                   {name, std::to_string(changed.size()), std::to_string(deleted.size()), std::to_string(ignored.size())});
        if (!changed.empty()) KRTDPrintf(standardOutput_, "\n\tUpdated zones:\n\t\t%@\n", {debuggerZoneList(changed)});
        if (!deleted.empty()) KRTDPrintf(standardOutput_, "\n\tDeleted zones:\n\t\t%@\n", {debuggerZoneList(deleted)});
        if (!ignored.empty()) KRTDPrintf(standardOutput_, "\n\tIgnored zones:\n\t\t%@\n", {debuggerZoneList(ignored)});
        DatabaseFetch fetch{serverChangeToken, changed, deleted, ignored, std::nullopt};
        // With no changed zones there is nothing more to ask the server for, and completion has to
        // be called here because the second fetch, which would call it, is not started.
        if (changed.empty()) {
            KRTDPrintf(standardOutput_, "No zone changes to fetch in database %@\n", {name});
            return completion(std::move(fetch));
        }
        // The zone lists wait inside this closure until the records are in; it is mutable so that
        // they can be moved out to completion.
        store_->fetchRecordZoneChangesInZonesWithIDs(changed, {}, true, database, std::nullopt, recordWasChanged, recordWithIDWasDeleted,
                                                     [](auto&&...) {}, [this, name, fetch = std::move(fetch), completion](std::optional<outside::Error> error) mutable {
            if (error) {
                KRTDPrintf(standardOutput_, "Failed to fetch changes in database %@, with error: %@\n", {name, error->localizedDescription()});
                return completion(DatabaseFetch{{}, {}, {}, {}, error});
            }
            completion(std::move(fetch));
        });
    });
}

// Starts three fetches and blocks the calling thread until each has reported. A failure in either
// database discards the whole dump and returns its error through fetchError, so a half-filled dump
// is not mistaken for a full one. Because of the wait, a completion that needed this very thread
// would not get to run.
std::optional<CloudBookmarkDebugger::Dump> CloudBookmarkDebugger::collectDump(std::optional<outside::Error>& fetchError) const {
    struct Collecting {
        std::mutex mutex;
        std::condition_variable finished;
        // One for the user record ID and one for each of the two databases. The count has to match
        // the number of done() calls: set too high, the wait would not end; set too low, it would
        // end while a fetch still writes to the dump.
        int pending = 3;
        Dump dump;
        std::optional<outside::Error> error;
        void done() {
            // Takes the mutex itself, and one thread must not lock a std::mutex twice, so the
            // callers give up their own lock first. That is why they fill the dump inside a block
            // of its own.
            std::lock_guard lock(mutex);
            --pending;
            finished.notify_all();
        }
    };
    auto collecting = std::make_shared<Collecting>();
    const auto started = std::chrono::steady_clock::now();
    // The signed-in user's record ID (a failed fetch leaves it unknown), and both databases at
    // the same time.
    store_->fetchUserIdentityInOperationGroup(std::nullopt, [collecting](std::optional<QSRecordID> user, std::optional<outside::Error>) {
        {
            std::lock_guard lock(collecting->mutex);
            collecting->dump.currentUserRecordID = std::move(user);
        }
        collecting->done();
    });
    // Both databases use this callback and the one below, possibly at the same time, so the lists
    // are extended under the mutex. Records of both end up in one list in order of arrival.
    auto recordWasChanged = [this, collecting](const QSRecordID& id, std::optional<QSRecord> record, std::optional<outside::Error> error) {
        // A record that could not be downloaded is told of and left out of every count.
        if (!record) {
            KRTDPrintf(standardOutput_, "Failed to fetch record with ID %@, error: %@\n",
                       {id.description(), error ? error->localizedDescription() : std::string(kNullRecordName)});
            return;
        }
        std::lock_guard lock(collecting->mutex);
        collecting->dump.records.push_back(std::move(*record));
    };
    auto recordWithIDWasDeleted = [collecting](const QSRecordID& id, const std::string& recordType) {
        std::lock_guard lock(collecting->mutex);
        collecting->dump.deletions.emplace_back(id, recordType);
    };
    for (const auto& database : {store_->container()->privateCloudDatabase(), store_->container()->sharedCloudDatabase()}) {
        const bool shared = database->databaseScope() == QSDatabaseScope::Shared;
        fetchAllChangesInDatabase(database, recordWasChanged, recordWithIDWasDeleted, [collecting, shared](DatabaseFetch fetch) {
            {
                std::lock_guard lock(collecting->mutex);
                auto& zones = collecting->dump.zones;
                if (fetch.error) {
                    // The first error is kept, and a later one from the other database does not
                    // replace it.
                    if (!collecting->error) collecting->error = fetch.error;
                } else {
                    (shared ? zones.sharedChanged : zones.privateChanged) += fetch.changed.size();
                    (shared ? zones.sharedDeleted : zones.privateDeleted) += fetch.deleted.size();
                }
            }
            collecting->done();
        });
    }
    std::unique_lock lock(collecting->mutex);
    // The condition is tested before sleeping, so fetches that finished already are not waited
    // for, and a wake-up by one of the three leads back to waiting until the count is 0.
    collecting->finished.wait(lock, [&] { return collecting->pending == 0; });
    if (collecting->error) {
        fetchError = collecting->error;
        return std::nullopt;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%f", took.count());
    KRTDPrintf(standardOutput_, "\nDid finish downloading data in %fs\n", {seconds});
    return std::move(collecting->dump);
}

namespace {

// The deleted IDs whose record type an item configuration of the store parses, in arrival
// order (a deletion whose type the server did not say is not known to be a bookmark's).
std::vector<QSRecordID> debuggerDeletedBookmarkRecordIDs(const CloudBookmarkStore& store, const std::vector<std::pair<QSRecordID, std::string>>& deletions) {
    const auto& configurations = store.cloudBookmarkItemConfigurations();
    std::vector<QSRecordID> ids;
    for (const auto& [id, type] : deletions) {
        const bool bookmark = std::any_of(configurations.begin(), configurations.end(),
                                          [&, &type = type](const auto& c) { return c->canParseRecordType(type); });
        if (bookmark) ids.push_back(id);
    }
    return ids;
}

}  // namespace

std::vector<QSRecordID> CloudBookmarkDebugger::Dump::deletedBookmarkRecordIDs(const CloudBookmarkStore& store) const {
    return debuggerDeletedBookmarkRecordIDs(store, deletions);
}

namespace {

// The finish time as it appears in the names of the dump's files.
std::string debuggerFileNameStamp(const outside::Date& date) {
    // Written in UTC as year, month, day and time without colons, so the names sort by time.
    const std::time_t seconds = static_cast<std::time_t>(date.unixSeconds());
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &utc);
    return text;
}

// The path a descriptor the requester opened stands for, as the file message names it.
std::string debuggerDescriptorPath(int fileDescriptor) {
    std::error_code error;
    // On Linux the links in this directory lead to what a descriptor has open. If the link cannot
    // be read, the descriptor's number is named instead, as in "<descriptor 7>"; the text serves
    // the message and is not opened.
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fileDescriptor), error);
    return error ? "<descriptor " + std::to_string(fileDescriptor) + ">" : path.string();
}

std::optional<outside::Error> debuggerWriteData(int fileDescriptor, const outside::Data& data) {
    // The bytes go in as an argument and not as the format, so a percent sign among them is not
    // taken for a conversion. The view carries the length, which matters because a binary property
    // list may contain zero bytes.
    return KRTDPrintf(fileDescriptor, "%@", {std::string_view(reinterpret_cast<const char*>(data.data()), data.size())});
}

}  // namespace

CloudBookmarkDebugger::CloudBookmarkDebugger(std::shared_ptr<CloudBookmarkStore> store, KRTBookmarkDBAccess databaseAccessor,
                                             std::filesystem::path defaultOutputDirectoryURL, int standardOutput)
    : nullRecordID_(nullRecordID()),
      store_(std::move(store)),
      databaseAccessor_(std::move(databaseAccessor)),
      defaultOutputDirectoryURL_(std::move(defaultOutputDirectoryURL)),
      standardOutput_(standardOutput) {}

const QSRecordID& CloudBookmarkDebugger::nullRecordID() {
    // An ID whose record name and zone name are both the marker text; being a function static, it
    // is built once, on the first call.
    static const QSRecordID id(kNullRecordName, QSRecordZoneID(kNullRecordName, QSCurrentUserDefaultName));
    return id;
}

// Runs the block on a new file in the output directory, or directly on the debugger's own output
// when no name is given. In the latter case no closing message is printed.
void CloudBookmarkDebugger::printToFile(const std::optional<std::string>& name, const std::function<void(int)>& block) const {
    if (!name) return block(standardOutput_);
    const auto path = defaultOutputDirectoryURL_ / *name;
    // The default output directory may be one other users write into (a shared temporary
    // directory), and the file holds the whole zone: an old file is replaced by a new one that
    // only this user can read, and a link planted under the name is removed, never followed.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    // O_EXCL makes the call fail if something appears under the name between the removal and this
    // line, rather than opening it.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // As the dump always did, a file that cannot be made loses that step's text only.
    if (file >= 0) {
        block(file);
        ::close(file);
    }
    // Standard output is the debugger's own (see the header), so the message goes there rather
    // than to the process's, which reaches no one in a service.
    (void)KRTDPrintf(standardOutput_, "Did finish writing file: %@\n", {path.string()});
}

// Writes the requested outputs in a fixed order: property list, tree, dates, summary. completion
// is called exactly once. A property list printed as XML is the whole answer and returns early;
// one written to a file or descriptor answers at once and lets the rest follow; without a property
// list the answer comes at the end.
void CloudBookmarkDebugger::report(const Dump& dump, bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile,
                                   std::optional<int> atFile, const std::function<void(std::optional<outside::Error>)>& completion) const {
    std::optional<outside::Error> outputError;
    // Remembers the first failure of this output, so that later prints, successful or not, do not
    // hide it.
    auto print = [&](std::string_view text) {
        auto error = KRTDPrintf(standardOutput_, "%@", {text});
        if (!outputError) outputError = std::move(error);
    };
    // Taken once, so the files of one dump carry the same stamp and can be matched by name.
    const std::string stamp = debuggerFileNameStamp(outside::dispatch::wallNow());
    bool answered = false;
    if (printPlist) {
        const outside::Value document(propertyListDocument(dump.records, dump.deletions, !liveOnly, dump.currentUserRecordID));
        if (!writeToFile) {
            auto xml = outside::plist::encode(document, outside::plist::Format::XML);
            if (!xml.ok()) {
                print("Failed to write SkyledgerData with error: " + xml.error().localizedDescription() + "\n");
                return completion(xml.error());
            }
            print(std::string(xml->begin(), xml->end()) + "\n");
            return completion(outputError);
        }
        auto binary = outside::plist::encode(document, outside::plist::Format::Binary);
        std::optional<outside::Error> documentError;
        std::string path;
        if (!binary.ok()) {
            documentError = binary.error();
        } else if (atFile) {
            path = debuggerDescriptorPath(*atFile);
            documentError = debuggerWriteData(*atFile, *binary);
        } else {
            path = (defaultOutputDirectoryURL_ / ("SkyledgerData-Full-" + stamp + ".plist")).string();
            // The same care as for the text files: a new file only this user reads, no link followed.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (file < 0) {
                // errno still holds the reason for the failed open here; another library call in
                // between could change it.
                documentError = outside::Error("NSPOSIXErrorDomain", errno);
            } else {
                documentError = debuggerWriteData(file, *binary);
                ::close(file);
            }
        }
        // A failed document does not stop the report: the listings and the summary are still
        // produced below.
        if (documentError) {
            print("Failed to write SkyledgerData with error: " + documentError->localizedDescription() + "\n");
        } else {
            print("Did write SkyledgerData plist to: " + path + "\n");
        }
        // The requester hears of its document as soon as it is written, and of nothing else: the
        // listings and the summary that follow go to this service's own output.
        completion(documentError);
        answered = true;
    }
    const std::string summary = summaryTable(dump.records, dump.deletions, dump.zones);
    // Gives one listing its place and its ending. The closing section follows in both cases, while
    // the summary is added just to a file, because the debugger's own output gets it separately
    // after the listings. When files are written, the tree goes to a name like
    // "SkyledgerData-Tree-<stamp>.txt".
    auto printListing = [&](const char* kind, const std::function<void(int)>& listing) {
        printToFile(writeToFile ? std::optional<std::string>(std::string("SkyledgerData-") + kind + "-" + stamp + ".txt") : std::nullopt,
                    [&](int target) {
                        listing(target);
                        auto error = KRTDPrintf(target, "%@", {closingSection(dump.records, dump.deletions, dump.currentUserRecordID)});
                        if (!error && writeToFile) error = KRTDPrintf(target, "\n%@\n", {summary});
                        // A write error in a listing's file stays with that file; the error handed
                        // to completion is the one met on the debugger's own output.
                        if (target == standardOutput_ && !outputError) outputError = std::move(error);
                    });
    };
    if (printTree) printListing("Tree", [&](int target) { printTreeWithRecords(dump.records, dump.deletedBookmarkRecordIDs(*store_), !liveOnly, target); });
    // The date listing has no live-only form, so deleted records are in it whatever liveOnly says.
    if (printByDates) printListing("Dates", [&](int target) { printOrderedRecords(dump.records, dump.deletedBookmarkRecordIDs(*store_), target); });
    print("\n" + summary + "\n");
    if (!answered) completion(outputError);
}

// Does its work before returning: the fetches are waited for and completion runs on the calling
// thread. When a database could not be fetched, no report is made and completion gets the error
// alone.
void CloudBookmarkDebugger::dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile,
                                              std::optional<int> atFile, std::function<void(std::optional<outside::Error>)> completion) {
    std::optional<outside::Error> fetchError;
    const auto dump = collectDump(fetchError);
    if (!dump) return completion(fetchError);
    // All of it on the calling thread, the date-ordered listing too: it opens its own read-only
    // connection to the local database, and a caller the main queue waits on must not hang.
    report(*dump, printByDates, liveOnly, printTree, printPlist, writeToFile, atFile, completion);
}

// ---------------------------------------------------------------------------------------------
// The property-list document

namespace {

using DebuggerDictionary = outside::Value::Dictionary;
using DebuggerArray = outside::Value::Array;
const std::string kDebuggerPresenceRecordType = "TabGroupTabParticipantPresence";
const std::string kDebuggerUserPresenceRecordName = "UserTabGroupPresence";

// A missing value is written as the marker text rather than left out, so the key is present in
// each dictionary that uses this.
outside::Value debuggerTextOrNull(const std::optional<std::string>& text) { return text ? outside::Value(*text) : outside::Value(kNullRecordName); }

outside::Value debuggerDateOrNull(const std::optional<outside::Date>& date) { return date ? outside::Value(*date) : outside::Value(kNullRecordName); }

// Empty when the field is missing and also when it holds something other than a reference.
std::optional<std::string> debuggerReferenceDescription(const QSRecord& record, std::string_view key) {
    const QSRecordValue* value = record.objectForKey(key);
    const QSReference* reference = value ? value->asReference() : nullptr;
    return reference ? std::optional(reference->recordID.description()) : std::nullopt;
}

// Generation 3 with the device identifier X reads "3@X".
std::string debuggerGenerationText(const KRTCRDTGeneration& generation) {
    return std::to_string(generation.generation()) + "@" + generation.deviceIdentifier();
}

// Spells out the counts of a folder or placeholder, as in "total: 5, live: 3, deleted: 2".
std::string debuggerNumberOfChildrenText(const CloudBookmarkRecordWrapper& w) {
    return "total: " + std::to_string(w.numberOfChildren()) + ", live: " + std::to_string(w.numberOfLiveChildren()) +
           ", deleted: " + std::to_string(w.numberOfDeletedChildren());
}

// A user named by the short description of its user record ID, as every dictionary names users.
outside::Value userRecordID(const std::string& name) {
    return name.empty() ? outside::Value(kNullRecordName) : outside::Value(QSRecordID(name).description());
}
}  // namespace

// The fields common to records of whatever type. The other record dictionaries start from this one
// and add their own keys, so a key added there replaces the one here if the names are equal.
// IsExpired is judged at the moment the dictionary is built.
DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForGenericRecord(const QSRecord& record) {
    return DebuggerDictionary{
        {"RecordID", outside::Value(record.recordID().description())},
        {"RecordType", outside::Value(record.recordType())},
        {"CreationDate", debuggerDateOrNull(record.creationDate())},
        {"CreatorUserRecordID", userRecordID(record.creatorUserRecordName())},
        {"ModificationDate", debuggerDateOrNull(record.modificationDate())},
        {"LastModifiedUserRecordID", userRecordID(record.lastModifiedUserRecordName())},
        {"ModifiedByDevice", record.lastModifiedDevice().empty() ? outside::Value(kNullRecordName) : outside::Value(record.lastModifiedDevice())},
        {"ExpirationDate", debuggerDateOrNull(record.expirationDate())},
        {"IsExpired", outside::Value(record.isExpired(outside::dispatch::wallNow()))},
    };
}


// A placeholder is answered first with two keys, since the rest dereferences the record and a
// placeholder has none to offer. Folders and bookmarks share the middle part and differ in the
// URL, which is written for bookmarks alone, and in the lists of optional fields and generations.
DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForRecordWrapper(const CloudBookmarkRecordWrapper& w) {
    if (w.isPlaceholder()) {
        return DebuggerDictionary{{"IsTombstone", outside::Value(w.isTombstone())}, {"RecordID", outside::Value(w.recordID().description())}};
    }
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(*w.record());
    const auto title = w.objectForKeyedSubscript("Title");
    d["Title"] = title.asString() ? outside::Value(*title.asString()) : outside::Value(kNullRecordName);
    d["ParentRecordID"] = w.parentRecordID() ? outside::Value(w.parentRecordID()->description()) : outside::Value(kNullRecordName);
    d["Position"] = w.position() ? outside::Value(positionText(w.position())) : outside::Value(kNullRecordName);
    d["State"] = outside::Value(w.state());
    d["MinimumAPIVersion"] = outside::Value(w.minimumAPIVersion());
    static const std::vector<std::string> folderKeys{"IsSelectedFavoritesFolder", "IsTabGroup", "ShowIconOnly"};
    static const std::vector<std::string> bookmarkKeys{"DateAdded", "DateLastViewed", "HasUserDefinedPreviewText", "ImageURL", "PreviewText",
                                                       "SymbolImageName", "CustomFavoritesFolderServerID", "ShowIconOnly"};
    static const std::vector<std::string> folderGenerations{"ParentAndPosition", "TitleAndIdentityHash", "Deleted",
                                                            "IsSelectedFavoritesFolder", "IsTabGroup", "ShowIconOnly"};
    static const std::vector<std::string> bookmarkGenerations{"ParentAndPosition", "TitleURLAndIdentityHash", "Deleted", "DateAdded", "DateLastViewed",
                                                              "PreviewTextAndHasUserDefinedPreviewText", "ImageURL", "ShowIconOnly"};
    if (!w.isFolderRecord()) {
        const auto url = w.objectForKeyedSubscript("URL");
        d["URL"] = url.asString() ? outside::Value(*url.asString()) : outside::Value(kNullRecordName);
    }
    // Optional fields are left out when missing, in contrast to title, parent and position above,
    // which show the marker text.
    for (const auto& key : w.isFolderRecord() ? folderKeys : bookmarkKeys) {
        auto value = w.objectForKeyedSubscript(key);
        // A property list holds no null, and the document keeps only what is there.
        if (value.isNull() || value.type() == outside::Value::Type::Descriptor || value.type() == outside::Value::Type::Error) continue;
        d[key] = std::move(value);
    }
    DebuggerDictionary generations;
    for (const auto& key : w.isFolderRecord() ? folderGenerations : bookmarkGenerations) {
        const auto generation = w.generationForKey(key);
        // Keys without a valid generation are left out, but the Generations dictionary itself is
        // present even when that leaves it empty.
        if (generation.isValid()) generations[key] = outside::Value(debuggerGenerationText(generation));
    }
    d["Generations"] = outside::Value(std::move(generations));
    return d;
}

namespace {


// Takes the names and leaves the values behind, so a record of unknown type shows which fields it
// has, encrypted ones included, without their content.
DebuggerArray debuggerFieldNames(const QSRecord::Fields& fields) {
    DebuggerArray names;
    for (const auto& [name, value] : fields) names.emplace_back(name);
    return names;
}

// The tab group presence records: this user's own first, then those of the private database,
// then by record name.
std::vector<const QSRecord*> debuggerPresenceRecords(const std::vector<QSRecord>& records) {
    // The result points into the records passed in, so that vector has to outlive it and must not
    // grow meanwhile.
    std::vector<const QSRecord*> presence;
    for (const auto& record : records) {
        if (record.recordType() == kDebuggerPresenceRecordType) presence.push_back(&record);
    }
    // The private database's zones are the current user's own; the shared database's have
    // another owner.
    auto isPrivate = [](const QSRecord* r) { return r->recordID().zoneID.ownerName == QSCurrentUserDefaultName; };
    // A test decides just when the two records differ in it and otherwise passes on to the next,
    // which keeps the order consistent for std::sort.
    std::sort(presence.begin(), presence.end(), [&](const QSRecord* a, const QSRecord* b) {
        const bool ua = a->recordID().recordName == kDebuggerUserPresenceRecordName, ub = b->recordID().recordName == kDebuggerUserPresenceRecordName;
        if (ua != ub) return ua;
        if (isPrivate(a) != isPrivate(b)) return isPrivate(a);
        return a->recordID().recordName < b->recordID().recordName;
    });
    return presence;
}

// This switch and the two like it for permission and acceptance have no default branch, so a
// compiler can warn about an enumerator that is added and not handled; a value outside the
// enumeration ends up as "Unknown".
const char* debuggerRoleText(QSShareParticipantRole role) {
    switch (role) {
        case QSShareParticipantRole::Owner: return "Owner";
        case QSShareParticipantRole::PrivateUser: return "PrivateUser";
        case QSShareParticipantRole::PublicUser: return "PublicUser";
        case QSShareParticipantRole::Unknown: break;
    }
    return "Unknown";
}

const char* debuggerPermissionText(QSShareParticipantPermission permission) {
    switch (permission) {
        case QSShareParticipantPermission::None: return "None";
        case QSShareParticipantPermission::ReadOnly: return "ReadOnly";
        case QSShareParticipantPermission::ReadWrite: return "ReadWrite";
        case QSShareParticipantPermission::Unknown: break;
    }
    return "Unknown";
}

// A missing field, or one that is not a number, counts as 0. A number that matches neither case is
// kept visible, as in "Unknown (42)".
std::string debuggerSelfRemovalText(const QSRecordValue* value) {
    const std::int64_t number = value ? value->asInt64().value_or(0) : 0;
    switch (static_cast<QSShareParticipantSelfRemovalBehavior>(number)) {
        case QSShareParticipantSelfRemovalBehavior::Default: return "Default";
        case QSShareParticipantSelfRemovalBehavior::Allowed: return "Allowed";
    }
    return "Unknown (" + std::to_string(number) + ")";
}

const char* debuggerAcceptanceText(QSShareParticipantAcceptanceStatus status) {
    switch (status) {
        case QSShareParticipantAcceptanceStatus::Pending: return "Pending";
        case QSShareParticipantAcceptanceStatus::Accepted: return "Accepted";
        case QSShareParticipantAcceptanceStatus::Removed: return "Removed";
        case QSShareParticipantAcceptanceStatus::Unknown: break;
    }
    return "Unknown";
}

// The participant's name in the long style ("Given Family"), empty when it has none.
std::string debuggerParticipantName(const QSShareParticipant& participant) {
    const auto& identity = participant.userIdentity;
    // With one part missing, joining the two yields the other without a stray space; with both
    // missing it yields an empty text.
    if (identity.givenName.empty() || identity.familyName.empty()) return identity.givenName + identity.familyName;
    return identity.givenName + " " + identity.familyName;
}

// Each participant that has a user record: its name, else its address, else "".
}  // namespace

// Maps user record names to something readable. Participants without a user record name are
// skipped, since there is no key to file them under. If one user appears twice in a share, the
// later entry replaces the earlier. The value can still be empty, when a participant has neither
// name nor address.
std::map<std::string, std::string> CloudBookmarkDebugger::namesByUserRecordIDsForShare(const QSRecord& share) {
    std::map<std::string, std::string> names;
    for (const auto& participant : QSShareAllParticipants(share)) {
        if (participant.userIdentity.userRecordName.empty()) continue;
        const auto name = debuggerParticipantName(participant);
        names[participant.userIdentity.userRecordName] = !name.empty() ? name : participant.userIdentity.lookupInfo.emailAddress;
    }
    return names;
}

namespace {

std::vector<const QSRecord*> debuggerShareRecords(const std::vector<QSRecord>& records) {
    std::vector<const QSRecord*> shares;
    for (const auto& record : records) {
        if (QSRecordIsShare(record)) shares.push_back(&record);
    }
    return shares;
}

// The names the account that fetched the dump goes by: the current-user owner name, the record
// name of its user record ID when the dump fetched it, and the participant ID and user record
// name of its own entry in each share the server handed it.
std::set<std::string> debuggerCurrentUserNames(const std::vector<QSRecord>& records, const std::optional<QSRecordID>& currentUserRecordID) {
    std::set<std::string> names{QSCurrentUserDefaultName};
    if (currentUserRecordID) names.insert(currentUserRecordID->recordName);
    for (const QSRecord* share : debuggerShareRecords(records)) {
        // A presence record may refer to the user by any of these names, so it is matched against
        // the whole set rather than against one name. Empty ones are kept out, or an empty
        // reference would count as the current user.
        if (const auto& me = share->currentUserParticipant()) {
            if (!me->participantID.empty()) names.insert(me->participantID);
            if (!me->userIdentity.userRecordName.empty()) names.insert(me->userIdentity.userRecordName);
        }
    }
    return names;
}

bool debuggerIsShareOwner(const QSRecord& share, const QSShareParticipant& participant) {
    return share.owner() && QSShareParticipantsAreSame(*share.owner(), participant);
}

bool debuggerIsCurrentUserParticipant(const QSRecord& share, const QSShareParticipant& participant) {
    return share.currentUserParticipant() && QSShareParticipantsAreSame(*share.currentUserParticipant(), participant);
}

std::string debuggerShareTitle(const QSRecord& share) {
    const QSRecordValue* title = share.objectForKey(QSShareTitleKey);
    return title && title->asString() ? *title->asString() : std::string(kNullRecordName);
}

// The names of every share's participants, by user record name.
std::map<std::string, std::string> debuggerParticipantNames(const std::vector<QSRecord>& records) {
    std::map<std::string, std::string> names;
    // merge leaves existing keys alone, so a user who takes part in several shares keeps the name
    // from the first of them.
    for (const QSRecord* share : debuggerShareRecords(records)) names.merge(CloudBookmarkDebugger::namesByUserRecordIDsForShare(*share));
    return names;
}

// The owner comes first among the participants, as the server named it.
}  // namespace

// Adds the share's own fields to the generic ones, and one dictionary for each participant. A
// participant's missing name, e-mail address or phone number is written as empty text, while a
// missing ID gets the marker text.
DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForQSShare(const QSRecord& share) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(share);
    d["URL"] = share.shareURL().empty() ? outside::Value(kNullRecordName) : outside::Value(share.shareURL());
    const QSRecordValue* type = share.objectForKey(QSShareTypeKey);
    d["Type"] = debuggerTextOrNull(type && type->asString() ? std::optional(*type->asString()) : std::nullopt);
    d["Title"] = outside::Value(debuggerShareTitle(share));
    d["PublicPermission"] = outside::Value(debuggerPermissionText(share.publicPermission()));
    d["ParticipantSelfRemovalBehavior"] = outside::Value(debuggerSelfRemovalText(share.objectForKey(QSShareParticipantSelfRemovalBehaviorKey)));
    DebuggerArray participants;
    for (const auto& participant : QSShareAllParticipants(share)) {
        const auto& identity = participant.userIdentity;
        // Compared with the share's own current-user entry. The IsCurrentUser key below is wider:
        // it is also true for a participant whose user record name is the current-user default
        // name.
        const bool isCurrentUserParticipant = debuggerIsCurrentUserParticipant(share, participant);
        participants.emplace_back(DebuggerDictionary{
            {"UserRecordID", userRecordID(identity.userRecordName)},
            {"ParticipantID", outside::Value(participant.participantID.empty() ? kNullRecordName : participant.participantID)},
            {"Role", outside::Value(debuggerRoleText(participant.role))},
            {"Name", outside::Value(debuggerParticipantName(participant))},
            {"Email", outside::Value(identity.lookupInfo.emailAddress)},
            {"PhoneNumber", outside::Value(identity.lookupInfo.phoneNumber)},
            {"Permission", outside::Value(debuggerPermissionText(participant.permission))},
            {"AcceptanceStatus", outside::Value(debuggerAcceptanceText(participant.acceptanceStatus))},
            {"IsCurrentUser", outside::Value(isCurrentUserParticipant || identity.userRecordName == QSCurrentUserDefaultName)},
            {"IsOrgAdminUser", outside::Value(participant.isOrgAdminUser)},
            {"IsOwner", outside::Value(debuggerIsShareOwner(share, participant))},
            {"IsCurrentUserParticipant", outside::Value(isCurrentUserParticipant)},
        });
    }
    d["Participants"] = outside::Value(std::move(participants));
    return d;
}


// Picks the dictionary by the kind of record. The first test that fits wins, and the bookmark
// configurations are tried first. A record that none of the tests knows gets the generic fields
// and the names of its plain and encrypted fields.
outside::Value::Dictionary CloudBookmarkDebugger::dictionaryRepresentationForRecord(const QSRecord& record) const {
    if (auto configuration = store_->cloudBookmarkItemConfigurationForRecord(record)) {
        return dictionaryRepresentationForRecordWrapper(CloudBookmarkRecordWrapper(record, configuration));
    }
    if (lumora_isEncryptionInfoRecord(record)) return dictionaryRepresentationForEncryptionRecord(record);
    if (lumora_isMigrationStateRecord(record)) return dictionaryRepresentationForMigrationRecord(record);
    if (lumora_isSyncRequirementsRecord(record)) return dictionaryRepresentationForSyncRequirementsRecord(record);
    if (QSRecordIsShare(record)) return dictionaryRepresentationForQSShare(record);
    if (record.recordType() == "TabGroupTabParticipantStatus") return dictionaryRepresentationForTabGroupTabParticipantStatusRecord(record);
    if (record.recordType() == "TabGroupParticipantPosition") return dictionaryRepresentationForTabGroupParticipantPositionRecord(record);
    if (record.recordType() == kDebuggerPresenceRecordType) return dictionaryRepresentationForPresenceRecord(record);
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    d["AllKeys"] = outside::Value(debuggerFieldNames(record.values()));
    d["AllEncryptedKeys"] = outside::Value(debuggerFieldNames(record.encryptedValues()));
    return d;
}

DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForEncryptionRecord(const QSRecord& record) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    // The key identifier only, as the record's hash generator reads it; the key never leaves
    // the record.
    // A record that makes no hash generator has no key identifier to show: the key is left out.
    if (const auto generator = lumora_hashGeneratorWithEncryptionInfoRecord(record)) d["KeyID"] = outside::Value(generator->keyID());
    return d;
}

DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForMigrationRecord(const QSRecord& record) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    d["MigrationState"] = outside::Value(lumora_migrationState(record));
    d["MigratorDeviceIdentifier"] = debuggerTextOrNull(lumora_migratorDeviceIdentifier(record));
    return d;
}

DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForSyncRequirementsRecord(const QSRecord& record) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    // A record without the version leaves the key out.
    const QSRecordValue* version = record.objectForKey("MinimumSyncAPIVersion");
    if (version && version->asInt64()) d["MinimumSyncAPIVersion"] = outside::Value(*version->asInt64());
    return d;
}

DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForTabGroupTabParticipantStatusRecord(const QSRecord& record) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    d["TabGroupTab"] = debuggerTextOrNull(debuggerReferenceDescription(record, "TabGroupTab"));
    const auto status = lumora_generationForKey(record, "ReadStatus");
    d["ReadStatus"] = status.isValid() ? outside::Value(debuggerGenerationText(status)) : outside::Value(kNullRecordName);
    return d;
}

DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForTabGroupParticipantPositionRecord(const QSRecord& record) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    d["TabGroup"] = debuggerTextOrNull(debuggerReferenceDescription(record, "TabGroup"));
    d["LastSelectedTab"] = debuggerTextOrNull(debuggerReferenceDescription(record, "LastSelectedTab"));
    // Read through the transformer that the item configuration supplies for encrypted positions;
    // without a position the key shows the marker text.
    const auto position = lumora_defaultPosition(record, *CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer());
    d["Position"] = position ? outside::Value(positionText(position)) : outside::Value(kNullRecordName);
    return d;
}

DebuggerDictionary CloudBookmarkDebugger::dictionaryRepresentationForPresenceRecord(const QSRecord& record) {
    DebuggerDictionary d = dictionaryRepresentationForGenericRecord(record);
    d["TabGroupTab"] = debuggerTextOrNull(debuggerReferenceDescription(record, "TabGroupTab"));
    // The user's own presence record gets no UserRecordID key, so a reader of the dictionary has
    // to look at the record name before asking for that key. Other presence records get it in each
    // case, with the marker text when the reference is missing.
    if (record.recordID().recordName == kDebuggerUserPresenceRecordName) {
        d["UserName"] = outside::Value("CurrentUser");
        d["Type"] = outside::Value("Expected Current User Presence");
    } else {
        const QSRecordValue* participant = record.objectForKey("Participant");
        const QSReference* reference = participant ? participant->asReference() : nullptr;
        d["UserRecordID"] = reference ? outside::Value(reference->recordID.recordName) : outside::Value(kNullRecordName);
        d["Type"] = outside::Value("Shared User Presence");
    }
    return d;
}

// Turns the tree into nested dictionaries in two steps: the walk collects flat nodes and the
// indices of their children, and valuesOf then nests them. Records on or below a loop are left to
// childrenOf, which keeps track of what it has visited.
outside::Value::Dictionary CloudBookmarkDebugger::dataTreeAsPlist(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                                                  bool includingDeletedBookmarks) const {
    const auto tree = debuggerRecordTree(*store_, nullRecordID_, records, deletedRecordIDs);
    // Children arrays by record name, shared by every dictionary that holds one: a child joins
    // the array kept under its parent's record name when it is met, so children of same-named
    // parents in different zones land in one array. The arrays hold the dictionaries they get
    // by index and are turned into values at the end, once every child has joined.
    struct Node {
        DebuggerDictionary dictionary;
        std::shared_ptr<std::vector<std::size_t>> children;
    };
    std::vector<Node> nodes;
    std::map<std::string, std::shared_ptr<std::vector<std::size_t>>> childrenByRecordName;
    // The root gets its array before the walk, since the walk passes over the root's own wrapper
    // and its children need an array to join.
    const auto top = std::make_shared<std::vector<std::size_t>>();
    childrenByRecordName[KRTCloudBookmarkListRecordNameTopBookmark] = top;
    std::vector<std::size_t> unrootedParents;
    // The enumeration comes to the loops after the last root and announces each before walking it.
    // Once this is set, whatever follows belongs to a loop and is written further down from the
    // tree itself.
    bool inLoops = false;
    enumerateRecordTreeWithRecords(records, deletedRecordIDs, [&](const CloudBookmarkRecordWrapper& w, int) {
        if (inLoops || w.isRoot() || (!includingDeletedBookmarks && w.state() == 1)) return;
        if (w.isPlaceholder()) {
            // A placeholder is a root of the walk, so it has no parent to join; its index goes
            // into a list of its own that becomes "UnrootedParents".
            auto children = std::make_shared<std::vector<std::size_t>>();
            childrenByRecordName[w.recordName()] = children;
            DebuggerDictionary d = dictionaryRepresentationForRecordWrapper(w);
            d["NumberOfChildren"] = outside::Value(debuggerNumberOfChildrenText(w));
            nodes.push_back({std::move(d), std::move(children)});
            unrootedParents.push_back(nodes.size() - 1);
            return;
        }
        // Bookmarks keep a null array, which later tells them from an empty folder: the folder
        // gets an empty "Children" and the bookmark no such key.
        Node node{dictionaryRepresentationForRecordWrapper(w), nullptr};
        if (w.isFolderRecord()) {
            node.children = std::make_shared<std::vector<std::size_t>>();
            // Entered before the folder looks for its own parent, so its children find the array
            // even when the folder itself is then left out. They join an array that no listed node
            // holds, and the whole branch stays out of the document.
            childrenByRecordName[w.recordName()] = node.children;
            node.dictionary["NumberOfChildren"] = outside::Value(debuggerNumberOfChildrenText(w));
        }
        // A child of a skipped deleted folder, or of a parent not in the document, has no array
        // to join and is left out.
        const auto parent = childrenByRecordName.find(w.parentRecordName().value_or(kNullRecordName));
        if (parent == childrenByRecordName.end()) return;
        // The node is appended first, as its index is the last position in the vector. Nodes are
        // referred to by index because the vector moves its elements when it grows.
        nodes.push_back(std::move(node));
        parent->second->push_back(nodes.size() - 1);
    }, [&](const std::vector<QSRecordID>&) { inLoops = true; });
    // A node only ever holds nodes met after it, so the build ends. The fetched records set the
    // depth: folders nested deeper than the document's readers take (and the thread's stack
    // would bear) keep their count of children but list none.
    std::function<DebuggerArray(const std::vector<std::size_t>&, int)> valuesOf = [&](const std::vector<std::size_t>& indices, int depth) {
        DebuggerArray out;
        for (const std::size_t index : indices) {
            DebuggerDictionary d = nodes[index].dictionary;
            if (const auto& children = nodes[index].children) {
                // The depth counts from 0 for the children of the root. A folder at depth 49 makes
                // 49 + 1 >= 50 true and shows an empty "Children", while one at depth 48 still
                // lists its own, so at most 50 levels are written below the root.
                d["Children"] = outside::Value(depth + 1 >= kMaximumDocumentFolderDepth ? DebuggerArray{} : valuesOf(*children, depth + 1));
            }
            out.emplace_back(std::move(d));
        }
        return out;
    };
    DebuggerArray root = valuesOf(*top, 0);
    // Starting at -1 puts the children of a placeholder at depth 0, level with those of the root,
    // so both parts reach equally deep below their parents.
    DebuggerArray unrooted = valuesOf(unrootedParents, -1);
    // Kept across the loops, so a record is written once even if it can be reached again.
    std::set<QSRecordID> visited;
    std::function<DebuggerArray(const QSRecordID&, int)> childrenOf = [&](const QSRecordID& id, int depth) {
        DebuggerArray out;
        auto it = tree.children.find(id);
        // A record without children and one at the depth limit both give an empty array, so the
        // limit also bounds how deep this recursion goes.
        if (it == tree.children.end() || depth >= kMaximumDocumentFolderDepth) return out;
        for (const auto& child : it->second) {
            const auto& w = tree.wrappers.at(child);
            // The insertion is done first, so a deleted record that is left out is marked as
            // visited too, and its branch goes with it.
            if (!visited.insert(child).second || (!includingDeletedBookmarks && w.state() == 1)) continue;
            DebuggerDictionary d = dictionaryRepresentationForRecordWrapper(w);
            if (w.isFolderRecord()) {
                d["NumberOfChildren"] = outside::Value(debuggerNumberOfChildrenText(w));
                d["Children"] = outside::Value(childrenOf(child, depth + 1));
            }
            out.emplace_back(std::move(d));
        }
        return out;
    };
    DebuggerDictionary document{{"Root", outside::Value(std::move(root))}, {"UnrootedParents", outside::Value(std::move(unrooted))}};
    // Records that are each other's ancestors: each loop from its first record, with what lies
    // below it (the way back to that record is not followed).
    DebuggerArray loops;
    for (const auto& loop : tree.loops) {
        const auto& first = tree.wrappers.at(loop.front());
        // Marked before the descent, or the first record would be written again below itself.
        visited.insert(loop.front());
        DebuggerDictionary start = dictionaryRepresentationForRecordWrapper(first);
        if (first.isFolderRecord()) {
            start["NumberOfChildren"] = outside::Value(debuggerNumberOfChildrenText(first));
            start["Children"] = outside::Value(childrenOf(loop.front(), 0));
        }
        DebuggerArray names;
        for (const auto& id : loop) names.emplace_back(id.recordName);
        loops.emplace_back(DebuggerDictionary{{"RecordNames", outside::Value(std::move(names))}, {"Children", outside::Value(DebuggerArray{outside::Value(std::move(start))})}});
    }
    // The key is present just when a loop was found, unlike "Root" and "UnrootedParents", which
    // may be empty arrays.
    if (!loops.empty()) document["ParentLoops"] = outside::Value(std::move(loops));
    return document;
}

// Assembles the full document: the tree, tombstones by type, counts by type and state, shares,
// presence, and the records and deletions by zone. includingDeletedBookmarks affects the tree
// alone; the other sections hold deleted bookmarks in either case.
outside::Value::Dictionary CloudBookmarkDebugger::propertyListDocument(const std::vector<QSRecord>& records,
                                                                       const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                                                       bool includingDeletedBookmarks,
                                                                       const std::optional<QSRecordID>& currentUserRecordID) const {
    const auto& configurations = store_->cloudBookmarkItemConfigurations();
    std::map<std::string, std::vector<QSRecordID>> deletedByType;
    // Deletions with an empty type are grouped under the marker text, so they are still listed and
    // counted.
    for (const auto& [id, type] : deletions) deletedByType[type.empty() ? kNullRecordName : type].push_back(id);
    DebuggerDictionary document = dataTreeAsPlist(records, debuggerDeletedBookmarkRecordIDs(*store_, deletions), includingDeletedBookmarks);

    DebuggerDictionary tombstones;
    for (auto& [type, ids] : deletedByType) {
        std::sort(ids.begin(), ids.end(), [](const QSRecordID& a, const QSRecordID& b) { return a.recordName < b.recordName; });
        DebuggerArray names;
        for (const auto& id : ids) names.emplace_back(id.description());
        tombstones[type] = outside::Value(std::move(names));
    }
    document["Tombstones"] = outside::Value(std::move(tombstones));

    // The same counts as the summary table.
    std::map<std::string, DebuggerDictionary> counts;
    std::map<std::string, std::map<std::int64_t, std::int64_t>> byState;
    for (const auto& record : records) {
        auto& entry = counts[record.recordType()];
        // A new entry holds no number yet and counts as 0, so the first record of a type sets 1.
        entry["NumberOfRecords"] = outside::Value(entry["NumberOfRecords"].asInt64().value_or(0) + 1);
        if (!store_->cloudBookmarkItemConfigurationForRecord(record)) continue;
        const QSRecordValue* deleted = record.objectForKey("Deleted");
        // A record without a numeric state is filed under the largest number, the same key the
        // table uses.
        byState[record.recordType()][deleted && deleted->asInt64() ? *deleted->asInt64() : INT64_MAX]++;
    }
    // This also creates entries for types that have deletions and no records.
    for (const auto& [type, ids] : deletedByType) counts[type]["NumberOfTombstones"] = outside::Value(static_cast<std::int64_t>(ids.size()));
    // Every bookmark type met shows each of the three states and every other state any bookmark
    // type has, with 0 where none of its records has it (as the summary table's columns do).
    std::set<std::int64_t> statesMet{0, 1, 2};
    for (const auto& [type, states] : byState) {
        for (const auto& [state, n] : states) statesMet.insert(state);
    }
    for (const auto& configuration : configurations) {
        // With states 0, 1, 2 and 5 met among the bookmark types, a type whose records are all in
        // state 0 gets entries for 1, 2 and 5 with the value 0. try_emplace leaves counts that are
        // there already untouched.
        if (!counts.contains(configuration->recordType())) continue;
        auto& states = byState[configuration->recordType()];
        for (const auto state : statesMet) states.try_emplace(state, 0);
    }
    DebuggerDictionary countsByType;
    for (auto& [type, entry] : counts) {
        if (!entry.contains("NumberOfRecords")) entry["NumberOfRecords"] = outside::Value(0);
        if (!entry.contains("NumberOfTombstones")) entry["NumberOfTombstones"] = outside::Value(0);
        // For a type that is not a bookmark's this finds nothing and adds an empty map, so no
        // state keys are written. State 5 would be written as "NumberOfRecordsWithState <5>".
        for (const auto& [state, n] : byState[type]) {
            const char* names[] = {"NumberOfExistingRecords", "NumberOfDeletedRecords", "NumberOfMigratedRecords"};
            entry[state >= 0 && state <= 2 ? names[state] : "NumberOfRecordsWithState <" + std::to_string(state) + ">"] = outside::Value(n);
        }
        countsByType[type] = outside::Value(std::move(entry));
    }
    document["RecordCountsByTypes"] = outside::Value(std::move(countsByType));

    const auto shares = debuggerShareRecords(records);
    if (!shares.empty()) {
        DebuggerArray entries;
        for (const QSRecord* share : shares) entries.emplace_back(dictionaryRepresentationForQSShare(*share));
        document["Shares"] = outside::Value(std::move(entries));
    }
    const auto presence = debuggerPresenceRecords(records);
    if (!presence.empty()) {
        const auto names = debuggerParticipantNames(records);
        const auto currentUser = debuggerCurrentUserNames(records, currentUserRecordID);
        DebuggerArray entries;
        for (const QSRecord* record : presence) {
            DebuggerDictionary d = dictionaryRepresentationForRecord(*record);
            // The user's own record has no UserRecordID key and at() would throw for it, so it is
            // passed over here. In the others the key holds text, be it just the marker text,
            // which is what the dereference relies on.
            if (record->recordID().recordName != kDebuggerUserPresenceRecordName) {
                const std::string participant = *d.at("UserRecordID").asString();
                if (auto name = names.find(participant); name != names.end()) d["UserName"] = outside::Value(name->second);
                d["IsCurrentUser"] = outside::Value(currentUser.contains(participant));
            }
            entries.emplace_back(std::move(d));
        }
        document["Presence"] = outside::Value(std::move(entries));
    }

    std::map<std::string, std::vector<const QSRecord*>> byZone;
    for (const auto& record : records) byZone[record.recordID().zoneID.description()].push_back(&record);
    DebuggerDictionary recordsByZones;
    for (auto& [zone, zoneRecords] : byZone) {
        // Oldest first. Records without a date compare as the default date, and the stable sort
        // keeps records of equal date in order of arrival.
        std::stable_sort(zoneRecords.begin(), zoneRecords.end(), [](const QSRecord* a, const QSRecord* b) {
            return a->modificationDate().value_or(outside::Date{}) < b->modificationDate().value_or(outside::Date{});
        });
        DebuggerArray dictionaries;
        for (const QSRecord* record : zoneRecords) dictionaries.emplace_back(dictionaryRepresentationForRecord(*record));
        recordsByZones[zone] = outside::Value(std::move(dictionaries));
    }
    document["RecordsByZones"] = outside::Value(std::move(recordsByZones));
    DebuggerDictionary deletedByZones;
    for (const auto& [id, type] : deletions) {
        auto& entry = deletedByZones[id.zoneID.description()];
        // A zone met for the first time has no array yet, so an empty one is put in first. The
        // list is then copied out, extended and put back.
        if (!entry.isArray()) entry = outside::Value(DebuggerArray{});
        DebuggerArray list = *entry.asArray();
        list.emplace_back(id.description() + " " + (type.empty() ? kNullRecordName : type));
        entry = outside::Value(std::move(list));
    }
    document["DeletedRecordIDsByZones"] = outside::Value(std::move(deletedByZones));
    return document;
}

// The text that ends both listings: tombstones by type, then shares with their participants, then
// presence. A section with nothing to show is left out together with its heading, so the result
// can be empty.
std::string CloudBookmarkDebugger::closingSection(const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                                  const std::optional<QSRecordID>& currentUserRecordID) const {
    std::string out;
    if (!deletions.empty()) {
        std::map<std::string, std::vector<QSRecordID>> byType;
        for (const auto& [id, type] : deletions) byType[type.empty() ? kNullRecordName : type].push_back(id);
        // In record type order; deletions of no known type last.
        std::vector<std::string> order = debuggerRecordTypeOrder(*store_, records, deletions);
        // debuggerRecordTypeOrder skips empty types, so the group under the marker text has to be
        // added here or its deletions would not be printed.
        if (byType.contains(kNullRecordName)) order.push_back(kNullRecordName);
        out += "- TOMBSTONES PER RECORD TYPES\n";
        for (const auto& type : order) {
            auto found = byType.find(type);
            if (found == byType.end()) continue;
            auto& ids = found->second;
            std::sort(ids.begin(), ids.end(), [](const QSRecordID& a, const QSRecordID& b) { return a.recordName < b.recordName; });
            out += "\t- " + type + ":\n";
            for (const auto& id : ids) out += "\t\t" + id.description() + "\n";
        }
    }
    const auto shares = debuggerShareRecords(records);
    if (!shares.empty()) {
        out += "- SHARES\n";
        for (const QSRecord* share : shares) {
            out += "\t- " + share->recordID().description() + ", URL: " + (share->shareURL().empty() ? kNullRecordName : share->shareURL()) +
                   ", permission: " + debuggerPermissionText(share->publicPermission()) +
                   ", participants: " + std::to_string(QSShareAllParticipants(*share).size()) + "\n";
            for (const auto& participant : QSShareAllParticipants(*share)) {
                const auto& identity = participant.userIdentity;
                out += "\t\t- " + (identity.userRecordName.empty() ? kNullRecordName : identity.userRecordName);
                // One participant can carry both marks, when the share belongs to the user who
                // made the dump.
                if (debuggerIsShareOwner(*share, participant)) out += " (Owner)";
                if (debuggerIsCurrentUserParticipant(*share, participant)) out += " (Current User)";
                out += ", ";
                if (const auto name = debuggerParticipantName(participant); !name.empty()) out += "name: " + name + ", ";
                if (!identity.lookupInfo.emailAddress.empty()) out += "email: " + identity.lookupInfo.emailAddress + ", ";
                out += std::string("role: ") + debuggerRoleText(participant.role) + ", status: " + debuggerAcceptanceText(participant.acceptanceStatus) +
                       ", permission: " + debuggerPermissionText(participant.permission) + "\n";
            }
        }
    }
    const auto presence = debuggerPresenceRecords(records);
    if (!presence.empty()) {
        const auto names = debuggerParticipantNames(records);
        const auto currentUser = debuggerCurrentUserNames(records, currentUserRecordID);
        out += "- PRESENCE\n\t(Type (P)rivate|(S)hared), UserRecordID, Name/E-mail Address, TabRecordID\n";
        for (const QSRecord* record : presence) {
            const std::string tab = debuggerReferenceDescription(*record, "TabGroupTab").value_or(kNullRecordName);
            if (record->recordID().recordName == kDebuggerUserPresenceRecordName) {
                out += "\t(P) Current User Expected Tab: " + tab + "\n";
                continue;
            }
            const QSRecordValue* participant = record->objectForKey("Participant");
            const QSReference* reference = participant ? participant->asReference() : nullptr;
            const std::string participantName = reference ? reference->recordID.recordName : kNullRecordName;
            const auto name = names.find(participantName);
            // The current user is named by the current user's own record name, whichever of its
            // names the reference holds.
            const std::string shown = !currentUser.contains(participantName) ? participantName
                                      : (currentUserRecordID ? currentUserRecordID->recordName : participantName) + " (Current User)";
            out += "\t(S) " + shown + ", " + (name == names.end() ? kNullRecordName : name->second) + ", " + tab + "\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The date-ordered listing

namespace {

constexpr std::int64_t kDateListingFolderType = 1;

std::string dateListingText(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

std::string dateListingDate(const std::optional<outside::Date>& date) { return date ? date->iso8601() : "(null)"; }

// Digits are joined with dots and followed by the device: digits 1 and 5 from device X read
// "1.5@X".
std::string dateListingPosition(const std::optional<KRTCRDTPosition>& position) {
    if (!position) return "(null)";
    std::string out;
    for (auto digit : position->digits()) out += (out.empty() ? "" : ".") + std::to_string(digit);
    return out + "@" + position->deviceIdentifier();
}

// A value that is missing and one that is not text look the same here.
std::string dateListingLocalText(const KRTBookmarkDBAccess& accessor, const char* key, const QNBookmarkItemRef& item) {
    const auto value = accessor.copyValueForKey(key, item);
    if (const auto* text = value.asString()) return *text;
    return "(null)";
}

}  // namespace

// Prints the bookmark records oldest first, with two marks that compare each with the local
// database, and then the deleted records that still have a local item. The rows for live and
// deleted records take their values from the server's copy, the tombstone rows from the local one.
void CloudBookmarkDebugger::printOrderedRecords(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                                int targetFileDescriptor) const {
    const int fd = targetFileDescriptor;
    const KRTBookmarkDBAccess& accessor = databaseAccessor_;
    std::vector<CloudBookmarkRecordWrapper> wrappers;
    for (const auto& record : records) {
        if (auto configuration = store_->cloudBookmarkItemConfigurationForRecord(record)) {
            // Wrappers made here have a record behind them, which is why the sort and the loop
            // below dereference record() without a test.
            wrappers.emplace_back(record, configuration);
        }
    }
    // Records the server gave no date sort first, as the oldest.
    std::stable_sort(wrappers.begin(), wrappers.end(), [](const CloudBookmarkRecordWrapper& a, const CloudBookmarkRecordWrapper& b) {
        return a.record()->modificationDate() < b.record()->modificationDate();
    });

    // Read only and without the write lock: the listing may run beside the main queue's writes.
    auto database = accessor.createDatabaseWithoutLock();
    KRTDPrintf(fd,
               "\n<Local State> <Local QSRecord State> (Type (F)older|(B)ookmark) (State (L)ive|(D)eleted|(T)ombstone) (Min API Version) "
               "<RecordName> date: <Modification Date>, tag: <Record Change Tag>, title: '<Title>', [url: '<URL>',] [pinned: <YES/NO>,] "
               "position: <Position>\n");
    KRTDPrintf(fd, "    Local State: ' ' match remote state, '-' deleted remotely but not locally, '+' missing locally\n");
    KRTDPrintf(fd, "    Local QSRecord state: ' ' match remote, '*' local QSRecord copy is out of date, / no local record\n");
    // A database that cannot be opened is said so: listed against it, every live record would
    // read as missing locally and every local copy as absent, a wrong comparison.
    if (!database || !accessor.openDatabase(database)) {
        KRTDPrintf(fd, "Could not open the local bookmark database\n");
        return;
    }

    for (const auto& wrapper : wrappers) {
        const QSRecord& record = *wrapper.record();
        const auto item = accessor.copyItemWithServerId(wrapper.recordName(), database);
        const bool deleted = wrapper.state() == 1;
        // Deleted on the server but present here gives "-", live there but absent here gives "+",
        // and agreement in either direction gives a blank.
        const char* localState = deleted && item ? "-" : (!deleted && !item ? "+" : " ");
        // The mark for the case without a local item: a deleted record needs none and stays blank,
        // a live one gets "/".
        const char* localRecord = deleted ? " " : "/";
        if (item) {
            const auto data = accessor.copySyncDataWithItem(item);
            const auto syncData = data ? QNBookmarkSyncData::syncDataWithContentsOfData(*data) : std::nullopt;
            // Data that is missing, that does not parse, or that parses without a record all count
            // as no local copy, also for a deleted record.
            if (!syncData || !syncData->record()) {
                localRecord = "/";
            } else {
                // Equal change tags mean that the stored copy is the version the server sent. Two
                // missing tags compare equal as well.
                localRecord = syncData->record()->recordChangeTag() == record.recordChangeTag() ? " " : "*";
            }
        }
        const std::string version = std::to_string(wrapper.minimumAPIVersion());
        const std::string date = dateListingDate(record.modificationDate()), tag = dateListingText(record.recordChangeTag());
        const std::string parent = dateListingText(wrapper.parentRecordName()), position = dateListingPosition(wrapper.position());
        if (wrapper.isFolderRecord()) {
            KRTDPrintf(fd, "%@ %@ (F) (%@) (%zd) %@ date: %@, tag: %@, parent: %@, title: %@, position: %@\n",
                       {localState, localRecord, deleted ? "D" : "L", version, wrapper.recordName(), date, tag, parent, wrapper.title(), position});
        } else {
            KRTDPrintf(fd, "%@ %@ (B) (%@) (%zd) %@ date: %@, tag: %@, parent: %@, title: %@, url: %@, pinned: %@, position: %@\n",
                       {localState, localRecord, deleted ? "D" : "L", version, wrapper.recordName(), date, tag, parent, wrapper.title(), wrapper.url(),
                        wrapper.isPinned() ? "YES" : "NO", position});
        }
    }

    KRTDPrintf(fd, "\nTombstones:\n");
    for (const auto& recordID : deletedRecordIDs) {
        const auto item = accessor.copyItemWithServerId(recordID.recordName, database);
        // A deletion for which the local database has no item gets no line.
        if (!item) continue;
        const auto data = accessor.copySyncDataWithItem(item);
        const auto syncData = data ? QNBookmarkSyncData::syncDataWithContentsOfData(*data) : std::nullopt;
        // Points into syncData and is null when there is no stored record, so it is valid for this
        // pass of the loop and has to be tested before use.
        const QSRecord* localRecord = syncData && syncData->record() ? &*syncData->record() : nullptr;
        // Stays 0 when no local record is stored or no configuration parses it.
        std::int64_t minimumAPIVersion = 0;
        if (localRecord) {
            if (auto configuration = store_->cloudBookmarkItemConfigurationForRecord(*localRecord)) {
                minimumAPIVersion = CloudBookmarkRecordWrapper(*localRecord, configuration).minimumAPIVersion();
            }
        }
        const std::string version = std::to_string(minimumAPIVersion);
        const std::string date = dateListingDate(localRecord ? localRecord->modificationDate() : std::nullopt);
        const std::string tag = dateListingText(localRecord ? localRecord->recordChangeTag() : std::nullopt);
        // A deletion arrives as an ID and a type, so parent, title, position and the rest come
        // from the local item.
        const std::string parent = dateListingText(accessor.copyParentServerIdWithItem(item));
        const std::string title = dateListingLocalText(accessor, "Title", item);
        const std::string position = dateListingPosition(syncData ? syncData->position() : std::nullopt);
        if (accessor.itemTypeWithItem(item) == kDateListingFolderType) {
            KRTDPrintf(fd, "+ * (F) (T) (%zd) %@ date: %@, tag: %@, parent: %@, title: %@, position: %@\n",
                       {version, recordID.recordName, date, tag, parent, title, position});
        } else {
            const auto pinned = accessor.copyValueForKey("IsPinned", item).asBool();
            KRTDPrintf(fd, "+ * (B) (T) (%zd) %@ date: %@, tag: %@, parent: %@, title: %@, url: %@, pinned: %@, position: %@\n",
                       {version, recordID.recordName, date, tag, parent, title, dateListingLocalText(accessor, "URL", item),
                        pinned.value_or(false) ? "YES" : "NO", position});
        }
    }
    // Reached on each path that opened the database, since the loops above skip items with
    // continue and do not return.
    accessor.closeDatabase(database, false);
}
