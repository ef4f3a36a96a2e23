// The sync service's handles in the system log. Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

// Bookmark sync, migration, background activities and push subscriptions.
inline const outside::log::Handle& lumora_cloudBookmarksLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarks");
    return handle;
}

// Generated extension sync.
inline const outside::log::Handle& lumora_vimbleExtensionsSyncLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "VimbleExtensionsSync");
    return handle;
}
