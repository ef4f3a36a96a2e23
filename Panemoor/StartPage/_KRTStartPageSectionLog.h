// The start page's logs: the start page log (sections, layouts, suggestions) and the log of
// shared-link highlights.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& startPageSectionsLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "StartPage");
    return handle;
}

inline const outside::log::Handle& startPageHighlightsLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Highlights");
    return handle;
}
