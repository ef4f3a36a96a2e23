// The log handle of the resume browsing cluster manager.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& resumeBrowsingClusterManagerLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "ResumeBrowsingClusterManager");
    return handle;
}
