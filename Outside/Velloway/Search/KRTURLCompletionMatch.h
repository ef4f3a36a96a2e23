// The address field's URL completion matches as the completion ranker sees them, the typed query
// and the ranker's search parameters. Plain values shared by pointer; not synchronised (the
// ranker's filters read them without changing them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KRTCompletionQuery {
public:
    explicit KRTCompletionQuery(std::string queryString) : queryString_(std::move(queryString)) {}
    const std::string& queryString() const { return queryString_; }
    // Whether the query may match looser than a word prefix (two or more words typed).
    bool lumora_allowsLooserMatchingInSearch() const;

private:
    std::string queryString_;
};

class KRTURLCompletionMatch {
public:
    virtual ~KRTURLCompletionMatch() = default;
    std::string originalURLString;
    std::optional<std::string> userVisibleURLString;
    std::optional<std::string> title;
    std::uint64_t matchLocation = 0;  // 9: the www subdomain; 0, 1: no usable match value
    bool isTopHit = false;
    double score = 0;
};

struct KRTBookmarkAndHistoryCompletionData {
    bool visitWasClientError = false;
    std::int64_t visitCount = 0;
    bool isBookmark = false;
};

class KRTBookmarkAndHistoryCompletionMatch : public KRTURLCompletionMatch {
public:
    KRTBookmarkAndHistoryCompletionData data;
};

using KRTURLCompletionMatchPointer = std::shared_ptr<const KRTURLCompletionMatch>;
