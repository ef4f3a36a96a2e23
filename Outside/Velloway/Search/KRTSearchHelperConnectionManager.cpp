/*
 * Fetches search suggestions over HTTP on a connection shared by its clients. A client gets the
 * connection from the manager, wraps it in a proxy and calls through that; the proxy checks that
 * the connection is still valid and forwards the call. The connection fills the template, files
 * the task in tasks_ under client and template, and hands the answer to parseAnswer() before
 * calling the completion. The manager's mutex guards the choice of connection, the connection's
 * own mutex its task table.
 */
#include "Outside/Velloway/Search/KRTSearchHelperConnectionManager.h"

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"

namespace {

outside::Error helperError(KRTSearchHelperErrorCode code, std::string description) {
    return outside::Error::withDescription(KRTSearchHelperErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace

KRTSearchHelperConnection::KRTSearchHelperConnection(Limits limits) : limits_(limits) {
    outside::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = limits_.timeout;
    configuration.timeoutIntervalForResource = limits_.timeout;
    configuration.maximumResponseBytes = limits_.maximumAnswerBytes;
    configuration.maximumRedirects = 3;
    session_ = outside::URLSession::make(configuration,
                                         outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTSearchHelperConnection"));
}

// An empty array is a valid answer with no suggestions, which differs from the nullopt given for a
// body that cannot be read.
std::optional<KRTSearchSuggestionsFetcherResponse> KRTSearchHelperConnection::parseAnswer(const outside::Data& body,
                                                                                          std::size_t maximumSuggestions) {
    outside::DecodeLimits decodeLimits;
    // The two accepted forms need no more than two nested arrays, so these bounds leave room for
    // extra elements while limiting what a hostile or broken body can make the decoder build.
    decodeLimits.maxDepth = 8;
    decodeLimits.maxElements = 4096;
    auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), decodeLimits);
    if (!decoded) return std::nullopt;
    const auto* top = decoded->asArray();
    if (!top) return std::nullopt;
    KRTSearchSuggestionsFetcherResponse response;
    const outside::Value::Array* list = top;
    // ["ca", ["cat", "car"]] passes this test, so the terms are "ca" and the inner array is read.
    // ["cat", "car"] fails it because its second element is a string; list then stays at top and
    // searchTerms stays empty.
    if (top->size() >= 2 && (*top)[0].isString() && (*top)[1].isArray()) {
        response.searchTerms = *(*top)[0].asString();
        list = (*top)[1].asArray();
    }
    for (const auto& item : *list) {
        const auto* text = item.asString();
        if (!text) {
            // In the plain form a non-string means that this is no suggestion list, so the whole
            // answer is refused. In the nested form the shape is already established, and the odd
            // item is just skipped.
            if (list == top) return std::nullopt;
            continue;
        }
        if (text->empty()) continue;
        // Checked before the push, so a maximum of 0 gives an empty list. Empty strings were
        // skipped above and do not use up the maximum.
        if (response.suggestions.size() == maximumSuggestions) break;
        response.suggestions.push_back(*text);
    }
    return response;
}

void KRTSearchHelperConnection::updateSuggestionsRequest(const void* client, const std::string& searchTerms,
                                                         const KRTOpenSearchURLTemplate& suggestionsURLTemplate,
                                                         const std::string& userAgentString, Completion completion) {
    auto url = suggestionsURLTemplate.URLWithSearchTerms(searchTerms, nullptr);
    // This failure reaches the completion on the caller's thread, before this function returns,
    // and leaves an earlier request of the client running.
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        completion(std::nullopt, helperError(KRTSearchHelperErrorCode::InvalidTemplate, "The suggestion template gave no web URL"));
        return;
    }
    outside::URLRequest request(*url);
    request.timeoutInterval = limits_.timeout;
    if (!userAgentString.empty()) request.setValue(userAgentString, "User-Agent");
    request.setValue("application/json, application/x-suggestions+json", "Accept");
    // The template is part of the key, so one client can have requests to two engines in flight,
    // and a new request replaces just the one with the same template.
    const auto key = std::make_pair(client, suggestionsURLTemplate.templateString());
    const std::size_t maximumSuggestions = limits_.maximumSuggestions;
    // The handler captures copies and not the connection, so it does not depend on the
    // connection's lifetime.
    auto task = session_->dataTask(std::move(request), [searchTerms, maximumSuggestions, completion](outside::DataTaskResult result) {
        if (!result) {
            completion(std::nullopt, result.error());
            return;
        }
        const auto& [response, body] = *result;
        if (response.statusCode < 200 || response.statusCode > 299) {
            completion(std::nullopt, helperError(KRTSearchHelperErrorCode::UnreadableAnswer,
                                                 "The engine answered with status " + std::to_string(response.statusCode)));
            return;
        }
        auto parsed = parseAnswer(body, maximumSuggestions);
        if (!parsed) {
            completion(std::nullopt, helperError(KRTSearchHelperErrorCode::UnreadableAnswer, "The engine's answer is no suggestion list"));
            return;
        }
        // The plain form carries no terms, so the typed ones are filled in and the client can
        // still tell which input the answer belongs to.
        if (parsed->searchTerms.empty()) parsed->searchTerms = searchTerms;
        completion(std::move(parsed), std::nullopt);
    });
    // The new task takes the slot under the lock, but the old one is cancelled after the lock is
    // released, so nothing that cancel() sets off can meet a held mutex_. The new task is started
    // last, once a cancel call can find it.
    std::shared_ptr<outside::URLSessionDataTask> older;
    {
        std::lock_guard lock(mutex_);
        auto& slot = tasks_[key];
        older = std::exchange(slot, task);
    }
    if (older) older->cancel();
    task->resume();
}

void KRTSearchHelperConnection::cancelExistingSuggestionsRequestOfFetcher(const void* client,
                                                                          const KRTOpenSearchURLTemplate& suggestionsURLTemplate) {
    std::shared_ptr<outside::URLSessionDataTask> task;
    {
        std::lock_guard lock(mutex_);
        auto found = tasks_.find(std::make_pair(client, suggestionsURLTemplate.templateString()));
        // Nothing filed under this client and template is a normal case and does nothing.
        if (found == tasks_.end()) return;
        // Entries are filled under the same lock that creates them, so the pointer taken here is
        // not null.
        task = std::move(found->second);
        tasks_.erase(found);
    }
    task->cancel();
}

KRTSearchHelperConnection::Proxy KRTSearchHelperConnection::remoteObjectProxyWithErrorHandler(std::shared_ptr<KRTSearchHelperConnection> connection,
                                                                                               std::function<void(outside::Error)> errorHandler) {
    return Proxy(std::move(connection), std::move(errorHandler));
}

KRTSearchHelperConnection::Proxy KRTSearchHelperConnection::remoteObjectProxy(std::shared_ptr<KRTSearchHelperConnection> connection) {
    return Proxy(std::move(connection), nullptr);
}

// A null connection counts as invalidated. The error handler runs on the caller's thread, before
// the proxy call returns.
bool KRTSearchHelperConnection::Proxy::usable() const {
    if (connection_ && connection_->isValid()) return true;
    if (errorHandler_) errorHandler_(helperError(KRTSearchHelperErrorCode::ConnectionInvalid, "The connection to the search helper was invalidated"));
    return false;
}

void KRTSearchHelperConnection::Proxy::updateSuggestionsRequest(const void* client, const std::string& searchTerms,
                                                                const KRTOpenSearchURLTemplate& suggestionsURLTemplate,
                                                                const std::string& userAgentString, Completion completion) const {
    // When the proxy is not usable the completion is not called; the error handler alone hears of
    // it.
    if (usable()) connection_->updateSuggestionsRequest(client, searchTerms, suggestionsURLTemplate, userAgentString, std::move(completion));
}

void KRTSearchHelperConnection::Proxy::cancelExistingSuggestionsRequestOfFetcher(const void* client,
                                                                                 const KRTOpenSearchURLTemplate& suggestionsURLTemplate) const {
    if (usable()) connection_->cancelExistingSuggestionsRequestOfFetcher(client, suggestionsURLTemplate);
}

KRTSearchHelperConnectionManager& KRTSearchHelperConnectionManager::sharedManager() {
    // Allocated once and never destroyed, so code that runs during process exit can still use it.
    static auto* manager = new KRTSearchHelperConnectionManager();
    return *manager;
}

std::shared_ptr<KRTSearchHelperConnection> KRTSearchHelperConnectionManager::searchHelperConnectionRequestedByClient(const void* client) {
    std::lock_guard lock(mutex_);
    if (!connection_) connection_ = std::make_shared<KRTSearchHelperConnection>(limits_);
    // This marks the client rather than counting its requests: a client that asks twice is still
    // one client, and one removeClient() removes it.
    clients_[client] = 1;
    return connection_;
}

void KRTSearchHelperConnectionManager::removeClient(const void* client) {
    std::lock_guard lock(mutex_);
    // The connection stays even when the last client leaves, ready for the next one.
    clients_.erase(client);
}

std::size_t KRTSearchHelperConnectionManager::clientCount() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

void KRTSearchHelperConnectionManager::setLimits(KRTSearchHelperConnection::Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
    // Clients that hold the old connection keep it, with its old limits and still valid; the next
    // request to the manager makes a new one.
    connection_.reset();
}
