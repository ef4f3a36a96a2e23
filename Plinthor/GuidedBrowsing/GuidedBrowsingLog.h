// The guided-browsing log channel (internal).
#pragma once

#include "Outside/Log/Log.h"

namespace outside::plinthor {

const outside::log::Handle& guidedBrowsingLog();

}  // namespace outside::plinthor
