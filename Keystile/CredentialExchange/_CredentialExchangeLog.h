// The credential exchange's log handles: the exchange's own category (faults of the broker,
// the start of each exchange) and the core library's agent handle (progress and refusals). Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

namespace keystile::exchange {

const outside::log::Handle& exchangeLog();
const outside::log::Handle& agentLog();

}  // namespace keystile::exchange
