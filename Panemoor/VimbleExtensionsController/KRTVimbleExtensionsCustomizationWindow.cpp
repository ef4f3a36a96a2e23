/*
 * Builds the bridge the customization view acts through, presents that view, and carries out two
 * of the actions behind it: reloading an edited extension and reporting feedback on one.
 * makeBridge starts from the controller's customization bridge and adds the feedback block, which
 * reaches the controller by way of the main queue. A reload is a chain of callbacks: load,
 * database update, sync agent notice, then the caller's completion. The notice and the feedback
 * report ask currentServices when they run, so services set for testing apply from the next call
 * on.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCustomizationWindow.h"

#include <utility>

#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"
#include "Outside/UI/ViewController.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

// The window's bridge starts as the controller's own customization bridge.
struct KRTVimbleExtensionsCustomizationBridgeMaker {
    static std::shared_ptr<KRTVimbleExtensionsController::Bridge> make(KRTVimbleExtensionsController& controller) { return controller.makeCustomizationBridge(); }
};

namespace KRTVimbleExtensionsCustomizationWindow {

using Controller = KRTVimbleExtensionsController;
using Bridge = Controller::Bridge;

namespace {

void callWhenSet(const std::function<void()>& done) {
    if (done) done();
}

// The one slot that setServicesForTesting writes and currentServices reads. As a function-local
// static it is built on first use, so it does not depend on the order in which other statics are
// initialized.
std::optional<Services>& servicesForTesting() {
    static std::optional<Services> services;
    return services;
}

void tellSyncAgent() {
    // A callback that is set replaces the proxy call; it does not run in addition to it.
    if (auto services = currentServices(); services.databaseDidChange) return services.databaseDidChange();
    if (auto proxy = KRTLumoraBookmarksSyncAgentProxy::sharedProxy()) proxy->userDidUpdateVimbleExtensionsDatabase();
}

void logMissingWebExtension() {
    Velloway::intelligenceLog().error("Failed to find web extension from Vimble Extension while reporting feedback", {});
}

}  // namespace

void setServicesForTesting(std::optional<Services> services) { servicesForTesting() = std::move(services); }

// Returns a copy. With nothing set both members are empty and each user falls back to its own
// shared object, so a test can replace one service and leave the other.
Services currentServices() { return servicesForTesting().value_or(Services{}); }

std::shared_ptr<KRTWebExtensionData> webExtensionFor(Controller& controller, const KRTVimbleExtension& extension) {
    auto webExtensions = controller.webExtensionsController();
    return webExtensions ? webExtensions->webExtensionForExtension(extension.desqExtension()) : nullptr;
}

std::optional<std::string> webViewURL(const Controller& controller) {
    auto view = controller.webView();
    if (!view) return std::nullopt;
    auto url = view->url();
    if (url.empty()) return std::nullopt;
    return url;
}

std::shared_ptr<Bridge> makeBridge(const std::shared_ptr<Controller>& controller) {
    const KRTVimbleExtensionPtr extension = controller ? controller->vimbleExtension() : nullptr;
    if (!extension) {
        Velloway::intelligenceLog().error("Trying to present customization view without a Vimble Extension", {});
        return nullptr;
    }
    // Save, delete, try, refine, reload and the refinement's authorization act on the controller
    // through its own customization bridge; the feedback report is on the extension shown now.
    auto bridge = KRTVimbleExtensionsCustomizationBridgeMaker::make(*controller);
    // The block is stored in the bridge, so a strong capture would keep the controller alive as
    // long as the bridge. The extension is captured strongly: the report stays on it even if the
    // controller has moved on to another one.
    std::weak_ptr<Controller> weak = controller;
    bridge->reportFeedbackBlock.set([weak, extension](KRTUserReportedAction option) {
        // The report runs in a later turn of the main queue, so the controller is locked there and
        // not when the block is called.
        outside::dispatch::Queue::main()->async([weak, extension, option] {
            if (auto self = weak.lock()) return self->reportExtensionFeedback(option, extension);
            logMissingWebExtension();
        });
    });
    return bridge;
}

}  // namespace KRTVimbleExtensionsCustomizationWindow

void KRTVimbleExtensionsController::showExtensionCustomizationView(bool isInitialPresentation, bool hasExtensionBeenSaved,
                                                                    std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage) {
    // shared_from_this needs a controller that a shared_ptr already owns; otherwise it throws.
    auto bridge = KRTVimbleExtensionsCustomizationWindow::makeBridge(shared_from_this());
    if (!bridge) return;
    auto inputs = KRTVimbleExtensionsCustomizationView::inputsFor(vimbleExtension_, permissionsStorage_, isInitialPresentation, hasExtensionBeenSaved,
                                                                  std::move(startingPrompt), std::move(errorMessage));
    auto content = outside::ui::Element(KRTVimbleExtensionsCustomizationView{std::move(inputs)}).environment(kVimbleExtensionsBridgeKey, bridge);
    std::weak_ptr<KRTVimbleExtensionsController> weakSelf = shared_from_this();
    presentView(content, bridge, [weakSelf](Bridge::DismissReason reason) {
        if (auto self = weakSelf.lock()) self->windowDismissed(reason, nullptr);
    });
}

void KRTVimbleExtensionsController::reloadVimbleExtension(std::function<void()> completion) {
    using namespace KRTVimbleExtensionsCustomizationWindow;
    // Read once, so the load and the database update concern the same extension even if the member
    // changes in between.
    const KRTVimbleExtensionPtr extension = vimbleExtension_;
    if (!extension) return callWhenSet(completion);
    std::weak_ptr<KRTVimbleExtensionsController> weak = weak_from_this();
    // Shared by both ways out of update: if the controller has gone by then, the database update
    // is skipped but the agent is still told and the completion still runs.
    auto finish = [completion] {
        tellSyncAgent();
        callWhenSet(completion);
    };
    auto update = [weak, extension, finish] {
        auto self = weak.lock();
        if (!self) return finish();
        self->databaseController()->updateExtension(extension, finish);
    };
    loadExtension(extension, true, false, update);
}

void KRTVimbleExtensionsController::reportExtensionFeedback(std::int64_t option, const KRTVimbleExtensionPtr& extension) {
    using namespace KRTVimbleExtensionsCustomizationWindow;
    auto data = extension ? webExtensionFor(*this, *extension) : nullptr;
    if (!data) return logMissingWebExtension();
    // With the internal UI the issue page opens instead of the form, so no presenting view
    // controller is needed.
    if (KRTFeatureAvailability::shouldShowInternalUI()) {
        outside::desktop::Workspace::shared()->openURL(data->vimbleExtensionIssueTapToSnagboardURL());
        return;
    }
    const auto presenting = presentingViewController();
    if (!presenting) return Velloway::intelligenceLog().error("Failed to find presenting view controller for Vimble Extensions", {});
    const auto window = presenting->viewWindow();
    if (!window) return Velloway::intelligenceLog().error("Failed to find presenting window for Vimble Extensions", {});
    if (window->attachedSheetCount() > 0) window->endAttachedSheet();
    const auto services = currentServices();
    // The pointer is not owned: a controller set for testing must outlive its use here.
    auto* feedback = services.feedbackController ? services.feedbackController : &KRTVimbleExtensionFeedbackController::sharedController();
    feedback->userDidSelectOption(option, *data, webViewURL(*this), false, presenting);
}
