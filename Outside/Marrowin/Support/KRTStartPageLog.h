// The system log handles of the start page and of the downloadable-asset service client.
// Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

const outside::log::Handle& KRTOSLogStartPage();
const outside::log::Handle& KRTOSLogTidepack();
