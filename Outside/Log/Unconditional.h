// A record that is always written: a default-level record that no level switch turns off and
// that a terminal shows as it shows errors, for the few lines a program's owner must always be
// able to read (a store that could not be opened).
//
//   logUnconditionally(log, "Failed to open {}: {}", {Hashed(path), Pub(description)});
#pragma once

#include "Outside/Log/Log.h"

namespace outside::log {

void logUnconditionally(const Handle& handle, std::string_view format, std::initializer_list<Arg> args = {});

}  // namespace outside::log
