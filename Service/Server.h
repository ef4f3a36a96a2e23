// The list service's one server: ten list handles, the clients connected to it, and the
// handling of every client message.
//
// Queue contract: every operation below runs on the server's serial work queue
// ("com.zantic.cloakwised"), which is also the reply queue of the list handles and of list
// fetches; the connection layer hands each event to it. Nothing here is locked.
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Cloakwise/MessageTypes.h"
#include "Cloakwise/RemoteList.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Service/ClientMessage.h"
#include "Service/DatabaseHandle.h"
#include "Service/ListUpdateRequest.h"
#include "Service/OSVariantHelpers.h"

namespace Backend {

class Server {
public:
    // Fetches an update of a list from the list server for `clientName` and calls back with the
    // update, or nothing when the list server gave no usable answer.
    using UpdateFetcher = std::function<void(const ListUpdateRequest& request, const std::string& clientName,
                                             std::function<void(std::optional<DatabaseUpdate>)> completion)>;

    struct Options {
        // The per-user cache directory that holds the list directory; empty: the system's.
        std::string cacheDirectory;
        // Internal builds serve the diagnostic messages. The program always passes the build's
        // own answer; tests build servers of both kinds.
        bool internalBuild = Platform::isZanticInternalInstall();
        // Empty: no list server is reachable and every fetch fails.
        UpdateFetcher fetcher;
        // Empty: a new serial queue "com.zantic.cloakwised".
        outside::dispatch::QueuePtr workQueue;
    };

    // The process's server, built on first use with default options.
    static Server& shared();

    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const outside::dispatch::QueuePtr& workQueue() const { return workQueue_; }
    const std::string& listDirectory() const { return listDirectory_; }
    bool internalBuild() const { return internalBuild_; }

    // The list's handle, or null when creating it failed.
    DatabaseHandle* databaseHandle(RemoteList list) const;
    std::vector<ClientMessagePtr>& incomingDatabaseUpdateMessages(RemoteList list);

    void handleNewConnection(const void* connection, pid_t processIdentifier);
    void handleConnectionError(const void* connection, std::string_view description);
    void handleConnectionMessage(const ClientMessagePtr& message);

    void handleSetServerEndpoint(const ClientMessagePtr& message);
    void handleGetStatus(const ClientMessagePtr& message);
    void handleUpdateList(const ClientMessagePtr& message);
    void handleGetList(const ClientMessagePtr& message);
    void handleDeleteList(const ClientMessagePtr& message);

    // The status of every list for diagnostics: {"lists": [{"List", "Rule count", "State",
    // "Expiry", "ExpiryTimestamp"}...], "listCount": n}.
    outside::Value stateDump() const;
    // Writes stateDump() as a binary property list, "Cloakwise Server State.plist" in the list
    // directory, replacing the last one.
    outside::Status writeStateDump() const;

private:
    void initialize(const std::string& cacheDirectory);
    void startUpdate(RemoteList list, std::string clientName);
    void finishUpdate(RemoteList list, Cloakwise::MessageError error);

    const outside::dispatch::QueuePtr workQueue_;
    const bool internalBuild_;
    const UpdateFetcher fetcher_;
    std::string listDirectory_;
    // Connected clients by connection identity, with their process identifiers.
    std::map<const void*, pid_t> connections_;
    std::array<std::unique_ptr<DatabaseHandle>, kRemoteListCount> handles_;
    // Update requests waiting for their list's update to end, in arrival order.
    std::array<std::vector<ClientMessagePtr>, kRemoteListCount> pendingUpdates_;
    // True from the start of a list's update to its replies: one update per list at a time,
    // even when the client that started it goes away meanwhile.
    std::array<bool, kRemoteListCount> updating_{};
    std::size_t activeFetches_ = 0;
};

}  // namespace Backend
