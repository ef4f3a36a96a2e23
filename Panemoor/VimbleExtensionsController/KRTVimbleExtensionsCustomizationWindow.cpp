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


namespace KRTVimbleExtensionsCustomizationWindow {

using Controller = KRTVimbleExtensionsController;
using Bridge = Controller::Bridge;

namespace {

void callWhenSet(const std::function<void()>& done) {
    if (done) done();
}

void tellSyncAgent(const Services& services) {
    if (services.databaseDidChange) return services.databaseDidChange();
    if (auto proxy = KRTLumoraBookmarksSyncAgentProxy::sharedProxy()) proxy->userDidUpdateVimbleExtensionsDatabase();
}

}  // namespace

std::shared_ptr<KRTWebExtensionData> webExtensionFor(Controller& controller, const KRTVimbleExtension& extension) {
    auto webExtensions = controller.webExtensionsController();
    if (!webExtensions) return nullptr;
    // A saved extension is loaded under its generated identity, the staged one unpacked.
    auto unpacked = KRTExtensionsController::unpackedExtensionAtURL(extension.baseURL());
    for (const auto& loaded : webExtensions->extensions())
        if (loaded && (loaded->identifier() == extension.nsExtensionIdentifier() || (unpacked && loaded->identifier() == unpacked->identifier())))
            return webExtensions->webExtensionForExtension(loaded);
    return nullptr;
}

std::optional<std::string> webViewURL(const Controller& controller) {
    auto view = controller.webView();
    if (!view) return std::nullopt;
    auto url = view->url();
    if (url.empty()) return std::nullopt;
    return url;
}

std::shared_ptr<Bridge> makeBridge(const std::shared_ptr<Controller>& controller, Services services) {
    const KRTVimbleExtensionPtr extension = controller ? controller->vimbleExtension() : nullptr;
    if (!extension) {
        Velloway::intelligenceLog().error("Trying to present customization view without a Vimble Extension", {});
        return nullptr;
    }
    // Save, delete, try, refine and the refinement's authorization act on the controller as
    // the controller's own customization bridge does; reload and feedback are this window's.
    auto bridge = controller->makeCustomizationBridge();
    std::weak_ptr<Controller> weak = controller;
    bridge->reloadExtensionBlock.set([weak, services](Bridge::Done done) {
        outside::dispatch::Queue::main()->async([weak, services] { reloadVimbleExtension(weak, services); });
        callWhenSet(done);
    });
    bridge->reportFeedbackBlock.set([weak, services, extension](KRTUserReportedAction option) {
        outside::dispatch::Queue::main()->async([weak, services, extension, option] { reportExtensionFeedback(weak, option, extension, services); });
    });
    return bridge;
}

void reloadVimbleExtension(const std::weak_ptr<Controller>& weak, const Services& services, std::function<void()> completion) {
    auto self = weak.lock();
    const KRTVimbleExtensionPtr extension = self ? self->vimbleExtension() : nullptr;
    if (!extension) return callWhenSet(completion);
    self.reset();
    auto finish = [services, completion] {
        tellSyncAgent(services);
        callWhenSet(completion);
    };
    auto update = [weak, extension, finish] {
        auto self = weak.lock();
        if (!self) return finish();
        self->databaseController()->updateExtension(extension, finish);
    };
    auto controller = weak.lock();
    if (!controller) return finish();
    controller->loadExtension(extension, true, false, update);
}

void reportExtensionFeedback(const std::weak_ptr<Controller>& weak, KRTUserReportedAction option, const KRTVimbleExtensionPtr& extension,
                             const Services& services) {
    auto self = weak.lock();
    auto data = self && extension ? webExtensionFor(*self, *extension) : nullptr;
    if (!data) {
        Velloway::intelligenceLog().error("Failed to find web extension from Vimble Extension while reporting feedback", {});
        return;
    }
    if (KRTFeatureAvailability::shouldShowInternalUI()) {
        outside::desktop::Workspace::shared()->openURL(data->vimbleExtensionIssueTapToSnagboardURL());
        return;
    }
    const auto presenting = self->presentingViewController();
    if (!presenting) {
        Velloway::intelligenceLog().error("Failed to find presenting view controller for Vimble Extensions", {});
        return;
    }
    const auto window = presenting->viewWindow();
    if (!window) {
        Velloway::intelligenceLog().error("Failed to find presenting window for Vimble Extensions", {});
        return;
    }
    if (window->attachedSheetCount() > 0) window->endAttachedSheet();
    auto* feedback = services.feedbackController ? services.feedbackController : &KRTVimbleExtensionFeedbackController::sharedController();
    feedback->userDidSelectOption(option, *data, webViewURL(*self), false, presenting);
}

void sheetDismissed(const std::weak_ptr<Controller>& weak, Bridge::DismissReason reason) {
    if (reason != Bridge::DismissReason::userInitiated) return;
    auto self = weak.lock();
    if (!self || self->state() == Controller::State::refining || self->state() == Controller::State::previewing) return;
    self->reportCreationFunnel(1, 1);
    outside::dispatch::Queue::main()->async([] { KRTWareyardExtensionSearchController::clearCaches(); });
}

}  // namespace KRTVimbleExtensionsCustomizationWindow

void KRTVimbleExtensionsController::showExtensionCustomizationView(bool isInitialPresentation, bool hasExtensionBeenSaved,
                                                                    std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage) {
    auto bridge = KRTVimbleExtensionsCustomizationWindow::makeBridge(shared_from_this(), {});
    if (!bridge) return;
    auto inputs = KRTVimbleExtensionsCustomizationView::inputsFor(vimbleExtension_, permissionsStorage_, isInitialPresentation, hasExtensionBeenSaved,
                                                                  std::move(startingPrompt), std::move(errorMessage));
    auto content = outside::ui::Element(KRTVimbleExtensionsCustomizationView{std::move(inputs)}).environment(kVimbleExtensionsBridgeKey, bridge);
    std::weak_ptr<KRTVimbleExtensionsController> weakSelf = shared_from_this();
    presentView(content, bridge, [weakSelf](Bridge::DismissReason reason) { KRTVimbleExtensionsCustomizationWindow::sheetDismissed(weakSelf, reason); });
}
