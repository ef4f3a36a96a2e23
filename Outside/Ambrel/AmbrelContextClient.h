// The on-device context service's client: a request describes a page, the answer ranks the
// topics the page is about.
//
// The service here is local and deterministic: it knows a table of topics, each with keywords,
// and ranks those whose keywords occur in the page (its title, description, keywords and text,
// compared as lower-case words), most occurrences first, then by identifier. Answers arrive on
// the service's serial queue ("com.zantic.Ambrel.service"), never on the caller's thread.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::ambrel {

inline constexpr std::string_view errorDomain = "com.zantic.Ambrel";

struct ContextRequest {
    std::optional<std::string> contentAuthor;
    std::optional<std::string> contentDescription;
    std::optional<std::string> contentKeywords;
    std::optional<std::string> title;
    bool includeHigherLevelTopics = false;
    std::optional<std::string> languageTag;
    std::string text;
    // The text is the page's raw text rather than its reader text.
    bool textIsRaw = false;
    std::string url;
};

struct ContextResult {
    std::optional<std::string> topicIdentifier;
    std::string title;

    friend bool operator==(const ContextResult&, const ContextResult&) = default;
};

struct ContextResultHash {
    std::size_t operator()(const ContextResult& result) const;
};

struct ContextResponse {
    std::vector<ContextResult> results;
    std::optional<outside::Error> error;
};

class ContextClient {
public:
    struct Topic {
        std::string identifier;
        std::string title;
        std::vector<std::string> keywords;
    };

    explicit ContextClient(std::vector<Topic> topics);
    // The topics the service of this device knows: a small table of everyday subjects.
    static std::vector<Topic> deviceTopics();

    ContextRequest newRequest() const { return {}; }
    // Answers on the service's queue.
    void executeRequest(ContextRequest request, std::function<void(std::shared_ptr<const ContextResponse>)> reply);

    // For tests: the requests executed so far, and a failure every later request answers with.
    std::vector<ContextRequest> executedRequests() const;
    void setFailure(std::optional<outside::Error> error);

private:
    const std::shared_ptr<const std::vector<Topic>> topics_;
    const outside::dispatch::QueuePtr queue_;
    mutable std::mutex mutex_;
    std::vector<ContextRequest> executed_;
    std::optional<outside::Error> failure_;
};

}  // namespace outside::ambrel
