// What the tests read of the generated extensions controller beyond its interface: where the
// staged extension is in its life, its funnel and progress timer, the windows' bridges and
// failure wording, and the closing of a window without presenting one.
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
    // Bridges as the windows make them, without a window.
    static std::shared_ptr<KRTVimbleExtensionsController::Bridge> makeCreationBridge(KRTVimbleExtensionsController& controller) {
        return controller.makeCreationBridge();
    }
    static std::shared_ptr<KRTVimbleExtensionsController::Bridge> makeCustomizationBridge(KRTVimbleExtensionsController& controller) {
        return controller.makeCustomizationBridge();
    }
    // Puts `extension` in the controller as the staged or opened one, leaving the store alone.
    static void setVimbleExtension(KRTVimbleExtensionsController& controller, KRTVimbleExtensionPtr extension) {
        controller.vimbleExtension_ = std::move(extension);
    }
    static KRTVimbleExtensionsController::CreationFailure creationFailure(const outside::Error& error) {
        return KRTVimbleExtensionsController::creationFailure(error);
    }
    // What a run that ended without an error stages: the agent's extension, or none (the agent
    // this controller runs never answers none, so no run reaches that case).
    static void stageExtension(KRTVimbleExtensionsController& controller, const KRTVimbleExtensionPtr& extension) { controller.stageExtension(extension); }
    static constexpr double kProgressHoldTime = KRTVimbleExtensionsController::kProgressHoldTime;
};
