#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"

#include "Outside/Dispatch/Queue.h"

using namespace outside::ui;

Element VXIgnoresInitialFocusViewModifier::body(Context& cx) const {
    auto isDisabledForFirstFocus = cx.state<bool>("isDisabledForFirstFocus", true);
    const bool voiceOverEnabled = cx.environment(env::accessibilityVoiceOverEnabled);
    const bool switchControlEnabled = cx.environment(env::accessibilitySwitchControlEnabled);
    const bool acts = !onlyApplyForAccessibility || voiceOverEnabled || switchControlEnabled;
    if (!acts) return content;
    // Disabled only for the first pass: the next main-queue turn enables it, and nothing
    // disables it again.
    return content.disabled(isDisabledForFirstFocus.get()).onAppear([isDisabledForFirstFocus] {
        outside::dispatch::Queue::main()->async([isDisabledForFirstFocus] { isDisabledForFirstFocus.set(false); });
    });
}
