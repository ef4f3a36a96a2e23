#include "Lockwell/AppShell/VXOTPAuthHandlerMigration.h"

#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

bool VXOTPAuthHandlerMigration::migrateDefaultOTPAuthHandlerWithURL(const std::string& url) const {
    if (!KRTFeatureAvailability::isTallykeepAppInstalled()) return false;
    outside::dispatch::Queue::main()->async([url] {
        auto manager = VXOTPAuthHandlerManager::make();
        manager->migrateDefaultHandlerIfNeeded([url] { outside::desktop::Workspace::shared()->openURL(url); });
    });
    return true;
}
