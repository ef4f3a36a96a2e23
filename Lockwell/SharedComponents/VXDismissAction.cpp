#include "Lockwell/SharedComponents/VXDismissAction.h"

using namespace outside::ui;

const EnvironmentKey<std::optional<VXOverrideDismissAction>> VXOverrideDismissActionEnvironmentKey{"vxOverrideDismissAction", std::nullopt};

void VXDismissAction::operator()() const {
    if (overrideDismissAction) {
        if (overrideDismissAction->onDismiss) overrideDismissAction->onDismiss();
        return;
    }
    dismissAction();
}

VXDismissAction vxDismiss(Context& cx) {
    return {cx.environment(env::dismiss), cx.environment(VXOverrideDismissActionEnvironmentKey)};
}
