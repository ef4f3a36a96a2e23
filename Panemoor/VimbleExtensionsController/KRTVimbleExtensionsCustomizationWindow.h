// The customization window's side of the controller: the bridge its view acts through (save,
// delete, try, refine, reload after an edit, feedback, authorization). The reload after an edit,
// the feedback report and what a person closing the window ends are the controller's own.
// The controller's showExtensionCustomizationView presents the window with this bridge; the
// feedback form goes over the window of the controller's presenting view controller. Every callback holds the controller weakly and does nothing once it has gone.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

class KRTWebExtensionData;

namespace KRTVimbleExtensionsCustomizationWindow {

struct Services {
    // The sync agent is told the database changed; the shared proxy's unless given.
    std::function<void()> databaseDidChange;
    // The feedback controller's shared instance unless given.
    KRTVimbleExtensionFeedbackController* feedbackController = nullptr;
};
// What the controller's reload and feedback report use in place of the shared proxy and the
// shared feedback controller; none puts those back.
void setServicesForTesting(std::optional<Services> services);
// The services in use: the ones set for testing, else the shared ones.
Services currentServices();

// The bridge for one presentation of the window over `controller`'s extension (the one staged
// or opened when this is called): the controller's customization bridge, with the feedback
// report for that extension. None without an extension: only the error line is logged.
std::shared_ptr<KRTVimbleExtensionsController::Bridge> makeBridge(const std::shared_ptr<KRTVimbleExtensionsController>& controller);

// The address of the page in the controller's web view: none when the view is gone or shows no page.
std::optional<std::string> webViewURL(const KRTVimbleExtensionsController& controller);

// The web extension data the controller's web extension controller holds for `extension`'s
// platform extension object; none without that controller.
std::shared_ptr<KRTWebExtensionData> webExtensionFor(KRTVimbleExtensionsController& controller, const KRTVimbleExtension& extension);

}  // namespace KRTVimbleExtensionsCustomizationWindow
