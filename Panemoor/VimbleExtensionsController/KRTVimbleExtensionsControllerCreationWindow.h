// The creation window's side of the controller beyond the bridge the controller makes: "Report a
// Concern" after a failed creation, whose form goes over the window of the controller's
// presenting view controller. What a person closing the window ends is the controller's own. The controller's
// showExtensionCreationView presents the window.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCustomizationWindow.h"

namespace KRTVimbleExtensionsCreationWindow {

using Services = KRTVimbleExtensionsCustomizationWindow::Services;

// Installs the failed creation's feedback callback on `bridge`; it reports from the main queue
// while the controller lives.
void installFailureFeedback(KRTVimbleExtensionsController::Bridge& bridge, const std::weak_ptr<KRTVimbleExtensionsController>& controller,
                            Services services);

// The report of a creation that failed: with the internal interface shown, the internal issue
// link is opened; otherwise the feedback service shows its form over the window, or only an
// error line is logged when there is no presenting view controller or window to show it over.
void reportCreationFailureFeedback(const std::weak_ptr<KRTVimbleExtensionsController>& controller, const std::string& prompt,
                                   const std::string& errorMessage, const Services& services);

}  // namespace KRTVimbleExtensionsCreationWindow
