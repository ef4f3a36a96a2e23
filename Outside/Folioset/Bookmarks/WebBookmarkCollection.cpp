/*
 * Answers bookmark lookups by walking the folder tree in the database. Each query builds a
 * Reading, which holds the open database for the length of the call; walk visits local IDs and
 * bookmark turns one into a plain value, so results outlive the connection. A database that
 * doesn't open gives an empty result, so queries test reading.database() before they walk. The
 * visitor's return value steers the walk: true ends it at every level, false goes on.
 */
#include "Outside/Folioset/Bookmarks/WebBookmarkCollection.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

// A tree deeper than this is damaged; the walk stops there.
constexpr int kDeepestFolder = 256;

// Opens the database for one read and closes it when the read is done.
class Reading {
public:
    // A failed open resets the handle, so the destructor closes only what was really opened.
    explicit Reading(const QNBookmarkDBAccess& access) : access_(access), database_(access.createDatabaseWithoutLock()) {
        if (!access_.openDatabase(database_)) database_.reset();
    }
    ~Reading() {
        if (database_) access_.closeDatabase(database_, false);
    }
    const QNBookmarkDatabaseRef& database() const { return database_; }

    // Nothing when the item is gone. A missing or non-text title or address becomes an empty
    // string, and a missing "Hidden" counts as shown.
    std::optional<WebBookmark> bookmark(std::int64_t localID) const {
        auto item = access_.copyItemWithLocalID(localID, database_);
        if (!item) return std::nullopt;
        auto text = [&](const char* key) {
            auto value = access_.copyValueForKey(key, item);
            const std::string* s = value.asString();
            return s ? *s : std::string();
        };
        bool hidden = access_.copyValueForKey("Hidden", item).asBool().value_or(false);
        const bool isFolder = access_.itemTypeWithItem(item) == 1;
        return WebBookmark(localID, access_.copyUUIDWithItem(item).value_or(""), text("Title"), text("URL"), isFolder, hidden,
                           isFolder ? access_.folderTypeWithFolder(item) : access_.bookmarkTypeWithBookmark(item));
    }
    // Depth first below `folder`; `visit` returns true to stop.
    bool walk(std::int64_t folder, bool descend, const std::function<bool(std::int64_t)>& visit, int depth = 0) const {
        if (depth > kDeepestFolder) return false;
        for (auto id : access_.copyLocalIDsInFolderWithLocalID(folder, database_).value_or(std::vector<std::int64_t>{})) {
            // The visit comes before the descent, so a folder is reported ahead of its contents.
            if (visit(id)) return true;
            if (descend && walk(id, true, visit, depth + 1)) return true;
        }
        return false;
    }

private:
    const QNBookmarkDBAccess& access_;
    QNBookmarkDatabaseRef database_;
};

// Both strings are lowered byte by byte; taking unsigned char keeps bytes above 127 in the range
// std::tolower accepts. An empty part is found in any text.
bool holds(const std::string& text, const std::string& part) {
    auto lower = [](unsigned char c) { return char(std::tolower(c)); };
    std::string a(text.size(), ' '), b(part.size(), ' ');
    std::transform(text.begin(), text.end(), a.begin(), lower);
    std::transform(part.begin(), part.end(), b.begin(), lower);
    return a.find(b) != std::string::npos;
}

}  // namespace

std::shared_ptr<WebBookmarkCollection> WebBookmarkCollection::mainBookmarkCollection() {
    return std::make_shared<WebBookmarkCollection>(QNBookmarkDBAccess::databasePathForCollection(0, 0));
}

std::optional<WebBookmark> WebBookmarkCollection::rootBookmark() const {
    Reading reading(access_);
    return reading.database() ? reading.bookmark(BookmarksRootID) : std::nullopt;
}

std::optional<WebBookmark> WebBookmarkCollection::bookmarkWithUUID(const std::string& uuid) const {
    Reading reading(access_);
    if (!reading.database() || uuid.empty()) return std::nullopt;
    std::optional<WebBookmark> found;
    // The walk starts with the root's children, so the root's own UUID is not compared.
    reading.walk(BookmarksRootID, true, [&](std::int64_t id) {
        auto bookmark = reading.bookmark(id);
        if (bookmark && bookmark->UUID() == uuid) found = std::move(bookmark);
        return found.has_value();
    });
    return found;
}

std::vector<WebBookmark> WebBookmarkCollection::listWithID(std::int64_t folderID, std::size_t skipOffset, bool includeHidden,
                                                           bool includeDescendantsAsChildren, const std::string& filteredUsingString) const {
    Reading reading(access_);
    std::vector<WebBookmark> list;
    if (!reading.database()) return list;
    std::size_t skipped = 0;
    reading.walk(folderID, includeDescendantsAsChildren, [&](std::int64_t id) {
        auto bookmark = reading.bookmark(id);
        // False only leaves this item out: with descendants asked for, the walk still enters a
        // hidden or unmatched folder.
        if (!bookmark || (bookmark->isHidden() && !includeHidden)) return false;
        if (!filteredUsingString.empty() && !holds(bookmark->title(), filteredUsingString) && !holds(bookmark->address(), filteredUsingString))
            return false;
        // Counts only items that passed the tests above: with an offset of 2 and matches a, b, c,
        // d, the list is c, d.
        if (skipped < skipOffset) {
            ++skipped;
            return false;
        }
        list.push_back(std::move(*bookmark));
        return false;
    });
    return list;
}
