// The log channels of the privacy classes of the start page.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& privacyReportLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "PrivacyReport");
    return handle;
}

inline const outside::log::Handle& privacyProxyLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "PrivacyProxy");
    return handle;
}

inline const outside::log::Handle& privacyTransparencyLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "PrivacyTransparency");
    return handle;
}
