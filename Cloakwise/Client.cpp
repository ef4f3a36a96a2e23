/*
 * Asynchronous requests hop from the caller to the serial work queue, go out as IPC messages or to
 * a test handler, and report on the callback queue; a missing or undecodable reply becomes
 * fallback values. The synchronous getList instead blocks its caller on a semaphore while a second
 * queue does the exchange and the work queue stores the result in the cache. All state lives in
 * Impl, which queued blocks share, so it can outlive the Client. A successful fetch schedules a
 * delayed refresh, which replaces the cached mapping and announces a changed list state.
 */
#include "Cloakwise/Client.h"

#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unordered_map>

#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/_IPCSend.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/Logging.h"
#include "Cloakwise/ScopeExit.h"
#include "Cloakwise/SharedMemory.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/IPC/Connection.h"

namespace Cloakwise {

using Backend::RemoteList;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
using SharedMemoryPtr = Client::SharedMemoryPtr;

namespace {

constexpr std::chrono::seconds kBackgroundUpdateDelay{1};
// How long the synchronous getList waits: the system daemon is always running; the on-demand
// service may have to be started first.
constexpr double kSystemDaemonTimeoutNanoseconds = 10'000'000;
// In nanoseconds like the limit above: this one is 500 ms, the daemon's 10 ms.
constexpr double kServiceTimeoutNanoseconds = 500'000'000;

// Ends the process. Meant for misuse by the caller or a test handler; a service that fails or
// stays silent is reported through ordinary results instead.
[[noreturn]] void contractViolation(const char* what) {
    std::fprintf(stderr, "Cloakwise::Client: %s\n", what);
    std::abort();
}

// dladdr on the function's own address yields the path of the binary that contains this code, so
// the answer depends on where the library was loaded from. A path under /System/Library/ gives
// true, one under /System/Library/StagedFrameworks/ false. It is worked out once per process.
bool isNonStagedSystemFramework() {
    static const bool value = [] {
        Dl_info info{};
        // A failed lookup counts as not being a system library, which selects the on-demand
        // service and the longer time-out.
        if (::dladdr(reinterpret_cast<void*>(&isNonStagedSystemFramework), &info) == 0 || !info.dli_fname) return false;
        std::string_view path = info.dli_fname;
        return path.starts_with("/System/") && path.find("/StagedFrameworks/") == std::string_view::npos;
    }();
    return value;
}

using ListState = std::array<std::uint8_t, kListStateSize>;

// No mapping and a mapping whose header cannot be read both give the zero state, so going from one
// to the other does not count as a change.
ListState listState(const SharedMemoryPtr& memory) {
    if (!memory) return {};
    auto header = getHeader(memory->view());
    return header ? header->state : ListState{};
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<double>(elapsed.count()) / 1'000'000.0;
}

// Three decimals, rounded: 1'234'567 ns arrives here as 1.234567 and becomes "1.235".
std::string millisecondsText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// Whether an update error ends a list request before the list is read: a list that could not be
// downloaded is still read (the stored copy may serve).
bool isFatalForListDataRetrieval(MessageError error) {
    // There is no default case, so a value outside the enumeration falls through to the abort
    // below instead of being taken for harmless.
    switch (error) {
        case MessageError::None:
        case MessageError::DownloadFailed: return false;
        case MessageError::DecodingFailure:
        case MessageError::UpdateFailed: return true;
    }
    contractViolation("isFatalForListDataRetrieval: not a message error");
}

}  // namespace

// Blocks on the queues capture a shared pointer to this object, the connection's handlers only a
// weak one.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
    Impl(Platform::WorkDispatcher d, std::string name) : dispatcher(std::move(d)), serviceName(std::move(name)) {}

    Platform::WorkDispatcher dispatcher;
    const std::string serviceName;
    // Set when the client object goes away: work still queued for it sends nothing more (its
    // completions get the values of an unanswered request).
    std::atomic<bool> closed{false};

    // Guards the connection and also orders it against `closed`: the destructor sets the flag
    // under this lock, so no connection can be made after it has taken the existing one away.
    mutable std::mutex connectionMutex;
    outside::ipc::Connection::Ptr connection;

    mutable std::mutex listCacheMutex;
    // The latest mapping of each list received from the service; an entry may be empty.
    std::unordered_map<RemoteList, SharedMemoryPtr> listCache;

    // While true the synchronous getList does not ask the service.
    std::atomic<bool> syncReplyTimedOut{false};

    // An entry leaves the set when a background refresh brings data for the list. Until then an
    // uncached list in it is answered empty without a request.
    std::mutex listsWithoutDataMutex;
    // Lists the service answered without data and without error on the synchronous path.
    std::set<RemoteList> listsWithoutData;

    // Insertion is the gate for a new refresh, so each way a refresh ends has to erase its entry;
    // one left behind would turn away later refreshes of that list.
    std::mutex pendingUpdatesMutex;
    // Lists whose background refresh is scheduled or under way.
    std::set<RemoteList> pendingUpdates;

    mutable std::mutex testHooksMutex;
    MessageHandler messageHandlerForTesting;
    std::optional<double> synchronousTimeoutOverride;

    // Read and written on the work queue only.
    std::string clientName;

    // The queue is made by the first call that needs it, so a client used only asynchronously
    // never creates one.
    std::once_flag synchronousQueueOnce;
    outside::dispatch::QueuePtr synchronousQueue;

    const outside::dispatch::QueuePtr& workQueue() const { return dispatcher.workQueue; }
    const outside::dispatch::QueuePtr& callbackQueue() const { return dispatcher.callbackQueue; }

    // Returns a copy, so the handler runs without the lock held and replacing it does not disturb
    // a call in progress.
    MessageHandler testHandler() const {
        std::lock_guard lock(testHooksMutex);
        return messageHandlerForTesting;
    }

    // The connection, made on first use; null once the client has gone away.
    outside::ipc::Connection::Ptr ensureConnection() {
        std::lock_guard lock(connectionMutex);
        // Callers treat null like a request that got no reply.
        if (closed.load()) return nullptr;
        if (connection) return connection;
        std::string name = serviceName;
        bool onDemand = true;
        if (name.empty()) {
            onDemand = Client::shouldUseIPCService();
            name = onDemand ? kListServiceName : kSystemDaemonName;
        }
        if (onDemand)
            UQOSLogIPC().info("Launching IPC service: {}", {Pub(name)});
        else
            UQOSLogIPC().info("Connecting to system daemon: {}", {Pub(name)});
        connection = outside::ipc::Connection::makeForService(name);
        connection->setQueue(workQueue());
        // The connection belongs to Impl and keeps its handlers; a strong pointer in them would
        // form a cycle that keeps both alive.
        std::weak_ptr<Impl> weak = weak_from_this();
        // Builds one handler per description. Only the pointer is captured, so the text must
        // outlive the connection, as string literals do.
        auto onError = [weak](const char* description) {
            return [weak, description] {
                UQOSLogIPC().error("Handled error from server: {}", {Priv(description)});
                // After a lost connection the synchronous getList may ask again, since the
                // time-out recorded earlier says nothing about a service that has been restarted.
                if (auto self = weak.lock()) self->syncReplyTimedOut.store(false, std::memory_order_release);
            };
        };
        connection->setInterruptionHandler(onError("Connection interrupted"));
        connection->setInvalidationHandler(onError("Connection invalid"));
        connection->setMessageHandler([](const outside::ipc::Message& message) {
            UQOSLogIPC().info("Handled message from server: {}", {Priv(message.body().debugDescription())});
        });
        // Comes last, so that the queue and all three handlers are in place before events are
        // delivered.
        connection->resume();
        return connection;
    }

    // One request with its reply, on the work queue: the request's arguments, then the
    // continuation, which runs there with the decoded reply, or nothing when none came or it did
    // not decode.
    template <typename Request, typename Reply, typename... ArgumentsAndContinuation>
    void sendWithReply(ArgumentsAndContinuation&&... argumentsAndContinuation) {
        // The pack holds the request's arguments followed by the continuation, so this count is
        // also the continuation's index. UpdateList takes the list and the client name: count 2,
        // continuation at index 2.
        constexpr std::size_t count = Request::argumentCount;
        // The tuple holds references to the caller's arguments, not copies, so it must not be
        // captured by a block that runs after this function returns.
        auto all = std::forward_as_tuple(std::forward<ArgumentsAndContinuation>(argumentsAndContinuation)...);
        std::function<void(std::optional<Reply>)> continuation = std::get<count>(std::move(all));
        if (MessageHandler handler = testHandler()) {
            // The handler gets the request in its serialized form and its answer is decoded like a
            // real reply, so tests go through the same encoding as the service.
            Value reply =
                handler(IPC::withFirstElements<count>(all, [](const auto&... args) { return IPC::serialize<Request>(args...); }));
            if (reply.isNull()) contractViolation("the test message handler gave no reply");
            // Posted rather than called directly, so the continuation never runs inside
            // sendWithReply, whichever way the reply is obtained.
            workQueue()->async([reply = std::move(reply), continuation = std::move(continuation)] {
                continuation(IPC::decode<Reply>(reply));
            });
            return;
        }
        auto connection = ensureConnection();
        if (!connection) {
            workQueue()->async([continuation = std::move(continuation)] { continuation(std::nullopt); });
            return;
        }
        IPC::withFirstElements<count>(all, [&](const auto&... args) {
            IPC::sendWithReply<Request, Reply>(connection, workQueue(), args..., std::move(continuation));
        });
    }

    // The blocking GetList of the synchronous path.
    std::optional<IPC::GetListReply> sendSync(RemoteList list) {
        // The exchange blocks the queue it runs on, and the check keeps that from being the one
        // that delivers completions.
        if (callbackQueue()->isCurrent()) contractViolation("sendSync on the callback queue");
        if (MessageHandler handler = testHandler()) {
            // Here the handler runs on the synchronous queue, while sendWithReply calls it on the
            // work queue; a handler with state of its own has to allow for both.
            Value reply = handler(IPC::serialize<IPC::GetList>(list));
            if (reply.isNull()) contractViolation("the test message handler gave no reply");
            return IPC::decode<IPC::GetListReply>(reply);
        }
        auto connection = ensureConnection();
        if (!connection) return std::nullopt;
        return IPC::sendSync<IPC::GetList, IPC::GetListReply>(connection, list);
    }

    // An empty string doubles as "not made yet", so clearing clientName makes the next use read it
    // again. The short name leaves out directories: /usr/bin/mail gives "mail".
    const std::string& clientNameForUserAgent() {
        if (clientName.empty()) clientName = program_invocation_short_name ? program_invocation_short_name : "";
        return clientName;
    }

    // An absent entry and an empty one both give null. The returned pointer keeps its mapping
    // alive even if the entry is replaced afterwards.
    SharedMemoryPtr cachedListData(RemoteList list) const {
        std::lock_guard lock(listCacheMutex);
        auto found = listCache.find(list);
        return found == listCache.end() ? nullptr : found->second;
    }

    bool updateCachedListData(RemoteList list, SharedMemoryPtr&& memory) {
        // A reply without data therefore never displaces a mapping that is already cached.
        if (!memory) return false;
        SharedMemoryPtr previous;
        bool changed;
        {
            std::lock_guard lock(listCacheMutex);
            SharedMemoryPtr& entry = listCache[list];
            // The old state has to be read before the exchange, under the same lock, so that it
            // belongs to the very mapping being replaced. The mapping is replaced even when the
            // states match; only the result is then false.
            ListState before = listState(entry);
            previous = std::exchange(entry, std::move(memory));
            changed = listState(entry) != before;
        }
        // The old mapping is released outside the lock.
        return changed;
    }

    void postChangeNotification(RemoteList list) {
        // The block captures just the list, so a notification already queued still goes out when
        // the client is gone.
        callbackQueue()->async([list] {
            UQOSLogAPI().info("Dispatching list data changed notification for ({})", {Pub(Backend::remoteListName(list))});
            outside::NotificationCenter::defaultCenter().post(
                std::string(UQResourceDataChangedNotificationName), nullptr,
                Value::Dictionary{{std::string(UQNotificationUserInfoResourceTypeKey),
                                   Value(static_cast<std::int64_t>(static_cast<std::uint8_t>(list)))}});
        });
    }

    void scheduleListUpdateWithNotification(RemoteList list) {
        workQueue()->assertCurrent();
        {
            std::lock_guard lock(pendingUpdatesMutex);
            // Three calls for one list within the same second lead to one refresh: the first
            // inserts the list, the other two find it there and return.
            if (!pendingUpdates.insert(list).second) return;
        }
        auto self = shared_from_this();
        // The strong pointer keeps Impl alive through the delay; `closed` then tells whether the
        // client still exists.
        workQueue()->after(kBackgroundUpdateDelay, [self, list] {
            if (self->closed.load()) {
                std::lock_guard lock(self->pendingUpdatesMutex);
                self->pendingUpdates.erase(list);
                return;
            }
            self->sendWithReply<IPC::UpdateList, IPC::UpdateListReply>(
                list, self->clientNameForUserAgent(), [self, list](std::optional<IPC::UpdateListReply> reply) {
                    // However this step ends, the list's update is no longer pending once it returns.
                    Platform::ScopeExit noLongerPending([&self, list] {
                        std::lock_guard lock(self->pendingUpdatesMutex);
                        self->pendingUpdates.erase(list);
                    });
                    // Stricter than the asynchronous getList: any error ends the refresh here,
                    // DownloadFailed included, and the cached mapping stays as it was.
                    if (!reply || reply->get<0>() != MessageError::None) {
                        std::string_view name = reply ? messageErrorName(reply->get<0>()) : "DecodingFailure";
                        UQOSLogIPC().error("Updated list with error: {}", {Pub(name)});
                    } else {
                        // This only sends the request. The list stops being pending when the
                        // enclosing handler returns, which can be before the data arrives.
                        self->sendWithReply<IPC::GetList, IPC::GetListReply>(
                            list, [self, list](std::optional<IPC::GetListReply> data) {
                                // The presence of data decides, not the error that comes with it.
                                if (!data || !data->get<1>()) return;
                                {
                                    std::lock_guard lock(self->listsWithoutDataMutex);
                                    // Data has arrived, so the mark that makes the synchronous
                                    // getList answer empty at once no longer applies.
                                    self->listsWithoutData.erase(list);
                                }
                                self->syncReplyTimedOut.store(false, std::memory_order_release);
                                // A refresh that brings the same state swaps the mapping silently.
                                if (self->updateCachedListData(list, std::move(data->get<1>())))
                                    self->postChangeNotification(list);
                            });
                    }
                });
        });
    }

    // Runs on the work queue, which the scheduling below asserts. Every path signals the semaphore
    // exactly once, failures included, so the waiting caller does not sit out its whole time-out.
    // The reply may also come too late: after 700 ms against a limit of 500 ms the caller has
    // already left with null, but the list is still cached for the next call.
    void completeSynchronousFetch(RemoteList list, const std::shared_ptr<outside::dispatch::Semaphore>& semaphore,
                                  std::optional<IPC::GetListReply> reply) {
        if (!reply) {
            semaphore->signal();
            return;
        }
        MessageError error = reply->get<0>();
        if (reply->get<1>()) {
            // Must precede the signal: the woken caller reads the cache at once and would
            // otherwise find nothing.
            updateCachedListData(list, std::move(reply->get<1>()));
            semaphore->signal();
            // Data that comes with an error is cached and served all the same, but it neither
            // starts a refresh nor lifts a recorded time-out.
            if (error == MessageError::None) {
                scheduleListUpdateWithNotification(list);
                syncReplyTimedOut.store(false, std::memory_order_release);
            }
            return;
        }
        if (error != MessageError::None) {
            semaphore->signal();
            return;
        }
        {
            std::lock_guard lock(listsWithoutDataMutex);
            // Recorded before the signal, so a caller that asks again right after waking is
            // answered without another request.
            listsWithoutData.insert(list);
        }
        semaphore->signal();
        scheduleListUpdateWithNotification(list);
        syncReplyTimedOut.store(false, std::memory_order_release);
    }
};

Client& Client::shared() {
    // Held through a pointer that is never deleted, so no destructor runs at process exit while
    // the queues may still be using the client.
    static Client* client = new Client(Platform::WorkDispatcher(
        outside::dispatch::Queue::makeSerial("com.zantic.Cloakwise.IPC"), outside::dispatch::Queue::main()));
    return *client;
}

Client::Client(Platform::WorkDispatcher dispatcher, std::string serviceName)
    : impl_(std::make_shared<Impl>(std::move(dispatcher), std::move(serviceName))) {}

// Impl lives on while queued blocks hold it; they find `closed` set. The connection is moved out
// under the lock and invalidated after it is released, so invalidate() does not run with
// connectionMutex held.
Client::~Client() {
    outside::ipc::Connection::Ptr connection;
    {
        std::lock_guard lock(impl_->connectionMutex);
        impl_->closed.store(true);
        connection = std::move(impl_->connection);
    }
    if (connection) connection->invalidate();
}

const Platform::WorkDispatcher& Client::dispatcher() const { return impl_->dispatcher; }

namespace {
// Checked on the caller's thread. An empty function would otherwise throw only when invoked later
// on another queue, far from the call that passed it.
template <typename F>
void requireCallable(const F& f) {
    if (!f) contractViolation("an empty completion");
}
}  // namespace

void Client::setServerEndpoint(ServerEndpoint endpoint, std::function<void()> completion) {
    requireCallable(completion);
    if (impl_->workQueue()->isCurrent()) contractViolation("setServerEndpoint on the work queue");
    // A local copy of the pointer, so the block shares ownership of Impl and does not depend on
    // `this`.
    auto impl = impl_;
    impl->workQueue()->async([impl, endpoint, completion = std::move(completion)] {
        // The reply's content is not looked at; completion means the exchange has ended, not that
        // the endpoint was accepted.
        impl->sendWithReply<IPC::SetServerEndpoint, IPC::SetServerEndpointReply>(
            endpoint, [impl, completion](std::optional<IPC::SetServerEndpointReply>) { impl->callbackQueue()->async(completion); });
    });
}

void Client::getStatus(std::function<void(std::vector<std::int32_t>, std::vector<ListStatus>, ServerEndpoint)> completion) {
    requireCallable(completion);
    if (impl_->workQueue()->isCurrent()) contractViolation("getStatus on the work queue");
    auto impl = impl_;
    impl->workQueue()->async([impl, completion = std::move(completion)] {
        impl->sendWithReply<IPC::GetStatus, IPC::GetStatusReply>([impl, completion](std::optional<IPC::GetStatusReply> reply) {
                impl->callbackQueue()->async([completion, reply = std::move(reply)] {
                    // Without a reply the completion gets two empty vectors and Production.
                    if (!reply) return completion({}, {}, ServerEndpoint::Production);
                    completion(reply->get<0>(), reply->get<1>(), reply->get<2>());
                });
            });
    });
}

void Client::updateList(RemoteList list, std::function<void(MessageError)> completion) {
    requireCallable(completion);
    if (impl_->workQueue()->isCurrent()) contractViolation("updateList on the work queue");
    auto impl = impl_;
    impl->workQueue()->async([impl, list, completion = std::move(completion)] {
        impl->sendWithReply<IPC::UpdateList, IPC::UpdateListReply>(
            list, impl->clientNameForUserAgent(), [impl, completion](std::optional<IPC::UpdateListReply> reply) {
                // An absent reply and one that did not decode are the same here: both are reported
                // as DecodingFailure.
                MessageError error = reply ? reply->get<0>() : MessageError::DecodingFailure;
                impl->callbackQueue()->async([completion, error] { completion(error); });
            });
    });
}

void Client::getList(RemoteList list, ListRequestOptions options,
                     std::function<void(MessageError, Platform::ByteView&&)> completion) {
    requireCallable(completion);
    if (impl_->workQueue()->isCurrent()) contractViolation("getList on the work queue");
    auto impl = impl_;
    impl->workQueue()->async([impl, list, afterUpdates = options.afterUpdates, completion = std::move(completion)] {
        // The second half of the request, entered directly with None or after UpdateList with its
        // result. It is copied into the reply handler, so it holds all it needs by value.
        auto fetch = [impl, list, completion](MessageError updateError) {
            if (isFatalForListDataRetrieval(updateError)) {
                impl->callbackQueue()->async([completion, updateError] { completion(updateError, Platform::ByteView()); });
                return;
            }
            impl->sendWithReply<IPC::GetList, IPC::GetListReply>(
                list, [impl, list, completion](std::optional<IPC::GetListReply> reply) {
                    // Done before the hop to the callback queue, because scheduling asserts the
                    // work queue.
                    if (reply && reply->get<0>() == MessageError::None) impl->scheduleListUpdateWithNotification(list);
                    // The block owns the reply, and with it the mapping, while the completion
                    // runs; it is mutable so that the mapping can be moved out.
                    impl->callbackQueue()->async([impl, list, completion, reply = std::move(reply)]() mutable {
                        if (!reply) return completion(MessageError::DecodingFailure, Platform::ByteView());
                        SharedMemoryPtr memory = std::move(reply->get<1>());
                        if (!memory) return completion(reply->get<0>(), Platform::ByteView());
                        // The view points into `memory`, so the completion has to run before the
                        // pointer is moved into the cache. The result of that update is ignored:
                        // the caller already has the data, and no notification is posted.
                        completion(reply->get<0>(), memory->view());
                        impl->updateCachedListData(list, std::move(memory));
                    });
                });
        };
        if (!afterUpdates) return fetch(MessageError::None);
        impl->sendWithReply<IPC::UpdateList, IPC::UpdateListReply>(
            list, impl->clientNameForUserAgent(), [fetch](std::optional<IPC::UpdateListReply> reply) {
                // DownloadFailed goes on to read the stored list; with no reply the request ends
                // with DecodingFailure and GetList is not sent.
                fetch(reply ? reply->get<0>() : MessageError::DecodingFailure);
            });
    });
}

SharedMemoryPtr Client::getList(RemoteList list) {
    // Comes before the time-out check, so cached lists are still served while the service is not
    // being asked.
    if (auto memory = cachedListData(list)) return memory;
    if (impl_->syncReplyTimedOut.load(std::memory_order_acquire)) return nullptr;
    {
        std::lock_guard lock(impl_->listsWithoutDataMutex);
        if (impl_->listsWithoutData.count(list)) return nullptr;
    }
    // Shared with the blocks below, since a reply can arrive after this call has timed out and
    // returned.
    auto semaphore = std::make_shared<outside::dispatch::Semaphore>(0);
    auto impl = impl_;
    synchronousIPCQueue()->async([impl, list, semaphore] {
        auto start = std::chrono::steady_clock::now();
        auto reply = impl->sendSync(list);
        UQOSLogIPC().info("Received sync reply for {} in {} ms",
                          {Pub(Backend::remoteListName(list)), Pub(millisecondsText(millisecondsSince(start)))});
        // The result moves to the work queue because completing the fetch may schedule a refresh
        // there.
        impl->workQueue()->async([impl, list, semaphore, reply = std::move(reply)]() mutable {
            impl->completeSynchronousFetch(list, semaphore, std::move(reply));
        });
    });
    std::optional<double> override;
    {
        std::lock_guard lock(impl_->testHooksMutex);
        override = impl_->synchronousTimeoutOverride;
    }
    // An override of 2'000'000 waits 2 ms. A negative one is raised to 0 below, which means no
    // waiting.
    double timeout = override ? *override
                              : (isNonStagedSystemFramework() ? kSystemDaemonTimeoutNanoseconds : kServiceTimeoutNanoseconds);
    if (!semaphore->wait(std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(timeout, 0.0))))) {
        UQOSLogIPC().error("Timed out waiting for sync reply for {}", {Pub(Backend::remoteListName(list))});
        // From here on uncached lists return null at once, until a successful reply or a
        // connection error clears the flag.
        impl_->syncReplyTimedOut.store(true, std::memory_order_release);
    }
    // Read again even after a time-out, since the list may have been stored in the meantime. Null
    // covers every failure.
    return cachedListData(list);
}

SharedMemoryPtr Client::cachedListData(RemoteList list) const { return impl_->cachedListData(list); }

bool Client::updateCachedListData(RemoteList list, SharedMemoryPtr&& memory) {
    return impl_->updateCachedListData(list, std::move(memory));
}

void Client::scheduleListUpdateWithNotification(RemoteList list) { impl_->scheduleListUpdateWithNotification(list); }

void Client::deleteList(RemoteList list, std::function<void(MessageError, bool)> completion) {
    requireCallable(completion);
    if (impl_->workQueue()->isCurrent()) contractViolation("deleteList on the work queue");
    auto impl = impl_;
    impl->workQueue()->async([impl, list, completion = std::move(completion)] {
        impl->sendWithReply<IPC::DeleteList, IPC::DeleteListReply>(
            list, [impl, completion](std::optional<IPC::DeleteListReply> reply) {
                MessageError error = reply ? reply->get<0>() : MessageError::DecodingFailure;
                // True only when a reply came and says so.
                bool deleted = reply && reply->get<1>();
                impl->callbackQueue()->async([completion, error, deleted] { completion(error, deleted); });
            });
    });
}

pid_t Client::remoteProcessID() const {
    // Looks at the existing connection without making one, so asking for the identifier does not
    // launch the service.
    std::lock_guard lock(impl_->connectionMutex);
    return impl_->connection ? impl_->connection->processIdentifier() : 0;
}

bool Client::shouldUseIPCService() { return !isNonStagedSystemFramework(); }

const std::string& Client::clientNameForUserAgent() { return impl_->clientNameForUserAgent(); }

// Threads racing to make their first synchronous request get the same queue. It is not replaced
// afterwards, so the reference can be returned without a lock.
const outside::dispatch::QueuePtr& Client::synchronousIPCQueue() {
    std::call_once(impl_->synchronousQueueOnce,
                   [this] { impl_->synchronousQueue = outside::dispatch::Queue::makeSerial("com.zantic.Cloakwise.sync-IPC"); });
    return impl_->synchronousQueue;
}

void Client::setMessageHandlerForTesting(MessageHandler handler) {
    std::lock_guard lock(impl_->testHooksMutex);
    impl_->messageHandlerForTesting = std::move(handler);
}

void Client::setSynchronousTimeoutForTesting(std::optional<double> nanoseconds) {
    std::lock_guard lock(impl_->testHooksMutex);
    impl_->synchronousTimeoutOverride = nanoseconds;
}

bool Client::syncReplyTimedOutForTesting() const { return impl_->syncReplyTimedOut.load(std::memory_order_acquire); }

void Client::resetStateForTesting() {
    if (impl_->workQueue()->isCurrent()) contractViolation("resetStateForTesting on the work queue");
    // The empty block drains what was queued before, so that work still sees the old hooks. On the
    // work queue itself this would wait forever, hence the check above.
    impl_->workQueue()->sync([] {});
    {
        std::lock_guard lock(impl_->testHooksMutex);
        impl_->synchronousTimeoutOverride.reset();
        impl_->messageHandlerForTesting = nullptr;
    }
    impl_->syncReplyTimedOut.store(false, std::memory_order_release);
    // Cleared on the work queue because clientName has no lock and belongs to that queue.
    impl_->workQueue()->sync([this] { impl_->clientName.clear(); });
    {
        std::lock_guard lock(impl_->pendingUpdatesMutex);
        // Delayed blocks already scheduled still run; clearing the set lets new refreshes be
        // scheduled beside them.
        impl_->pendingUpdates.clear();
    }
    // Takes over the cache's contents, so the mappings are released when the function ends, after
    // the lock is gone.
    std::unordered_map<RemoteList, SharedMemoryPtr> dropped;
    {
        std::lock_guard lock(impl_->listCacheMutex);
        dropped.swap(impl_->listCache);
    }
}

}  // namespace Cloakwise
