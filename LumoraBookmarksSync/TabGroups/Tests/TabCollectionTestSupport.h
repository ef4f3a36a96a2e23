// For tab group tests: a tab collection's tree as text, and its items by title.
#pragma once

#include <string>

#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

namespace tab_collection_testing {

// The first item with that title, depth first; null for none.
inline QNBookmarkItemRef findItemWithTitle(const FoliosetCollection& collection, const std::string& title, std::int64_t folder = BookmarksRootID) {
    const auto& accessor = collection.accessor();
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, collection.database()).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor.copyItemWithLocalID(id, collection.database());
        const outside::Value t = accessor.copyValueForKey("Title", item);
        if (t.asString() && *t.asString() == title) return item;
        if (auto found = findItemWithTitle(collection, title, id)) return found;
    }
    return nullptr;
}

// "Work[Mail<https://mail.example/> News] Home[]": the folder's items in order, folders with
// their children in brackets, tabs with their address. Built-in folders left out, and the
// recovered bookmarks folder (shown untitled, "?[...]") too without `withRecovered`.
inline std::string treeDescription(const FoliosetCollection& collection, std::int64_t folder = BookmarksRootID, bool withRecovered = true) {
    const auto& accessor = collection.accessor();
    std::string out;
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, collection.database()).value_or(std::vector<std::int64_t>{})) {
        if (id <= BookmarksReadingListID) continue;
        auto item = accessor.copyItemWithLocalID(id, collection.database());
        if (!withRecovered && accessor.itemTypeWithItem(item) == 1 && accessor.folderTypeWithFolder(item) == QNRecoveredBookmarksSpecialID) continue;
        if (!out.empty()) out += ' ';
        const outside::Value title = accessor.copyValueForKey("Title", item);
        out += title.asString() ? *title.asString() : "?";
        const outside::Value url = accessor.copyValueForKey("URL", item);
        if (accessor.itemTypeWithItem(item) == 1) {
            out += "[" + treeDescription(collection, id, withRecovered) + "]";
        } else if (url.asString()) {
            out += "<" + *url.asString() + ">";
        }
    }
    return out;
}

}  // namespace tab_collection_testing
