#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

const outside::log::Handle& credentialExchangeLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "credentialExchange");
    return handle;
}

}  // namespace

bool VXDesqApplicationDelegate::continueUserActivity(const UserActivity& activity) {
    if (activity.activityType != credentialExchangeActivityType) return false;
    if (!activity.userInfo) return false;
    const auto* info = activity.userInfo->asDictionary();
    if (!info) return false;
    auto entry = info->find(credentialImportTokenKey);
    if (entry == info->end()) return false;
    const auto* token = entry->second.asData();
    if (!token || token->size() != 16) return false;
    // No other credential manager can hand accounts over on this system yet, so the fetch
    // fails the way an unreachable exporter does: logged, nothing shown, no import model.
    outside::dispatch::Queue::main()->async([] {
        const auto failure = outside::Error::withDescription("com.zantic.Marrowin.CredentialExchange", 1,
                                                             "No credential exchange provider is available.");
        credentialExchangeLog().error("Failed to import credentials. {}", {outside::log::Pub(failure.debugDescription())});
    });
    return true;
}

void VXDesqApplicationDelegate::applicationWillTerminate() {
    if (auto store = KRTSavedAccountStore::sharedStore()) store->savePendingChangesBeforeTermination();
}
