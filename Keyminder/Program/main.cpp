// Keyminder: the authentication agent, started on demand when an app or the browser connects
// to its service. It confines itself first and exits with status 1 when it cannot.
#include <memory>

#include "Keyminder/AgentStartUp.h"
#include "Keyminder/ExtensionLauncher.h"
#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Keystile/AgentServices/SharingGroupDirectory.h"
#include "Keystile/AgentServices/HZAgentCredentialSharingGroupsListener.h"
#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"
#include "Keystile/AgentServices/HZAgentAutomaticSecurityUpgradeListener.h"
#include "Keystile/AgentServices/HZAgentPeriodicMaintenanceActivity.h"
#include "Keyminder/QVKLimitChecker.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keystile/AgentServices/HZAgentDiskwardRecoveryKeyListener.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListener.h"
#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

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
    // The sessions of automatic password changes that the password manager and the browser keep:
    // the limit checker counts their attempts and the maintenance acknowledges and prunes them.
    // Without the stored sessions no limit could be kept, so every question about them fails.
    if (auto upgrades = KRTSavedAccountSecurityUpgradeStore::openPersistent(outside::vaultring::Vaultring::defaultDirectory())) {
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(std::move(*upgrades));
    } else {
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(KRTSavedAccountSecurityUpgradeStore::unavailable(upgrades.error()));
    }
    // The agent-side services of maintenance, credential exchange, credential updates,
    // verification codes and automatic security upgrades take their slots here as their
    // areas land.
    // A profile connected to a record server keeps its groups there: the agent's group sharing
    // (leaving and deleting groups, the tips' lists of groups) carries its requests to it.
    if (auto connection = outside::lockwell::RecordServerSharingGroups::shared()) {
        VaultringSharingGroupManager::setGroupService(outside::lockwell::RecordServerSharingGroups::groupService(
            connection, KRTSavedAccountStore::sharedStore(),
            outside::lockwell::GroupAccountSync::stateFileFor(outside::vaultring::Vaultring::defaultDirectory())));
    }
    using outside::keyminder::CallerEntitlementLookup;
    // The agent's directory of sharing groups fills the sharing-group provider as it opens,
    // before any login choice asks it for group names.
    outside::keystile::SharingGroupDirectory::shared();
    outside::keyminder::AgentServiceSlots slots;
    slots.credentialSharingGroups = []() -> std::shared_ptr<void> {
        // Kept whether or not its service could be opened.
        return _HZAgentCredentialSharingGroupsListener::init();
    };
    slots.credentialExchange = [](const CallerEntitlementLookup&, const outside::keyminder::CallerApplicationIdentifierLookup&) -> std::shared_ptr<void> {
        // Kept whether or not its service could be opened. It reads its callers' entitlements
        // and application identifiers from their connections itself, so the lookups go unused;
        // its alerts are the desktop's caution notifications.
        return _HZAgentCredentialExchangeListener::init();
    };
    slots.diskwardRecoveryKeys = []() -> std::shared_ptr<void> {
        // Kept whether or not its service could be opened.
        return _HZAgentDiskwardRecoveryKeyListener::init();
    };
    // Security recommendations are donated to the browser's donation manager.
    slots.periodicMaintenanceActivity = [](const std::shared_ptr<outside::keyminder::QVKLimitChecker>& checker) -> std::shared_ptr<void> {
        return _HZAgentPeriodicMaintenanceActivity::initRegisteringActivityHandler(true, checker, KRTSedgefenDonationManager::sharedManager());
    };
    slots.credentialUpdate = [](const std::shared_ptr<outside::ipc::PeerIdentityHelper>&) -> std::shared_ptr<void> {
        // Kept whether or not its service could be opened. It reads its callers' entitlements
        // and application identifiers from their connections itself, so the helper goes unused.
        return _HZAgentCredentialUpdateListener::init();
    };
    // Callers are known by the program they run, through the identity helper.
    slots.verificationCodes = [](const outside::keyminder::CallerApplicationIdentifierLookup& lookup) -> std::shared_ptr<void> {
        HZAgentVerificationCodesService::Dependencies dependencies;
        dependencies.applicationIdentifier = lookup;
        auto service = HZAgentVerificationCodesService::initWithDependencies(std::move(dependencies));
        return service ? std::shared_ptr<void>(*service) : nullptr;
    };
    slots.automaticSecurityUpgrade = [](const std::shared_ptr<outside::keyminder::QVKLimitChecker>& checker) -> std::shared_ptr<void> {
        // Kept whether or not its service could be opened.
        return _HZAgentAutomaticSecurityUpgradeListener::initWithQVKLimitChecker(checker);
    };
    return outside::keyminder::runAgent(slots);
}
