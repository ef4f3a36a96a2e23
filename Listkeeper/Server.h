// The list service's one server: ten list handles, the clients connected to it, and the
// handling of every client message.
//
// Queue contract: every operation below runs on the server's serial work queue
// ("com.zantic.cloakwised"), which is also the reply queue of the list handles, of list
// fetches and of retry timers; the connection layer hands each event to it. Only the retry
// state is locked as well (its mutex), so getNextRetryTime() may be read from anywhere.
//
// Updates: one fetch per list at a time; every request that arrives while it runs gets its
// outcome. A list whose file fails its checksum is not served, and is fetched again (whole) at
// once. A list whose stored expiry lies ahead is not fetched. A download failure arms one
// retry timer per list (5 minutes doubling up to 6 hours, with jitter); while the list is in
// its back-off window, requests of the service's own "automatic-retry" client are dropped and
// any other client's request clears the back-off and fetches. Clearing never stops an armed
// timer: it still fires and fetches. Each timer holds an open transaction from arming to the
// end of its automatic fetch, so the service counts as busy while a retry is pending (the
// retry state lives in memory only). The service never ends itself for being idle.
//
// Which messages are served is decided when the tree is built: UpdateList and GetList always;
// SetServerEndpoint, GetStatus and DeleteList only on internal builds (on other builds they are
// logged and dropped). Every served request gets exactly one reply, also when a list has no
// handle. File names come only from the fixed list names, never from a client.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Cloakwise/MessageTypes.h"
#include "Cloakwise/RemoteList.h"
#include "Cloakwise/WorkDispatcher.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Listkeeper/ClientMessage.h"
#include "Listkeeper/DatabaseHandle.h"
#include "Listkeeper/ListUpdateFetcher.h"
#include "Listkeeper/ListUpdateRequest.h"
#include "Listkeeper/OSVariantHelpers.h"

namespace outside::ipc {
class Connection;
class Listener;
class Transaction;
}

namespace Backend {

class Server {
public:
    // Retry delays: base × 2^(count − 1), capped, then jittered by 0.900 to 1.099; from the
    // highest count on, exactly the cap.
    static constexpr double kRetryBaseDelaySeconds = 300;
    static constexpr double kRetryMaximumDelaySeconds = 21600;
    static constexpr std::int32_t kMaximumRetryCount = 8;
    // The delay after the `count`th counted failure for the jitter draw `r` (0 to 199).
    static double retryDelay(std::int32_t count, std::uint32_t r);

    // The service connection for a service name: the listening connection the service serves on.
    using ConnectionProvider = std::function<std::shared_ptr<outside::ipc::Listener>(const char* serviceName)>;
    // Sets up the process (its sandbox), builds the process's server and, on the first call,
    // activates the service connection that `provider` gives for `serviceName`. A failing step
    // is logged and ends the process with status 1.
    static void start(const char* serviceName, ConnectionProvider provider);

    // The process's server, built on first use with default options.
    static Server& shared();

    // The queue "com.zantic.cloakwised", the list server's fetchers and the build's own answer
    // to whether it is internal; then initialize().
    Server();
    ~Server();
    // Finds the list directory below the per-user cache directory, makes the ten list handles
    // and registers the state dump. Without a cache directory it makes no handle and registers
    // no dump; a list directory that cannot be made leaves every slot empty.
    void initialize();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const outside::dispatch::QueuePtr& workQueue() const { return dispatcher_.workQueue; }
    // Expires when the server is destroyed; work queued for it checks this before touching it.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }
    const std::string& listDirectory() const { return listDirectory_; }
    bool internalBuild() const { return internalBuild_; }

    // The list's handle, or null when creating it failed.
    DatabaseHandle* databaseHandle(RemoteList list) const;
    std::vector<ClientMessagePtr>& incomingDatabaseUpdateMessages(RemoteList list);

    using ConnectionPtr = std::shared_ptr<outside::ipc::Connection>;
    // Keeps the client connection, hands each of its events to the work queue as an error or a
    // message, and activates it.
    void handleNewConnection(const ConnectionPtr& connection);
    void handleConnectionError(const ConnectionPtr& connection, const outside::Error& error);
    void handleConnectionMessage(const ClientMessagePtr& message);

    void handleSetServerEndpoint(const ClientMessagePtr& message);
    void handleGetStatus(const ClientMessagePtr& message);
    void handleUpdateList(const ClientMessagePtr& message);
    void handleGetList(const ClientMessagePtr& message);
    void handleDeleteList(const ClientMessagePtr& message);

    // Retries (all on the work queue except getNextRetryTime).
    void handleUpdateFailure(RemoteList list);
    // `work`, when given, is held until the automatic fetch and its apply have ended.
    void automaticallyRetryListUpdate(RemoteList list, std::shared_ptr<outside::ipc::Transaction> work = nullptr);
    void clearRetryState(RemoteList list);
    // When the list leaves its back-off window, in the time base of the service clock; 0 when
    // it has no counted failure.
    double getNextRetryTime(RemoteList list) const;
    // True while a retry timer of the list is armed and has not fired.
    bool hasScheduledRetry(RemoteList list) const;

    // The status of every list for diagnostics: {"lists": [{"List", "Rule count", "State",
    // "Expiry", "ExpiryTimestamp"}...], "listCount": n}.
    outside::Value stateDump() const;
    // Writes stateDump() as a binary property list, "Cloakwise Server State.plist" in the list
    // directory, replacing the last one.
    outside::Status writeStateDump() const;

private:
    // Tests build servers over a cache directory, a build kind, fetchers and a jitter of theirs.
    friend struct ServerTestAccess;
    struct Options {
        // The per-user cache directory that holds the list directory; empty: the system's.
        std::string cacheDirectory;
        // Internal builds serve the diagnostic messages. The program always passes the build's
        // own answer; tests build servers of both kinds.
        bool internalBuild = Platform::isZanticInternalInstall();
        // Makes the fetcher of each update exchange (the program's: ListUpdateFetcher::factory()).
        // Empty: no list server is reachable and every fetch fails.
        ListUpdateFetcher::Factory makeFetcher;
        // Empty: a new serial queue "com.zantic.cloakwised".
        outside::dispatch::QueuePtr workQueue;
        // The jitter draw of retry delays, a whole number from 0 to 199; empty: uniform random.
        std::function<std::uint32_t()> jitter;
    };
    explicit Server(Options options);
    // Registers the state dump of this server: the diagnostics request (SIGUSR1, read by one
    // thread of the process) writes it from the work queue.
    void registerStateDump();
    // Makes `directory` (with its parents) and the list's handle for its file there; the slot
    // stays empty when the directory cannot be made. Called with makingHandles_ held.
    void initializeDatabaseManager(const std::string& directory, RemoteList list);
    void startUpdate(RemoteList list, std::string clientName);
    // A list whose file failed its checksum is served as none and fetched whole again.
    void fetchDamagedList(RemoteList list);
    void finishUpdate(RemoteList list, Cloakwise::MessageError error);
    void replyToWaitingUpdates(RemoteList list, Cloakwise::MessageError error);
    ListUpdateRequest updateRequest(RemoteList list, const std::optional<DatabaseHeader>& header) const;
    // Arms the list's retry timer unless one is armed. Requires retryMutex_.
    void scheduleRetry(RemoteList list, double delaySeconds);
    // Makes a fetcher for `request`, adds it to the active fetchers and starts it. `done` runs
    // on the work queue, after the fetcher has been removed, with its response; without a way
    // to fetch it runs at once with an invalid response.
    void startFetch(const ListUpdateRequest& request, const std::string& clientName, std::function<void(ListUpdateResponse&&)> done);

    // Its work queue "com.zantic.cloakwised" runs every operation; its callback queue is the
    // main queue.
    const Platform::WorkDispatcher dispatcher_;
    const bool internalBuild_;
    const ListUpdateFetcher::Factory makeFetcher_;
    // Empty: the system's per-user cache directory.
    const std::string cacheDirectory_;
    std::string listDirectory_;
    // The client connections accepted on the service connection, by identity.
    std::set<ConnectionPtr> connections_;
    std::array<std::unique_ptr<DatabaseHandle>, kRemoteListCount> handles_;
    // Held while the handles are made: a damaged list's fetch, which its handle starts on the
    // work queue as soon as it is made, waits until every handle is in place.
    std::mutex makingHandles_;
    // Update requests waiting for their list's update to end, in arrival order.
    std::array<std::vector<ClientMessagePtr>, kRemoteListCount> pendingUpdates_;
    // True from the start of a list's update to its replies: one update per list at a time,
    // even when the client that started it goes away meanwhile.
    std::array<bool, kRemoteListCount> updating_{};
    // The fetchers whose exchange has not ended, in the order they were started; a fetcher is
    // removed (and destroyed) when its answer has come.
    std::vector<std::unique_ptr<ListUpdateFetcher>> activeFetchers_;
    const std::function<std::uint32_t()> jitter_;

    // Retry state, per list; empty for a list without a counted failure since it was last
    // cleared. The armed retries hold each list with a timer that has not fired; clearing the
    // state or any timer of the list firing takes it out, while each timer stays in
    // pendingRetries_ (by its serial) until it fires, so a list may have an older timer still
    // to fire beside its current one. Every armed
    // timer holds a transaction, handed on to its automatic fetch when it fires, so the
    // service counts as busy until the retry has run.
    mutable std::mutex retryMutex_;
    std::set<RemoteList> armedRetries_;
    struct PendingRetry {
        std::shared_ptr<outside::dispatch::Timer> timer;
        std::shared_ptr<outside::ipc::Transaction> work;
    };
    std::map<std::uint64_t, PendingRetry> pendingRetries_;
    std::uint64_t retrySerial_ = 0;
    std::map<RemoteList, double> lastFailureTime_;
    std::map<RemoteList, std::int32_t> failureCount_;
    // Lets timers and fetch completions that outlive the server do nothing.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace Backend
