// The search helper: it builds a suggestion URL from a template and typed terms, fetches it with
// the browser's user agent and reads the engine's answer (the OpenSearch suggestions form,
// ["terms", ["one", "two", ...]], or a plain array of strings) into a response. Each request is
// sent with a time-out and its answer is read up to a size cap; a new request of a fetcher
// cancels that fetcher's older one. Requests run on the helper's own queue; answers arrive there.
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Velloway/Search/KRTOpenSearchURLTemplate.h"

struct KRTSearchSuggestionsFetcherResponse {
    std::string searchTerms;               // the terms the answer is for
    std::vector<std::string> suggestions;  // in the engine's order
};

inline constexpr const char* KRTSearchHelperErrorDomain = "KRTSearchHelperErrorDomain";
enum class KRTSearchHelperErrorCode : std::int64_t {
    InvalidTemplate = 1,   // the template gave no URL for the terms
    UnreadableAnswer = 2,  // the answer was no suggestion list
    ConnectionInvalid = 3, // the connection was invalidated: the call was not made
};

class KRTSearchHelperConnection {
public:
    using Completion = std::function<void(std::optional<KRTSearchSuggestionsFetcherResponse>, std::optional<outside::Error>)>;

    struct Limits {
        std::chrono::milliseconds timeout = std::chrono::seconds(3);
        std::size_t maximumAnswerBytes = 256 * 1024;
        std::size_t maximumSuggestions = 20;
    };

    explicit KRTSearchHelperConnection(Limits limits);

    // What clients call the helper through. A call through the proxy of an invalidated
    // connection is not made: the proxy's error handler gets a ConnectionInvalid error instead
    // (a proxy without one drops the call). Answers of calls made come to their completions.
    class Proxy {
    public:
        void updateSuggestionsRequest(const void* client, const std::string& searchTerms, const KRTOpenSearchURLTemplate& suggestionsURLTemplate,
                                      const std::string& userAgentString, Completion completion) const;
        void cancelExistingSuggestionsRequestOfFetcher(const void* client, const KRTOpenSearchURLTemplate& suggestionsURLTemplate) const;

    private:
        friend class KRTSearchHelperConnection;
        Proxy(std::shared_ptr<KRTSearchHelperConnection> connection, std::function<void(outside::Error)> errorHandler)
            : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}
        bool usable() const;
        std::shared_ptr<KRTSearchHelperConnection> connection_;
        std::function<void(outside::Error)> errorHandler_;
    };
    static Proxy remoteObjectProxyWithErrorHandler(std::shared_ptr<KRTSearchHelperConnection> connection,
                                                   std::function<void(outside::Error)> errorHandler);
    static Proxy remoteObjectProxy(std::shared_ptr<KRTSearchHelperConnection> connection);
    // Ends the connection for new calls; calls already made run to their answers.
    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }

    void updateSuggestionsRequest(const void* client, const std::string& searchTerms, const KRTOpenSearchURLTemplate& suggestionsURLTemplate,
                                  const std::string& userAgentString, Completion completion);
    void cancelExistingSuggestionsRequestOfFetcher(const void* client, const KRTOpenSearchURLTemplate& suggestionsURLTemplate);

    // Reads an engine's answer; nothing when it is not one of the two suggestion forms.
    static std::optional<KRTSearchSuggestionsFetcherResponse> parseAnswer(const outside::Data& body, std::size_t maximumSuggestions);

private:
    Limits limits_;
    std::atomic<bool> valid_{true};
    std::shared_ptr<outside::URLSession> session_;
    std::mutex mutex_;
    std::map<std::pair<const void*, std::string>, std::shared_ptr<outside::URLSessionDataTask>> tasks_;  // guarded by mutex_
};

class KRTSearchHelperConnectionManager {
public:
    static KRTSearchHelperConnectionManager& sharedManager();

    // The connection for `client`, made on first request; every client shares it.
    std::shared_ptr<KRTSearchHelperConnection> searchHelperConnectionRequestedByClient(const void* client);
    void removeClient(const void* client);
    std::size_t clientCount() const;

    // Limits of the connection made next (tests shorten the time-out).
    void setLimits(KRTSearchHelperConnection::Limits limits);

private:
    mutable std::mutex mutex_;
    KRTSearchHelperConnection::Limits limits_;
    std::shared_ptr<KRTSearchHelperConnection> connection_;
    std::map<const void*, int> clients_;
};
