// Record names of the built-in bookmark lists in the cloud bookmarks zone, and of the places the
// sync engine files items under: the root, no parent, and the folder an item waits in while a
// move would make a loop.
#pragma once

inline constexpr const char* KRTCloudBookmarkListRecordNameFavoritesBar = "FavoritesBar";
inline constexpr const char* KRTCloudBookmarkListRecordNameBookmarksMenu = "BookmarksMenu";
inline constexpr const char* KRTCloudBookmarkListRecordNameReadingList = "ReadingList";
inline constexpr const char* KRTCloudBookmarkListRecordNameTopBookmark = "TopBookmark";
inline constexpr const char* KRTCloudBookmarkListRecordNameNullParentFolder = "NullParentFolder";
inline constexpr const char* KRTCloudBookmarkListRecordNameTemporaryParentFolder = "TemporaryParentFolder";
