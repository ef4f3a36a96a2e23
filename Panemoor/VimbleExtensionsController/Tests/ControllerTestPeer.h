// What the tests read of the generated extensions controller beyond its interface: where the
// staged extension is in its life, its funnel and progress timer, what a finished creation
// stages, and the closing of a window without presenting one.
#pragma once

#include <memory>

#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

struct KRTVimbleExtensionsControllerTestPeer {
    using State = KRTVimbleExtensionsController::State;
    static State state(const KRTVimbleExtensionsController& controller) { return controller.state_; }
    static void windowDismissed(KRTVimbleExtensionsController& controller, KRTVimbleExtensionsController::Bridge::DismissReason reason,
                                const std::shared_ptr<KRTVimbleExtensionsController::Bridge>& creationBridge = nullptr) {
        controller.windowDismissed(reason, creationBridge);
    }
    static std::optional<KRTVimbleExtensionsController::CreationFunnelTracker>& creationFunnelTracker(KRTVimbleExtensionsController& controller) {
        return controller.creationFunnelTracker_;
    }
    static bool hasProgressTimer(const KRTVimbleExtensionsController& controller) { return controller.progressTimer_ != nullptr; }
    // What a finished creation stages, the agent's extension or none.
    static void stageExtension(KRTVimbleExtensionsController& controller, const KRTVimbleExtensionPtr& extension) { controller.stageExtension(extension); }
};
