// The one object in a host process through which privacy lists are obtained from the list
// service: it owns the connection (made on the first message, kept for the life of the
// process), keeps the latest mapping of each list as read-only shared memory, answers
// synchronous requests from that cache or within a short wait, refreshes each list about one
// second after it was fetched, and posts UQResourceDataChangedNotificationName (user info
// "ResourceType": the list's number) on the callback queue when a refresh brought a list whose
// state changed.
//
// Queues: requests, replies, connection events and background refreshes run on the serial
// work queue "com.zantic.Cloakwise.IPC"; completions and the notification on the callback
// queue (the main queue for the shared client); the blocking exchange of the synchronous
// getList on "com.zantic.Cloakwise.sync-IPC". The asynchronous operations and
// resetStateForTesting() must not be called on the work queue (asserted); the cache
// operations and the synchronous getList may be called from any thread. Every completion is
// called exactly once unless the service never answers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cloakwise/ArrayView.h"
#include "Cloakwise/MessageTypes.h"
#include "Cloakwise/RemoteList.h"
#include "Cloakwise/WorkDispatcher.h"
#include "Outside/Base/Value.h"

namespace Platform {
class SharedMemory;
}

namespace Cloakwise {

struct ListRequestOptions {
    // Ask the service to update the list from the list server first, then read it.
    bool afterUpdates = false;
};

// The service the client talks to when it is not installed as a system library, and the
// system daemon otherwise.
inline constexpr std::string_view kListServiceName = "com.zantic.Listkeeper";
inline constexpr std::string_view kSystemDaemonName = "com.zantic.cloakwised";

class Client {
public:
    using MessageHandler = std::function<outside::Value(const outside::Value& request)>;
    using SharedMemoryPtr = std::shared_ptr<Platform::SharedMemory>;

    // The process's client (work queue "com.zantic.Cloakwise.IPC", callbacks on the main
    // queue), made on first use and never destroyed.
    static Client& shared();

    // A client of its own (tests, benchmarks). `serviceName` empty: the service chosen by
    // shouldUseIPCService().
    explicit Client(Platform::WorkDispatcher dispatcher, std::string serviceName = {});
    // Ends the connection; work still queued sends nothing more.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void setServerEndpoint(ServerEndpoint endpoint, std::function<void()> completion);
    void getStatus(std::function<void(std::vector<std::int32_t>, std::vector<ListStatus>, ServerEndpoint)> completion);
    void updateList(Backend::RemoteList list, std::function<void(MessageError)> completion);
    // The view covers the whole list file and is valid during the completion only.
    void getList(Backend::RemoteList list, ListRequestOptions options,
                 std::function<void(MessageError, Platform::ByteView&&)> completion);
    // The cached mapping, else waits at most the synchronous time-out for the service; empty
    // when the list is not available in time. After one time-out it stops asking until the
    // service answers again; a list the service said it has no data for is empty at once.
    SharedMemoryPtr getList(Backend::RemoteList list);
    SharedMemoryPtr cachedListData(Backend::RemoteList list) const;
    // Stores `memory` as the list's mapping; true when the list state in its header differs
    // from the one it replaces (nothing cached reads as zero state). Empty memory: false.
    bool updateCachedListData(Backend::RemoteList list, SharedMemoryPtr&& memory);
    // On the work queue: one background refresh of the list a second from now, unless one is
    // pending.
    void scheduleListUpdateWithNotification(Backend::RemoteList list);
    void deleteList(Backend::RemoteList list, std::function<void(MessageError, bool)> completion);

    // The service's process identifier; 0 before the connection has reached it.
    pid_t remoteProcessID() const;
    static bool shouldUseIPCService();
    // The process's name, made once on the work queue.
    const std::string& clientNameForUserAgent();
    const outside::dispatch::QueuePtr& synchronousIPCQueue();
    const Platform::WorkDispatcher& dispatcher() const;

    // Test hooks. The handler answers every request in place of the service; the time-out is
    // in nanoseconds (0: do not wait).
    void setMessageHandlerForTesting(MessageHandler handler);
    void setSynchronousTimeoutForTesting(std::optional<double> nanoseconds);
    bool syncReplyTimedOutForTesting() const;
    // Waits for the work queue, then forgets the test hooks, the client name, the pending
    // refreshes and the cache (not the lists known to have no data, nor the connection).
    void resetStateForTesting();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Cloakwise
