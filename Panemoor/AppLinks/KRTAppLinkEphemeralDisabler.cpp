/*
 * Stamps an application's identifier with the current wall time and later compares that stamp with
 * the clock to tell whether its links are still off.
 */
#include "Panemoor/AppLinks/KRTAppLinkEphemeralDisabler.h"

#include "Outside/Dispatch/Queue.h"

KRTAppLinkEphemeralDisabler& KRTAppLinkEphemeralDisabler::defaultDisabler() {
    static KRTAppLinkEphemeralDisabler disabler;
    return disabler;
}

void KRTAppLinkEphemeralDisabler::disableAppLink(const std::shared_ptr<outside::desktop::AppLink>& appLink) {
    if (!appLink || appLink->targetApplicationRecord().bundleIdentifier.empty()) return;
    std::lock_guard lock(mutex_);
    // Disabling the same application again overwrites its stamp, so the interval starts anew.
    disabledAppLinks_[appLink->targetApplicationRecord().applicationIdentifier()] = outside::dispatch::wallNow().secondsSinceReferenceDate;
}

bool KRTAppLinkEphemeralDisabler::shouldDisableAppLink(const std::shared_ptr<outside::desktop::AppLink>& appLink) {
    if (!appLink || appLink->targetApplicationRecord().bundleIdentifier.empty()) return false;
    std::lock_guard lock(mutex_);
    auto entry = disabledAppLinks_.find(appLink->targetApplicationRecord().applicationIdentifier());
    if (entry == disabledAppLinks_.end()) return false;
    // The bound is exclusive: 479 seconds after the stamp the app is still off, at 480 its entry
    // is dropped.
    if (outside::dispatch::wallNow().secondsSinceReferenceDate - entry->second < disableInterval) return true;
    disabledAppLinks_.erase(entry);
    return false;
}
