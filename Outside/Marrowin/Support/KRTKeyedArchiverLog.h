// The system log handle of the core library's keyed archives: archives that could not be read.
// Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

const outside::log::Handle& KRTOSLogKeyedArchiver();
