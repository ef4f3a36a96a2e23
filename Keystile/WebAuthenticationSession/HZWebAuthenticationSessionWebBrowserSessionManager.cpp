#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionWebBrowserSessionManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationEvents.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

using outside::log::Pub;
using Request = HZWebAuthenticationSessionRequest::Ref;
namespace handling = _HZWebAuthenticationSessionRequestHandling;
namespace serving = HZWebAuthenticationSessionRequestServing;

namespace {

const outside::log::Handle& browserSideLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "AuthenticationSession");
    return handle;
}

// The program name the browser's events are sent to.
constexpr const char* kBrowserApplication = "lumora-browser";

}  // namespace

// ---- Launch agent proxy -------------------------------------------------------------------

std::shared_ptr<HZWebAuthenticationSessionLaunchAgentProxy> HZWebAuthenticationSessionLaunchAgentProxy::make() {
    return std::shared_ptr<HZWebAuthenticationSessionLaunchAgentProxy>(new HZWebAuthenticationSessionLaunchAgentProxy());
}

HZWebAuthenticationSessionLaunchAgentProxy::HZWebAuthenticationSessionLaunchAgentProxy()
    : internalQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.HZWebAuthenticationSessionLaunchAgentProxy.internalQueue",
                                                          outside::dispatch::QoS::UserInitiated)) {}

HZWebAuthenticationSessionLaunchAgentProxy::~HZWebAuthenticationSessionLaunchAgentProxy() {
    if (lumoraLaunchAgentConnection_) lumoraLaunchAgentConnection_->invalidate();
}

void HZWebAuthenticationSessionLaunchAgentProxy::ensureConnectionToLaunchAgentOnInternalQueue() {
    if (lumoraLaunchAgentConnection_) return;
    browserSideLog().notice("Opening connection to launch agent to receive authentication session requests");
    auto connection = outside::ipc::Connection::makeForService(_LumoraLaunchAgentProtocol::serviceName);
    connection->setRemoteObjectInterface(serving::interface());
    std::weak_ptr<HZWebAuthenticationSessionLaunchAgentProxy> weak = weak_from_this();
    connection->setInvalidationHandler([weak] {
        auto self = weak.lock();
        if (!self) return;
        browserSideLog().notice("Connection to launch agent was invalidated");
        self->internalQueue_->async([weak] {
            if (auto self = weak.lock()) self->lumoraLaunchAgentConnection_.reset();
        });
    });
    connection->resume();
    lumoraLaunchAgentConnection_ = connection;
}

outside::ipc::RemoteProxy HZWebAuthenticationSessionLaunchAgentProxy::proxy() {
    outside::ipc::Connection::Ptr connection;
    internalQueue_->sync([&] {
        ensureConnectionToLaunchAgentOnInternalQueue();
        connection = lumoraLaunchAgentConnection_;
    });
    return connection->remoteObjectProxyWithErrorHandler(
        [](const outside::Error& error) { browserSideLog().error("Error: {}", {Pub(lumora_privacyPreservingDescription(error))}); });
}

void HZWebAuthenticationSessionLaunchAgentProxy::connectToAuthenticationSessionRequestClientWithEndpoint(const outside::ipc::ListenerEndpoint& endpoint) {
    proxy().call(serving::connectToAuthenticationSessionRequestClientWithEndpoint, {endpoint.value()});
}

void HZWebAuthenticationSessionLaunchAgentProxy::didFulfillAuthenticationSessionRequest(const Request& request, std::optional<outside::URL> callbackURL,
                                                                                        std::optional<outside::Error> error) {
    auto archive = outside::ipc::archiveArgument(*request);
    if (!archive.ok()) {
        browserSideLog().error("Error: {}", {Pub(lumora_privacyPreservingDescription(archive.error()))});
        return;
    }
    proxy().call(serving::didFulfillAuthenticationSessionRequest,
                 {*archive, callbackURL ? outside::Value(callbackURL->absoluteString()) : outside::Value(),
                  error ? outside::Value(*error) : outside::Value()});
}

// ---- Request client -----------------------------------------------------------------------

std::shared_ptr<HZWebAuthenticationSessionRequestClient> HZWebAuthenticationSessionRequestClient::make(
    std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy> requestServer, std::shared_ptr<HZWebAuthenticationSessionController> requestHandler) {
    std::shared_ptr<HZWebAuthenticationSessionRequestClient> made(new HZWebAuthenticationSessionRequestClient());
    made->internalQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.AuthenticationSessionRequestClient");
    made->requestServer_ = std::move(requestServer);
    made->requestHandler_ = requestHandler;
    return made;
}

HZWebAuthenticationSessionRequestClient::~HZWebAuthenticationSessionRequestClient() {
    if (isEstablishingConnectionTimer_) isEstablishingConnectionTimer_->cancel();
    if (requestListener_) requestListener_->invalidate();
    if (serverConnection_) serverConnection_->invalidate();
}

namespace {

// The calls of the request server, handed to the controller.
std::shared_ptr<outside::ipc::ExportedObject> exportedRequestHandler(std::weak_ptr<HZWebAuthenticationSessionController> weakController) {
    auto table = std::make_shared<outside::ipc::MethodTable>();
    auto withRequest = [weakController](void (HZWebAuthenticationSessionController::*operation)(const Request&)) {
        return [weakController, operation](outside::ipc::Invocation& i) {
            auto request = outside::ipc::unarchiveArgument<HZWebAuthenticationSessionRequest>(i, 0);
            if (!request.ok()) {
                browserSideLog().error("Error: {}", {Pub(lumora_privacyPreservingDescription(request.error()))});
                return;
            }
            if (auto controller = weakController.lock()) ((*controller).*operation)(*request);
        };
    };
    table->on(handling::beginAuthenticationSessionRequest, withRequest(&HZWebAuthenticationSessionController::beginAuthenticationSessionRequest))
        .on(handling::cancelAuthenticationSessionRequest, withRequest(&HZWebAuthenticationSessionController::cancelAuthenticationSessionRequest))
        .on(handling::ensureConnection,
            [weakController](outside::ipc::Invocation& i) {
                if (auto controller = weakController.lock()) controller->ensureConnection([reply = i.reply] {
                    if (reply) reply({});
                });
            })
        .on(handling::disconnectFromAuthenticationSessionRequestServer, [weakController](outside::ipc::Invocation&) {
            if (auto controller = weakController.lock()) controller->disconnectFromAuthenticationSessionRequestServer();
        });
    return table;
}

}  // namespace

void HZWebAuthenticationSessionRequestClient::listenForRequests() {
    std::weak_ptr<HZWebAuthenticationSessionRequestClient> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->requestListener_) {
            browserSideLog().notice("Creating new request listener.");
            auto listener = outside::ipc::Listener::makeAnonymous();
            if (!listener.ok()) {
                // Without a listener there is nowhere for the server to connect; the next event
                // or fetch tries again.
                browserSideLog().error("Error: {}", {Pub(lumora_privacyPreservingDescription(listener.error()))});
                return;
            }
            self->requestListener_ = *listener;
            self->requestListener_->setDelegate(weak);
            self->requestListener_->resume();
        }
        if (self->serverConnection_) {
            browserSideLog().notice("Server is already connected.");
            return;
        }
        if (self->isEstablishingConnection_) {
            browserSideLog().notice("Already establishing a connection to request server. Not attempting to reconnect.");
            return;
        }
        browserSideLog().notice("Initiating new connection to request server.");
        self->isEstablishingConnection_ = true;
        // A one-shot timer on the main queue, this platform's main run loop: it has no run loop
        // modes, and its timers fire whatever the main thread waits in.
        auto firing = std::make_shared<std::weak_ptr<outside::dispatch::Timer>>();
        self->isEstablishingConnectionTimer_ =
            outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kConnectTimeout, false, [weak, firing] {
                auto self = weak.lock();
                if (!self) return;
                self->internalQueue_->async([weak, firing] {
                    auto self = weak.lock();
                    // A connection that came while the timer's work moved here invalidated it.
                    if (!self || self->isEstablishingConnectionTimer_ != firing->lock()) return;
                    browserSideLog().notice("Timed out connecting to server. Clearing state.");
                    self->serverConnection_.reset();
                    self->isEstablishingConnection_ = false;
                    self->isEstablishingConnectionTimer_.reset();
                });
            });
        *firing = self->isEstablishingConnectionTimer_;
        self->requestServer_->connectToAuthenticationSessionRequestClientWithEndpoint(*self->requestListener_->endpoint());
    });
}

bool HZWebAuthenticationSessionRequestClient::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    browserSideLog().notice("Received new connection from server.");
    connection->setExportedInterface(handling::interface());
    connection->setExportedObject(exportedRequestHandler(requestHandler_));
    std::weak_ptr<HZWebAuthenticationSessionRequestClient> weak = weak_from_this();
    std::weak_ptr<outside::ipc::Connection> weakConnection = connection;
    connection->setInvalidationHandler([weak, weakConnection] {
        browserSideLog().notice("Connection to server invalidated.");
        auto self = weak.lock();
        if (!self) return;
        self->internalQueue_->async([weak, weakConnection] {
            auto self = weak.lock();
            auto connection = weakConnection.lock();
            if (self && self->serverConnection_ && self->serverConnection_ == connection) self->serverConnection_.reset();
        });
    });
    connection->resume();
    internalQueue_->async([weak, connection] {
        auto self = weak.lock();
        if (!self) return;
        browserSideLog().notice("Established connection to server.");
        self->isEstablishingConnection_ = false;
        if (self->isEstablishingConnectionTimer_) self->isEstablishingConnectionTimer_->cancel();
        self->isEstablishingConnectionTimer_.reset();
        self->serverConnection_ = connection;
    });
    return true;
}

void HZWebAuthenticationSessionRequestClient::fulfillRequest(const Request& request, std::optional<outside::URL> callbackURL,
                                                             std::optional<outside::Error> error) {
    std::weak_ptr<HZWebAuthenticationSessionRequestClient> weak = weak_from_this();
    internalQueue_->async([weak, request, callbackURL = std::move(callbackURL), error = std::move(error)] {
        if (auto self = weak.lock()) self->requestServer_->didFulfillAuthenticationSessionRequest(request, callbackURL, error);
    });
}

// ---- Session controller -------------------------------------------------------------------

std::shared_ptr<HZWebAuthenticationSessionController> HZWebAuthenticationSessionController::make() {
    return make([] { return std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy>(HZWebAuthenticationSessionLaunchAgentProxy::make()); },
                [] { return HZWebAuthenticationSessionWebBrowserSessionManager::sharedManager().sessionHandler(); });
}

std::shared_ptr<HZWebAuthenticationSessionController> HZWebAuthenticationSessionController::make(ProxyMaker proxyMaker, HandlerLookup handlerLookup) {
    HZWebAuthenticationSessionRequest::registerCoding();
    std::shared_ptr<HZWebAuthenticationSessionController> made(new HZWebAuthenticationSessionController());
    made->internalQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.AuthenticationSessionController");
    made->proxyMaker_ = std::move(proxyMaker);
    made->handlerLookup_ = std::move(handlerLookup);
    return made;
}

void HZWebAuthenticationSessionController::noteNewRequestsAreAvailable() {
    auto self = shared_from_this();
    internalQueue_->async([self] {
        if (!self->launchAgentProxy_) {
            browserSideLog().notice("Creating new launch agent proxy.");
            self->launchAgentProxy_ = self->proxyMaker_();
        }
        if (!self->client_) {
            browserSideLog().notice("Creating new request client.");
            self->client_ = HZWebAuthenticationSessionRequestClient::make(self->launchAgentProxy_, self);
        }
        self->client_->listenForRequests();
    });
}

void HZWebAuthenticationSessionController::beginAuthenticationSessionRequest(const Request& request) {
    auto self = shared_from_this();
    internalQueue_->async([self, request] {
        browserSideLog().notice("Starting authentication session for request {}", {Pub(request->description())});
        if (std::none_of(self->requests_.begin(), self->requests_.end(), [&](const Request& r) { return r->isEqual(*request); })) {
            self->requests_.push_back(request);
        }
        request->setController(self);
        if (auto handler = self->handlerLookup_()) handler->beginHandlingWebAuthenticationSessionRequest(request);
    });
}

void HZWebAuthenticationSessionController::cancelAuthenticationSessionRequest(const Request& request) {
    auto self = shared_from_this();
    internalQueue_->async([self, request] {
        browserSideLog().notice("Canceling authentication session for request {}", {Pub(request->description())});
        // The request the handler holds is the one it was given.
        auto open = std::find_if(self->requests_.begin(), self->requests_.end(), [&](const Request& r) { return r->isEqual(*request); });
        if (auto handler = self->handlerLookup_()) handler->cancelWebAuthenticationSessionRequest(open != self->requests_.end() ? *open : request);
    });
}

void HZWebAuthenticationSessionController::ensureConnection(const std::function<void()>& block) {
    if (block) block();
}

void HZWebAuthenticationSessionController::disconnectFromAuthenticationSessionRequestServer() {
    auto self = shared_from_this();
    internalQueue_->async([self] {
        browserSideLog().notice("Told to disconnect from request server");
        for (const auto& request : self->requests_) {
            browserSideLog().notice("Session for request {} is still in flight but we were told to disconnect; canceling it", {Pub(request->description())});
            self->cancelAuthenticationSessionRequest(request);
        }
        self->launchAgentProxy_.reset();
        self->client_.reset();
        self->requests_.clear();
    });
}

void HZWebAuthenticationSessionController::authenticationSessionRequestDidCompleteWithCallbackURL(const Request& request, const outside::URL& url) {
    fulfillRequest(request, url, std::nullopt);
}

void HZWebAuthenticationSessionController::authenticationSessionRequestDidCancelWithError(const Request& request, const outside::Error& error) {
    fulfillRequest(request, std::nullopt, error);
}

void HZWebAuthenticationSessionController::fulfillRequest(const Request& request, std::optional<outside::URL> callbackURL,
                                                          std::optional<outside::Error> error) {
    auto self = shared_from_this();
    internalQueue_->async([self, request, callbackURL = std::move(callbackURL), error = std::move(error)] {
        std::erase_if(self->requests_, [&](const Request& r) { return r->isEqual(*request); });
        // After a disconnect there is no client: the server gave such requests up already.
        if (self->client_) self->client_->fulfillRequest(request, callbackURL, error);
    });
}

// ---- Session manager ----------------------------------------------------------------------

HZWebAuthenticationSessionWebBrowserSessionManager& HZWebAuthenticationSessionWebBrowserSessionManager::sharedManager() {
    static HZWebAuthenticationSessionWebBrowserSessionManager* manager = [] {
        auto* made = new HZWebAuthenticationSessionWebBrowserSessionManager();
        made->beginListeningForAuthenticationSessionRequests();
        return made;
    }();
    return *manager;
}

std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling> HZWebAuthenticationSessionWebBrowserSessionManager::sessionHandler() const {
    std::lock_guard lock(sessionHandlerMutex_);
    return sessionHandler_;
}

void HZWebAuthenticationSessionWebBrowserSessionManager::setSessionHandler(std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling> handler) {
    // The old handler goes outside the lock: letting it go may run its destructor.
    std::lock_guard lock(sessionHandlerMutex_);
    std::swap(sessionHandler_, handler);
}

bool HZWebAuthenticationSessionWebBrowserSessionManager::_wasLaunchedByKeystile() {
    const char* value = std::getenv(kLaunchedForSessionVariable);
    return value && std::strcmp(value, "YES") == 0;
}

namespace {

std::mutex& setupStateLookupMutex() {
    static std::mutex mutex;
    return mutex;
}

HZWebAuthenticationSessionWebBrowserSessionManager::SetupStateLookup& setupStateLookup() {
    static HZWebAuthenticationSessionWebBrowserSessionManager::SetupStateLookup lookup;
    return lookup;
}

}  // namespace

void HZWebAuthenticationSessionWebBrowserSessionManager::setSetupStateLookup(SetupStateLookup lookup) {
    std::lock_guard lock(setupStateLookupMutex());
    setupStateLookup() = std::move(lookup);
}

void HZWebAuthenticationSessionWebBrowserSessionManager::registerDefaultsForHZWASInSetupAssistantIfNeeded() {
    if (!_wasLaunchedByKeystile()) return;
    SetupStateLookup lookup;
    {
        std::lock_guard lock(setupStateLookupMutex());
        lookup = setupStateLookup();
    }
    if (!lookup) return;  // no setup state service
    const auto state = lookup(static_cast<std::uint32_t>(::getuid()));
    if (state && *state == 2) return;
    outside::Defaults::standard()->registerDefaults(
        {{"ZanticPersistence", outside::Value(false)}, {"ZanticPersistenceIgnoreStateQuietly", outside::Value(true)}});
}

void HZWebAuthenticationSessionWebBrowserSessionManager::beginListeningForAuthenticationSessionRequests() {
    auto registered = outside::desktop::ApplicationEvents::setEventHandler(kBrowserApplication, kEventClass, kEventID, [this] {
        handleAuthenticationSessionsAvailableEvent();
    });
    if (!registered) browserSideLog().error("Error: {}", {Pub(lumora_privacyPreservingDescription(registered.error()))});
    fetchNextAvailableRequest();
}

void HZWebAuthenticationSessionWebBrowserSessionManager::handleAuthenticationSessionsAvailableEvent() {
    browserSideLog().notice("Received notification for new request.");
    fetchNextAvailableRequest();
}

void HZWebAuthenticationSessionWebBrowserSessionManager::fetchNextAvailableRequest() {
    outside::dispatch::Queue::main()->async([this] {
        if (!authenticationSessionController_) authenticationSessionController_ = HZWebAuthenticationSessionController::make();
        authenticationSessionController_->noteNewRequestsAreAvailable();
    });
}
