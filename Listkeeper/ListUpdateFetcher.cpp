#include "Listkeeper/ListUpdateFetcher.h"

#include "Cloakwise/Logging.h"
#include "Outside/Base/URLSession.h"
#include "Listkeeper/ListUpdateRequestJSONSerializer.h"

namespace Backend {

using outside::log::Pub;

std::shared_ptr<outside::URLSession> sharedURLSession() {
    static const std::shared_ptr<outside::URLSession> session = [] {
        auto configuration = outside::URLSessionConfiguration::ephemeral();
        configuration.timeoutIntervalForRequest = std::chrono::seconds(15);
        configuration.maximumResponseBytes = kMaximumResponseBytes;
        return outside::URLSession::make(std::move(configuration));
    }();
    return session;
}

ListUpdateFetcher::ListUpdateFetcher(outside::dispatch::QueuePtr queue, ListUpdateRequest request,
                                     std::string clientName, Environment environment)
    : queue_(std::move(queue)),
      request_(std::move(request)),
      configuration_(std::move(clientName), "1"),
      environment_(std::move(environment)) {}

std::unique_ptr<ListUpdateFetcher> ListUpdateFetcher::create(outside::dispatch::QueuePtr queue, ListUpdateRequest request,
                                                             std::string clientName, Environment environment) {
    return std::unique_ptr<ListUpdateFetcher>(
        new ListUpdateFetcher(std::move(queue), std::move(request), std::move(clientName), std::move(environment)));
}

ListUpdateFetcher::~ListUpdateFetcher() {
    if (task_) task_->cancel();
}

std::optional<outside::URLRequest> ListUpdateFetcher::createURLRequest() const {
    ListUpdateRequestJSONSerializer serializer(configuration_.clientInfo(), request_);
    if (environment_.baseURL.empty()) return configuration_.getURLRequest(serializer, request_.expiry);
    return configuration_.getURLRequestToBase(serializer, request_.expiry, environment_.baseURL);
}

void ListUpdateFetcher::fetch(std::function<void(ListUpdateResponse&&)> callback) {
    RemoteList list = request_.remoteList;
    auto queue = queue_;
    auto deliver = [queue, list, callback = std::move(callback)](std::optional<outside::Data> body) mutable {
        queue->async([list, callback = std::move(callback), body = std::move(body)]() mutable {
            callback(ListUpdateResponse(list, body));
        });
    };
    auto request = createURLRequest();
    if (!request) {
        UQOSLogNetwork().error("Failed to fetch {} with error: {}", {Pub(remoteListName(list)), Pub("no URL for the endpoint")});
        deliver(std::nullopt);
        return;
    }
    UQOSLogNetwork().info("Sending request to {}", {Pub(request->url.absoluteString())});
    auto session = environment_.session ? environment_.session : sharedURLSession();
    task_ = session->dataTask(std::move(*request), [list, deliver = std::move(deliver)](outside::DataTaskResult result) mutable {
        if (!result) {
            UQOSLogNetwork().error("Failed to fetch {} with error: {}",
                                   {Pub(remoteListName(list)), Pub(result.error().localizedDescription())});
            return deliver(std::nullopt);
        }
        // The status is not looked at: the body alone decides, and an error page never
        // passes the answer's checks.
        auto& data = result->second;
        UQOSLogNetwork().info("Fetched list update: {} bytes for {}", {Pub(data.size()), Pub(remoteListName(list))});
        deliver(std::move(data));
    });
    task_->resume();
}

ListUpdateFetcher::Factory ListUpdateFetcher::factory(Environment environment) {
    return [environment = std::move(environment)](outside::dispatch::QueuePtr queue, ListUpdateRequest request, std::string clientName) {
        return create(std::move(queue), std::move(request), std::move(clientName), environment);
    };
}

}  // namespace Backend
