// The web engine's log, on which the engine and the code that keeps its data write what must
// always be read: logAlways writes whatever levels the process turned off.
#pragma once

#include "Outside/Log/Log.h"

namespace outside::webengine {

// The engine's handle (subsystem "com.zantic.WebEngine", category "Always").
const log::Handle& engineLog();

// Writes one record on the engine's handle, unconditionally (Outside/Log/Unconditional.h).
void logAlways(std::string_view format, std::initializer_list<log::Arg> args = {});

}  // namespace outside::webengine
