/*
 * Builds an accessor by value on each call from two numbers, a collection type and a store owner.
 * Nothing is cached or shared here, so two calls give separate objects that their callers own.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseAccessProvider.h"

namespace {
constexpr std::int64_t kBookmarksCollectionType = 0;
constexpr std::int64_t kTabGroupsCollectionType = 1;
// The browser's own bookmarks belong to no tab collection owner.
constexpr std::int64_t kBookmarksStoreOwner = 0;
}  // namespace

KRTBookmarkDBAccess CloudBookmarkDatabaseAccessProvider::bookmarkDatabaseAccessor() {
    return KRTBookmarkDBAccess(kBookmarksCollectionType, kBookmarksStoreOwner);
}

KRTBookmarkDBAccess CloudBookmarkDatabaseAccessProvider::tabGroupDatabaseAccessorWithStoreOwner(std::int64_t storeOwner) {
    return KRTBookmarkDBAccess(kTabGroupsCollectionType, storeOwner);
}
