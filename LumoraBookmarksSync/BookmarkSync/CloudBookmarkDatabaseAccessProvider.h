// Makes the accessors of the local bookmark databases the sync service works on: the host's
// bookmark database, and a tab collection of a store owner.
//
// The host's accessor is linked into this program rather than looked up by class name at run
// time (this platform has no run-time class registry), so there is always one to hand out.
#pragma once

#include <cstdint>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class CloudBookmarkDatabaseAccessProvider {
public:
    CloudBookmarkDatabaseAccessProvider() = delete;

    // The browser's bookmarks (collection type 0).
    static KRTBookmarkDBAccess bookmarkDatabaseAccessor();
    // The tab groups of `storeOwner` (collection type 1).
    static KRTBookmarkDBAccess tabGroupDatabaseAccessorWithStoreOwner(std::int64_t storeOwner);
};
