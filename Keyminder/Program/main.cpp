// Keyminder: the authentication agent, started on demand when an app or the browser connects
// to its service. It confines itself first and exits with status 1 when it cannot.
#include <memory>

#include "Keyminder/AgentStartUp.h"
#include "Keyminder/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/SharingGroupDirectory.h"
#include "Keyminder/_HZAgentCredentialSharingGroupsListener.h"
#include "Keyminder/AgentServices/_HZAgentDiskwardRecoveryKeyListener.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyStore.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

int main() {
    outside::ipc::hardenProcessOrExit("Keyminder");
    // The agent-side services of maintenance, credential exchange, credential updates,
    // verification codes and automatic security upgrades take their slots here as their
    // areas land.
    using outside::keyminder::CallerEntitlementLookup;
    auto groups = std::make_shared<outside::keyminder::SharingGroupDirectory>(outside::keyminder::SharingGroupDirectory::defaultFile());
    outside::keyminder::AgentServiceSlots slots;
    // Both services check their callers through the agent's identity helper: the listeners'
    // defaults read the caller's manifest themselves, which the sandbox forbids.
    slots.credentialSharingGroups = [groups](const CallerEntitlementLookup& lookup) -> std::shared_ptr<void> {
        HZCredentialSharingGroupsNotificationManager::Dependencies dependencies;
        dependencies.groups = groups;
        dependencies.memberName = [](const std::string& handle, const std::string&) {
            _HZAccountSharingGroupMemberDataManager::Participant added;
            added.handle = handle;
            auto members = _HZAccountSharingGroupMemberDataManager::sharedManager()->groupMemberDataForGroupParticipants({added});
            return members.empty() ? handle : members.front().displayName();
        };
        auto listener = _HZAgentCredentialSharingGroupsListener::init(
            std::string(KRTKeyminderCredentialSharingGroupsServiceName),
            std::make_shared<HZCredentialSharingGroupsNotificationManager>(std::move(dependencies)), lookup);
        return listener ? std::shared_ptr<void>(*listener) : nullptr;
    };
    slots.diskwardRecoveryKeys = [](const CallerEntitlementLookup& lookup) -> std::shared_ptr<void> {
        auto listener = _HZAgentDiskwardRecoveryKeyListener::initWithServiceName(
            std::string(KRTDiskwardRecoveryKeyServiceName), [] { return KRTDiskwardRecoveryKeyStore::partialStoreForDiskwardRecoveryKeys(); },
            lookup);
        return listener ? std::shared_ptr<void>(*listener) : nullptr;
    };
    return outside::keyminder::runAgent(slots, groups);
}
