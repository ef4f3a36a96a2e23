// The log of the web app helpers (cookie transfer, the web app manifest).
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& webAppsLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "WebApps");
    return handle;
}
