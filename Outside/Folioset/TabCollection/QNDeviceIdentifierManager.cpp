/*
 * Keeps only the database path and asks a fresh QNBookmarkDBAccess at each call, passing true only
 * where a missing identifier may be made.
 */
#include "Outside/Folioset/TabCollection/QNDeviceIdentifierManager.h"

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

std::string QNDeviceIdentifierManager::deviceIdentifier() const {
    return QNBookmarkDBAccess(databasePath_).copyDeviceIdentifier(false);
}

void QNDeviceIdentifierManager::generateDeviceIdentifierIfNeeded() const {
    (void)QNBookmarkDBAccess(databasePath_).copyDeviceIdentifier(true);
}

void QNDeviceIdentifierManager::resetDeviceIdentifier() const { QNBookmarkDBAccess(databasePath_).resetDeviceIdentifier(); }
