// The view of the agent's sheet: the site, then the passkeys to sign in with (one button
// each), the account a new passkey is for with a button to create it, or a PIN field (with
// the tries left when known) and a button to continue, and always a Cancel button. Every button answers once through `answer`; the window that shows the view
// closes on it. Tests evaluate the view headlessly and press its buttons.
//
// Main queue only, like every view.
#pragma once

#include <functional>

#include "Keyminder/AgentSheetPresenter.h"
#include "Outside/UI/Element.h"

namespace outside::keyminder {

// Identifiers: "sheet.choice.<index>", "sheet.create", "sheet.pin" (the field),
// "sheet.continue", "sheet.cancel".
ui::Element agentSheetView(const SheetQuestion& question, std::function<void(SheetAnswer)> answer);

}  // namespace outside::keyminder
