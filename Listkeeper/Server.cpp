#include "Listkeeper/Server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/Logging.h"
#include "Cloakwise/PathHelpers.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Transaction.h"
#include "Listkeeper/Configuration.h"
#include "Listkeeper/DateTimeHelpers.h"
#include "Listkeeper/ListUpdateFetcher.h"
#include "Listkeeper/StringConstants.h"

namespace Backend {

using Cloakwise::ListStatus;
using Cloakwise::MessageError;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
namespace IPC = Cloakwise::IPC;

namespace {

// Messages 0, 1, 2, 3, 8 and 9 belong to internal builds.
constexpr std::uint64_t kInternalOnlyMessages = 0x30f;

std::size_t slot(RemoteList list, const char* operation) {
    auto value = static_cast<std::size_t>(list);
    if (value < 1 || value > kRemoteListCount) {
        std::fprintf(stderr, "Backend::Server::%s: invalid list %zu\n", operation, value);
        std::abort();
    }
    return value - 1;
}

// Minutes with one decimal, as the retry log lines show them.
std::string minutesText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", seconds / 60.0);
    return text;
}

std::uint32_t randomJitter() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>(0, 199)(generator);
}

std::string stateText(const DatabaseHeader& header) {
    return Platform::dataToBase64String(Platform::ByteView(header.state.data(), header.state.size()));
}

}  // namespace

Server& Server::shared() {
    static Server* server = new Server();
    return *server;
}

Server::Server() : Server([] {
    Options options;
    options.workQueue = outside::dispatch::Queue::makeSerial(std::string(kServerQueueLabel));
    options.makeFetcher = ListUpdateFetcher::factory();
    return options;
}()) {}

Server::Server(Options options)
    : dispatcher_(options.workQueue ? options.workQueue : outside::dispatch::Queue::makeSerial(std::string(kServerQueueLabel)),
                  outside::dispatch::Queue::main()),
      internalBuild_(options.internalBuild),
      makeFetcher_(std::move(options.makeFetcher)),
      cacheDirectory_(std::move(options.cacheDirectory)),
      jitter_(std::move(options.jitter)) {
    initialize();
}

Server::~Server() {
    std::lock_guard lock(retryMutex_);
    for (auto& [serial, pending] : pendingRetries_) pending.timer->cancel();
}

void Server::initialize() {
    std::string cache = cacheDirectory_;
    if (cache.empty()) {
        auto system = Platform::getUserCacheDirectory();
        if (!system) {
            UQOSLogServer().fault("Failed to get user cache directory: {}", {Pub(system.error().localizedDescription())});
            return;
        }
        cache = *system;
    }
    listDirectory_ = Platform::stringByAppendingPathComponent(cache, kListDirectoryName);
    {
        std::lock_guard making(makingHandles_);
        for (RemoteList list : allListTypes) initializeDatabaseManager(listDirectory_, list);
    }
    registerStateDump();
    UQOSLogServer().info("Initialized databases: {}", {Priv(listDirectory_)});
}

namespace {

// The servers whose state dump is registered, each with the lifetime that expires with it.
struct StateDumpRegistry {
    std::mutex mutex;
    std::vector<std::pair<std::weak_ptr<const void>, Server*>> servers;
};

StateDumpRegistry& stateDumpRegistry() {
    static auto* registry = new StateDumpRegistry();
    return *registry;
}

// SIGUSR1 asks for the state dump: one thread reads the signal and hands the dump to each
// registered server's work queue. The program blocks the signal when it starts the service,
// before any other thread starts (Server::start); it is blocked here again for a server made
// otherwise, so the signal arrives only through the watcher.
void watchForStateDumpRequests() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (fd < 0) return;
    std::thread([fd] {
        signalfd_siginfo info {};
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            auto& registry = stateDumpRegistry();
            std::lock_guard lock(registry.mutex);
            std::erase_if(registry.servers, [](const auto& entry) { return entry.first.expired(); });
            for (const auto& [alive, server] : registry.servers) {
                server->workQueue()->async([alive = alive, server = server] {
                    if (alive.expired()) return;
                    if (auto written = server->writeStateDump(); !written)
                        UQOSLogServer().error("Failed to write the state dump: {}", {Pub(written.error().localizedDescription())});
                });
            }
        }
    }).detach();
}

}  // namespace

void Server::registerStateDump() {
    static std::once_flag watching;
    std::call_once(watching, watchForStateDumpRequests);
    auto& registry = stateDumpRegistry();
    std::lock_guard lock(registry.mutex);
    registry.servers.emplace_back(lifetime(), this);
}

void Server::initializeDatabaseManager(const std::string& directory, RemoteList list) {
    // Made again (a no-op when it is there) for every list.
    if (auto error = Platform::createDirectoryWithIntermediateDirectories(directory)) {
        UQOSLogServer().fault("Failed to create database directory: {}", {Pub(error.message())});
        return;
    }
    std::string file = std::string(remoteListName(list)) + "." + std::string(kListFileExtension);
    std::weak_ptr<int> alive = lifetime_;
    handles_[remoteListIndex(list)] =
        DatabaseHandle::create(Platform::stringByAppendingPathComponent(directory, file), dispatcher_.workQueue, list, [this, alive, list] {
            if (alive.expired()) return;
            { std::lock_guard made(makingHandles_); }
            fetchDamagedList(list);
        });
}

DatabaseHandle* Server::databaseHandle(RemoteList list) const { return handles_[slot(list, "databaseHandle")].get(); }

std::vector<ClientMessagePtr>& Server::incomingDatabaseUpdateMessages(RemoteList list) {
    return pendingUpdates_[slot(list, "incomingDatabaseUpdateMessages")];
}

void Server::handleNewConnection(const ConnectionPtr& connection) {
    connections_.insert(connection);
    // The handlers hold the connection weakly: the connection set holds it until its error.
    std::weak_ptr<outside::ipc::Connection> weak = connection;
    const auto queue = dispatcher_.workQueue;
    std::weak_ptr<const void> alive = lifetime_;
    const void* key = connection.get();
    connection->setMessageHandler([this, queue, alive, key](const outside::ipc::Message& message) {
        auto client = std::make_shared<ClientMessage>(message.body(), key, [message](outside::Value reply) {
            // A reply to a client that has gone away is lost without notice.
            static_cast<void>(message.reply(std::move(reply)));
        });
        queue->async([this, alive, client] {
            if (!alive.expired()) handleConnectionMessage(client);
        });
    });
    auto onError = [this, queue, alive, weak](outside::ipc::ErrorCode code, const char* description) {
        queue->async([this, alive, weak, code, description] {
            auto connection = weak.lock();
            if (!alive.expired() && connection) handleConnectionError(connection, outside::ipc::makeError(code, description));
        });
    };
    connection->setInterruptionHandler([onError] { onError(outside::ipc::ErrorCode::Interrupted, "Connection interrupted"); });
    connection->setInvalidationHandler([onError] { onError(outside::ipc::ErrorCode::Invalidated, "Connection invalidated"); });
    connection->resume();
}

void Server::handleConnectionError(const ConnectionPtr& connection, const outside::Error& error) {
    UQOSLogIPC().info("Connection from PID[{}] interrupted: {}", {Pub(connection->processIdentifier()), Pub(error.debugDescription())});
    for (auto& waiting : pendingUpdates_)
        std::erase_if(waiting, [&](const ClientMessagePtr& m) { return m->connection() == connection.get(); });
    auto found = connections_.find(connection);
    if (found == connections_.end()) {
        UQOSLogIPC().fault("Received error message from unknown connection.");
        return;
    }
    connections_.erase(found);
}

void Server::handleConnectionMessage(const ClientMessagePtr& message) {
    if (!message->body().isDictionary()) {
        UQOSLogIPC().fault("Received unexpected message type.");
        return;
    }
    // A missing "msg", or one that is not a whole, non-negative number, reads as 0: on builds
    // that are not internal it is refused below like SetServerEndpoint, and on internal ones
    // it is SetServerEndpoint, whose arguments must still decode before anything is stored.
    std::uint64_t number = IPC::messageNumber(message->body()).value_or(0);
    if (number >= Cloakwise::kMessageNameCount) {
        UQOSLogIPC().fault("Received invalid message from client: {}", {Pub(number)});
        UQOSLogIPC().fault("Failed to decode message name.");
        return;
    }
    if (((kInternalOnlyMessages >> number) & 1) && !internalBuild_) {
        UQOSLogIPC().error("Incoming message: {} is limited to Zantic internal builds.", {Pub(number)});
        return;
    }
    switch (static_cast<Cloakwise::MessageName>(number)) {
    case Cloakwise::MessageName::SetServerEndpoint: return handleSetServerEndpoint(message);
    case Cloakwise::MessageName::GetStatus: return handleGetStatus(message);
    case Cloakwise::MessageName::UpdateList: return handleUpdateList(message);
    case Cloakwise::MessageName::GetList: return handleGetList(message);
    case Cloakwise::MessageName::DeleteList: return handleDeleteList(message);
    default: UQOSLogIPC().fault("Received unexpected message name: {}", {Pub(number)});
    }
}

void Server::handleSetServerEndpoint(const ClientMessagePtr& message) {
    if (auto request = IPC::decode<IPC::SetServerEndpoint>(message->body()))
        Configuration::setServerEndpoint(request->get<0>());
    IPC::sendReply<IPC::SetServerEndpointReply>(*message);
}

void Server::handleGetStatus(const ClientMessagePtr& message) {
    if (!IPC::decode<IPC::GetStatus>(message->body())) {
        IPC::sendReply<IPC::GetStatusReply>(*message, std::vector<std::int32_t>{}, std::vector<ListStatus>{},
                                            Cloakwise::ServerEndpoint::Production);
        return;
    }
    auto statuses = std::make_shared<std::vector<ListStatus>>();
    statuses->reserve(kRemoteListCount);
    // Called once per list as its answer arrives; the tenth sends the reply. A list without a
    // handle answers at once, so the reply never waits for an answer that cannot come.
    auto append = [this, statuses, message](ListStatus status) {
        statuses->push_back(std::move(status));
        if (statuses->size() != kRemoteListCount) return;
        std::vector<std::int32_t> pids;
        for (const auto& connection : connections_) pids.push_back(static_cast<std::int32_t>(connection->processIdentifier()));
        // The endpoint in use: a "ServerURL" only ever stands for production's host.
        IPC::sendReply<IPC::GetStatusReply>(*message, pids, *statuses, Configuration::serverEndpoint());
    };
    for (RemoteList list : allListTypes) {
        DatabaseHandle* handle = databaseHandle(list);
        if (!handle) {
            append(ListStatus{list, 0, "", 0});
            continue;
        }
        handle->getHeader([append, handle, list](std::optional<DatabaseHeader>&& header) {
            if (!header) return append(ListStatus{list, 0, "", 0});
            handle->loadRules([append, list, state = stateText(*header), expiry = header->expiry](
                                  std::vector<std::string>&& rules) {
                append(ListStatus{list, rules.size(), state, expiry});
            });
        });
    }
}

void Server::handleUpdateList(const ClientMessagePtr& message) {
    auto request = IPC::decode<IPC::UpdateList>(message->body());
    if (!request) {
        IPC::sendReply<IPC::UpdateListReply>(*message, MessageError::DecodingFailure);
        return;
    }
    RemoteList list = request->get<0>();
    const std::string& clientName = request->get<1>();
    double nextRetry = getNextRetryTime(list);
    double now = Platform::secondsSince1970InGMT();
    if (now < nextRetry) {
        if (clientName == kAutomaticRetryClientName) {
            UQOSLogServer().info("Skipping {} update - in retry backoff (next attempt in {} minutes)",
                                 {Pub(remoteListName(list)), Pub(minutesText(nextRetry - now))});
            return;
        }
        UQOSLogServer().info("User-initiated update for {} - clearing retry backoff state", {Pub(remoteListName(list))});
        clearRetryState(list);
    }
    if (!databaseHandle(list)) {
        IPC::sendReply<IPC::UpdateListReply>(*message, MessageError::UpdateFailed);
        return;
    }
    incomingDatabaseUpdateMessages(list).push_back(message);
    if (updating_[remoteListIndex(list)]) return;  // answered when the running update ends
    updating_[remoteListIndex(list)] = true;
    startUpdate(list, clientName);
}

ListUpdateRequest Server::updateRequest(RemoteList list, const std::optional<DatabaseHeader>& header) const {
    ListUpdateRequest request;
    request.remoteList = list;
    request.remoteListVersion = listFormatVersion(list);
    if (header) {
        request.expiry = header->expiry;
        request.state = header->state;
    }
    return request;
}

void Server::startUpdate(RemoteList list, std::string clientName) {
    std::weak_ptr<int> alive = lifetime_;
    databaseHandle(list)->getHeader([this, alive, list, clientName = std::move(clientName)](std::optional<DatabaseHeader>&& header) {
        if (alive.expired()) return;
        if (header && header->expiry > Platform::secondsSince1970InGMT()) {
            UQOSLogServer().info("Skipped fetch update for {} (last update was too recent).", {Pub(remoteListName(list))});
            finishUpdate(list, MessageError::None);
            return;
        }
        UQOSLogServer().info("Fetching {} on behalf of {} ({} active fetcher(s)).",
                             {Pub(remoteListName(list)), Pub(clientName), Pub(activeFetchers_.size() + 1)});
        startFetch(updateRequest(list, header), clientName, [this, alive, list](ListUpdateResponse&& response) {
            if (alive.expired()) return;
            if (!response.isValid()) {
                updating_[remoteListIndex(list)] = false;
                handleUpdateFailure(list);
                return;
            }
            clearRetryState(list);
            databaseHandle(list)->apply(response.takeUpdate(), [this, alive, list](bool applied) {
                if (alive.expired()) return;
                finishUpdate(list, applied ? MessageError::None : MessageError::UpdateFailed);
            });
        });
    });
}

void Server::startFetch(const ListUpdateRequest& request, const std::string& clientName, std::function<void(ListUpdateResponse&&)> done) {
    if (!makeFetcher_) return done(ListUpdateResponse(request.remoteList, std::nullopt));
    activeFetchers_.push_back(makeFetcher_(dispatcher_.workQueue, request, clientName));
    ListUpdateFetcher* fetcher = activeFetchers_.back().get();
    std::weak_ptr<int> alive = lifetime_;
    // The fetcher answers on the work queue; it is removed (and destroyed) before `done` runs.
    fetcher->fetch([this, alive, fetcher, done = std::move(done)](ListUpdateResponse&& response) {
        if (!alive.expired()) std::erase_if(activeFetchers_, [fetcher](const auto& active) { return active.get() == fetcher; });
        done(std::move(response));
    });
}

void Server::fetchDamagedList(RemoteList list) {
    if (updating_[remoteListIndex(list)]) return;  // what that update brings replaces the file
    UQOSLogServer().info("Fetching {} again: its file is damaged", {Pub(remoteListName(list))});
    updating_[remoteListIndex(list)] = true;
    startUpdate(list, std::string(kAutomaticRetryClientName));
}

void Server::finishUpdate(RemoteList list, MessageError error) {
    updating_[remoteListIndex(list)] = false;
    std::size_t count = incomingDatabaseUpdateMessages(list).size();
    if (error == MessageError::None)
        UQOSLogServer().info("Replying to {} update message(s)", {Pub(count)});
    else
        UQOSLogServer().error("Replying to {} update message(s) (error: {})",
                              {Pub(count), Pub(Cloakwise::messageErrorName(error))});
    replyToWaitingUpdates(list, error);
}

void Server::replyToWaitingUpdates(RemoteList list, MessageError error) {
    std::vector<ClientMessagePtr> waiting = std::exchange(incomingDatabaseUpdateMessages(list), {});
    for (const ClientMessagePtr& message : waiting) IPC::sendReply<IPC::UpdateListReply>(*message, error);
}

double Server::retryDelay(std::int32_t count, std::uint32_t r) {
    if (count >= kMaximumRetryCount) return kRetryMaximumDelaySeconds;
    int exponent = std::clamp(count - 1, 0, kMaximumRetryCount - 1);
    double capped = std::min(std::ldexp(kRetryBaseDelaySeconds, exponent), kRetryMaximumDelaySeconds);
    return capped * (0.9 + static_cast<double>(std::min<std::uint32_t>(r, 199)) / 1000.0);
}

void Server::handleUpdateFailure(RemoteList list) {
    std::lock_guard lock(retryMutex_);
    if (armedRetries_.count(list)) {
        UQOSLogServer().info("Update failed for {} but retry already scheduled - ignoring", {Pub(remoteListName(list))});
        replyToWaitingUpdates(list, MessageError::DownloadFailed);
        return;
    }
    lastFailureTime_[list] = Platform::secondsSince1970InGMT();
    std::int32_t previous = failureCount_.count(list) ? failureCount_[list] : 0;
    std::int32_t count = std::min(previous, kMaximumRetryCount - 1) + 1;
    failureCount_[list] = count;
    double delay = retryDelay(count, jitter_ ? jitter_() : randomJitter());
    UQOSLogServer().error("Update failed for {} (attempt {}/{}) - will retry in {} minutes",
                          {Pub(remoteListName(list)), Pub(count), Pub(kMaximumRetryCount), Pub(minutesText(delay))});
    replyToWaitingUpdates(list, MessageError::DownloadFailed);
    scheduleRetry(list, delay);
}

void Server::scheduleRetry(RemoteList list, double delaySeconds) {
    dispatcher_.workQueue->assertCurrent();
    if (armedRetries_.count(list)) return;
    auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(delaySeconds * 1e9));
    std::weak_ptr<int> alive = lifetime_;
    std::uint64_t serial = ++retrySerial_;
    auto timer = outside::dispatch::Timer::make(dispatcher_.workQueue, delay, /*repeats=*/false, [this, alive, list, delaySeconds, serial] {
        if (alive.expired()) return;
        std::shared_ptr<outside::ipc::Transaction> work;
        {
            std::lock_guard lock(retryMutex_);
            if (auto pending = pendingRetries_.find(serial); pending != pendingRetries_.end()) {
                work = std::move(pending->second.work);
                pendingRetries_.erase(pending);
            }
        }
        UQOSLogServer().info("Attempting automatic retry for {} after {} minute delay",
                             {Pub(remoteListName(list)), Pub(minutesText(delaySeconds))});
        // The timer's transaction goes on to the fetch and its apply.
        automaticallyRetryListUpdate(list, std::move(work));
        // The list leaves the armed retries once its automatic fetch has started. After a
        // cleared back-off this may be a newer timer's arming; the next failure then arms one
        // more timer, which costs an extra fetch at most.
        std::lock_guard lock(retryMutex_);
        armedRetries_.erase(list);
    });
    armedRetries_.insert(list);
    // From arming to the end of its automatic fetch the retry keeps the service: its state
    // lives in memory only, and a service that ended for being idle would never fetch again.
    pendingRetries_[serial] = PendingRetry{std::move(timer), outside::ipc::Transaction::begin(
                                                                 "automatic retry of " + std::string(remoteListName(list)))};
}

void Server::automaticallyRetryListUpdate(RemoteList list, std::shared_ptr<outside::ipc::Transaction> work) {
    DatabaseHandle* handle = databaseHandle(list);
    if (!handle) return;
    std::weak_ptr<int> alive = lifetime_;
    // `work` is handed on from step to step, never copied: whoever keeps a callback after
    // running it must not keep the process busy too.
    handle->getHeader([this, alive, list, work = std::move(work)](std::optional<DatabaseHeader>&& header) mutable {
        if (alive.expired()) return;
        UQOSLogServer().info("Performing automatic retry for {}", {Pub(remoteListName(list))});
        auto held = std::make_shared<std::shared_ptr<outside::ipc::Transaction>>(std::move(work));
        startFetch(updateRequest(list, header), std::string(kAutomaticRetryClientName), [this, alive, list, held](ListUpdateResponse&& response) {
            if (alive.expired()) return;
            if (!response.isValid()) {
                UQOSLogServer().error("Automatic retry failed for {}", {Pub(remoteListName(list))});
                handleUpdateFailure(list);
                return;
            }
            UQOSLogServer().info("Automatic retry succeeded for {}", {Pub(remoteListName(list))});
            clearRetryState(list);
            databaseHandle(list)->apply(response.takeUpdate(), [list, work = std::move(*held)](bool applied) mutable {
                if (applied)
                    UQOSLogServer().info("Successfully applied automatic retry update for {}", {Pub(remoteListName(list))});
                else
                    UQOSLogServer().error("Failed to apply automatic retry update for {}", {Pub(remoteListName(list))});
                work.reset();
            });
        });
    });
}

void Server::clearRetryState(RemoteList list) {
    {
        // An armed timer is left to fire and fetch; only the list's state is forgotten.
        std::lock_guard lock(retryMutex_);
        lastFailureTime_.erase(list);
        failureCount_.erase(list);
        armedRetries_.erase(list);
    }
    UQOSLogServer().info("Cleared retry state for {} after successful update", {Pub(remoteListName(list))});
}

double Server::getNextRetryTime(RemoteList list) const {
    std::lock_guard lock(retryMutex_);
    auto failure = lastFailureTime_.find(list);
    auto count = failureCount_.find(list);
    if (failure == lastFailureTime_.end() || count == failureCount_.end()) return 0;
    int exponent = std::clamp(count->second - 1, 0, kMaximumRetryCount - 1);
    return failure->second + std::min(std::ldexp(kRetryBaseDelaySeconds, exponent), kRetryMaximumDelaySeconds);
}

bool Server::hasScheduledRetry(RemoteList list) const {
    std::lock_guard lock(retryMutex_);
    return armedRetries_.count(list) != 0;
}

void Server::handleGetList(const ClientMessagePtr& message) {
    auto request = IPC::decode<IPC::GetList>(message->body());
    if (!request) {
        IPC::sendReply<IPC::GetListReply>(*message, MessageError::DecodingFailure, IPC::SharedMemoryRef());
        return;
    }
    DatabaseHandle* handle = databaseHandle(request->get<0>());
    if (!handle) {
        IPC::sendReply<IPC::GetListReply>(*message, MessageError::None, IPC::SharedMemoryRef());
        return;
    }
    handle->getData([message](std::shared_ptr<Platform::SharedMemory>&& memory) {
        IPC::sendReply<IPC::GetListReply>(*message, MessageError::None, memory);
    });
}

void Server::handleDeleteList(const ClientMessagePtr& message) {
    auto request = IPC::decode<IPC::DeleteList>(message->body());
    if (!request) {
        IPC::sendReply<IPC::DeleteListReply>(*message, MessageError::DecodingFailure, false);
        return;
    }
    DatabaseHandle* handle = databaseHandle(request->get<0>());
    if (!handle) {
        IPC::sendReply<IPC::DeleteListReply>(*message, MessageError::None, false);
        return;
    }
    handle->unlink([message](bool removed) { IPC::sendReply<IPC::DeleteListReply>(*message, MessageError::None, removed); });
}

Value Server::stateDump() const {
    Value::Array lists;
    double now = Platform::secondsSince1970InGMT();
    for (RemoteList list : allListTypes) {
        Value::Dictionary entry{{"List", Value(remoteListName(list))}};
        const DatabaseHandle* handle = databaseHandle(list);
        auto header = handle ? handle->header(DatabaseHandle::AssertWorkQueue::No) : std::nullopt;
        if (!header) {
            entry.emplace("Rule count", Value(std::uint64_t(0)));
            entry.emplace("State", Value("<no header>"));
            entry.emplace("Expiry", Value("N/A"));
            entry.emplace("ExpiryTimestamp", Value(0.0));
        } else {
            entry.emplace("Rule count", Value(std::uint64_t(handle->loadRules(DatabaseHandle::AssertWorkQueue::No).size())));
            entry.emplace("State", Value(stateText(*header)));
            entry.emplace("Expiry", Value(header->expiry == 0 ? std::string("N/A")
                                                              : Platform::relativeTimePhrase(header->expiry - now)));
            entry.emplace("ExpiryTimestamp", Value(header->expiry));
        }
        lists.emplace_back(std::move(entry));
    }
    std::uint64_t count = lists.size();
    return Value(Value::Dictionary{{"lists", Value(std::move(lists))}, {"listCount", Value(count)}});
}

outside::Status Server::writeStateDump() const {
    auto data = outside::plist::encode(stateDump(), outside::plist::Format::Binary);
    if (!data) {
        UQOSLogServer().error("Failed to serialize privacy lists status with error: {}", {Pub(data.error().localizedDescription())});
        return std::move(data).error();
    }
    if (listDirectory_.empty())
        return outside::Error::withDescription("CloakwiseErrorDomain", 1, "The service has no list directory");
    return outside::writeFileAtomically(Platform::stringByAppendingPathComponent(listDirectory_, kStateDumpFileName), *data);
}

}  // namespace Backend
