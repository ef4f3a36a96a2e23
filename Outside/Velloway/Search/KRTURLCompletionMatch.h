// One address the completion of the address field matched (a visited page, a bookmark, an
// open tab): its address as stored, its title, and what it was matched from; the ranking adds
// the address as shown, where the typed text matched, whether it is a top hit and its score.
// Shared; equal when every field is. A match is not changed once the ranking has made it, so
// shared matches are read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KRTURLCompletionMatch {
public:
    KRTURLCompletionMatch(std::optional<std::string> originalURLString, std::string title)
        : originalURLString_(std::move(originalURLString)), title_(std::move(title)) {}
    virtual ~KRTURLCompletionMatch() = default;

    const std::optional<std::string>& originalURLString() const { return originalURLString_; }
    // Empty when the page has no title.
    const std::string& title() const { return title_; }

    std::optional<std::string> userVisibleURLString;
    std::uint64_t matchLocation = 0;  // 9: the www subdomain; 0 and 1: no usable match value
    bool isTopHit = false;
    double score = 0;

    bool operator==(const KRTURLCompletionMatch&) const = default;
    std::size_t hash() const {
        const std::size_t url = originalURLString_ ? std::hash<std::string>{}(*originalURLString_) : 0x9e37;
        return url * 31 + std::hash<std::string>{}(title_);
    }

private:
    std::optional<std::string> originalURLString_;
    std::string title_;
};
using KRTURLCompletionMatchPtr = std::shared_ptr<const KRTURLCompletionMatch>;
using KRTURLCompletionMatchPointer = KRTURLCompletionMatchPtr;

struct KRTBookmarkAndHistoryCompletionData {
    bool visitWasClientError = false;  // the visit ended in an error response
    std::int64_t visitCount = 0;
    bool isBookmark = false;
};

// A match made from the browsing history and bookmarks.
class KRTBookmarkAndHistoryCompletionMatch : public KRTURLCompletionMatch {
public:
    using KRTURLCompletionMatch::KRTURLCompletionMatch;
    KRTBookmarkAndHistoryCompletionData data;
};
