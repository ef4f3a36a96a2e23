/*
 * Answers client calls about cloud tabs and extension states, and reacts to pushes, account
 * changes and a scheduled retry. A call whose entitled flag is false is answered at once;
 * otherwise the work goes to the tab arbiter or the extensions coordinator, and a Transaction
 * travels in the callback until the reply has run. Errors coming back from that work are cut down
 * before the client sees them. Callbacks that need this object later hold it weakly and do without
 * it if it has gone.
 */
#include "LumoraBookmarksSync/CloudTabs/CloudTabAndExtensionOperations.h"

#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Nimbra/QSError.h"

using outside::Error;
using outside::Value;
using outside::dispatch::Queue;
using outside::ipc::Transaction;
using outside::log::Pub;

namespace {

const outside::log::Handle& cloudTabsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudTabs");
    return handle;
}

// A reply that also ends the transaction taken for the call.
CloudErrorCompletion inTransaction(CloudErrorCompletion reply, std::optional<Error> (*form)(const std::optional<Error>&),
                                   std::string transactionName = {}) {
    // Begun while the callback is being built, so the transaction is already open when the arbiter
    // or coordinator receives the work.
    auto transaction = Transaction::begin(std::move(transactionName));
    return [reply = std::move(reply), form, transaction](std::optional<Error> error) mutable {
        if (reply) reply(form(error));
        // Released after the reply, so the transaction also covers whatever the reply does. An
        // empty reply is skipped, and the transaction ends all the same.
        transaction.reset();
    };
}

// Turns objects into values in their given order, one entry for each. makeEntry must return
// something with toValue(); no objects give an empty array, not a missing one.
template <typename Object, typename MakeEntry>
Value::Array entriesOf(const std::vector<Object>& objects, MakeEntry makeEntry) {
    Value::Array out;
    out.reserve(objects.size());
    for (const auto& object : objects) out.push_back(makeEntry(object).toValue());
    return out;
}

}  // namespace

// Devices and close requests share this shape: the identifier stands beside the dictionary, so a
// receiver can read it without knowing which of the two kinds it holds.
Value KRTFetchedCloudTabDeviceOrCloseRequest::toValue() const {
    return Value(Value::Dictionary{{"UUIDString", Value(uuidString)}, {"Dictionary", Value(dictionary)}});
}

// Builds a new error from domain and code alone, so userInfo never reaches the client. No error
// stays no error, which lets later wrappers still test for success.
std::optional<Error> CloudTabAndExtensionOperations::strippedError(const std::optional<Error>& error) {
    if (!error) return std::nullopt;
    return Error(error->domain, error->code);
}

// Works as strippedError does but lets the retry delay through, so a client can tell how long to
// wait. An error with a delay of 30 and a description comes out with its domain, its code and the
// 30; without a numeric delay the result equals that of strippedError.
std::optional<Error> CloudTabAndExtensionOperations::retryPreservingError(const std::optional<Error>& error) {
    if (!error) return std::nullopt;
    Error kept(error->domain, error->code);
    // Only a number: whatever else the engine put beside it may describe the user's data.
    if (auto after = error->userInfo.find(QSErrorRetryAfterKey); after != error->userInfo.end() && (after->second.asDouble() || after->second.asInt64())) {
        kept.set(QSErrorRetryAfterKey, after->second);
    }
    return kept;
}

// Pairs each device's UUID with its dictionary form. Both the fetch and the cached read reply with
// this.
Value::Array CloudTabAndExtensionOperations::entries(const std::vector<CloudTabDevice>& devices) {
    return entriesOf(devices, [](const CloudTabDevice& device) {
        return KRTFetchedCloudTabDeviceOrCloseRequest{device.deviceUUIDString(), device.krtCloudTabDeviceDictionary()};
    });
}

Value::Array CloudTabAndExtensionOperations::entries(const std::vector<CloudTabCloseRequest>& closeRequests) {
    return entriesOf(closeRequests, [](const CloudTabCloseRequest& request) {
        return KRTFetchedCloudTabDeviceOrCloseRequest{request.requestUUIDString(), request.krtCloudTabCloseRequestDictionaryRepresentation()};
    });
}

// MARK: Cloud tabs

void CloudTabAndExtensionOperations::saveTabsForCurrentDevice(bool entitled, Value::Dictionary tabs, std::string deviceUUIDString,
                                                              CloudErrorCompletion reply) {
    // The tab calls obtain the arbiter before they look at the entitlement, so
    // cloudTabSyncArbiter() runs for a refused call too. The extension calls below check first.
    auto arbiter = cloudTabSyncArbiter();
    // A refusal calls reply directly, so reply must not be empty here; past this point
    // inTransaction accepts an empty one.
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    // A tab save reports domain and code only. The close request and deletion calls below use
    // retryPreservingError, so their clients can also see a retry delay.
    arbiter->saveTabsForCurrentDevice(std::move(tabs), std::move(deviceUUIDString), inTransaction(std::move(reply), strippedError));
}

void CloudTabAndExtensionOperations::saveCloudTabCloseRequest(bool entitled, Value::Dictionary request, std::string uuidString,
                                                              CloudErrorCompletion reply) {
    auto arbiter = cloudTabSyncArbiter();
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    arbiter->saveCloudTabCloseRequest(std::move(request), std::move(uuidString), inTransaction(std::move(reply), retryPreservingError));
}

void CloudTabAndExtensionOperations::deleteDevices(bool entitled, std::vector<std::string> uuidStrings, CloudErrorCompletion reply) {
    auto arbiter = cloudTabSyncArbiter();
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    arbiter->deleteDevices(std::move(uuidStrings), inTransaction(std::move(reply), retryPreservingError));
}

void CloudTabAndExtensionOperations::deleteCloudTabCloseRequests(bool entitled, std::vector<std::string> uuidStrings, CloudErrorCompletion reply) {
    auto arbiter = cloudTabSyncArbiter();
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    arbiter->deleteCloudTabCloseRequests(std::move(uuidStrings), inTransaction(std::move(reply), retryPreservingError));
}

// Fetches through the arbiter and replies on the main queue. A refusal gives two missing arrays
// and an error; a failed fetch that brought no lists gives two empty arrays and an error, so
// clients must look at the error before they take an empty list to mean no devices.
void CloudTabAndExtensionOperations::fetchSyncedCloudTabDevicesAndCloseRequests(bool entitled, FetchReply reply) {
    auto arbiter = cloudTabSyncArbiter();
    if (!entitled) return reply(std::nullopt, std::nullopt, lumora_errors::missingEntitlementError());
    // Both the arbiter's callback and the main queue block capture this, which keeps the
    // transaction open across the hop between them.
    auto transaction = Transaction::begin();
    arbiter->fetchDevices([reply, transaction](std::optional<std::vector<CloudTabDevice>> devices,
                                               std::optional<std::vector<CloudTabCloseRequest>> closeRequests, std::optional<Error> error) {
        Queue::main()->async([reply, transaction, devices = std::move(devices), closeRequests = std::move(closeRequests), error] {
            // A missing list becomes an empty one here, whether or not there was an error.
            auto deviceEntries = entries(devices.value_or(std::vector<CloudTabDevice>{}));
            auto closeRequestEntries = entries(closeRequests.value_or(std::vector<CloudTabCloseRequest>{}));
            if (reply) reply(std::move(deviceEntries), std::move(closeRequestEntries), retryPreservingError(error));
        });
    });
}

// Runs the fetch for its effect in the arbiter and drops the result. Passing true matters: the
// refusal path would call the empty reply, while the normal path tests it first.
void CloudTabAndExtensionOperations::fetchCloudTabDevicesAndCloseRequests() { fetchSyncedCloudTabDevicesAndCloseRequests(true, nullptr); }

// Asks the arbiter for its cached devices instead of a fetch. No value means the call was refused,
// an empty array that nothing was cached. The reply runs right in the arbiter's callback, without
// the move to the main queue that the fetch makes.
void CloudTabAndExtensionOperations::getCloudTabDevices(bool entitled, std::function<void(std::optional<Value::Array>)> reply) {
    auto arbiter = cloudTabSyncArbiter();
    if (!entitled) return reply(std::nullopt);
    auto transaction = Transaction::begin();
    arbiter->getCachedDevices([reply, transaction](std::vector<CloudTabDevice> devices) { reply(entries(devices)); });
}

// Takes no entitlement flag and opens no transaction; the reply goes to the arbiter as it is.
void CloudTabAndExtensionOperations::clearServerChangeToken(std::function<void()> reply) {
    cloudTabSyncArbiter()->clearServerChangeToken(std::move(reply));
}

// False covers three cases the client cannot tell apart: a refused call, no remote store, and a
// store on the other container.
void CloudTabAndExtensionOperations::getCloudTabContainerMorwenState(bool entitled, std::function<void(bool)> reply) {
    auto arbiter = cloudTabSyncArbiter();
    if (!entitled) return reply(false);
    auto transaction = Transaction::begin("LumoraSyncController get CloudTabRemoteStore transaction");
    arbiter->getCloudTabRemoteStore([reply, transaction](std::shared_ptr<CloudTabRemoteStore> remoteStore) {
        reply(remoteStore && remoteStore->usesMorwenContainer());
    });
}

// MARK: Extension states

void CloudTabAndExtensionOperations::saveExtensionStates(bool entitled, Value::Dictionary states, Value::Dictionary device, CloudErrorCompletion reply) {
    // Past this check the wrappers nest: the outer one strips the error, the next tells the other
    // clients if there was none, then the client's reply runs and the transaction ends.
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    // Other devices hear of the change from the record server once the save commits, the other
    // local clients through the launch agent.
    cloudExtensionsSyncCoordinator()->saveExtensionStates(
        std::move(states), std::move(device),
        inTransaction(tellingOtherClients(std::move(reply)), strippedError, "LumoraSyncController save extension states transaction"));
}

// Unlike saving states, saving a device does not tell the other local clients.
void CloudTabAndExtensionOperations::saveExtensionDevice(bool entitled, Value::Dictionary device, CloudErrorCompletion reply) {
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    cloudExtensionsSyncCoordinator()->saveExtensionDevice(std::move(device),
                                                 inTransaction(std::move(reply), strippedError, "LumoraSyncController save extension device transaction"));
}

void CloudTabAndExtensionOperations::getCloudExtensionStates(bool entitled, ExtensionStatesReply reply) {
    if (!entitled) return reply(std::nullopt, std::nullopt, lumora_errors::missingEntitlementError());
    auto transaction = Transaction::begin("LumoraSyncController get extension states transaction");
    cloudExtensionsSyncCoordinator()->getCloudExtensionStates(
        [reply, transaction](std::optional<Value::Dictionary> states, std::optional<Value::Array> devices, std::optional<Error> error) {
            // States and devices pass through unchanged, on whatever queue the coordinator calls
            // back; just the error is cut down.
            reply(std::move(states), std::move(devices), strippedError(error));
        });
}

void CloudTabAndExtensionOperations::deleteCloudExtensionDevices(bool entitled, std::vector<std::string> uuidStrings, CloudErrorCompletion reply) {
    if (!entitled) return reply(lumora_errors::missingEntitlementError());
    cloudExtensionsSyncCoordinator()->deleteCloudExtensionDevices(
        std::move(uuidStrings),
        inTransaction(tellingOtherClients(std::move(reply)), strippedError, "LumoraSyncController delete extension devices transaction"));
}

// Wraps a reply so that a success is announced to the other clients before the caller hears of it.
// It sits inside inTransaction and so sees the stripped error, which is still empty exactly when
// the work succeeded.
CloudErrorCompletion CloudTabAndExtensionOperations::tellingOtherClients(CloudErrorCompletion reply) {
    // Held weakly so that pending work does not keep this object alive. If it has gone, the
    // announcement is skipped but the reply still runs.
    return [weak = weakCloudTabAndExtensionOperations(), reply = std::move(reply)](std::optional<Error> error) {
        if (auto self = weak.lock(); self && !error) self->syncOtherClientsOfSettingsContainer();
        if (reply) reply(std::move(error));
    };
}

void CloudTabAndExtensionOperations::deleteCloudExtensionStatesDatabase(bool entitled, std::function<void()> reply) {
    // The reply carries no error, so a refused client gets the same answer as one whose database
    // was deleted.
    if (!entitled) return reply();
    auto transaction = Transaction::begin("LumoraSyncController delete extension states database transaction");
    // The coordinator is obtained now, on the calling thread, while the deletion starts later on
    // the main queue. The transaction passes through both closures and so lasts until the reply.
    Queue::main()->async([extensions = cloudExtensionsSyncCoordinator(), reply, transaction] {
        extensions->deleteDatabase([reply, transaction] { reply(); });
    });
}

// MARK: Reactions

void CloudTabAndExtensionOperations::attemptCloudTabsSyncForPushNotification() {
    lumora_cloudBookmarksLog().notice("Did receive Cloud Tabs update notification");
    auto transaction = Transaction::begin("Cloud Tabs Notification Transaction");
    auto arbiter = cloudTabSyncArbiter();
    // The answer only orders the notice after the arbiter's earlier work.
    arbiter->getCloudTabRemoteStore([weak = weakCloudTabAndExtensionOperations(), transaction](std::shared_ptr<CloudTabRemoteStore>) {
        // Posting waits for the main queue, and the transaction is captured again to cover that
        // wait. The notice goes out even if the arbiter had no remote store to give.
        Queue::main()->async([weak, transaction] {
            auto self = weak.lock();
            if (!self) return;
            lumora_cloudBookmarksLog().info("Notifying Lumora of Nimbra Tabs changes in response to a push notification");
            self->postNotification(KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName);
        });
    });
}

// Posts at once on the calling thread; there is no earlier work to wait for as with the tabs.
void CloudTabAndExtensionOperations::attemptCloudExtensionsSyncForPushNotification() {
    lumora_cloudExtensionsLog().info("Notifying Lumora of extension state changes in response to a push notification");
    postNotification(KRTLumoraBookmarksSyncAgentCloudExtensionsWereUpdatedOnServerNotificationName);
}

void CloudTabAndExtensionOperations::updateCloudTabsSyncCoordinatorAfterUserAccountChange(std::int64_t type) {
    auto arbiter = cloudTabSyncArbiter();
    // Type 1 also drops the local database and sync data, and this is asked for before the arbiter
    // hears of the account change. Any other type just passes the change on.
    if (type == 1) arbiter->deleteDatabaseAndSyncDataForAccountChange();
    arbiter->userAccountChanged();
}

void CloudTabAndExtensionOperations::updateCloudExtensionsSyncCoordinatorAfterUserAccountChange(std::int64_t type) {
    auto extensions = cloudExtensionsSyncCoordinator();
    // The empty completion means nothing waits for the deletion: userAccountChanged is called as
    // soon as the request has been made.
    if (type == 1) extensions->deleteDatabase([] {});
    extensions->userAccountChanged();
}

void CloudTabAndExtensionOperations::scheduleInitialMorwenCloudTabFetchRetry(bool registerIfNeeded) {
    // Captured as a plain pointer, so the scheduler must still exist when the queued block runs,
    // even if this object does not.
    auto* scheduler = &activityScheduler();
    // Covers the check-in on the queue, not the fetch that the activity starts later.
    auto transaction = Transaction::begin();
    auto weak = weakCloudTabAndExtensionOperations();
    auto queue = activityCheckInQueue();
    queue->async([weak, scheduler, queue, registerIfNeeded, transaction] {
        lumora_checkInIPCActivity(*scheduler, queue, kInitialMorwenCloudTabFetchRetryActivityIdentifier,
                                  lumora_networkActivityCriteria(std::chrono::seconds(10)), registerIfNeeded,
                                  [weak](const std::shared_ptr<outside::ipc::Activity>&, IPCActivityCompletion completion) {
                                      // The activity may fire long after the check-in, so the
                                      // object is looked up again at that moment.
                                      auto self = weak.lock();
                                      if (!self) return completion(false, true);  // the service is ending
                                      auto arbiter = self->cloudTabSyncArbiter();
                                      cloudTabsLog().notice("Retrying initial CloudTab fetch");
                                      // The fetch may outlast this handler, so its callback takes
                                      // the weak reference again. The completion is copied in
                                      // because the activity finishes when the fetch does, not
                                      // when the handler returns.
                                      arbiter->fetchDevices([weak, completion](auto, auto, std::optional<Error> error) {
                                          cloudTabsLog().notice("Finished initial CloudTab fetch with error {}",
                                                                {Pub(lumora_errors::privacyPreservingDescription(error))});
                                          // The notice depends on success, but the completion
                                          // below does not: a failed fetch ends the activity with
                                          // the same flags as a good one, and so does one that
                                          // finishes after this object has gone.
                                          if (auto self = weak.lock(); self && !error) {
                                              self->postNotification(KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName);
                                          }
                                          completion(true, false);
                                      });
                                  });
        (void)transaction;
    });
}

// MARK: Arbiter delegate

std::shared_ptr<QSContainer> CloudTabAndExtensionOperations::containerUsingMorwen(bool usingMorwen) {
    // Without Morwen the tabs use the same container as the cloud bookmarks store.
    return usingMorwen ? cloudTabsMorwenContainer() : cloudBookmarksStoreContainer();
}

void CloudTabAndExtensionOperations::cloudTabSyncArbiterDidChangeSkyledgerContainer() {
    cloudTabsLog().info("Received container change callback. Registering for a new database subscription");
    auto transaction = Transaction::begin();
    // The arbiter's callback returns before the subscription is registered; the transaction stays
    // open until the main queue has done it.
    Queue::main()->async([weak = weakCloudTabAndExtensionOperations(), transaction] {
        if (auto self = weak.lock()) self->registerCloudTabsSubscriptionAgain(20);
    });
}

void CloudTabAndExtensionOperations::cloudTabSyncArbiterDidReceiveUnsyncedVaultringError() { didReceiveUnsyncedVaultringSkyledgerError(); }
