// `_HZWebAuthenticationSessionRequestServer`: the one queue through which the web
// authentication sessions of every app reach the browser. The launch agent creates it, is its
// delegate, enqueues each app's request with a handler that replies to the app, and passes on
// what the browser sends.
//
// It keeps the waiting requests in order and one connection per browser (by the browser's
// application identifier), hands a browser one request at a time (the next after each
// fulfilment), and completes every request exactly once: with the browser's result, or with
// code 1 of the server's domain when the request was cancelled while queued, enqueued under
// an identifier already taken (queued or in progress), could not be archived for the browser,
// or was lost with its browser's connection.
//
// All state belongs to the serial queue "com.zantic.Lumora.AuthenticationSessionRequestServer";
// every operation only schedules its work there (connectToClientWithEndpoint touches no
// state). The delegate and the completion handlers are called on that queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequest.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ListenerEndpoint.h"
#include "Outside/IPC/RemoteProxy.h"

class _HZWebAuthenticationSessionRequestServer;

class _HZWebAuthenticationSessionRequestServerDelegate {
public:
    virtual ~_HZWebAuthenticationSessionRequestServerDelegate() = default;
    virtual void authenticationSessionRequestServerWillBeginHandlingRequests(_HZWebAuthenticationSessionRequestServer&) {}
    virtual void authenticationSessionRequestServerNeedsClientToReconnect(_HZWebAuthenticationSessionRequestServer&,
                                                                          const std::string& browserApplicationIdentifier) = 0;
    virtual void authenticationSessionRequestServerDidFinishAllRequests(_HZWebAuthenticationSessionRequestServer&) {}
};

class _HZWebAuthenticationSessionRequestServer : public std::enable_shared_from_this<_HZWebAuthenticationSessionRequestServer> {
public:
    using CompletionHandler = std::function<void(std::optional<outside::URL>, std::optional<outside::Error>)>;
    // The application identifier of the program at the other end of a connection, or nothing.
    using ApplicationIdentifierLookup = std::function<std::optional<std::string>(const outside::ipc::Connection&)>;

    static constexpr std::int64_t kRequestGivenUpCode = 1;

    // The lookup defaults to applicationIdentifierOfPeer.
    static std::shared_ptr<_HZWebAuthenticationSessionRequestServer> make(ApplicationIdentifierLookup lookup = nullptr);
    ~_HZWebAuthenticationSessionRequestServer();

    void enqueueRequest(HZWebAuthenticationSessionRequest::Ref request, CompletionHandler completionHandler);
    void cancelRequestWithUUID(const outside::UUID& uuid);
    // The endpoint of the anonymous listener of a browser's request client.
    void connectToClientWithEndpoint(const outside::ipc::ListenerEndpoint& endpoint);
    // Connects through a connection already made (the same path as an endpoint).
    void connectToClientWithConnection(const outside::ipc::Connection::Ptr& connection);
    void didFulfillRequest(const HZWebAuthenticationSessionRequest::Ref& request, std::optional<outside::URL> callbackURL,
                           std::optional<outside::Error> error);

    std::shared_ptr<_HZWebAuthenticationSessionRequestServerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<_HZWebAuthenticationSessionRequestServerDelegate>& delegate);

    const std::shared_ptr<outside::dispatch::Queue>& internalQueue() const { return internalQueue_; }

    // The identifier a program declares in its entitlements
    // ("com.zantic.application-identifier"), else the file name of its executable.
    static std::optional<std::string> applicationIdentifierOfPeer(const outside::ipc::Connection& connection);

    // For tests, read on the internal queue.
    std::size_t queuedRequestCount() const { return requestQueue_.size(); }
    std::size_t inProgressRequestCount() const { return requestsInProgress_.size(); }
    std::vector<std::string> connectedBrowsers() const;

private:
    explicit _HZWebAuthenticationSessionRequestServer(ApplicationIdentifierLookup lookup);
    void finishEstablishingConnection(const outside::ipc::Connection::Ptr& connection);
    void invalidateClientConnectionIfNeeded(const outside::ipc::Connection::Ptr& connection, const std::string& applicationIdentifier);
    void immediatelyCancelRequest(const HZWebAuthenticationSessionRequest::Ref& request);
    HZWebAuthenticationSessionRequest::Ref queuedRequestWithUUID(const outside::UUID& uuid) const;
    HZWebAuthenticationSessionRequest::Ref inProgressRequestWithUUID(const outside::UUID& uuid) const;
    outside::ipc::RemoteProxy requestHandlerProxyForApplicationIdentifier(const std::optional<std::string>& identifier, const char* operation);
    void dispatchNextRequest();
    void dispatchRequest(const HZWebAuthenticationSessionRequest::Ref& request);

    std::vector<HZWebAuthenticationSessionRequest::Ref> requestQueue_;
    std::vector<HZWebAuthenticationSessionRequest::Ref> requestsInProgress_;  // a set by identifier
    std::map<outside::UUID, CompletionHandler> requestsToCompletionHandlers_;
    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
    std::map<std::string, outside::ipc::Connection::Ptr> browserApplicationIdentifierToConnection_;
    std::weak_ptr<_HZWebAuthenticationSessionRequestServerDelegate> delegate_;
    ApplicationIdentifierLookup applicationIdentifierLookup_;
};
