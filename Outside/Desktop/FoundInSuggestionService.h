// The found-in suggestion service: web links the user's apps noticed (in calendar events,
// reminders and conversations), each with what the app knew of the document it sat in.
//
// A least stand-in: the suggestions are the ones the apps (or tests) reported to this process's
// service with `reportSuggestions`; each report posts the system-wide notification
// kURLsDidChangeNotification. Queries answer on the service's own queue.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

struct FoundInURLSuggestion {
    std::string bundleIdentifier;
    std::optional<outside::URL> url;
    std::optional<std::string> documentIdentifier;
    std::string title;
    // The document fields; not every app knows them.
    std::optional<std::string> documentTitle;
    std::optional<outside::Date> documentDate;
    std::optional<double> documentTimeInterval;
    std::optional<outside::Date> receivedAt;
};

class FoundInSuggestionService {
public:
    static constexpr const char* kURLsDidChangeNotification = "com.zantic.FoundIn.URLSuggestionsDidChange";
    using Completion = std::function<void(std::optional<std::vector<FoundInURLSuggestion>>, std::optional<outside::Error>)>;

    static std::shared_ptr<FoundInSuggestionService> shared();
    // Replaces the process's service (tests); null restores a new empty one.
    static void setShared(std::shared_ptr<FoundInSuggestionService> service);

    FoundInSuggestionService();
    virtual ~FoundInSuggestionService() = default;

    // Whether the service answers queries over a range of dates.
    virtual bool offersRangedQuery() const { return true; }
    // Links whose document date (else their received date) lies in [start, end), apps in
    // `excludedBundleIdentifiers` left out, newest first, at most `limit`.
    virtual void urlsFoundBetween(outside::Date start, outside::Date end, std::vector<std::string> excludedBundleIdentifiers, std::size_t limit,
                                  Completion completion);
    // The `limit` most recently received links.
    virtual void recentURLsWithLimit(std::size_t limit, Completion completion);

    void reportSuggestions(std::vector<FoundInURLSuggestion> suggestions);

protected:
    const dispatch::QueuePtr& queue() const { return queue_; }

private:
    dispatch::QueuePtr queue_;
    std::mutex mutex_;
    std::vector<FoundInURLSuggestion> suggestions_;
};

}  // namespace outside::desktop
