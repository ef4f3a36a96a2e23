#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"

#include "Outside/Dispatch/Queue.h"

using namespace outside::ui;

const EnvironmentKey<bool> VXVoiceOverEnabledEnvironmentKey{"VXVoiceOverEnabled", false};
const EnvironmentKey<bool> VXSwitchControlEnabledEnvironmentKey{"VXSwitchControlEnabled", false};

Element VXIgnoresInitialFocusViewModifier::body(Context& cx) const {
    auto isDisabledForFirstFocus = cx.state<bool>("isDisabledForFirstFocus", true);
    const bool acts = !onlyApplyForAccessibility || cx.environment(VXVoiceOverEnabledEnvironmentKey) ||
                      cx.environment(VXSwitchControlEnabledEnvironmentKey);
    if (!acts) return content;
    // Disabled only for the first pass: the next main-queue turn enables it, and nothing
    // disables it again.
    return content.disabled(isDisabledForFirstFocus.get()).onAppear([isDisabledForFirstFocus] {
        outside::dispatch::Queue::main()->async([isDisabledForFirstFocus] { isDisabledForFirstFocus.set(false); });
    });
}
