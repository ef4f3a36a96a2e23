// The site metadata log: the manager, its providers and their operations write here.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& siteMetadataLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}
