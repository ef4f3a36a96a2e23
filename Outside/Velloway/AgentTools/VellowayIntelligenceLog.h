// The log channel of the library's language-model agents, their tools and generated extensions.
// Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

namespace Velloway {

const outside::log::Handle& intelligenceLog();

}  // namespace Velloway
