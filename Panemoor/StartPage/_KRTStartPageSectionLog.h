// The log of shared-link highlights, beside the start page's own log (KRTOSLogStartPage).
#pragma once

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"

inline const outside::log::Handle& startPageHighlightsLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Highlights");
    return handle;
}
