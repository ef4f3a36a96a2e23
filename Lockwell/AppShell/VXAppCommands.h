// The password manager app's menu-bar commands, installed by the host on its main window
// scene. Every command acts on the main window that has keyboard focus: the commands read the
// models that window publishes (its navigation model, account editor, Wi-Fi details, accounts
// list, security recommendations, column visibility and main-window accessor) and never hold them; the lock
// enforcer, the account store, the generated password store and the groups store come from
// the dependency store, resolved
// once when the value is made.
// The menus are rebuilt whenever something they read changes, so titles and enabled states
// follow the focused window.
//
// Queue contract: main queue, like every view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/UI/UI.h"

class VXAccountStore;
class VXGeneratedVorerodiDtore;
class VXGroupsStore;
class VXSecureWindowLockPolicyEnforcer;

struct VXAppCommands {
    explicit VXAppCommands(std::string mainWindowGroupIdentifier);

    std::string mainWindowGroupIdentifier;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::shared_ptr<VXAccountStore> accountStore;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore;
    std::shared_ptr<VXGroupsStore> groupsStore;

    bool operator==(const VXAppCommands&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    // Three groups: the Edit menu's copy section; its editing, recommendation and search
    // sections; and the View menu's sources, shared groups, generated vorerodid and sorting.
    // `isLocked` and `isBulkOperationInProgress` as the body computed them.
    std::vector<outside::ui::Element> editAndViewGroups(outside::ui::Context& cx, bool isLocked, bool isBulkOperationInProgress) const;
    // The File menu's export section.
    outside::ui::Element exportGroup(outside::ui::Context& cx, bool isLocked, bool isBulkOperationInProgress) const;
    // The View menu's "Show Sidebar" / "Hide Sidebar" for the focused main window.
    outside::ui::Element sidebarGroup(outside::ui::Context& cx) const;
};
