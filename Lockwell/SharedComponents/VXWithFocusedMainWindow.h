// The focused value through which commands reach the focused main window: an action that runs
// a body with that window (the body gets none when the window has gone). A window is handed out
// as the object its host window owns: it lives as long as the window, so a holder that must not
// keep the window alive holds it weakly and finds it gone once the window has closed. The password
// manager's pane view publishes it for the window that hosts it, so it is present only while
// such a window has the focus.
//
// Queue contract: main queue, like every view.
#pragma once

#include <functional>
#include <memory>

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Environment.h"

// The window as the exchange service and other system interfaces are anchored to it.
using VXWindow = outside::credentialexchange::PresentationAnchor;
// A window as its host owns it; none when there is no window.
using VXWindowRef = std::shared_ptr<const VXWindow>;
using VXWithFocusedMainWindowAction = std::function<void(const std::function<void(const VXWindowRef&)>&)>;

inline const outside::ui::FocusedValueKey<VXWithFocusedMainWindowAction> VXWithFocusedMainWindow{"VXWithFocusedMainWindow"};

// The environment action that runs a body with the window hosting the view; the host sets it.
// Its name is its own: the onboarding's `env::withCurrentWindow` is another type, and two keys
// of one name would read each other's values.
inline const outside::ui::EnvironmentKey<VXWithFocusedMainWindowAction> VXWithCurrentWindow{"VXWithCurrentWindow", {}};
