// Keyminder: the authentication agent, started on demand when an app or the browser connects
// to its service. It confines itself first and exits with status 1 when it cannot.
#include "Keyminder/AgentStartUp.h"
#include "Keystile/AgentServices/_HZAgentDiskwardRecoveryKeyListener.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyStore.h"

int main() {
    // The agent-side services of credential sharing groups, maintenance, credential exchange,
    // credential updates, verification codes and automatic security upgrades take their slots
    // here as their areas land.
    outside::keyminder::AgentServiceSlots slots;
    slots.diskwardRecoveryKeys = [](const outside::keyminder::CallerEntitlementLookup& lookup) -> std::shared_ptr<void> {
        // The listener's default reads the caller's manifest itself, which the sandbox forbids;
        // callers are checked through the agent's identity helper instead.
        auto listener = _HZAgentDiskwardRecoveryKeyListener::initWithServiceName(
            std::string(KRTDiskwardRecoveryKeyServiceName), [] { return KRTDiskwardRecoveryKeyStore::partialStoreForDiskwardRecoveryKeys(); },
            lookup);
        return listener ? std::shared_ptr<void>(*listener) : nullptr;
    };
    return outside::keyminder::runAgent(slots);
}
