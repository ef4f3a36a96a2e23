#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingClient.h"

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/GuidedBrowsing/KRTCancellableContinuationPool.h"
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingConstants.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/GuidedBrowsing/GuidedBrowsingLog.h"
#include "Plinthor/GuidedBrowsing/GuidedBrowsingProtocols.h"

using outside::Value;
using Case = XJGuidedBrowsingError::Case;

namespace {

outside::Error clientError(Case c) { return XJGuidedBrowsingError(c).toError(); }

// A list with a missing tab is refused whole: there is nothing to send for it.
bool refusesMissingTab(const std::vector<std::shared_ptr<XJGuidedBrowsingTab>>& tabs, const XJGuidedBrowsingClient::Completion& completion) {
    if (std::all_of(tabs.begin(), tabs.end(), [](const auto& tab) { return tab != nullptr; })) return false;
    outside::plinthor::guidedBrowsingLog().error("Attempted to act on a missing tab");
    if (completion) completion(clientError(Case::invalidArgument));
    return true;
}

// The error a reply carries in its last argument, if any.
std::optional<outside::Error> replyError(const Value::Array& reply) {
    if (reply.empty()) return std::nullopt;
    if (auto error = reply.back().asError()) return *error;
    return std::nullopt;
}

}  // namespace

// Serves the service's pushes: each changes the status in a job on the main queue, which holds
// the receiver weakly.
class XJGuidedBrowsingClient::MessageReceiver : public outside::ipc::ExportedObject,
                                                public std::enable_shared_from_this<MessageReceiver> {
public:
    explicit MessageReceiver(std::shared_ptr<Status> status) : status_(std::move(status)) {}

    void invoke(outside::ipc::Invocation& invocation) override {
        if (invocation.selector == "sessionStateDidChangeWithIsActive:") {
            sessionStateDidChangeWithIsActive(invocation.arguments.at(0).asBool().value_or(false));
        } else if (invocation.selector == "browserProcessIdentifierDidChange:") {
            std::optional<std::int32_t> pid;
            if (auto n = invocation.arguments.at(0).asInt64()) pid = static_cast<std::int32_t>(*n);
            browserProcessIdentifierDidChange(pid);
        }
    }

    void sessionStateDidChangeWithIsActive(bool active) {
        outside::dispatch::Queue::main()->async([weak = weak_from_this(), active] {
            if (auto self = weak.lock()) self->status_->isSessionActive.set(active);
        });
    }

    void browserProcessIdentifierDidChange(std::optional<std::int32_t> pid) {
        outside::dispatch::Queue::main()->async([weak = weak_from_this(), pid] {
            if (auto self = weak.lock()) self->status_->guidedBrowserPIDs.set(pid);
        });
    }

private:
    const std::shared_ptr<Status> status_;
};

XJGuidedBrowsingClient::XJGuidedBrowsingClient(std::string serviceName)
    : serviceName_(std::move(serviceName)),
      continuationPool_(std::make_shared<KRTCancellableContinuationPool>()),
      status_(std::make_shared<Status>()) {}

std::shared_ptr<XJGuidedBrowsingClient> XJGuidedBrowsingClient::make() {
    return makeForService(std::string(KRTGuidedBrowsingConstants::serviceName));
}

std::shared_ptr<XJGuidedBrowsingClient> XJGuidedBrowsingClient::makeForService(std::string serviceName) {
    std::shared_ptr<XJGuidedBrowsingClient> client(new XJGuidedBrowsingClient(std::move(serviceName)));
    client->connect();
    return client;
}

XJGuidedBrowsingClient::~XJGuidedBrowsingClient() {
    std::shared_ptr<outside::ipc::Connection> connection;
    {
        std::lock_guard guard(mutex_);
        connection = std::move(connection_);
    }
    if (connection) connection->invalidate();
    continuationPool_->failAll(clientError(Case::disconnected));
}

std::shared_ptr<XJGuidedBrowsingClient::Status> XJGuidedBrowsingClient::status() const {
    std::lock_guard guard(mutex_);
    return status_;
}

void XJGuidedBrowsingClient::setStatus(std::shared_ptr<Status> status) {
    std::lock_guard guard(mutex_);
    if (status) status_ = std::move(status);
}

void XJGuidedBrowsingClient::connect() {
    auto connection = outside::ipc::Connection::makeForService(serviceName_);
    std::weak_ptr<XJGuidedBrowsingClient> weak = weak_from_this();
    std::shared_ptr<Status> status;
    std::uint64_t generation = 0;
    std::shared_ptr<outside::ipc::Connection> previous;
    {
        std::lock_guard guard(mutex_);
        generation = ++generation_;
        status = status_;
        if (!pushReceiver_) pushReceiver_ = std::make_shared<MessageReceiver>(status_);
        connection->setExportedInterface(outside::plinthor::guidedBrowsingClientPushProtocol());
        connection->setExportedObject(pushReceiver_);
        previous = std::exchange(connection_, connection);
    }
    connection->setRemoteObjectInterface(outside::plinthor::guidedBrowsingClientProtocol());
    auto lost = [weak, generation] {
        if (auto client = weak.lock()) client->connectionLost(generation);
    };
    connection->setInterruptionHandler(lost);
    connection->setInvalidationHandler(lost);
    outside::dispatch::Queue::main()->async([weakStatus = std::weak_ptr<Status>(status)] {
        if (auto s = weakStatus.lock()) s->isConnected.set(true);
    });
    connection->resume();
    // A replaced connection is ended; its loss notice belongs to an old generation.
    if (previous) previous->invalidate();
    connection->remoteObjectProxyWithErrorHandler([](const outside::Error&) {}).call("pulse", {});
}

void XJGuidedBrowsingClient::disconnect() {
    std::shared_ptr<outside::ipc::Connection> connection;
    {
        std::lock_guard guard(mutex_);
        connection = connection_;
    }
    if (connection) connection->invalidate();
}

void XJGuidedBrowsingClient::connectionLost(std::uint64_t generation) {
    std::shared_ptr<Status> status;
    std::vector<std::uint64_t> lostCalls;
    {
        std::lock_guard guard(mutex_);
        if (generation != generation_) return;
        connection_.reset();
        status = status_;
        // The calls made on the lost connection: those made on a new one, before the job
        // below runs, are not this loss's to fail.
        lostCalls = continuationPool_->pendingTickets();
    }
    outside::dispatch::Queue::main()->async([weakStatus = std::weak_ptr<Status>(status)] {
        if (auto s = weakStatus.lock()) s->isConnected.set(false);
    });
    outside::dispatch::Queue::global()->async([pool = continuationPool_, lostCalls = std::move(lostCalls)] {
        pool->fail(lostCalls, clientError(Case::disconnected));
    });
}

void XJGuidedBrowsingClient::_send(std::string selector, Value::Array arguments, std::function<void(outside::Result<Value::Array>)> reply) {
    std::shared_ptr<outside::ipc::Connection> connection;
    std::uint64_t ticket = 0;
    {
        // Added with the connection read, so that a loss of this connection counts the call.
        std::lock_guard guard(mutex_);
        connection = connection_;
        if (connection) ticket = continuationPool_->add(std::move(reply));
    }
    if (!connection) return reply(clientError(Case::disconnected));
    auto pool = continuationPool_;
    // The connection's proxy always speaks the interface set on it, so there is no proxy of
    // the wrong kind to refuse (invalidProxy never arises here).
    connection->remoteObjectProxyWithErrorHandler([pool, ticket](const outside::Error&) { pool->resume(ticket, clientError(Case::disconnected)); })
        .call(std::move(selector), std::move(arguments), [pool, ticket](Value::Array answer) { pool->resume(ticket, std::move(answer)); });
}

void XJGuidedBrowsingClient::voidReplyHandler(const outside::Result<Value::Array>& reply, const Completion& completion) {
    if (!completion) return;
    if (!reply) return completion(guidedBrowsingErrorFromError(reply.error()).toError());
    if (auto error = replyError(*reply)) return completion(guidedBrowsingErrorFromError(*error).toError());
    completion({});
}

void XJGuidedBrowsingClient::beginSession(const XJGuidedBrowsingConfiguration& configuration,
                                          std::function<void(outside::Result<std::string>)> completion) {
    _send("beginSessionWithInitialConfiguration:with:", {configuration.wrapped()->encoded()},
          [completion](outside::Result<Value::Array> reply) {
              if (!completion) return;
              if (!reply) return completion(guidedBrowsingErrorFromError(reply.error()).toError());
              // A session identifier wins over an error sent with it.
              if (!reply->empty() && reply->front().asString()) return completion(*reply->front().asString());
              if (auto error = replyError(*reply)) return completion(guidedBrowsingErrorFromError(*error).toError());
              completion(clientError(Case::internalError));
          });
}

void XJGuidedBrowsingClient::updateConfiguration(const XJGuidedBrowsingConfiguration& configuration, Completion completion) {
    _send("updateConfiguration:with:", {configuration.wrapped()->encoded()},
          [completion](outside::Result<Value::Array> reply) { voidReplyHandler(reply, completion); });
}

void XJGuidedBrowsingClient::open(const std::vector<std::shared_ptr<XJGuidedBrowsingTab>>& tabs, Completion completion) {
    {
        std::lock_guard guard(mutex_);
        if (!connection_) return completion ? completion(clientError(Case::disconnected)) : void();
    }
    if (refusesMissingTab(tabs, completion)) return;
    Value::Array states;
    for (const auto& tab : tabs) {
        if (!lumora_isHTTPFamilyURL(tab->resourceURL())) {
            outside::plinthor::guidedBrowsingLog().error("Attempted to open a tab with a non-HTTP family URL");
            return completion ? completion(clientError(Case::invalidArgument)) : void();
        }
        states.push_back(tab->state().encoded());
    }
    std::weak_ptr<XJGuidedBrowsingClient> weak = weak_from_this();
    _send("openTabs:with:", {Value(std::move(states))}, [weak, tabs, completion](outside::Result<Value::Array> reply) {
        voidReplyHandler(reply, [&](outside::Status status) {
            if (status) {
                if (auto client = weak.lock()) {
                    for (const auto& tab : tabs) tab->setAssociatedClient(client);
                }
            }
            if (completion) completion(std::move(status));
        });
    });
}

void XJGuidedBrowsingClient::lockFocus(const std::shared_ptr<XJGuidedBrowsingTab>& tab, Completion completion) {
    if (refusesMissingTab({tab}, completion)) return;
    _send("focusTabWithUUID:with:", {Value(tab->uuid())}, [completion](outside::Result<Value::Array> reply) { voidReplyHandler(reply, completion); });
}

void XJGuidedBrowsingClient::unlockFocus(Completion completion) {
    _send("removeTabFocusWith:", {}, [completion](outside::Result<Value::Array> reply) { voidReplyHandler(reply, completion); });
}

void XJGuidedBrowsingClient::foregroundBrowser(Completion completion) {
    if (completion) completion({});
}

void XJGuidedBrowsingClient::close(const std::vector<std::shared_ptr<XJGuidedBrowsingTab>>& tabs, Completion completion) {
    if (refusesMissingTab(tabs, completion)) return;
    Value::Array uuids;
    for (const auto& tab : tabs) uuids.emplace_back(tab->uuid());
    _send("closeTabsWithUUIDs:with:", {Value(std::move(uuids))}, [completion](outside::Result<Value::Array> reply) { voidReplyHandler(reply, completion); });
}

void XJGuidedBrowsingClient::endSession(Completion completion) {
    _send("endSessionWith:", {}, [completion](outside::Result<Value::Array> reply) { voidReplyHandler(reply, completion); });
}
