/*
 * Puts up the window in which an extension is created and handles its dismissal and the report of
 * a failed creation. The starting prompt first passes an availability check; then a fresh bridge
 * is made, given its failure callback and handed to the view through the element's environment.
 * presentView hangs the content on the web view's window as a sheet, or opens a standalone window
 * when there is none, and in both cases stores the closing step in the bridge's dismissBlock. The
 * callbacks placed on the bridge here hold the controller weakly, so they do not keep it alive.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsControllerCreationWindow.h"

#include <utility>

#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/ViewController.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsWindow.h"

namespace ui = outside::ui;

namespace KRTVimbleExtensionsCreationWindow {

using Controller = KRTVimbleExtensionsController;
using Bridge = Controller::Bridge;

void installFailureFeedback(Bridge& bridge, const std::weak_ptr<Controller>& controller, Services services) {
    bridge.reportCreationFailureFeedbackBlock.set([controller, services = std::move(services)](std::string prompt, std::string errorMessage) {
        outside::dispatch::Queue::main()->async([controller, services, prompt = std::move(prompt), errorMessage = std::move(errorMessage)] {
            // Checked here because the function called opens the internal link before it ever
            // locks the controller; without this test a report could still open that link after
            // the controller had gone.
            if (!controller.expired()) reportCreationFailureFeedback(controller, prompt, errorMessage, services);
        });
    });
}

void reportCreationFailureFeedback(const std::weak_ptr<Controller>& controller, const std::string& prompt, const std::string& errorMessage,
                                   const Services& services) {
    if (KRTFeatureAvailability::shouldShowInternalUI()) {
        outside::desktop::Workspace::shared()->openURL(KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionCreationFailureWithPrompt(prompt, errorMessage));
        return;
    }
    // Held strongly from here on, so the presenting view controller and the web view come from a
    // living controller. One already gone ends in the same error line as a missing presenter.
    auto self = controller.lock();
    const auto presenting = self ? self->presentingViewController() : nullptr;
    if (!presenting) return Velloway::intelligenceLog().error("Failed to find presenting view controller for Vimble Extensions", {});
    const auto window = presenting->viewWindow();
    if (!window) return Velloway::intelligenceLog().error("Failed to find presenting window for Vimble Extensions", {});
    // The creation view may itself be the attached sheet (see presentView), so it is ended before
    // the form goes over the same window.
    if (window->attachedSheetCount() > 0) window->endAttachedSheet();
    // The web view can be gone by now; the report then carries no page address.
    auto page = self->webView();
    auto& feedback = services.feedbackController ? *services.feedbackController : KRTVimbleExtensionFeedbackController::sharedController();
    feedback.userDidReportFailingPrompt(prompt, errorMessage, page ? std::optional(page->url()) : std::nullopt, false, presenting);
}

}  // namespace KRTVimbleExtensionsCreationWindow

// Only a closing by the person counts. A programmatic transition, such as the bridge's own
// dismissal on a management restriction, returns at once. While refining or previewing, the
// creation has moved on, so the funnel stays open and the search caches are kept.
void KRTVimbleExtensionsController::windowDismissed(Bridge::DismissReason reason, const std::shared_ptr<Bridge>& creationBridge) {
    if (reason != Bridge::DismissReason::userInitiated) return;
    // Recorded before the funnel is reported below. If the bridge has already gone, the flag keeps
    // its earlier value.
    if (creationBridge && creationFunnelTracker_) creationFunnelTracker_->hadWareyardResults = !creationBridge->wareyardExtensionNames.get().empty();
    if (state_ == State::refining || state_ == State::previewing) return;
    reportCreationFunnel(1, 1);
    outside::dispatch::Queue::main()->async([] { KRTWareyardExtensionSearchController::clearCaches(); });
}

// Looked up from the web view on each call and not stored. The callers here treat null as having
// no window to present over.
std::shared_ptr<ui::ViewController> KRTVimbleExtensionsController::presentingViewController() const {
    return ui::firstViewController(webView());
}

// An empty completionHandler is allowed. It is run when the controller has gone, after an
// availability alert, and on success as soon as the view has been presented, not when the view is
// closed.
void KRTVimbleExtensionsController::showExtensionCreationViewWithStartingPrompt(std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage,
                                                                                 std::function<void()> completionHandler) {
    auto done = [completionHandler = std::move(completionHandler)] {
        if (completionHandler) completionHandler();
    };
    std::weak_ptr<KRTVimbleExtensionsController> weakSelf = shared_from_this();
    outside::dispatch::Queue::main()->async([weakSelf, startingPrompt = std::move(startingPrompt), errorMessage = std::move(errorMessage), done]() mutable {
        // The availability check answers with an availability error or none: this check has no
        // other way to fail, so there is no unexpected error to log here.
        KRTVimbleExtensionsAvailability::checkAvailability([weakSelf, startingPrompt = std::move(startingPrompt), errorMessage = std::move(errorMessage),
                                                            done](std::optional<KRTVimbleExtensionsAvailability::Error> error) {
            auto self = weakSelf.lock();
            if (!self) return done();
            if (error) {
                ui::AlertMessage alert{KRTLookUpLocalizedString("Cannot Create Extension"), KRTVimbleExtensionsAvailability::localizedMessage(*error),
                                       {KRTLookUpLocalizedString("OK")}};
                const auto presenting = self->presentingViewController();
                // The sheet takes over done, so this path must not call it as well.
                if (auto window = presenting ? presenting->viewWindow() : nullptr) return window->beginAlertSheet(std::move(alert), done);
                // With no window to carry a sheet the alert runs modally and done follows it. With
                // no window server either, nothing is shown, but the caller still gets its
                // completion.
                if (auto server = ui::WindowServer::shared()) server->runModalAlert(std::move(alert));
                return done();
            }
            auto bridge = self->makeCreationBridge();
            KRTVimbleExtensionsCreationWindow::installFailureFeedback(*bridge, self, {});
            // presentView stores the dismissal closure in the bridge itself, so a strong capture
            // would make the bridge own itself and never be freed.
            std::weak_ptr<KRTVimbleExtensionsController::Bridge> weakBridge = bridge;
            auto content = ui::Element(KRTVimbleExtensionsCreationView{startingPrompt, errorMessage}).environment(kVimbleExtensionsBridgeKey, bridge);
            self->presentView(content, bridge, [weakSelf, weakBridge](KRTVimbleExtensionsController::Bridge::DismissReason reason) {
                if (auto self = weakSelf.lock()) self->windowDismissed(reason, weakBridge.lock());
            });
            done();
        });
    });
}

void KRTVimbleExtensionsController::reportCreationFailureFeedback(const std::string& prompt, const std::string& errorMessage) {
    KRTVimbleExtensionsCreationWindow::reportCreationFailureFeedback(weak_from_this(), prompt, errorMessage, {});
}

// Setting dismissBlock does more than store the closing step: the bridge's constructor observes it
// and begins watching for a management restriction.
void KRTVimbleExtensionsController::presentView(const ui::Element& content, const std::shared_ptr<KRTVimbleExtensionsController::Bridge>& bridge, std::function<void(KRTVimbleExtensionsController::Bridge::DismissReason)> sheetDismissed) {
    const auto presenting = presentingViewController();
    if (auto window = presenting ? presenting->viewWindow() : nullptr) {
        window->beginSheet(content);
        // The window is kept until the sheet's dismissal has ended its sheets.
        bridge->dismissBlock.set([sheetDismissed = std::move(sheetDismissed), window](KRTVimbleExtensionsController::Bridge::DismissReason reason) {
            // Runs before the sheets end: windowDismissed reaches the bridge through a weak
            // pointer, and ending the sheet may release the content that holds it.
            sheetDismissed(reason);
            window->endAllAttachedSheets();
        });
        return;
    }
    // A window of its own: closing it, by the view or by the person, reports nothing.
    auto server = ui::WindowServer::shared();
    auto window = server ? server->makeWindow(KRTVimbleExtensionsWindow<KRTVimbleExtensionsCreationView>::style(),
                                              KRTVimbleExtensionsWindow<KRTVimbleExtensionsCreationView>::localizedTitle())
                         : nullptr;
    if (!window) return Velloway::intelligenceLog().error("No window could be made for Vimble Extensions", {});
    // The window holds the content, the content holds the bridge and the bridge holds this block;
    // a strong window here would close that circle.
    std::weak_ptr<ui::StandaloneWindow> weakWindow = window;
    bridge->dismissBlock.set([weakWindow](KRTVimbleExtensionsController::Bridge::DismissReason) {
        if (auto window = weakWindow.lock()) window->close();
    });
    window->setContentViewController(content);
    window->center();
    window->makeKeyAndOrderFront();
}
