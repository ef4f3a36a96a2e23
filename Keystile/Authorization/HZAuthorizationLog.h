// The log channel of the authorization interface.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& HZAuthorizationLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "Authorization");
    return handle;
}
