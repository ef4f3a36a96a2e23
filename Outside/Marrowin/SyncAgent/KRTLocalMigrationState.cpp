/*
 * Maps a state number to a string literal, so the returned text is never null and must not be
 * freed.
 */
#include "Outside/Marrowin/SyncAgent/KRTLocalMigrationState.h"

const char* stringFromLocalMigrationState(std::int64_t state) {
    switch (state) {
        case -1: return "Unreadable";
        case 0: return "Not Migrated";
        case 1: return "Migrating As Primary";
        case 2: return "Migrating As Secondary";
        case 3: return "Migrated";
        default: return "Unknown";
    }
}
