#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordWrapper.h"

namespace {

const std::string kNullRecordName = "(null)";

int builtInOrder(const std::string& name) {
    const std::string order[] = {KRTCloudBookmarkListRecordNameFavoritesBar, KRTCloudBookmarkListRecordNameBookmarksMenu,
                                 KRTCloudBookmarkListRecordNameReadingList};
    for (int i = 0; i < 3; ++i) {
        if (order[i] == name) return i;
    }
    return 3;
}

bool siblingLess(const CloudBookmarkRecordWrapper& a, const CloudBookmarkRecordWrapper& b) {
    const int oa = builtInOrder(a.recordName()), ob = builtInOrder(b.recordName());
    if (oa != ob) return oa < ob;
    if (a.position().has_value() != b.position().has_value()) return a.position().has_value();
    if (a.position() && *a.position() != *b.position()) return *a.position() < *b.position();
    return a.recordName() < b.recordName();
}

std::string positionText(const std::optional<KRTCRDTPosition>& p) {
    if (!p) return "(null)";
    std::string out;
    for (auto d : p->digits()) out += (out.empty() ? "" : ".") + std::to_string(d);
    return out + "@" + p->deviceIdentifier();
}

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

std::optional<outside::Error> cloudBookmarkWriteAll(int fileDescriptor, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fileDescriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return outside::Error("NSPOSIXErrorDomain", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::string CloudBookmarkDebugger::treeListing(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                               bool includingDeletedBookmarks) {
    const auto& configurations = CloudBookmarkItemConfiguration::cloudBookmarkConfigurations();
    std::map<std::string, CloudBookmarkRecordWrapper> wrappers;
    std::map<std::string, std::vector<std::string>> children;
    std::map<std::string, std::map<std::int64_t, int>> countsByType;
    for (const auto& record : records) {
        auto configuration = CloudBookmarkItemConfiguration::configurationForRecord(configurations, record);
        if (!configuration) continue;
        CloudBookmarkRecordWrapper wrapper(record, configuration);
        countsByType[record.recordType()][wrapper.state()]++;
        children[wrapper.parentRecordName().value_or(kNullRecordName)].push_back(wrapper.recordName());
        wrappers.emplace(wrapper.recordName(), std::move(wrapper));
    }
    std::set<std::string> deletedNames;
    for (const auto& id : deletedRecordIDs) deletedNames.insert(id.recordName);
    std::vector<std::string> roots;
    for (auto& [parent, names] : children) {
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return siblingLess(wrappers.at(a), wrappers.at(b)); });
        std::size_t deleted = 0;
        for (const auto& n : names) deleted += wrappers.at(n).state() == 1;
        if (!wrappers.contains(parent)) {
            auto placeholder = CloudBookmarkRecordWrapper::placeholderParent(QSRecordID(parent, lumora_bookmarksRecordZoneID()), deletedNames.contains(parent));
            wrappers.emplace(parent, std::move(placeholder));
            roots.push_back(parent);
        }
        wrappers.at(parent).setNumberOfChildren(names.size());
        wrappers.at(parent).setNumberOfDeletedChildren(deleted);
    }
    std::sort(roots.begin(), roots.end(), [](const std::string& a, const std::string& b) {
        if ((a == KRTCloudBookmarkListRecordNameTopBookmark) != (b == KRTCloudBookmarkListRecordNameTopBookmark)) return a == KRTCloudBookmarkListRecordNameTopBookmark;
        return a < b;
    });

    std::string out =
        "\n- (Type (F)older|(B)ookmark) (State (L)ive|(D)eleted|(M)igrated|(?)Unknown) (Min API Version) <RecordName>; [children: <total number "
        "children> [(<live> | <deleted>)],] title: '<Title>', [url: '<URL>',] [pinned: <YES/NO>,] [symbol: '<symbol name>',] position: <Position>\n";
    bool unrooted = false;
    std::set<std::string> visited;
    std::function<void(const std::string&, int)> walk = [&](const std::string& name, int depth) {
        // A damaged zone could name a record as its own ancestor; each is listed once.
        if (!visited.insert(name).second) return;
        const auto& w = wrappers.at(name);
        const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
        if (w.isRoot()) {
            out += "- ROOT (" + w.recordID().zoneID.description() + "); children: " + childrenText(w) + "\n";
        } else if (w.isPlaceholder()) {
            unrooted = true;
            out += "\n\n- " + std::string(w.isTombstone() ? "TOMBSTONE" : "UNKNOWN") + " PARENT (" + w.recordName() + "); children: " + childrenText(w) + "\n";
        } else if (includingDeletedBookmarks || w.state() != 1) {
            const std::string head = indent + (w.isFolderRecord() ? "- (F) " : "- (B) ") + stateTag(w.state()) + " (" + std::to_string(w.minimumAPIVersion()) + ") " + w.recordName();
            if (w.isFolderRecord()) {
                out += head + "; children: " + childrenText(w) + ", title: '" + w.title() + "', symbol: " +
                       (w.symbolImageName().empty() ? "(null)" : w.symbolImageName()) + ", position: " + positionText(w.position()) + "\n";
            } else {
                out += head + "; title: '" + w.title() + "', url: '" + w.url() + "', pinned: " + (w.isPinned() ? "YES" : "NO") +
                       ", position: " + positionText(w.position()) + "\n";
            }
        }
        if (auto it = children.find(name); it != children.end()) {
            for (const auto& child : it->second) walk(child, depth + 1);
        }
    };
    for (const auto& root : roots) walk(root, 0);
    if (!unrooted) out += "\nNo unrooted bookmarks.\n";
    out += "\nRecords: " + std::to_string(records.size()) + ", deleted records: " + std::to_string(deletedRecordIDs.size()) + "\n";
    for (const auto& [type, states] : countsByType) {
        out += "\t" + type + ":";
        for (const auto& [state, count] : states) out += " " + stateTag(state) + " " + std::to_string(count);
        out += "\n";
    }
    return out;
}

std::string CloudBookmarkDebugger::summaryTable(const std::vector<QSRecord>& records,
                                                const std::vector<std::pair<QSRecordID, std::string>>& deletions, const ZoneCounts& zones) {
    const auto& configurations = CloudBookmarkItemConfiguration::cloudBookmarkConfigurations();
    // A record without a "Deleted" field counts under the largest state number.
    constexpr std::int64_t kNoState = INT64_MAX;
    std::map<std::string, std::size_t> recordCounts, tombstoneCounts;
    std::set<std::string> bookmarkTypes;
    std::map<std::int64_t, std::map<std::string, std::size_t>> byState{{0, {}}, {1, {}}, {2, {}}};
    for (const auto& record : records) {
        recordCounts[record.recordType()]++;
        if (!CloudBookmarkItemConfiguration::configurationForRecord(configurations, record)) continue;
        bookmarkTypes.insert(record.recordType());
        const QSRecordValue* deleted = record.objectForKey("Deleted");
        byState[deleted && deleted->asInt64() ? *deleted->asInt64() : kNoState][record.recordType()]++;
    }
    for (const auto& [id, type] : deletions) {
        if (type.empty()) continue;
        tombstoneCounts[type]++;
        for (const auto& configuration : configurations) {
            if (configuration->canParseRecordType(type)) bookmarkTypes.insert(type);
        }
    }
    std::vector<std::string> types(bookmarkTypes.begin(), bookmarkTypes.end());
    std::set<std::string> others;
    for (const auto& [type, n] : recordCounts) others.insert(type);
    for (const auto& [type, n] : tombstoneCounts) others.insert(type);
    for (const auto& type : others) {
        if (!bookmarkTypes.contains(type)) types.push_back(type);
    }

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
        const char* names[] = {"Existing", "Deleted", "Migrated"};
        std::vector<std::string> column{state >= 0 && state <= 2 ? names[state] : "State <" + std::to_string(state) + ">", ""};
        for (const auto& type : types) column.push_back(bookmarkTypes.contains(type) ? countOf(counts, type) : "");
        columns.push_back(std::move(column));
    }
    std::vector<std::size_t> widths;
    for (const auto& column : columns) {
        std::size_t width = 0;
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

void CloudBookmarkDebugger::dumpSkyledgerData(bool liveOnly, int fileDescriptor, std::function<void(std::optional<outside::Error>)> completion) {
    store_->fetchZoneContents([liveOnly, fileDescriptor, completion](CloudBookmarkStore::ZoneContents zone, std::optional<outside::Error> error) {
        if (error) return completion(error);
        // The store's zone of the private database is the one zone fetched; its change feed
        // does not say the type of what was deleted.
        std::vector<std::pair<QSRecordID, std::string>> deletions;
        for (const auto& id : zone.deleted) deletions.emplace_back(id, std::string());
        const std::string text = summaryTable(zone.records, deletions, ZoneCounts{1, 0, 0, 0}) + treeListing(zone.records, zone.deleted, !liveOnly);
        completion(cloudBookmarkWriteAll(fileDescriptor, text));
    });
}
