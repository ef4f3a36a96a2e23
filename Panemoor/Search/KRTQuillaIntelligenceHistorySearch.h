// Finds the pages of the browsing history whose text contains a given string, for the voice
// assistant's features, by asking the system's search index (where the browser indexes its
// history items with the history content type). The typed string is escaped for the index's
// query language, so it only ever stands as literal text. At most one query runs: a new request
// cancels the older one, whose handler then gets nothing.
//
// Requests come one at a time from one thread; handlers run on the index's queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Outside/Desktop/SearchIndex.h"

// The content type the browser indexes its history items under.
inline constexpr const char* coreSearchlumeHistoryContentType = "com.zantic.lumora.history";

class KRTQuillaIntelligenceHistorySearch {
public:
    using Handler = std::function<void(std::optional<std::set<std::string>>)>;

    explicit KRTQuillaIntelligenceHistorySearch(std::shared_ptr<outside::desktop::searchindex::SearchIndex> index = nullptr);
    ~KRTQuillaIntelligenceHistorySearch();

    void findURLStringsForHistoryItemsContainingString(const std::string& searchString, Handler completionHandler);

private:
    std::shared_ptr<outside::desktop::searchindex::SearchIndex> index_;
    std::shared_ptr<outside::desktop::searchindex::SearchQuery> searchQuery_;
};
