// The customization window's side of the controller: the bridge its view acts through (save,
// delete, try, refine, reload after an edit, feedback, authorization), the reload of a saved
// extension after an edit, the feedback report, and what a person closing the window ends.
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

// The bridge for one presentation of the window over `controller`'s extension (the one staged
// or opened when this is called). None without an extension: only the error line is logged.
std::shared_ptr<KRTVimbleExtensionsController::Bridge> makeBridge(const std::shared_ptr<KRTVimbleExtensionsController>& controller, Services services);

// After an edit of a saved extension: reload it in every profile (not enabling it), write it to
// the database, tell the sync agent. The first two are skipped once the controller has gone.
void reloadVimbleExtension(const std::weak_ptr<KRTVimbleExtensionsController>& controller, const Services& services,
                           std::function<void()> completion = nullptr);

// The person's feedback on `extension`.
void reportExtensionFeedback(const std::weak_ptr<KRTVimbleExtensionsController>& controller, KRTUserReportedAction option,
                             const KRTVimbleExtensionPtr& extension, const Services& services);

// The window was closed: a person closing it abandons a creation that is not being refined or
// previewed (the funnel's outcome 1, failure reason 1) and the store search's caches are emptied.
void sheetDismissed(const std::weak_ptr<KRTVimbleExtensionsController>& controller, KRTVimbleExtensionsController::Bridge::DismissReason reason);

// The address of the page in the controller's web view: none when the view is gone or shows no page.
std::optional<std::string> webViewURL(const KRTVimbleExtensionsController& controller);

// The web extension data a web extension controller holds for `extension`; none when not loaded.
std::shared_ptr<KRTWebExtensionData> webExtensionFor(KRTVimbleExtensionsController& controller, const KRTVimbleExtension& extension);

}  // namespace KRTVimbleExtensionsCustomizationWindow
