// The browser's side of web authentication sessions, in the browser's process.
//
// The browser creates the shared session manager at start-up and gives it its session
// handler. When requests wait (the launch agent's "authentication sessions available" event,
// or a start for a session), the session controller makes a request client, which opens an
// anonymous listener and sends the launch agent its endpoint; the request server connects
// there and pushes requests into the controller, which hands each to the session handler.
// The handler ends a request with completeWithCallbackURL or cancelWithError, and the result
// travels back through the launch agent proxy.
//
// Threads: the controller, the client and the proxy each own a serial queue and touch their
// fields only there. The session handler is called on the controller's queue. The manager's
// event handling and the request client's connect timeout run on the main queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequest.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/ListenerEndpoint.h"
#include "Outside/IPC/RemoteProxy.h"

// Implemented by the browser: shows a request's page, and ends it when asked.
class HZWebAuthenticationSessionWebBrowserSessionHandling {
public:
    virtual ~HZWebAuthenticationSessionWebBrowserSessionHandling() = default;
    virtual void beginHandlingWebAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request) = 0;
    virtual void cancelWebAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request) = 0;
};

// The launch agent as the browser meets it.
class HZWebAuthenticationSessionRequestServingProxy {
public:
    virtual ~HZWebAuthenticationSessionRequestServingProxy() = default;
    virtual void connectToAuthenticationSessionRequestClientWithEndpoint(const outside::ipc::ListenerEndpoint& endpoint) = 0;
    virtual void didFulfillAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request,
                                                        std::optional<outside::URL> callbackURL, std::optional<outside::Error> error) = 0;
};

class HZWebAuthenticationSessionLaunchAgentProxy : public HZWebAuthenticationSessionRequestServingProxy,
                                                   public std::enable_shared_from_this<HZWebAuthenticationSessionLaunchAgentProxy> {
public:
    static std::shared_ptr<HZWebAuthenticationSessionLaunchAgentProxy> make();
    ~HZWebAuthenticationSessionLaunchAgentProxy() override;
    void connectToAuthenticationSessionRequestClientWithEndpoint(const outside::ipc::ListenerEndpoint& endpoint) override;
    void didFulfillAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request, std::optional<outside::URL> callbackURL,
                                                std::optional<outside::Error> error) override;

private:
    HZWebAuthenticationSessionLaunchAgentProxy();
    void ensureConnectionToLaunchAgentOnInternalQueue();
    outside::ipc::RemoteProxy proxy();

    outside::ipc::Connection::Ptr lumoraLaunchAgentConnection_;
    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
};

class HZWebAuthenticationSessionController;

class HZWebAuthenticationSessionRequestClient : public outside::ipc::ListenerDelegate,
                                                public std::enable_shared_from_this<HZWebAuthenticationSessionRequestClient> {
public:
    // How long a sent endpoint waits for the request server.
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};

    static std::shared_ptr<HZWebAuthenticationSessionRequestClient> make(std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy> requestServer,
                                                                         std::shared_ptr<HZWebAuthenticationSessionController> requestHandler);
    ~HZWebAuthenticationSessionRequestClient() override;
    void listenForRequests();
    void fulfillRequest(const HZWebAuthenticationSessionRequest::Ref& request, std::optional<outside::URL> callbackURL,
                        std::optional<outside::Error> error);
    // The request server's connection to the listener (on the listener's queue): every one is
    // accepted, serving the controller.
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    // For tests, read on the client's queue.
    bool isConnected() const { return serverConnection_ != nullptr; }
    bool isEstablishingConnection() const { return isEstablishingConnection_; }
    const std::shared_ptr<outside::dispatch::Queue>& internalQueue() const { return internalQueue_; }

private:
    HZWebAuthenticationSessionRequestClient() = default;

    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
    outside::ipc::Listener::Ptr requestListener_;
    outside::ipc::Connection::Ptr serverConnection_;
    std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy> requestServer_;
    // Held weakly: the controller holds the client.
    std::weak_ptr<HZWebAuthenticationSessionController> requestHandler_;
    bool isEstablishingConnection_ = false;
    std::shared_ptr<outside::dispatch::Timer> isEstablishingConnectionTimer_;
};

class HZWebAuthenticationSessionController : public HZWebAuthenticationSessionRequestDelegate,
                                             public std::enable_shared_from_this<HZWebAuthenticationSessionController> {
public:
    // Over the launch agent proxy and the shared manager's session handler.
    static std::shared_ptr<HZWebAuthenticationSessionController> make();

    void noteNewRequestsAreAvailable();
    void beginAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request);
    void cancelAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request);
    // Calls `block` at once, on the caller's thread: the server's round trip before it relies on
    // the connection.
    void ensureConnection(const std::function<void()>& block);
    void disconnectFromAuthenticationSessionRequestServer();
    void authenticationSessionRequestDidCompleteWithCallbackURL(const HZWebAuthenticationSessionRequest::Ref& request, const outside::URL& url) override;
    void authenticationSessionRequestDidCancelWithError(const HZWebAuthenticationSessionRequest::Ref& request, const outside::Error& error) override;

    const std::shared_ptr<outside::dispatch::Queue>& internalQueue() const { return internalQueue_; }
    // For tests, read on the controller's queue.
    std::size_t openRequestCount() const { return requests_.size(); }
    std::shared_ptr<HZWebAuthenticationSessionRequestClient> client() const { return client_; }

private:
    // Tests stand in for the launch agent and the browser (Tests/BrowserSideTesting.h).
    friend struct HZWebAuthenticationSessionControllerTesting;
    using ProxyMaker = std::function<std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy>()>;
    using HandlerLookup = std::function<std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling>()>;
    static std::shared_ptr<HZWebAuthenticationSessionController> make(ProxyMaker proxyMaker, HandlerLookup handlerLookup);

    HZWebAuthenticationSessionController() = default;
    void fulfillRequest(const HZWebAuthenticationSessionRequest::Ref& request, std::optional<outside::URL> callbackURL,
                        std::optional<outside::Error> error);

    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
    ProxyMaker proxyMaker_;
    HandlerLookup handlerLookup_;
    std::shared_ptr<HZWebAuthenticationSessionRequestServingProxy> launchAgentProxy_;
    std::shared_ptr<HZWebAuthenticationSessionRequestClient> client_;
    std::vector<HZWebAuthenticationSessionRequest::Ref> requests_;  // a set by identifier
};

class HZWebAuthenticationSessionWebBrowserSessionManager {
public:
    // The inter-application event that tells a running browser that requests wait.
    static constexpr std::uint32_t kEventClass = 0x6c6d7261;  // 'lmra'
    static constexpr std::uint32_t kEventID = 0x61757468;     // 'auth'
    static constexpr const char* kLaunchedForSessionVariable = "LAUNCHED_FOR_AUTHENTICATION_SESSION";

    // Made once; making it registers for the event and looks for requests once.
    static HZWebAuthenticationSessionWebBrowserSessionManager& sharedManager();

    // Set by the browser on its main thread, read on the controller's queue: any thread.
    std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling> sessionHandler() const;
    void setSessionHandler(std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling> handler);
    bool wasLaunchedByKeystile() const { return _wasLaunchedByKeystile(); }
    // "YES" exactly in the environment.
    static bool _wasLaunchedByKeystile();

    // The first-run setup state of a user (2: set up), from the platform's setup state
    // service; none where there is no such service.
    using SetupStateLookup = std::function<std::optional<std::int64_t>(std::uint32_t userID)>;
    // This desktop has no first-run setup state service: the lookup is empty unless a test
    // stands one in.
    static void setSetupStateLookup(SetupStateLookup lookup);
    // In a browser launched for a session while the current user's setup is not finished,
    // registers "ZanticPersistence" = false and "ZanticPersistenceIgnoreStateQuietly" = true
    // in the standard defaults (registrations, never written), so that no windows of an
    // earlier run come back. Does nothing without the setup state service.
    static void registerDefaultsForHZWASInSetupAssistantIfNeeded();

    // The event's handler (main queue).
    void handleAuthenticationSessionsAvailableEvent();
    std::shared_ptr<HZWebAuthenticationSessionController> authenticationSessionController() const { return authenticationSessionController_; }

private:
    HZWebAuthenticationSessionWebBrowserSessionManager() = default;
    void beginListeningForAuthenticationSessionRequests();
    void fetchNextAvailableRequest();

    std::shared_ptr<HZWebAuthenticationSessionController> authenticationSessionController_;
    mutable std::mutex sessionHandlerMutex_;
    std::shared_ptr<HZWebAuthenticationSessionWebBrowserSessionHandling> sessionHandler_;  // under the mutex
};
