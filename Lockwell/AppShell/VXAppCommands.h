// The password manager app's menu-bar commands, installed by the host on its main window
// scene. Every command acts on the main window that has keyboard focus: the commands read the
// models that window publishes (its navigation model) and never hold them; the lock enforcer
// and the account store come from the dependency store, resolved once when the value is made.
// The menus are rebuilt whenever something they read changes, so titles and enabled states
// follow the focused window.
//
// Queue contract: main queue, like every view.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"

class VXAccountStore;
class VXSecureWindowLockPolicyEnforcer;

struct VXAppCommands {
    explicit VXAppCommands(std::string mainWindowGroupIdentifier);

    std::string mainWindowGroupIdentifier;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::shared_ptr<VXAccountStore> accountStore;

    bool operator==(const VXAppCommands&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
