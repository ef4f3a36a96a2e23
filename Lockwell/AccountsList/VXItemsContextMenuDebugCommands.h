// The "Debug" submenu that ends the items context menu on internal installations, for one
// account: it lets a tester put a saved account into the states that the security
// recommendations and automatic password changes react to.
//   - "Mark as Compromised": records a breach of the password (absent when the account's
//     current warning already says it is compromised);
//   - "Mark Password as Incorrect", or "Clear Incorrect Password" once the last automatic
//     change found the saved password wrong: writes the account's automatic change record.
// Both need a saved account with a valid website and a password; without them the submenu is
// an empty "Debug" menu. Shown only while the debug menu is on and not hidden until relaunch.
//
// Main queue; the commands end when the store calls back, after the menu has closed.
#pragma once

#include <memory>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

class VXAccountStore;
class VXDebugSettingsManager;

namespace VXItemsContextMenuDebugCommands {

// The submenu for `account`, or the empty element when it is not shown. `internalInstall`
// is the installation's (KRTFeatureAvailability::isInternalInstall()).
outside::ui::Element menu(const VXAccount& account, const std::shared_ptr<VXDebugSettingsManager>& settings,
                          const std::shared_ptr<VXAccountStore>& accountStore, bool internalInstall);

}  // namespace VXItemsContextMenuDebugCommands

// The same submenu as a view of the menu: it follows the debug settings while the menu lives,
// so turning the debug menu off (or hiding it until relaunch) takes it out at once.
struct VXItemsContextMenuDebugSubmenu {
    VXAccount account;
    std::shared_ptr<VXDebugSettingsManager> settings;
    std::shared_ptr<VXAccountStore> accountStore;
    bool internalInstall = false;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
