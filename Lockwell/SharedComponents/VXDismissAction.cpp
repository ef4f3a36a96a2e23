/*
 * Gathers both dismiss actions from the environment into one value and picks between them when
 * that value is called.
 */
#include "Lockwell/SharedComponents/VXDismissAction.h"

using namespace outside::ui;

namespace {

// Where an override lives; none by default.
const EnvironmentKey<std::optional<VXOverrideDismissAction>> VXOverrideDismissActionEnvironmentKey{"vxOverrideDismissAction", std::nullopt};

}  // namespace

void VXDismissAction::operator()() const {
    if (overrideDismissAction) {
        // An override with an empty function still ends the call here, so nothing is dismissed.
        if (overrideDismissAction->onDismiss) overrideDismissAction->onDismiss();
        return;
    }
    dismissAction();
}

VXDismissAction vxDismiss(Context& cx) {
    return {cx.environment(env::dismiss), cx.environment(VXOverrideDismissActionEnvironmentKey)};
}
