// One list update exchange with the list server: POSTs the update request on the service's
// shared HTTP session and hands the parsed answer to a callback on the caller's queue.
//
// Queue contract: create, fetch and destroy on one queue (the server's); the callback runs
// exactly once per fetch on that queue. Destroying a fetcher cancels its exchange; the callback
// still runs (with an invalid response), since it never refers to the fetcher.
// A transport failure and a body over the size cap arrive as an invalid response; the HTTP
// status is not looked at (the body alone decides).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Listkeeper/Configuration.h"
#include "Listkeeper/ListUpdateRequest.h"
#include "Listkeeper/ListUpdateResponse.h"

namespace outside {
class URLSession;
class URLSessionDataTask;
struct URLRequest;
}  // namespace outside

namespace Backend {

// The process's one HTTP session for list updates: ephemeral, 15-second idle timeout, bodies
// capped at kMaximumResponseBytes. Created on first use (thread-safe), never released.
std::shared_ptr<outside::URLSession> sharedURLSession();

class ListUpdateFetcher {
public:
    // Where requests go. Empty members: the shared session and the configured endpoint. Tests
    // point a session of their own at a server on 127.0.0.1.
    struct Environment {
        std::shared_ptr<outside::URLSession> session;
        std::string baseURL;
    };

    static std::unique_ptr<ListUpdateFetcher> create(outside::dispatch::QueuePtr queue, ListUpdateRequest request,
                                                     std::string clientName, Environment environment = {});
    virtual ~ListUpdateFetcher();
    ListUpdateFetcher(const ListUpdateFetcher&) = delete;
    ListUpdateFetcher& operator=(const ListUpdateFetcher&) = delete;

    // How the server makes the fetcher of one exchange; `factory(environment)` is create() over
    // `environment`. Tests make fetchers of their own (subclasses answering as they are told).
    using Factory = std::function<std::unique_ptr<ListUpdateFetcher>(outside::dispatch::QueuePtr queue, ListUpdateRequest request,
                                                                     std::string clientName)>;
    static Factory factory(Environment environment = {});

    virtual void fetch(std::function<void(ListUpdateResponse&&)> callback);
    std::optional<outside::URLRequest> createURLRequest() const;

    const outside::dispatch::QueuePtr& queue() const { return queue_; }
    const ListUpdateRequest& request() const { return request_; }
    const Configuration& configuration() const { return configuration_; }

protected:
    ListUpdateFetcher(outside::dispatch::QueuePtr queue, ListUpdateRequest request, std::string clientName,
                      Environment environment);

private:

    outside::dispatch::QueuePtr queue_;
    ListUpdateRequest request_;
    Configuration configuration_;
    Environment environment_;
    std::shared_ptr<outside::URLSessionDataTask> task_;
};

}  // namespace Backend
