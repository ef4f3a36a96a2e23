// The entry points that open the creation and customization windows: they remember the page and
// the web extension controller for the window, prepare the controller's state and hand over to
// the controller's own window builders.

#include <utility>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

void KRTVimbleExtensionsController::showExtensionCreationView(const outside::webengine::WebViewPtr& webView,
                                                               const std::shared_ptr<KRTWebExtensionsController>& webExtensionsController,
                                                               std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage,
                                                               KRTVimbleExtensionsEntryPoint entryPoint, bool isPrivateBrowsing) {
    webView_ = webView;
    webExtensionsController_ = webExtensionsController;
    isPrivateBrowsing_ = isPrivateBrowsing;
    // A funnel still open was abandoned.
    reportCreationFunnel(1, 1);
    creationFunnelTracker_ = CreationFunnelTracker{};
    creationFunnelTracker_->entryPoint = entryPoint;
    creationFunnelEntryPoint_ = entryPoint;

    startObservingLockupInstallations();

    outside::dispatch::Queue::main()->async([self = shared_from_this(), startingPrompt = std::move(startingPrompt),
                                             errorMessage = std::move(errorMessage)]() mutable {
        self->showExtensionCreationViewWithStartingPrompt(std::move(startingPrompt), std::move(errorMessage), [self] {});
    });
}

void KRTVimbleExtensionsController::showExtensionCustomizationView(const std::shared_ptr<outside::desktop::Extension>& extension,
                                                                    const outside::webengine::WebViewPtr& webView,
                                                                    const std::shared_ptr<KRTWebExtensionsController>& webExtensionsController,
                                                                    std::optional<std::string> startingPrompt,
                                                                    std::optional<std::string> errorMessage, bool isPrivateBrowsing) {
    webView_ = webView;
    webExtensionsController_ = webExtensionsController;
    isPrivateBrowsing_ = isPrivateBrowsing;
    // Only what the store holds (saved, or the extension staged now) is staged; another
    // extension is shown with none.
    vimbleExtension_ = databaseController_->vimbleExtension(extension);
    databaseController_->setStagedExtension(vimbleExtension_);

    const auto data = webExtensionsController ? webExtensionsController->webExtensionForExtension(extension) : nullptr;

    // An extension that already overrides the new tab page counts as already asked about it,
    // except right after its creation.
    if (state_ == State::created) hasShownNewTabOverridePrompt_ = false;
    else hasShownNewTabOverridePrompt_ = data && data->newTabOverridePageURL().has_value();

    const std::optional<std::string> pageURL = webView ? std::optional(webView->url()) : std::nullopt;
    if (data) populatePermissions(*data);
    else populatePermissions(pageURL);

    const bool saved = databaseController_->isSavedExtension(extension);

    showExtensionCustomizationView(state_ == State::created, saved, std::move(startingPrompt), std::move(errorMessage));
}

// An app the person starts installing from a store result ends the funnel: the store had it.
void KRTVimbleExtensionsController::startObservingLockupInstallations() {
    if (lockupViewActionObserver_.isActive()) return;
    std::weak_ptr<KRTVimbleExtensionsController> weakSelf = shared_from_this();
    lockupViewActionObserver_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTWareyardLockupViewInstallationInitiatedNotification, nullptr, outside::dispatch::Queue::main(), [weakSelf](const outside::Notification&) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->ensureCreationFunnelTracker();
            self->creationFunnelTracker_->hadWareyardResults = true;
            self->reportCreationFunnel(4, 1);
        });
}
