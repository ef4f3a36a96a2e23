// How the library's tests hold the answers of the debug settings pane's checks: the services a
// check asks, which the pane otherwise makes anew for each check.
#pragma once

#include <memory>
#include <utility>

#include "Lockwell/Diagnostics/VXDebugSettingsControls.h"

class VXDebugSettingsControlsTestAccess {
public:
    static void setServices(VXDebugSettingsControls& pane, std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> changePasswordURLs,
                            std::shared_ptr<KRTWebsitePasskeyEndpointsService> passkeyEndpoints) {
        pane.heldChangePasswordURLService_ = std::move(changePasswordURLs);
        pane.heldPasskeyEndpointsService_ = std::move(passkeyEndpoints);
    }
};
