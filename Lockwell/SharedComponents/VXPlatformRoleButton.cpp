/*
 * Gives the small shared views their bodies: a button with neutral defaults, and two wrappers that
 * change at most the opacity of their content.
 */
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"

#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;

Element VXPlatformRoleButton::body(Context&) const {
    // An empty std::function throws when called, so a missing action becomes one that does
    // nothing.
    return Button(title, action ? action : std::function<void()>([] {}), role.value_or(ButtonRole::none));
}

Element VXDimsWhenInactiveModifier::body(Context& cx) const { return content.opacity(cx.environment(env::appearsActive) ? 1.0 : 0.5); }

bool VXPrivacySensitive::storedDemoModeEnabled() { return lumora_boolForKey(*vx_defaults(), KRTEnablePasswordManagerDemoModeKey, false); }

Element VXPrivacySensitive::body(Context&) const { return content; }
