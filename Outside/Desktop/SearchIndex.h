// The system's search index as the browser uses it: apps index items (an identifier, a content
// type, text and a content URL), and queries written in the index's query language find them.
// The language here is the part the browser speaks:
//
//     textContent == "<text>*"cd && contentType == "<type>"
//
// Quoted strings take backslash escapes (\" \\ \*); an unescaped "*" at the end of the text is
// the any-characters wildcard (a match where a word of the item's text begins with the text),
// without it the whole text must be equal; the "cd" flags compare without regard to case and
// diacritics. A query runs on the index's serial queue: its found-items handler gets the
// matches in batches, then its completion handler runs once (with an error for a query that
// does not parse). A cancelled query reports no more items; its completion handler still runs,
// with a cancellation error.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop::searchindex {

struct Item {
    std::string uniqueIdentifier;
    std::string contentType;
    std::string textContent;
    std::optional<URL> contentURL;
};

inline constexpr std::string_view kSearchIndexErrorDomain = "com.zantic.outside.SearchIndexError";

class SearchIndex {
public:
    static std::shared_ptr<SearchIndex> defaultIndex();
    SearchIndex();

    // Adds items, replacing those with the same identifier.
    void indexItems(std::vector<Item> items);
    void deleteAllItems();
    std::vector<Item> items() const;
    const dispatch::QueuePtr& queue() const { return queue_; }

private:
    mutable std::mutex mutex_;
    std::vector<Item> items_;  // guarded by mutex_
    dispatch::QueuePtr queue_;
};

struct QueryContext {
    bool supportsPrivateFlag = true;
    bool isPrivate = false;  // asked for private results only (the browser's own items)
    std::vector<std::string> fetchAttributes;
};

class SearchQuery : public std::enable_shared_from_this<SearchQuery> {
public:
    static std::shared_ptr<SearchQuery> make(std::shared_ptr<SearchIndex> index, std::string queryString, QueryContext context);

    std::function<void(const std::vector<Item>&)> foundItemsHandler;
    std::function<void(std::optional<Error>)> completionHandler;

    void start();
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_.load(); }

    SearchQuery(std::shared_ptr<SearchIndex> index, std::string queryString, QueryContext context)
        : index_(std::move(index)), queryString_(std::move(queryString)), context_(std::move(context)) {}

private:
    std::shared_ptr<SearchIndex> index_;
    std::string queryString_;
    QueryContext context_;
    std::atomic<bool> cancelled_{false};
};

// Escapes text to stand as literal text inside a quoted string of the query language.
std::string escapeQueryText(std::string_view text);
// Lower case without diacritics (ASCII and the Latin-1 letters), for comparison.
std::string foldForSearch(std::string_view text);

}  // namespace outside::desktop::searchindex
