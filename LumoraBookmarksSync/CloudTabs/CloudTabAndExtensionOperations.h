// The controller's side of the browser's cloud tab and extension state calls: the caller check
// each makes, the transaction that keeps the process alive while the engine works, and how
// the engine's answer becomes the reply. Engine errors never reach the browser as they are:
// either stripped to domain and code, or keeping only the retry-after interval. Also the
// reactions that belong to these engines: pushes for their zones, account changes, the retry
// of the first end-to-end cloud tab fetch, and the cloud tab arbiter's container choice.
//
// The browser's dictionaries are handed on unchanged. Calls may come from any queue; engine
// answers are replied to on the engine's thread, except the cloud fetch, which replies on the
// main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabRecords.h"
#include "Outside/Nimbra/Client/QSContainer.h"

class CloudTabRemoteStore;

inline constexpr const char* KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.CloudTabsWereUpdatedOnServer";
inline constexpr const char* KRTLumoraBookmarksSyncAgentCloudExtensionsWereUpdatedOnServerNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.CloudExtensionsWereUpdatedOnServer";

// A device or close request as the browser gets it: {"UUIDString": …, "Dictionary": …}.
struct KRTFetchedCloudTabDeviceOrCloseRequest {
    std::string uuidString;
    outside::Value::Dictionary dictionary;
    outside::Value toValue() const;
};

using CloudErrorCompletion = std::function<void(std::optional<outside::Error>)>;

// The cloud tab engine, with the container it uses settled first on its own queue.
class CloudTabSyncArbiting {
public:
    virtual ~CloudTabSyncArbiting() = default;
    virtual void saveTabsForCurrentDevice(outside::Value::Dictionary tabs, std::string deviceUUIDString, CloudErrorCompletion completion) = 0;
    virtual void saveCloudTabCloseRequest(outside::Value::Dictionary request, std::string closeRequestUUIDString, CloudErrorCompletion completion) = 0;
    virtual void deleteDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) = 0;
    virtual void deleteCloudTabCloseRequests(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) = 0;
    // One fetch from the cloud: the devices and close requests (none when the fetch failed).
    using DevicesCompletion = std::function<void(std::optional<std::vector<CloudTabDevice>>, std::optional<std::vector<CloudTabCloseRequest>>,
                                                 std::optional<outside::Error>)>;
    virtual void fetchDevices(DevicesCompletion completion) = 0;
    // The local cache only (empty when it holds none).
    virtual void getCachedDevices(std::function<void(std::vector<CloudTabDevice>)> completion) = 0;
    // The current remote store (null when none could be made), once the arbiter's earlier work is done.
    virtual void getCloudTabRemoteStore(std::function<void(std::shared_ptr<CloudTabRemoteStore>)> completion) = 0;
    virtual void clearServerChangeToken(std::function<void()> completion) = 0;
    virtual void userAccountChanged() = 0;
    virtual void deleteDatabaseAndSyncDataForAccountChange() = 0;
};

// The web extension state engine (its store lives in the settings container).
class CloudExtensionSyncCoordinating {
public:
    virtual ~CloudExtensionSyncCoordinating() = default;
    virtual void saveExtensionStates(outside::Value::Dictionary states, outside::Value::Dictionary device, CloudErrorCompletion completion) = 0;
    virtual void saveExtensionDevice(outside::Value::Dictionary device, CloudErrorCompletion completion) = 0;
    virtual void getCloudExtensionStates(std::function<void(std::optional<outside::Value::Dictionary> states, std::optional<outside::Value::Array> devices,
                                                            std::optional<outside::Error>)> completion) = 0;
    virtual void deleteCloudExtensionDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) = 0;
    // The completion comes on the main queue.
    virtual void deleteDatabase(std::function<void()> completion) = 0;
    virtual void userAccountChanged() = 0;
};

// The sync controller's cloud tab and extension state operations (its base): the controller
// answers the questions below (its engines, the containers the arbiter chooses between, where
// background activities are checked in, the subscription registration, the wait for new
// identities, the browser's notices and the notice to other local clients) by overriding them.
class CloudTabAndExtensionOperations {
public:
    static constexpr const char* kInitialMorwenCloudTabFetchRetryActivityIdentifier =
        "com.zantic.LumoraBookmarksSyncAgent.IPC.InitialMorwenCloudTabFetchRetry";

    virtual ~CloudTabAndExtensionOperations() = default;

    // The error forms the browser gets.
    static std::optional<outside::Error> strippedError(const std::optional<outside::Error>& error);
    static std::optional<outside::Error> retryPreservingError(const std::optional<outside::Error>& error);
    // The browser's entries of devices and close requests: each object's UUID string with its
    // dictionary. The records always make a dictionary, so no object is left out.
    static outside::Value::Array entries(const std::vector<CloudTabDevice>& devices);
    static outside::Value::Array entries(const std::vector<CloudTabCloseRequest>& closeRequests);

    // Connection methods; `entitled` is the check of the calling connection, made on its queue.
    // Without a cloud tab engine the cloud tab calls answer "sync unavailable" (or emptily).
    void saveTabsForCurrentDevice(bool entitled, outside::Value::Dictionary tabs, std::string deviceUUIDString, CloudErrorCompletion reply);
    void saveCloudTabCloseRequest(bool entitled, outside::Value::Dictionary request, std::string uuidString, CloudErrorCompletion reply);
    void deleteDevices(bool entitled, std::vector<std::string> uuidStrings, CloudErrorCompletion reply);
    void deleteCloudTabCloseRequests(bool entitled, std::vector<std::string> uuidStrings, CloudErrorCompletion reply);
    using FetchReply = std::function<void(std::optional<outside::Value::Array> devices, std::optional<outside::Value::Array> closeRequests,
                                          std::optional<outside::Error>)>;
    void fetchSyncedCloudTabDevicesAndCloseRequests(bool entitled, FetchReply reply);
    void fetchCloudTabDevicesAndCloseRequests();
    void getCloudTabDevices(bool entitled, std::function<void(std::optional<outside::Value::Array>)> reply);
    void clearServerChangeToken(std::function<void()> reply);
    void getCloudTabContainerMorwenState(bool entitled, std::function<void(bool)> reply);
    void saveExtensionStates(bool entitled, outside::Value::Dictionary states, outside::Value::Dictionary device, CloudErrorCompletion reply);
    void saveExtensionDevice(bool entitled, outside::Value::Dictionary device, CloudErrorCompletion reply);
    using ExtensionStatesReply = std::function<void(std::optional<outside::Value::Dictionary>, std::optional<outside::Value::Array>, std::optional<outside::Error>)>;
    void getCloudExtensionStates(bool entitled, ExtensionStatesReply reply);
    void deleteCloudExtensionDevices(bool entitled, std::vector<std::string> uuidStrings, CloudErrorCompletion reply);
    void deleteCloudExtensionStatesDatabase(bool entitled, std::function<void()> reply);

    // Reactions (main queue).
    void attemptCloudTabsSyncForPushNotification();
    void attemptCloudExtensionsSyncForPushNotification();
    // 0 added, 1 deleted, 2 modified: a deletion first deletes both local databases.
    void updateCloudTabsSyncCoordinatorAfterUserAccountChange(std::int64_t type);
    void updateCloudExtensionsSyncCoordinatorAfterUserAccountChange(std::int64_t type);
    void scheduleInitialMorwenCloudTabFetchRetry(bool registerIfNeeded);

    // Arbiter delegate.
    std::shared_ptr<QSContainer> containerUsingMorwen(bool usingMorwen);
    void cloudTabSyncArbiterDidChangeSkyledgerContainer();
    void cloudTabSyncArbiterDidReceiveUnsyncedVaultringError();
    // Tells the browser (a system-wide notification with no object).
    virtual void postNotification(const std::string& name) = 0;

protected:
    // The engines. Both are always there: the controller makes its arbiter and its extension
    // state engine when it is made.
    virtual std::shared_ptr<CloudTabSyncArbiting> cloudTabSyncArbiter() = 0;
    virtual std::shared_ptr<CloudExtensionSyncCoordinating> cloudExtensionsSyncCoordinator() = 0;
    // The end-to-end cloud tabs container and the bookmarks container the arbiter chooses between.
    virtual std::shared_ptr<QSContainer> cloudTabsMorwenContainer() = 0;
    virtual std::shared_ptr<QSContainer> cloudBookmarksStoreContainer() = 0;
    // Where the end-to-end cloud tab fetch retry is registered, and the serial queue on which
    // it is checked in.
    virtual outside::ipc::ActivityScheduler& activityScheduler() = 0;
    virtual outside::dispatch::QueuePtr activityCheckInQueue() = 0;
    // Registers the cloud tabs private database subscription again after `delaySeconds`.
    virtual void registerCloudTabsSubscriptionAgain(std::int64_t delaySeconds) = 0;
    virtual void didReceiveUnsyncedVaultringSkyledgerError() = 0;
    // Tells the other local clients of a change in the settings container (after extension
    // states were saved or extension devices deleted).
    virtual void syncOtherClientsOfSettingsContainer() = 0;
    virtual std::weak_ptr<CloudTabAndExtensionOperations> weakCloudTabAndExtensionOperations() = 0;

private:
    // `reply`, told the other local clients first when there is no error.
    CloudErrorCompletion tellingOtherClients(CloudErrorCompletion reply);
};
