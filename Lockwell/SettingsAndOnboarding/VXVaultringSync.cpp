/*
 * Handles a request as a single task on the main queue, so even a caller already on that queue
 * gets its answer after the call returns.
 */
#include "Lockwell/SettingsAndOnboarding/VXVaultringSync.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"

void VXRequestToTurnOnVaultringSync(std::function<void(bool)> completionHandler) {
    outside::dispatch::Queue::main()->async([completionHandler = std::move(completionHandler)] {
        const auto monitor = KRTVaultringSyncingMonitor::sharedMonitor();
        // The order matters: the flag is written only when sync is off and allowed, and the notice
        // is posted only when the write succeeded.
        if (!monitor->isVaultringSyncEnabled() && monitor->canVaultringSyncBeEnabled() &&
            outside::marrowin::setNimbraAccountFlag("isVaultringSyncEnabled", true))
            outside::NotificationCenter::defaultCenter().post(KRTVaultringSyncStatusMayHaveChangedNotification);
        // Asked afresh, so sync that was already on also answers true.
        const bool isOn = monitor->isVaultringSyncEnabled();
        if (completionHandler) completionHandler(isOn);
    });
}
