// A session controller whose launch agent and browser a test stands in for; the programs'
// controller talks to the launch agent and the shared manager's session handler.
#pragma once

#include <memory>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionWebBrowserSessionManager.h"

struct HZWebAuthenticationSessionControllerTesting {
    static std::shared_ptr<HZWebAuthenticationSessionController> make(std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy> agent,
                                                                      std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling> handler) {
        return HZWebAuthenticationSessionController::make([agent] { return agent; }, [handler] { return handler; });
    }
};
