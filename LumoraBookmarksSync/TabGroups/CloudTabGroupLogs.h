// The tab group engine's handle in the system log. Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& lumora_tabGroupsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "TabGroups");
    return handle;
}
