// The entry of every cloud tab request of the sync service. It runs each request on its own
// serial queue; chooses between the normal and the end-to-end (Morwen) container from the
// account's state; keeps the one local cache consistent with that choice (resetting it when it
// was written for the other container); owns the current engine with its remote store and the
// shim through which it reaches the cache, and replaces all three when the container changes;
// reacts to end-to-end identity errors; and serves every device fetch that arrives while one
// runs with a single following fetch. It answers the engine's own protocol, so its callers talk
// to it as to the engine.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudTabs/CloudTabAndExtensionOperations.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncCoordinator.h"

class CloudTabSyncArbiter;

class CloudTabSyncArbiterDelegate {
public:
    virtual ~CloudTabSyncArbiterDelegate() = default;
    // The container to sync cloud tabs with: the end-to-end one when `usingMorwen`.
    virtual std::shared_ptr<QSContainer> tabSyncArbiterContainerUsingMorwen(CloudTabSyncArbiter& arbiter, bool usingMorwen) = 0;
    virtual void cloudTabSyncArbiterDidReceiveUnsyncedVaultringError(CloudTabSyncArbiter&) {}
    virtual void cloudTabSyncArbiterDidChangeSkyledgerContainer(CloudTabSyncArbiter&) {}
    // Never sent by the arbiter.
    virtual void cloudTabSyncArbiterSorrelIdentitiesDidChange(CloudTabSyncArbiter&) {}
};

// Reports the account's end-to-end state for the cloud tabs container, on request and on every
// change. State 1 selects the normal container, every other state the end-to-end one. The
// arbiter's own is a `KRTSkyledgerContainerMorwenObserver`; it learns of account changes from
// `accountDidChange`, which the arbiter sends it whenever it is told the user account changed.
class CloudTabMorwenStateObserving {
public:
    virtual ~CloudTabMorwenStateObserving() = default;
    virtual void setStateChangeObserver(std::function<void(std::int64_t state)> observer) = 0;
    virtual void determineAccountStateWithCompletion(std::function<void(std::int64_t state)> completion) = 0;
    virtual void accountDidChange() = 0;
};

class CloudTabSyncArbiter final : public CloudTabSyncProtocol, public CloudTabSyncArbiting, public std::enable_shared_from_this<CloudTabSyncArbiter> {
public:
    using DevicesCompletion = CloudTabSyncProtocol::DevicesCompletion;

    // Watches the cloud tabs container's end-to-end state with a `KRTSkyledgerContainerMorwenObserver`
    // over a new `ZanticAccountInformationProvider`, and keeps "CloudTabs.db" in the service's data folder.
    static std::shared_ptr<CloudTabSyncArbiter> initWithAccountStore(std::shared_ptr<LumoraAccountStore> accountStore);
    // Tests: another observer of the account's state and another database file.
    static std::shared_ptr<CloudTabSyncArbiter> initWithAccountStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                     std::shared_ptr<CloudTabMorwenStateObserving> observer,
                                                                     const std::filesystem::path& databaseURL);
    ~CloudTabSyncArbiter() override;

    void setDelegate(std::weak_ptr<CloudTabSyncArbiterDelegate> delegate) { delegate_ = std::move(delegate); }
    // Caller's thread: the container of the current remote store, nothing before the first
    // request has made one.
    std::shared_ptr<QSContainer> container() const;
    // Caller's thread; the cache is reached directly.
    void clearServerChangeToken(std::function<void()> completion) override;
    void deleteDatabase(std::function<void()> completion) override;
    void saveTabsForCurrentDevice(outside::Value::Dictionary device, std::string deviceUUIDString, CloudErrorCompletion completion) override;
    void saveCloudTabCloseRequest(outside::Value::Dictionary request, std::string closeRequestUUIDString, CloudErrorCompletion completion) override;
    void deleteDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) override;
    void deleteCloudTabCloseRequests(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) override;
    // Fetches that arrive while one runs are answered by the one after it.
    void fetchDevices(DevicesCompletion completion) override;
    void deleteCloudTabsZone(CloudErrorCompletion completion) override;
    void userAccountChanged() override;
    void deleteDatabaseAndSyncDataForAccountChange() override;
    void getCloudTabRemoteStore(std::function<void(std::shared_ptr<CloudTabRemoteStore>)> completion) override;
    void getCachedDevices(std::function<void(std::vector<CloudTabDevice>)> completion) override;

    // The code of an end-to-end identity error (110, 111, 112 or internal 5004), or nothing.
    static std::optional<std::int64_t> morwenErrorCode(const std::optional<outside::Error>& error);

private:
    CloudTabSyncArbiter(std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudTabMorwenStateObserving> observer,
                        const std::filesystem::path& databaseURL);
    using CoordinatorHandler = std::function<void(std::shared_ptr<CloudTabSyncCoordinator>)>;
    void start();
    void stateDidChange(std::int64_t state);
    void determineCloudTabSyncCoordinator(CoordinatorHandler completion);
    void transitionToMorwenState(std::int64_t state, std::function<void()> completion);
    void instantiateCoordinator(bool usingMorwen);
    void handleMorwenErrorIfNeeded(const std::optional<outside::Error>& error, std::function<void()> completion);
    void deleteCloudTabsZoneOnQueue(CloudErrorCompletion completion);
    void performFetchDevices();
    // Runs `operation` with the engine on the queue, then the identity reactions, then `completion`.
    void request(std::function<void(CloudTabSyncCoordinator&, CloudErrorCompletion)> operation, CloudErrorCompletion completion);

    outside::dispatch::QueuePtr queue_;
    std::shared_ptr<LumoraAccountStore> accountStore_;
    std::shared_ptr<CloudTabSQLiteStore> cloudTabLocalStore_;
    // The current remote store's container, readable from any thread.
    mutable std::mutex containerMutex_;
    std::shared_ptr<QSContainer> container_;
    // Fields below are touched on `queue_` only.
    std::shared_ptr<CloudTabRemoteStore> remoteStore_;
    std::shared_ptr<CloudTabSyncCoordinator> syncCoordinator_;
    std::shared_ptr<CloudTabLocalStoreShim> localStoreShim_;
    std::shared_ptr<CloudTabMorwenStateObserving> containerMorwenObserver_;
    std::vector<CoordinatorHandler> syncCoordinatorDeterminationCompletionBlocks_;
    std::int64_t currentMorwenState_ = 0;
    bool morwenStateNeedsUpdate_ = false;
    bool determiningSyncCoordinator_ = false;
    std::vector<DevicesCompletion> completionHandlersForCurrentDeviceFetchRequest_;
    std::vector<DevicesCompletion> completionHandlersForNextDeviceFetchRequest_;
    std::weak_ptr<CloudTabSyncArbiterDelegate> delegate_;
};
