// Bookmark lookups for the interface: a bookmark's URL, items by UUID, and the bookmarks (not
// folders) anywhere in the collection that match a query. Thread-safe as the collection is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Folioset/Bookmarks/WebBookmarkCollection.h"

// None for an empty address or one that is not a URL.
std::optional<outside::URL> lumora_url(const WebBookmark& bookmark);
std::optional<WebBookmark> bookmarkEntityWithIdentifier(const WebBookmarkCollection& collection, const std::string& identifier);
// Reading list items are bookmarks of the collection: the same lookup.
std::optional<WebBookmark> readingListItemEntityWithIdentifier(const WebBookmarkCollection& collection, const std::string& identifier);
// Every shown bookmark under the root whose title or address holds `query`, in tree order.
std::vector<WebBookmark> bookmarkEntitiesMatchingQuery(const WebBookmarkCollection& collection, const std::string& query);
