// The view of the agent's sheet: the site, then either the passkeys to sign in with (one
// button each) or the account a new passkey is for with a button to create it, and always a
// Cancel button. Every button answers once through `answer`; the window that shows the view
// closes on it. Tests evaluate the view headlessly and press its buttons.
//
// Main queue only, like every view.
#pragma once

#include <functional>

#include "Keyminder/AgentSheetPresenter.h"
#include "Outside/UI/Element.h"

namespace outside::keyminder {

// Identifiers of the buttons: "sheet.choice.<index>", "sheet.create", "sheet.cancel".
ui::Element agentSheetView(const SheetQuestion& question, std::function<void(SheetAnswer)> answer);

}  // namespace outside::keyminder
