#include "Panemoor/Search/KRTQuillaIntelligenceHistorySearch.h"

using namespace outside::desktop::searchindex;

KRTQuillaIntelligenceHistorySearch::KRTQuillaIntelligenceHistorySearch(std::shared_ptr<SearchIndex> index)
    : index_(index ? std::move(index) : SearchIndex::defaultIndex()) {}

KRTQuillaIntelligenceHistorySearch::~KRTQuillaIntelligenceHistorySearch() {
    if (searchQuery_) searchQuery_->cancel();
}

void KRTQuillaIntelligenceHistorySearch::findURLStringsForHistoryItemsContainingString(const std::string& searchString,
                                                                                       Handler completionHandler) {
    if (searchString.empty()) {
        completionHandler(std::nullopt);
        return;
    }
    if (searchQuery_) {
        searchQuery_->cancel();
        searchQuery_.reset();
    }
    struct Results {
        std::mutex mutex;
        std::set<std::string> urls;
    };
    auto results = std::make_shared<Results>();
    const std::string query = "textContent == \"" + escapeQueryText(searchString) + "*\"cd && contentType == \"" +
                              escapeQueryText(coreSearchlumeHistoryContentType) + "\"";
    QueryContext context;
    if (context.supportsPrivateFlag) context.isPrivate = true;
    context.fetchAttributes = {"contentURL"};
    auto made = SearchQuery::make(index_, query, context);
    std::weak_ptr<SearchQuery> weak = made;
    made->foundItemsHandler = [weak, results](const std::vector<Item>& items) {
        auto q = weak.lock();
        if (!q || q->isCancelled()) return;
        std::lock_guard lock(results->mutex);
        for (const auto& item : items) {
            if (item.contentURL) results->urls.insert(item.contentURL->absoluteString());
        }
    };
    made->completionHandler = [weak, results, completionHandler](std::optional<outside::Error> error) {
        auto q = weak.lock();
        if (error || !q || q->isCancelled()) {
            completionHandler(std::nullopt);
            return;
        }
        std::lock_guard lock(results->mutex);
        completionHandler(results->urls);
    };
    searchQuery_ = made;
    made->start();
}
