// A diagnosis dump of the bookmarks zone: every record and deletion fetched from the start,
// listed as the bookmark tree (folders, bookmarks, unrooted parents) with a count per record
// type and state. The text goes to a descriptor the caller opened and keeps (the caller
// decides where it ends up; the debugger never opens a path of anyone's choosing).
//
// Thread-safe to start; the completion runs on the store's completion queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"

class CloudBookmarkDebugger {
public:
    explicit CloudBookmarkDebugger(std::shared_ptr<CloudBookmarkStore> store) : store_(std::move(store)) {}

    // Fetches the zone and writes the listing to `fileDescriptor`, which stays open. The
    // completion gets the fetch's or the write's error.
    void dumpSkyledgerData(bool liveOnly, int fileDescriptor, std::function<void(std::optional<outside::Error>)> completion);

    // The tree listing and summary of the given records and deleted record names.
    static std::string treeListing(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                   bool includingDeletedBookmarks);

    // The record counts table: one row per record type (bookmark types first, each group by
    // name), with its records, its tombstones and, for bookmark types, its records per state.
    // A deletion whose record type is not known is counted in the totals only.
    struct ZoneCounts {
        std::size_t privateChanged = 0, privateDeleted = 0, sharedChanged = 0, sharedDeleted = 0;
    };
    static std::string summaryTable(const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                    const ZoneCounts& zones);

private:
    std::shared_ptr<CloudBookmarkStore> store_;
};

// Writes all of `text` to `fileDescriptor` (which stays open), going on after interruptions:
// the write's POSIX error, or none.
std::optional<outside::Error> cloudBookmarkWriteAll(int fileDescriptor, std::string_view text);
