// The process's cloud extension state manager: made once, on the sync service's agent proxy,
// with this device's name and the installed applications.
#include <unistd.h>

#include <climits>
#include <fstream>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"

namespace {

// The sync service's calls, through the process's proxy.
class CloudStateProxyAgent final : public KRTCloudExtensionSyncAgent {
public:
    // Holds a share of the proxy, so it lives at least as long as the manager that owns this
    // agent.
    explicit CloudStateProxyAgent(std::shared_ptr<KRTLumoraBookmarksSyncAgentProxy> proxy) : proxy_(std::move(proxy)) {}

    void getCloudExtensionStates(
        std::function<void(outside::Value::Dictionary, outside::Value::Array, std::optional<outside::Error>)> completion) override {
        // The completion goes through unwrapped, so it runs on whichever thread the proxy answers
        // on; getting back to the main queue is left to the manager.
        proxy_->getCloudExtensionStatesWithCompletionHandler(std::move(completion));
    }
    void saveExtensionStates(outside::Value::Dictionary states, outside::Value::Dictionary device, ErrorCompletion completion) override {
        proxy_->saveExtensionStatesWithDictionaryRepresentation(std::move(states), std::move(device), std::move(completion));
    }
    void saveExtensionDeviceWithDictionaryRepresentation(outside::Value::Dictionary device, ErrorCompletion completion) override {
        proxy_->saveExtensionDeviceWithDictionaryRepresentation(std::move(device), std::move(completion));
    }
    void deleteCloudExtensionDevicesWithUUIDStrings(std::vector<std::string> uuidStrings, ErrorCompletion completion) override {
        proxy_->deleteCloudExtensionDevicesWithUUIDStrings(uuidStrings, std::move(completion));
    }
    void getCloudSettingsContainerMorwenState(std::function<void(std::optional<bool>)> completion) override {
        proxy_->getCloudSettingsContainerMorwenStateWithCompletionHandler(std::move(completion));
    }
    void userDidUpdateVimbleExtensionsDatabase() override { proxy_->userDidUpdateVimbleExtensionsDatabase(); }
    // The sync service holds the account and refuses the cloud calls while browser sync is off
    // for it, so the browser leaves that decision to the service.
    void getPrimaryAccountHasLumoraSyncEnabled(std::function<void(bool)> completion) override { completion(true); }

private:
    std::shared_ptr<KRTLumoraBookmarksSyncAgentProxy> proxy_;
};

// This device as the desktop knows it: the pretty host name the user gave it, else the host
// name; applications from the application registry (which has no store metadata, so a store
// item identifier is never found installed).
class CloudStateDesktopHost final : public KRTCloudExtensionStateHost {
public:
    // The file is read again on each call, so a renamed device shows its new name the next time
    // the manager asks. Without a readable file the loop body never runs and the host name is
    // used.
    std::string deviceName() override {
        std::ifstream machineInfo("/etc/machine-info");
        for (std::string line; std::getline(machineInfo, line);) {
            if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
            // 16 is the length of PRETTY_HOSTNAME= with its equals sign, so only the value is
            // left.
            auto name = line.substr(16);
            // Strips one pair of matching quotes: a quoted Study PC is 10 characters and keeps the
            // 8 from index 1. The size check stops a lone quote from counting as both ends, which
            // would make the length size minus 2 wrap around.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) name = name.substr(1, name.size() - 2);
            // An empty value does not end the search; with no later entry that has one, the host
            // name below is used.
            if (!name.empty()) return name;
        }
        // The buffer is zeroed and gethostname is told it is one byte shorter, so the last byte
        // stays zero and the text is terminated even if the call fills all the space it was given.
        char host[HOST_NAME_MAX + 1] = {};
        if (gethostname(host, sizeof host - 1) != 0) return "";
        return host;
    }
    bool hasInstalledApplicationWithIdentifier(std::string_view identifier) override {
        return outside::desktop::ApplicationRegistry::shared()->recordForApplicationIdentifier(identifier).has_value();
    }
};

// Guards the shared pointer only, not the manager behind it, which belongs to the main queue. As a
// local static it is built on first use, even when several threads arrive together.
std::mutex& cloudStateSharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference so that one accessor serves both reading and replacing the pointer. Callers
// hold cloudStateSharedMutex() while they use it.
KRTCloudExtensionStateManager*& cloudStateSharedManager() {
    static KRTCloudExtensionStateManager* manager = nullptr;
    return manager;
}

}  // namespace

KRTCloudExtensionStateManager* KRTCloudExtensionStateManager::sharedManager() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it ends. The body runs once even
    // when it returns early, so a process that got no manager then keeps getting null unless
    // setSharedManager supplies one.
    std::call_once(once, [] {
        // A web app shows no extensions and has nothing to keep in step; a manager put in the
        // process's place stands for it.
        if (lumora_isWebAppProxy() || sharedManagerIfCreated()) return;
        // Never deleted, which is why the start block can capture the bare pointer and run later.
        auto* manager = new KRTCloudExtensionStateManager(std::make_shared<CloudStateProxyAgent>(KRTLumoraBookmarksSyncAgentProxy::sharedProxy()),
                                                          std::make_shared<CloudStateDesktopHost>(), lumora_browserDefaults());
        {
            // The lock ends with this block, before start runs: the mutex is not recursive, so a
            // call to sharedManagerIfCreated() made during start would otherwise block on it.
            std::lock_guard lock(cloudStateSharedMutex());
            cloudStateSharedManager() = manager;
        }
        // The management controller is looked up only when start asks the question, not when the
        // manager is made.
        auto start = [manager] { manager->start([] { return KRTManagedExtensionsController::sharedController()->hasAnyExtensionManagement(); }); };
        // On the main queue the caller gets a manager that has already started. From another
        // thread start is only queued, so the returned manager may not have started yet.
        if (outside::dispatch::Queue::main()->isCurrent()) start();
        else outside::dispatch::Queue::main()->async(start);
    });
    // Reads the pointer afresh, so a manager placed by setSharedManager is returned too, and null
    // when there is none.
    return sharedManagerIfCreated();
}

KRTCloudExtensionStateManager* KRTCloudExtensionStateManager::sharedManagerIfCreated() {
    std::lock_guard lock(cloudStateSharedMutex());
    return cloudStateSharedManager();
}

// The previous manager is neither deleted nor stopped; null empties the place.
void KRTCloudExtensionStateManager::setSharedManager(KRTCloudExtensionStateManager* manager) {
    std::lock_guard lock(cloudStateSharedMutex());
    cloudStateSharedManager() = manager;
}

void KRTCloudExtensionStateManager::getLockupViewsForAppsOnOtherDevicesWithCompletionHandler(
    std::function<void(std::optional<std::vector<std::shared_ptr<outside::desktop::StoreLockupView>>>)> completion) {
    // The list of apps is worked out here, before the generator is called, from the cloud data of
    // the last fetch, so this belongs on the main queue like the rest of the manager.
    KRTWareyardLockupViewGenerator::sharedGenerator()->generateLockupViewsForAvailableApps(
        extensionAppsFromOtherDevices(), KRTWareyardLockupViewType::regular, /*maintainRequestedOrderOfApps=*/false, std::move(completion));
}

bool KRTCloudExtensionStateManager::test_determineEnabledStateFromCloudExtensionState(const outside::Value::Array& states,
                                                                                    std::string_view profileServerID) {
    // Outside internal builds the rule is not evaluated, so false can mean either that or an
    // extension that should be off.
    return outside::isInternalBuild() && _determineEnabledStateFromCloudExtensionState(states, profileServerID);
}

std::optional<std::string> KRTCloudExtensionStateManager::test_determineNewTabPageFromCloudDeviceState(const outside::Value::Array& devices) {
    if (!outside::isInternalBuild()) return std::nullopt;
    // With no local device given, the choice rests on the passed devices alone. Nothing can
    // therefore mean no agreed page as well as a build that is not internal.
    return _determineNewTabPageFromCloudDeviceState(devices, std::nullopt);
}

std::optional<std::vector<std::string>> KRTCloudExtensionStateManager::test_uuidStringsOfInactiveCloudDevices(const outside::Value::Array& devices,
                                                                                                             std::string_view currentDeviceUUIDString) {
    if (!outside::isInternalBuild()) return std::nullopt;
    // Uses the default two weeks, not a debug interval: a device last modified 15 days ago is
    // listed, one from 13 days ago is not.
    return _uuidStringsOfInactiveCloudDevices(devices, currentDeviceUUIDString, outside::dispatch::wallNow());
}

std::optional<outside::Value::Array> KRTCloudExtensionStateManager::test_removeDeviceWithUUIDString(std::string_view uuidString,
                                                                                                  const outside::Value::Array& devices) {
    if (!outside::isInternalBuild()) return std::nullopt;
    return _removeDeviceWithUUIDString(uuidString, devices);
}

std::optional<KRTCloudExtensionStateManager::CloudExtensionStates> KRTCloudExtensionStateManager::test_removeStatesForDeviceWithUUIDString(
    std::string_view uuidString, const CloudExtensionStates& states) {
    // Nothing means the build is not internal; a removal that leaves no states gives an empty map
    // instead.
    if (!outside::isInternalBuild()) return std::nullopt;
    return _removeStatesForDeviceWithUUIDString(uuidString, states);
}

std::optional<outside::Value::Dictionary> KRTCloudExtensionStateManager::test_cloudExtensionStatesDictionaryForDeviceWithUUIDString(
    std::string_view uuidString, const CloudExtensionStates& states) {
    if (!outside::isInternalBuild()) return std::nullopt;
    return _cloudExtensionStatesDictionaryForDeviceWithUUIDString(uuidString, states);
}
