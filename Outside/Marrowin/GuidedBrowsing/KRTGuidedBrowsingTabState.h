// One guided-browsing tab as the service sees it: its web address, identifier, optional
// navigation filter, whether the user may close it and whether it needs camera and
// microphone. A plain value type.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingNavigationFilter.h"

struct KRTGuidedBrowsingTabState {
    outside::URL resourceURL;
    std::string uuid;
    std::shared_ptr<const KRTGuidedBrowsingNavigationFilter> navigationFilter;
    bool isClosable = true;
    bool requiresCameraAndMicrophone = false;

    // Its form on the connection.
    outside::Value encoded() const;
    static std::optional<KRTGuidedBrowsingTabState> decode(const outside::Value& value);
};
