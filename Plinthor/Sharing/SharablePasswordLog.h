// The password-sharing log channel (internal).
#pragma once

#include "Outside/Log/Log.h"

namespace outside::plinthor {

const outside::log::Handle& sharingLog();

}  // namespace outside::plinthor
