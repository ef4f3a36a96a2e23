// The text of a device's local bookmark migration state, as diagnostics show it.
#pragma once

#include <cstdint>

// "Unreadable" (-1), "Not Migrated" (0), "Migrating As Primary" (1), "Migrating As Secondary"
// (2), "Migrated" (3); "Unknown" for any other value.
const char* stringFromLocalMigrationState(std::int64_t state);
