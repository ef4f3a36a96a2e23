#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsControllerCreationWindow.h"

#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"

namespace KRTVimbleExtensionsCreationWindow {

using Controller = KRTVimbleExtensionsController;
using Bridge = Controller::Bridge;

void installFailureFeedback(Bridge& bridge, const std::weak_ptr<Controller>& controller, Services services) {
    bridge.reportCreationFailureFeedbackBlock.set([controller, services = std::move(services)](std::string prompt, std::string errorMessage) {
        outside::dispatch::Queue::main()->async([controller, services, prompt = std::move(prompt), errorMessage = std::move(errorMessage)] {
            if (!controller.expired()) reportCreationFailureFeedback(controller, prompt, errorMessage, services);
        });
    });
}

void reportCreationFailureFeedback(const std::weak_ptr<Controller>& controller, const std::string& prompt, const std::string& errorMessage,
                                   const Services& services) {
    if (KRTFeatureAvailability::shouldShowInternalUI()) {
        if (services.openURL) services.openURL(KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionCreationFailureWithPrompt(prompt, errorMessage));
        return;
    }
    const auto presenter = services.presenter ? services.presenter() : std::nullopt;
    if (!presenter || !presenter->viewController)
        return Velloway::intelligenceLog().error("Failed to find presenting view controller for Vimble Extensions", {});
    if (!presenter->hasWindow) return Velloway::intelligenceLog().error("Failed to find presenting window for Vimble Extensions", {});
    if (presenter->endAttachedSheet) presenter->endAttachedSheet();
    auto self = controller.lock();
    auto page = self ? self->webView() : nullptr;
    auto& feedback = services.feedbackController ? *services.feedbackController : KRTVimbleExtensionFeedbackController::sharedController();
    feedback.userDidReportFailingPrompt(prompt, errorMessage, page ? std::optional(page->url()) : std::nullopt, false, presenter->viewController);
}

void dismissed(const std::weak_ptr<Controller>& controller, const std::weak_ptr<Bridge>& bridge, Bridge::DismissReason reason) {
    if (reason != Bridge::DismissReason::userInitiated) return;
    auto self = controller.lock();
    if (!self) return;
    if (auto shown = bridge.lock(); shown && self->creationFunnelTracker())
        self->mutableCreationFunnelTracker()->hadWareyardResults = !shown->wareyardExtensionNames.get().empty();
    KRTVimbleExtensionsCustomizationWindow::sheetDismissed(controller, reason);
}

}  // namespace KRTVimbleExtensionsCreationWindow
