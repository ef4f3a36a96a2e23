#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequestServer.h"

#include <algorithm>

#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

using outside::log::Pub;
namespace handling = _HZWebAuthenticationSessionRequestHandling;
using Request = HZWebAuthenticationSessionRequest::Ref;

namespace {

const outside::log::Handle& serverLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "AuthenticationSessionRequestServer");
    return handle;
}

outside::Error givenUpError() {
    return outside::Error(std::string(HZAuthenticationSessionRequestServerErrorDomain), _HZWebAuthenticationSessionRequestServer::kRequestGivenUpCode);
}

constexpr const char* kApplicationIdentifierEntitlement = "com.zantic.application-identifier";

}  // namespace

std::shared_ptr<_HZWebAuthenticationSessionRequestServer> _HZWebAuthenticationSessionRequestServer::make(ApplicationIdentifierLookup lookup) {
    HZWebAuthenticationSessionRequest::registerCoding();
    if (!lookup) lookup = applicationIdentifierOfPeer;
    return std::shared_ptr<_HZWebAuthenticationSessionRequestServer>(new _HZWebAuthenticationSessionRequestServer(std::move(lookup)));
}

_HZWebAuthenticationSessionRequestServer::_HZWebAuthenticationSessionRequestServer(ApplicationIdentifierLookup lookup)
    : internalQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.AuthenticationSessionRequestServer")),
      applicationIdentifierLookup_(std::move(lookup)) {}

_HZWebAuthenticationSessionRequestServer::~_HZWebAuthenticationSessionRequestServer() {
    for (auto& [identifier, connection] : browserApplicationIdentifierToConnection_) connection->invalidate();
}

std::optional<std::string> _HZWebAuthenticationSessionRequestServer::applicationIdentifierOfPeer(const outside::ipc::Connection& connection) {
    if (const auto* declared = connection.valueForEntitlement(kApplicationIdentifierEntitlement).asString(); declared && !declared->empty()) {
        return *declared;
    }
    auto path = connection.peerExecutablePath();
    if (!path.ok() || path->filename().empty()) return std::nullopt;
    return path->filename().string();
}

std::shared_ptr<_HZWebAuthenticationSessionRequestServerDelegate> _HZWebAuthenticationSessionRequestServer::delegate() const {
    return delegate_.lock();
}

void _HZWebAuthenticationSessionRequestServer::setDelegate(const std::shared_ptr<_HZWebAuthenticationSessionRequestServerDelegate>& delegate) {
    std::weak_ptr<_HZWebAuthenticationSessionRequestServerDelegate> weak = delegate;
    internalQueue_->sync([this, weak] { delegate_ = weak; });
}

std::vector<std::string> _HZWebAuthenticationSessionRequestServer::connectedBrowsers() const {
    std::vector<std::string> names;
    for (const auto& [identifier, connection] : browserApplicationIdentifierToConnection_) names.push_back(identifier);
    return names;
}

void _HZWebAuthenticationSessionRequestServer::enqueueRequest(Request request, CompletionHandler completionHandler) {
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    internalQueue_->async([weak, request = std::move(request), completionHandler = std::move(completionHandler)]() mutable {
        auto self = weak.lock();
        if (!self || !request) return;
        if (self->requestQueue_.empty() && self->requestsInProgress_.empty()) {
            if (auto d = self->delegate()) d->authenticationSessionRequestServerWillBeginHandlingRequests(*self);
        }
        // An identifier that is queued, in progress or still awaiting its handler's call is
        // taken: the new begin must neither replace the first handler nor queue a copy that
        // could only stall the queue behind it.
        if (self->queuedRequestWithUUID(request->UUID()) || self->inProgressRequestWithUUID(request->UUID()) ||
            self->requestsToCompletionHandlers_.contains(request->UUID())) {
            serverLog().error("Request {} was enqueued multiple times; ignoring it", {Pub(request->description())});
            if (completionHandler) completionHandler(std::nullopt, givenUpError());
            return;
        }
        self->requestQueue_.push_back(request);
        self->requestsToCompletionHandlers_[request->UUID()] = std::move(completionHandler);
        serverLog().notice("Enqueued authentication session request: {}", {Pub(request->description())});
        const auto& browser = request->webBrowserApplicationIdentifier();
        if (browser && self->browserApplicationIdentifierToConnection_.contains(*browser) && self->requestsInProgress_.empty()) {
            self->dispatchNextRequest();
        }
    });
}

void _HZWebAuthenticationSessionRequestServer::cancelRequestWithUUID(const outside::UUID& uuid) {
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    internalQueue_->async([weak, uuid] {
        auto self = weak.lock();
        if (!self) return;
        if (auto queued = self->queuedRequestWithUUID(uuid)) {
            serverLog().notice("Asked to cancel request with UUID {} and found it waiting in queue; removing it", {Pub(uuid.uuidString())});
            std::erase_if(self->requestQueue_, [&](const Request& r) { return r->UUID() == uuid; });
            self->immediatelyCancelRequest(queued);
        } else if (auto running = self->inProgressRequestWithUUID(uuid)) {
            serverLog().notice("Asked to cancel request with UUID {} which may already be in progress; asking client to cancel it",
                               {Pub(uuid.uuidString())});
            auto archive = outside::ipc::archiveArgument(*running);
            if (!archive.ok()) {
                // The browser cannot be asked: the request ends here rather than never.
                serverLog().error("Could not archive {}: {}", {Pub(running->description()), Pub(lumora_privacyPreservingDescription(archive.error()))});
                std::erase_if(self->requestsInProgress_, [&](const Request& r) { return r->UUID() == uuid; });
                self->immediatelyCancelRequest(running);
                self->dispatchNextRequest();
                return;
            }
            self->requestHandlerProxyForApplicationIdentifier(running->webBrowserApplicationIdentifier(), "cancelRequestWithUUID")
                .call(handling::cancelAuthenticationSessionRequest, {*archive});
        } else {
            serverLog().error("Asked to cancel unrecognized request with UUID {}; ignoring", {Pub(uuid.uuidString())});
        }
    });
}

void _HZWebAuthenticationSessionRequestServer::immediatelyCancelRequest(const Request& request) {
    auto found = requestsToCompletionHandlers_.find(request->UUID());
    if (found == requestsToCompletionHandlers_.end()) return;
    auto handler = std::move(found->second);
    requestsToCompletionHandlers_.erase(found);
    if (handler) handler(std::nullopt, givenUpError());
}

void _HZWebAuthenticationSessionRequestServer::connectToClientWithEndpoint(const outside::ipc::ListenerEndpoint& endpoint) {
    auto connection = outside::ipc::Connection::makeWithEndpoint(endpoint);
    if (!connection.ok()) {
        serverLog().error("Unable to establish initial connection with browser: {}", {Pub(lumora_privacyPreservingDescription(connection.error()))});
        return;
    }
    connectToClientWithConnection(*connection);
}

void _HZWebAuthenticationSessionRequestServer::connectToClientWithConnection(const outside::ipc::Connection::Ptr& connection) {
    serverLog().notice("Connecting to client.");
    connection->setQueue(internalQueue_);
    connection->setRemoteObjectInterface(handling::interface());
    connection->resume();
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    connection
        ->remoteObjectProxyWithErrorHandler([](const outside::Error& error) {
            serverLog().error("Unable to establish initial connection with browser: {}", {Pub(lumora_privacyPreservingDescription(error))});
        })
        .call(handling::ensureConnection, {}, [weak, connection](outside::Value::Array) {
            auto self = weak.lock();
            if (!self) return;
            self->internalQueue_->async([weak, connection] {
                if (auto self = weak.lock()) self->finishEstablishingConnection(connection);
            });
        });
}

void _HZWebAuthenticationSessionRequestServer::finishEstablishingConnection(const outside::ipc::Connection::Ptr& connection) {
    const auto identifier = applicationIdentifierLookup_(*connection);
    if (!identifier) {
        serverLog().fault("Failed to get application identifier when establishing new connection");
        connection->invalidate();
        return;
    }
    if (auto existing = browserApplicationIdentifierToConnection_.find(*identifier); existing != browserApplicationIdentifierToConnection_.end()) {
        auto old = existing->second;
        invalidateClientConnectionIfNeeded(old, *identifier);
    }
    browserApplicationIdentifierToConnection_[*identifier] = connection;
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    auto lost = [weak, identifier = *identifier, connection = std::weak_ptr<outside::ipc::Connection>(connection)] {
        auto self = weak.lock();
        if (!self) return;
        self->internalQueue_->async([weak, identifier, connection] {
            auto self = weak.lock();
            auto still = connection.lock();
            if (!self || !still) return;
            auto stored = self->browserApplicationIdentifierToConnection_.find(identifier);
            if (stored == self->browserApplicationIdentifierToConnection_.end() || stored->second != still) return;
            serverLog().notice("Lost connection to client");
            self->invalidateClientConnectionIfNeeded(still, identifier);
        });
    };
    connection->setInvalidationHandler(lost);
    connection->setInterruptionHandler(lost);
    if (!requestQueue_.empty()) dispatchNextRequest();
}

void _HZWebAuthenticationSessionRequestServer::invalidateClientConnectionIfNeeded(const outside::ipc::Connection::Ptr& connection,
                                                                                 const std::string& applicationIdentifier) {
    std::vector<Request> lost;
    for (const auto& request : requestsInProgress_) {
        if (request->webBrowserApplicationIdentifier() == applicationIdentifier) lost.push_back(request);
    }
    // A request given up here no longer counts as in progress.
    std::erase_if(requestsInProgress_, [&](const Request& r) { return r->webBrowserApplicationIdentifier() == applicationIdentifier; });
    for (const auto& request : lost) immediatelyCancelRequest(request);
    connection->invalidate();
    if (auto stored = browserApplicationIdentifierToConnection_.find(applicationIdentifier);
        stored != browserApplicationIdentifierToConnection_.end() && stored->second == connection) {
        browserApplicationIdentifierToConnection_.erase(stored);
    }
    if (!requestQueue_.empty()) {
        if (auto d = delegate()) d->authenticationSessionRequestServerNeedsClientToReconnect(*this, applicationIdentifier);
    }
}

void _HZWebAuthenticationSessionRequestServer::didFulfillRequest(const Request& request, std::optional<outside::URL> callbackURL,
                                                                std::optional<outside::Error> error) {
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    internalQueue_->async([weak, request, callbackURL = std::move(callbackURL), error = std::move(error)]() mutable {
        auto self = weak.lock();
        if (!self || !request) return;
        auto running = self->inProgressRequestWithUUID(request->UUID());
        auto handler = self->requestsToCompletionHandlers_.find(request->UUID());
        if (!running || handler == self->requestsToCompletionHandlers_.end()) {
            serverLog().fault("Received response for unrecognized request {}; ignoring", {Pub(request->description())});
            return;
        }
        if (callbackURL) {
            serverLog().notice("Fulfilled authentication session request: {}", {Pub(request->description())});
        } else {
            serverLog().error("Failed to fulfill authentication session request: {}, error: {}",
                              {Pub(request->description()), Pub(error ? lumora_privacyPreservingDescription(*error) : std::string("(null)"))});
        }
        std::erase_if(self->requestsInProgress_, [&](const Request& r) { return r->UUID() == request->UUID(); });
        auto completion = std::move(handler->second);
        self->requestsToCompletionHandlers_.erase(handler);
        if (completion) completion(std::move(callbackURL), std::move(error));
        self->dispatchNextRequest();
    });
}

Request _HZWebAuthenticationSessionRequestServer::queuedRequestWithUUID(const outside::UUID& uuid) const {
    for (const auto& request : requestQueue_) {
        if (request->UUID() == uuid) return request;
    }
    return nullptr;
}

Request _HZWebAuthenticationSessionRequestServer::inProgressRequestWithUUID(const outside::UUID& uuid) const {
    for (const auto& request : requestsInProgress_) {
        if (request->UUID() == uuid) return request;
    }
    return nullptr;
}

outside::ipc::RemoteProxy _HZWebAuthenticationSessionRequestServer::requestHandlerProxyForApplicationIdentifier(
    const std::optional<std::string>& identifier, const char* operation) {
    auto stored = identifier ? browserApplicationIdentifierToConnection_.find(*identifier) : browserApplicationIdentifierToConnection_.end();
    if (stored == browserApplicationIdentifierToConnection_.end()) {
        serverLog().fault("No active connection for {} in {}.", {Pub(identifier.value_or("(null)")), Pub(operation)});
        return {};
    }
    return stored->second->remoteObjectProxyWithErrorHandler([](const outside::Error& error) {
        serverLog().error("Error talking to the browser: {}", {Pub(lumora_privacyPreservingDescription(error))});
    });
}

void _HZWebAuthenticationSessionRequestServer::dispatchNextRequest() {
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->requestQueue_.empty()) {
            self->dispatchRequest(self->requestQueue_.front());
            return;
        }
        serverLog().notice("No requests remaining; disconnecting.");
        auto connections = self->browserApplicationIdentifierToConnection_;
        for (const auto& [identifier, connection] : connections) {
            self->requestHandlerProxyForApplicationIdentifier(identifier, "dispatchNextRequest")
                .call(handling::disconnectFromAuthenticationSessionRequestServer, {});
            self->invalidateClientConnectionIfNeeded(connection, identifier);
        }
        if (auto d = self->delegate()) d->authenticationSessionRequestServerDidFinishAllRequests(*self);
    });
}

void _HZWebAuthenticationSessionRequestServer::dispatchRequest(const Request& request) {
    if (inProgressRequestWithUUID(request->UUID())) {
        serverLog().error("Attempted to dispatch an in-progress request: {}", {Pub(request->description())});
        return;
    }
    auto proxy = requestHandlerProxyForApplicationIdentifier(request->webBrowserApplicationIdentifier(), "dispatchRequest");
    std::weak_ptr<_HZWebAuthenticationSessionRequestServer> weak = weak_from_this();
    proxy.call(handling::ensureConnection, {}, [weak, request, proxy](outside::Value::Array) {
        auto self = weak.lock();
        if (!self) return;
        self->internalQueue_->async([weak, request, proxy] {
            auto self = weak.lock();
            if (!self) return;
            // Given up or cancelled meanwhile: nothing to hand over.
            if (!self->queuedRequestWithUUID(request->UUID()) || self->inProgressRequestWithUUID(request->UUID())) return;
            auto archive = outside::ipc::archiveArgument(*request);
            std::erase_if(self->requestQueue_, [&](const Request& r) { return r->UUID() == request->UUID(); });
            if (!archive.ok()) {
                // It cannot reach the browser: the app hears so, and the next one goes.
                serverLog().error("Could not archive {}: {}", {Pub(request->description()), Pub(lumora_privacyPreservingDescription(archive.error()))});
                self->immediatelyCancelRequest(request);
                self->dispatchNextRequest();
                return;
            }
            self->requestsInProgress_.push_back(request);
            serverLog().notice("Dispatching authentication session request {}", {Pub(request->description())});
            proxy.call(handling::beginAuthenticationSessionRequest, {*archive});
        });
    });
}
