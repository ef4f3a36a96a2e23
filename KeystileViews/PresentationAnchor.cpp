/*
 * Reads the view's current window out of its environment values and packs it as a presentation
 * anchor.
 */
#include "KeystileViews/PresentationAnchor.h"

#include <memory>

JWXPresentationAnchorRef hz_currentPresentationAnchor(const outside::ui::EnvironmentValues& environment) {
    JWXPresentationAnchorRef slot;
    // The slot is a local filled through a reference, so the callback has to run before this call
    // returns.
    environment.get(outside::ui::env::currentWindow)([&slot](std::optional<outside::ui::WindowIdentity> window) {
        slot = window ? std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{window->identifier, window->title}) : nullptr;
    });
    return slot;
}

PresentationAnchorProvider HZMakePresentationAnchorProvider(const outside::ui::EnvironmentValues& environment) {
    auto boxed = std::make_shared<const outside::ui::EnvironmentValues>(environment);
    return [boxed] { return hz_currentPresentationAnchor(*boxed); };
}
