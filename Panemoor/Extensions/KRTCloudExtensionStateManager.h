// Keeps extensions' enabled state, per browser profile, the same across the user's devices.
// The sync service owns the cloud records; this side publishes the current device's states,
// reads every device's states back and decides, per extension and profile, whether the
// extension should be on: a choice the user made wins over a later automatic change, and
// between two of the same kind the later one wins. It also prunes devices not seen for a
// while. Everything here runs on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateProvider.h"

namespace outside {
class Defaults;
}
namespace outside::dispatch {
class Timer;
}

// Keys of the device, states and enabled-state dictionaries the sync service stores.
inline constexpr std::string_view KRTLumoraExtensionStateDeviceName = "DeviceName";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceUUIDString = "DeviceUUIDString";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier = "DeviceNewTabPageComposedIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceNewTabPageLastModified = "DeviceNewTabPageLastModified";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture = "DeviceNewTabPageSetByUserGesture";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceLastModifiedDate = "DeviceLastModifiedDate";
inline constexpr std::string_view KRTLumoraExtensionStateContainingAppTolvanID = "ContainingAppTolvanID";
inline constexpr std::string_view KRTLumoraExtensionStateDisplayName = "DisplayName";
inline constexpr std::string_view KRTLumoraExtensionStateKelvoOSAppBundleIdentifier = "KelvoOSAppBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateKelvoOSExtensionBundleIdentifier = "KelvoOSExtensionBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateHalvoOSAppBundleIdentifier = "HalvoOSAppBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier = "HalvoOSExtensionBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateProfilesKey = "Profiles";
inline constexpr std::string_view KRTLumoraExtensionStateEnabledKey = "Enabled";
inline constexpr std::string_view KRTLumoraExtensionStateEnabledByUserGestureKey = "EnabledByUserGesture";
inline constexpr std::string_view KRTLumoraExtensionStateLastEnabledModificationDate = "LastEnabledModificationDate";

// Browser defaults the manager keeps between runs.
inline constexpr std::string_view KRTCloudExtensionSyncEnabledKey = "CloudExtensionSyncEnabled";
inline constexpr std::string_view KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey = "DateOfLastSaveOfCurrentCloudExtensionDevice";
inline constexpr std::string_view KRTDateOfLastPruningOfInactiveCloudExtensionDevicesKey = "DateOfLastPruningOfInactiveCloudExtensionDevices";

// Internal builds only: seconds replacing the daily save, the daily pruning and the two weeks
// after which a device counts as inactive.
inline constexpr std::string_view KRTDebugSaveCurrentCloudExtensionDeviceTimeIntervalKey = "DebugSaveCurrentCloudExtensionDeviceTimeInterval";
inline constexpr std::string_view KRTDebugPruneInactiveCloudExtensionDevicesTimeIntervalKey = "DebugPruneInactiveCloudExtensionDevicesTimeInterval";
inline constexpr std::string_view KRTDebugTimeIntervalBeforeAssumingCloudExtensionDeviceHasBecomeInactiveKey =
    "DebugTimeIntervalBeforeAssumingCloudExtensionDeviceHasBecomeInactive";
// Internal builds only: composed identifier -> an extra associated composed identifier, and
// store item identifier -> the desktop app's bundle identifier.
inline constexpr std::string_view KRTDebugCloudExtensionAssociatedExtensionIdentifierMapKey = "DebugCloudExtensionAssociatedExtensionIdentifierMap";
inline constexpr std::string_view KRTDebugCloudExtensionAssociatedAppIdentifierMapKey = "DebugCloudExtensionAssociatedAppIdentifierMap";

inline constexpr std::string_view KRTCloudExtensionStateManagerErrorDomain = "KRTCloudExtensionStateManagerErrorDomain";

class KRTAvailableAppWithExtension;
class KRTCloudExtensionStateManager;
namespace outside::desktop {
class StoreLockupView;
}
class KRTPeriodicActivityScheduler;
class KRTWebExtensionsController;

// The sync service's extension-state calls. Completions may arrive on any thread.
class KRTCloudExtensionSyncAgent {
public:
    virtual ~KRTCloudExtensionSyncAgent() = default;
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;
    virtual void getCloudExtensionStates(
        std::function<void(outside::Value::Dictionary states, outside::Value::Array devices, std::optional<outside::Error>)> completion) = 0;
    virtual void saveExtensionStates(outside::Value::Dictionary states, outside::Value::Dictionary device, ErrorCompletion completion) = 0;
    virtual void saveExtensionDeviceWithDictionaryRepresentation(outside::Value::Dictionary device, ErrorCompletion completion) = 0;
    virtual void deleteCloudExtensionDevicesWithUUIDStrings(std::vector<std::string> uuidStrings, ErrorCompletion completion) = 0;
    // Whether the cloud settings container is end-to-end encrypted; nothing when the service
    // could not be asked.
    virtual void getCloudSettingsContainerMorwenState(std::function<void(std::optional<bool> supported)> completion) = 0;
    // The user changed the extensions database; the service shares it again.
    virtual void userDidUpdateVimbleExtensionsDatabase() = 0;
    // Whether the primary account has browser sync on.
    virtual void getPrimaryAccountHasLumoraSyncEnabled(std::function<void(bool)> completion) = 0;
};

// What the manager needs of this device that the browser's extensions do not know: its name
// and which applications are installed. Called on the main queue.
class KRTCloudExtensionStateHost {
public:
    virtual ~KRTCloudExtensionStateHost() = default;
    // The user's name for this device; "" when it has none.
    virtual std::string deviceName() = 0;
    // Whether an installed application has that store item identifier (a number) or that
    // application identifier.
    virtual bool hasInstalledApplicationWithIdentifier(std::string_view identifier) = 0;
};

class KRTCloudExtensionStateManager {
public:
    // Composed identifier -> one state dictionary per device that has the extension.
    using CloudExtensionStates = std::map<std::string, outside::Value::Array, std::less<>>;

    static constexpr double kDefaultTimeIntervalBeforeAssumingDeviceHasBecomeInactive = 14 * 86400.0;

    // Notifications posted on the process's centre.
    static constexpr std::string_view kCloudExtensionStateDidChangeNotification = "KRTCloudExtensionStateDidChange";
    static constexpr std::string_view kNewTabPageDidChangeNotification = "KRTNewTabPageDidChange";
    static constexpr std::string_view kMorwenStateDidChangeNotification = "KRTCloudExtensionMorwenStateDidChange";

    // `defaults` keeps the sync setting and the last save and pruning dates between runs;
    // without it they last only while the manager does. The setting is read from it here.
    explicit KRTCloudExtensionStateManager(std::shared_ptr<KRTCloudExtensionSyncAgent> agent = nullptr,
                                           std::shared_ptr<KRTCloudExtensionStateHost> host = nullptr,
                                           std::shared_ptr<outside::Defaults> defaults = nullptr);
    ~KRTCloudExtensionStateManager();

    // The process's manager, made and started on first use (from any thread; it then lives
    // on the main queue); nothing in the browser's web-app proxy processes, which show no
    // extensions. It reaches the sync service through the shared agent proxy.
    static KRTCloudExtensionStateManager* sharedManager();
    // The process's manager when it has been made; made by no call.
    static KRTCloudExtensionStateManager* sharedManagerIfCreated();
    // Puts `manager` (kept by the caller, who puts the previous one back before it goes) in the
    // place of the process's manager; once one is set, sharedManager() makes none.
    static void setSharedManager(KRTCloudExtensionStateManager* manager);

    // The store's lockup views of the apps of extensions in use on the user's other devices,
    // made by the shared lockup view generator (browser-extension lockups, in any order); the
    // completion runs on the main queue.
    void getLockupViewsForAppsOnOtherDevicesWithCompletionHandler(
        std::function<void(std::optional<std::vector<std::shared_ptr<outside::desktop::StoreLockupView>>>)> completion);

    // Internal builds only: the class rules, for tools that check them against real cloud
    // data. Elsewhere they answer false or nothing.
    static bool test_determineEnabledStateFromCloudExtensionState(const outside::Value::Array& states, std::string_view profileServerID);
    static std::optional<std::string> test_determineNewTabPageFromCloudDeviceState(const outside::Value::Array& devices);
    static std::optional<std::vector<std::string>> test_uuidStringsOfInactiveCloudDevices(const outside::Value::Array& devices,
                                                                                          std::string_view currentDeviceUUIDString);
    static std::optional<outside::Value::Array> test_removeDeviceWithUUIDString(std::string_view uuidString, const outside::Value::Array& devices);
    static std::optional<CloudExtensionStates> test_removeStatesForDeviceWithUUIDString(std::string_view uuidString, const CloudExtensionStates& states);
    static std::optional<outside::Value::Dictionary> test_cloudExtensionStatesDictionaryForDeviceWithUUIDString(std::string_view uuidString,
                                                                                                               const CloudExtensionStates& states);

    // The service has new cloud states (system-wide).
    static constexpr std::string_view kCloudExtensionsWereUpdatedOnServerNotification = KRTLumoraBookmarksSyncAgentProxy::cloudExtensionsWereUpdatedOnServerNotificationName;

    // Start-up: management forces the setting off, the notifications are watched for the
    // manager's life, and the cloud is read. `hasExtensionManagement` answers whether the
    // administrator manages any extension.
    void start(std::function<bool()> hasExtensionManagement);

    void addProvider(std::shared_ptr<KRTCloudExtensionStateProvider> provider);
    void removeProvider(const std::shared_ptr<KRTCloudExtensionStateProvider>& provider);
    const std::vector<std::shared_ptr<KRTCloudExtensionStateProvider>>& stateProviders() const { return stateProviders_; }

    bool isExtensionSyncEnabled() const { return extensionSyncEnabled_; }
    void setExtensionSyncEnabledForTesting(bool enabled) { extensionSyncEnabled_ = enabled; }
    // The user's setting. Turning it on publishes this device; turning it off deletes this
    // device from the cloud. Either way the cloud is read again. The same value does nothing.
    void setExtensionSyncEnabled(bool enabled);
    static constexpr std::string_view kCloudExtensionSyncStateDidChangeNotification = "CloudExtensionSyncStateDidChange";
    // Some process changed the setting: read it again from the defaults (without the effects
    // of setExtensionSyncEnabled) and fetch.
    void _extensionSyncEnabledStateDidChangeDistributedNotificationHandler();
    // Passed on to the sync service while the setting is on.
    void userDidUpdateVimbleExtensionsDatabase();
    // The administrator's extension settings changed: any management forces the setting off;
    // none fetches again when sync is available.
    void _managedExtensionStateDidChange(bool hasExtensionManagement);
    // 0 not yet known, 1 the settings container is end-to-end encrypted, 2 it is not (and
    // extension sync is then unavailable for the rest of the process).
    std::int64_t morwenState() const { return morwenState_; }
    void setMorwenState(std::int64_t state);

    // Whether extension sync can run: the setting (unless ignored), browser sync on the
    // primary account and an encrypted settings container. Answers on the main queue.
    void _determineExtensionSyncAvailability(bool ignoringExtensionSyncEnabled, std::function<void(bool)> completion);
    // The first provider that is the default profile's web extensions controller: it knows
    // this device's UUID, the installed web extensions and the new tab choice.
    std::shared_ptr<KRTWebExtensionsController> _defaultWebExtensionsController() const;
    // This device's name, UUID and new-tab choice; nothing without a UUID.
    std::optional<outside::Value::Dictionary> _extensionDeviceDictionaryForCurrentDevice();
    bool _cloudStateMatchesLocalStateForCurrentDevice();
    // Publishes this device's states and device dictionary.
    void localExtensionStateDidChange();
    // Fetches every device's states and applies them; `notification` names what asked, if anything.
    void _updateCloudExtensionStatesFromSyncAgent(std::string_view notification = {});
    // The apps of extensions enabled on other devices that are not installed here.
    std::vector<KRTAvailableAppWithExtension> extensionAppsFromOtherDevices();
    // Applies the new tab page the devices agree on to the local preferences.
    void updateNewTabPageFromCloudDeviceState();

    // The last fetched cloud data; none before a fetch and after a failed one.
    const std::optional<CloudExtensionStates>& cloudExtensionStates() const { return cloudExtensionStates_; }
    const std::optional<outside::Value::Array>& cloudDevices() const { return cloudDevices_; }
    // Applies what a fetch received (list elements that are not dictionaries are dropped).
    void _setCloudData(const outside::Value::Dictionary& states, const outside::Value::Array& devices);

    // The text between the first "(" and the first ")" of a composed identifier; nothing
    // when either is missing or nothing stands between them.
    static std::optional<std::string> developerIdentifierFromComposedIdentifier(std::string_view composedIdentifier);

    // Whether the extension should be on in the profile, from every device's state of it.
    static bool _determineEnabledStateFromCloudExtensionState(const outside::Value::Array& states, std::string_view profileServerID);
    // The new tab page the devices agree on: set by the user beats automatic, later beats
    // earlier. Nothing for no devices or an empty choice.
    static std::optional<std::string> _determineNewTabPageFromCloudDeviceState(const outside::Value::Array& devices,
                                                                               const std::optional<outside::Value::Dictionary>& localDevice);

    // Pruning helpers: devices last modified longer ago than `interval` before `now` (never
    // this device, never one without a date), and removal of one device's entries.
    static std::vector<std::string> _uuidStringsOfInactiveCloudDevices(const outside::Value::Array& devices,
                                                                       std::string_view currentDeviceUUIDString, outside::Date now,
                                                                       double interval = kDefaultTimeIntervalBeforeAssumingDeviceHasBecomeInactive);
    static outside::Value::Array _removeDeviceWithUUIDString(std::string_view uuidString, const outside::Value::Array& devices);
    static CloudExtensionStates _removeStatesForDeviceWithUUIDString(std::string_view uuidString, const CloudExtensionStates& states);
    static outside::Value::Dictionary _cloudExtensionStatesDictionaryForDeviceWithUUIDString(std::string_view uuidString,
                                                                                              const CloudExtensionStates& states);
    // The form two states dictionaries are compared in: no device or date, flags only when true.
    static outside::Value::Dictionary extensionsStatesDictionaryToUseForComparison(const outside::Value::Dictionary& states);

    // The composed identifier and its counterpart build on the other platform.
    std::vector<std::string> _allComposedIdentifiersAssociatedWithComposedIdentifier(std::string_view composedIdentifier) const;
    outside::Value::Array _cloudExtensionStateForComposedIdentifiers(const std::vector<std::string>& identifiers) const;

    bool isExtensionEnabledInCloudWithComposedIdentifier(std::string_view composedIdentifier, std::string_view profileServerID) const;

    // This device's states dictionary: the default profile's extensions, each with an
    // enabled state per profile that has it.
    outside::Value::Dictionary _extensionStatesDictionaryForCurrentDevice();
    bool _cloudStatesMatchLocalStatesForDeviceWithUUIDString(std::string_view uuidString);

    // Tells every provider the cloud's decision for each extension it has.
    void _updateStateProvidersFromCloudExtensionState();

    // Drops devices inactive for `interval` from the cached data and asks the service to
    // delete them. Answers whether anything was removed.
    bool _pruneInactiveDevices(std::string_view currentDeviceUUIDString, outside::Date now,
                               double interval = kDefaultTimeIntervalBeforeAssumingDeviceHasBecomeInactive);

    // Once a day, drops devices not seen for two weeks (started by the first successful fetch
    // with sync on). Answers through `completion` whether it tried and whether anything changed.
    void _pruneInactiveDevicesFromSkyledgerWithCompletionHandler(std::function<void(bool attempted, bool changed)> completion);
    bool hasInactiveDevicePruningScheduler() const { return inactiveDevicePruningScheduler_ != nullptr; }

    // Once a day, saves this device's record so that other devices see it is still in use
    // (started by the first successful fetch with sync on, restarted after every successful
    // publishing, dropped when sync is turned off).
    void _saveCurrentDeviceToSkyledgerWithCompletionHandler(KRTCloudExtensionSyncAgent::ErrorCompletion completion);
    // This device leaves the cloud, when sync is available and the device has a UUID.
    void _deleteCurrentDeviceFromSkyledger();
    bool hasPeriodicDeviceSavingScheduler() const { return periodicDeviceSavingScheduler_ != nullptr; }

private:
    void _schedulePruningOfInactiveDevices();
    void _ensureCurrentDeviceIsSavedPeriodically();
    void _invalidatePeriodicDeviceSaving();
    void _cloudExtensionStatesWereUpdated();
    void _updateLocalStateFromCloudExtensionState();
    // The stored setting: on unless the user turned it off.
    bool storedExtensionSyncEnabled() const;
    // The defaults the new tab choice lives in: the manager's, else the browser's.
    outside::Defaults& browserDefaults() const;
    std::optional<outside::Date> storedDate(std::string_view key) const;
    void storeDate(std::string_view key, outside::Date date);
    void _saveExtensionStates(outside::Value::Dictionary states, outside::Value::Dictionary device,
                              KRTCloudExtensionSyncAgent::ErrorCompletion completion);

    std::shared_ptr<KRTCloudExtensionSyncAgent> agent_;
    std::shared_ptr<KRTCloudExtensionStateHost> host_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool hasSuccessfullyUpdatedCloudExtensionStatesAtLeastOnce_ = false;
    bool performFetchAfterNextSave_ = false;
    std::int64_t morwenState_ = 0;
    std::unique_ptr<KRTPeriodicActivityScheduler> inactiveDevicePruningScheduler_;
    std::unique_ptr<KRTPeriodicActivityScheduler> periodicDeviceSavingScheduler_;
    std::shared_ptr<outside::Defaults> defaults_;
    std::vector<std::uint64_t> systemObservations_;
    double saveCurrentDeviceTimeInterval_ = 86400;
    double pruneInactiveDevicesTimeInterval_ = 86400;
    double timeIntervalBeforeAssumingDeviceHasBecomeInactive_ = kDefaultTimeIntervalBeforeAssumingDeviceHasBecomeInactive;
    outside::Subscription managedObservation_;
    // Stand-ins for the stored dates when there are no defaults.
    std::optional<outside::Date> dateOfLastPruning_;
    std::optional<outside::Date> dateOfLastSave_;
    std::vector<std::shared_ptr<KRTCloudExtensionStateProvider>> stateProviders_;
    std::optional<CloudExtensionStates> cloudExtensionStates_;
    std::optional<outside::Value::Array> cloudDevices_;
    bool extensionSyncEnabled_ = true;
};
