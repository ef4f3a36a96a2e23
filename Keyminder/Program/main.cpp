// Keyminder: the authentication agent, started on demand when an app or the browser connects
// to its service. It confines itself first and exits with status 1 when it cannot.
#include <memory>

#include "Keyminder/AgentStartUp.h"
#include "Keyminder/ExtensionLauncher.h"
#include "Keyminder/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/SharingGroupDirectory.h"
#include "Keyminder/_HZAgentCredentialSharingGroupsListener.h"
#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keyminder/AgentServices/_HZAgentDiskwardRecoveryKeyListener.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyStore.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

int main() {
    outside::ipc::hardenProcessOrExit("Keyminder");
    // Provider extensions' programs are started by an unconfined launcher made now, while the
    // process has one thread and no sandbox; without it no extension program is started.
    if (auto launcher = outside::keyminder::ExtensionLauncher::spawn()) {
        outside::desktop::ExtensionRequestHost::shared()->setProgramStarter(
            [launcher = *launcher](const outside::desktop::ExtensionPtr& extension) { return launcher->start(extension); });
    } else {
        outside::desktop::ExtensionRequestHost::shared()->setProgramStarter([error = launcher.error()](const outside::desktop::ExtensionPtr&)
                                                                                -> outside::Result<outside::desktop::ExtensionRequestHost::StartedProgram> {
            return error;
        });
    }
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
        dependencies.memberName = [](const std::string& handle, const std::string& groupID) {
            return _HZAccountSharingGroupMemberDataManager::sharedManager()->displayNameForOriginalContributorParticipantID(handle, groupID);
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
    slots.credentialUpdate = [](const std::shared_ptr<outside::ipc::PeerIdentityHelper>& identities) -> std::shared_ptr<void> {
        // Kept whether or not its service could be opened.
        return _HZAgentCredentialUpdateListener::init(_HZAgentCredentialUpdateListener::identityLookupThrough(identities));
    };
    // Callers are known by the program they run, through the identity helper.
    slots.verificationCodes = [](const outside::keyminder::CallerApplicationIdentifierLookup& lookup) -> std::shared_ptr<void> {
        HZAgentVerificationCodesService::Dependencies dependencies;
        dependencies.applicationIdentifier = lookup;
        auto service = HZAgentVerificationCodesService::initWithDependencies(std::move(dependencies));
        return service ? std::shared_ptr<void>(*service) : nullptr;
    };
    return outside::keyminder::runAgent(slots, groups);
}
