// The credentials log channel the identity store code writes to (internal).
#pragma once

#include "Outside/Log/Log.h"

namespace outside::plinthor {

const outside::log::Handle& credentialsLog();

}  // namespace outside::plinthor
