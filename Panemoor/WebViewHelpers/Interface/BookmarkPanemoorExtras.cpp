#include "Panemoor/WebViewHelpers/Interface/BookmarkPanemoorExtras.h"

#include <algorithm>

std::optional<outside::URL> lumora_url(const WebBookmark& bookmark) {
    if (bookmark.address().empty()) return std::nullopt;
    return outside::URL::parse(bookmark.address());
}

std::optional<WebBookmark> bookmarkEntityWithIdentifier(const WebBookmarkCollection& collection, const std::string& identifier) {
    return collection.bookmarkWithUUID(identifier);
}

std::optional<WebBookmark> readingListItemEntityWithIdentifier(const WebBookmarkCollection& collection, const std::string& identifier) {
    return collection.bookmarkWithUUID(identifier);
}

std::vector<WebBookmark> bookmarkEntitiesMatchingQuery(const WebBookmarkCollection& collection, const std::string& query) {
    auto root = collection.rootBookmark();
    if (!root) return {};
    // The root holds only the bar, the menu and the reading list, and this collection's listing
    // filters only the folder's own children unless descendants are included: without them every
    // query would come back empty once the folders are left out.
    auto list = collection.listWithID(root->identifier(), 0, false, true, query);
    std::erase_if(list, [](const WebBookmark& b) { return b.isFolder(); });
    return list;
}
