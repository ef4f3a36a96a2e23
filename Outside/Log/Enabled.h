// Asking the log whether a level is written, before making a record's arguments: a report whose
// arguments cost something to make (an error's description, a joined list) asks first and makes
// nothing when its level is off.
//
//   if (isEnabled(log, Level::Error)) log.error("Could not open: {}", {Pub(describe(error))});
#pragma once

#include "Outside/Log/Log.h"

namespace outside::log {

// Whether records of `level` on that handle are written: debug ones only while debug logging
// is on, the others unless their level was turned off; none while nothing would take them (no
// test sink, no journal, and standard error the null device).
bool isEnabled(const Handle& handle, Level level);

// Turns a level off, or on again, for every handle of the process (a debug switch; all are on
// at start). For the debug level this is setDebugLoggingEnabled.
void setLevelEnabled(Level level, bool enabled);

}  // namespace outside::log
