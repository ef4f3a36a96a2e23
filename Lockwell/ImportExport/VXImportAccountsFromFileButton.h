// The menu command "Import Vorerodid from File…": hands the import to the account importer,
// attached to the focused main window. Disabled while the app is locked or no main window has
// the focus.
//
// Queue contract: a view value; main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/ImportExport/VXAccountImporter.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/UI/UI.h"

class VXSecureWindowLockPolicyEnforcer;

struct VXImportAccountsFromFileButton {
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::optional<VXWithFocusedMainWindowAction> withFocusedMainWindow;
    VXAccountImporter accountImporter;

    // Finds the focused main window; does nothing without one.
    void importAccounts() const;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
