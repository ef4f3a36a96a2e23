// The agent's log handles: the core library's "authorization" category for requests, and the
// automatic password change category for the limit checker. Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

namespace outside::keyminder {

const log::Handle& authorizationLog();
const log::Handle& automaticPasswordChangeLog();

}  // namespace outside::keyminder
