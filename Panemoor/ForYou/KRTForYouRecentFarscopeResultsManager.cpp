/*
 * Turns the leading results of a search into recommendations and keeps them in a bounded cache,
 * oldest first. Results are filtered, titled and then stored, either at once or after a short
 * delay, while their images load separately and are set on the same shared objects. A topic query
 * takes a snapshot of the cache and filters it on the internal queue. One mutex guards the cache
 * and is also used when creating that queue.
 */
#include "Panemoor/ForYou/KRTForYouRecentFarscopeResultsManager.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Velloway/ForYou/KRTFarscopeSearchResult.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using namespace outside::desktop::search;

namespace {

// Counted by position before filtering: if the first two results are unsuitable, a good third one
// is still not looked at.
constexpr std::size_t kResultsConsidered = 2;
constexpr double kMinimumImageSide = 60;
constexpr auto kExistenceCheckDelay = std::chrono::milliseconds(200);
constexpr const char* kWebIndexSection = "com.zantic.farscope.web_index";

// Whitespace, newlines (any of Unicode's) and the em dash, from both ends.
bool isTrimmedCodePoint(UChar32 c) { return c == 0x2014 || u_isUWhiteSpace(c); }

// Works on whole code points, moving each end inward only past a character that may go; text made
// up entirely of such characters becomes empty.
std::string trimmed(const std::string& text) {
    // The ICU macros index with 32-bit signed integers, so longer text is returned untouched.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t begin = 0, end = static_cast<std::int32_t>(text.size());
    while (begin < end) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        // A negative code point marks malformed UTF-8; trimming stops there and leaves those bytes
        // in the text.
        if (c < 0 || !isTrimmedCodePoint(c)) break;
        begin = next;
    }
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isTrimmedCodePoint(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Outside the web index section the result's own title is used. Inside it, the card sections are
// tried in the order detailed row, row, compact row.
std::string titleForResult(const SearchResult& result) {
    if (result.sectionBundleIdentifier != kWebIndexSection) return result.title.text;
    if (const auto* detailed = result.lumora_firstInlineCardSectionOfClass(CardSectionKind::detailedRow)) {
        std::string text;
        if (!detailed->descriptions.empty()) text = detailed->descriptions.front().text;
        else if (detailed->title) text = detailed->title->text;
        // The fallback covers text that was empty before trimming; text that trims away to nothing
        // comes back empty, and the caller then skips the result.
        return text.empty() ? result.title.text : trimmed(text);
    }
    // A row without leading text gives an empty title instead of trying the next section, so the
    // caller skips that result.
    if (const auto* row = result.lumora_firstInlineCardSectionOfClass(CardSectionKind::row)) return row->leadingText ? row->leadingText->text : "";
    if (const auto* compact = result.lumora_firstInlineCardSectionOfClass(CardSectionKind::compactRow)) return compact->title ? compact->title->text : "";
    return result.title.text;
}

}  // namespace

bool KRTForYouRecentFarscopeResultsManager::_hasPermissibleResultTypeForResult(const SearchResult& result) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (result.identifier.rfind("wiki:", 0) == 0) return false;
    const auto type = KRTFarscopeSearchResult::resultTypeForResult(result);
    return type == 1 || type == 3 || type >= 6;
}

// An image is judged by its shorter side: 200 by 50 counts as 50 and is refused, while 100 by 90
// counts as 90 and beats 80 by 120. On equal sides the earlier candidate stays. The result is null
// when none reaches 60.
ResultImagePtr KRTForYouRecentFarscopeResultsManager::_bestAcceptableImageForVQResult(const SearchResult& result) {
    std::vector<ResultImagePtr> candidates{result.thumbnail, result.icon, result.completionImage, result.secondaryTitleImage};
    if (result.inlineCard && !result.inlineCard->cardSections.empty()) candidates.push_back(result.inlineCard->cardSections.front().thumbnail);
    ResultImagePtr best;
    double bestSide = 0;
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        const double side = std::min(candidate->width(), candidate->height());
        if (side >= kMinimumImageSide && side > bestSide) {
            best = candidate;
            bestSide = side;
        }
    }
    return best;
}

// The caller must hold the mutex and use the returned reference only while holding it.
KRTForYouRecentFarscopeResultsManager::Cache& KRTForYouRecentFarscopeResultsManager::_cacheEnsuringExistence() {
    if (!cache_) cache_.emplace();
    return *cache_;
}

// Keeps a list in storage order and a map from page address to list position, which must change
// together. Storing a page again replaces its entry and moves it to the end, so it is evicted
// last.
void KRTForYouRecentFarscopeResultsManager::store(const KRTForYouLinkRecommendationPtr& recommendation) {
    std::lock_guard lock(mutex_);
    auto& cache = _cacheEnsuringExistence();
    const auto& url = recommendation->pageURL().absoluteString();
    if (auto it = cache.byURL.find(url); it != cache.byURL.end()) {
        cache.order.erase(it->second);
        cache.byURL.erase(it);
    }
    cache.byURL.emplace(url, cache.order.insert(cache.order.end(), recommendation));
    while (cache.order.size() > kCacheCountLimit) {
        // The map key is read from the front entry, so the map has to be cleaned before the entry
        // is popped.
        cache.byURL.erase(cache.order.front()->pageURL().absoluteString());
        cache.order.pop_front();
    }
}

// The image load and the delayed store hold this manager only weakly, so neither keeps it alive.
void KRTForYouRecentFarscopeResultsManager::appendResultsIfApplicable(const std::vector<ResultPtr>& results, bool withDelayedExistenceCheck) {
    std::weak_ptr<KRTForYouRecommendationMediatorDataSource> weakSelf = weak_from_this();
    for (std::size_t i = 0; i < std::min(results.size(), kResultsConsidered); ++i) {
        const auto& result = results[i];
        if (!result || !_hasPermissibleResultTypeForResult(*result)) continue;
        if (!result->url || !lumora_isHTTPFamilyURL(*result->url)) continue;
        auto title = titleForResult(*result);
        if (title.empty()) continue;

        auto recommendation = std::make_shared<KRTForYouLinkRecommendation>(
            title, *result->url, outside::dispatch::wallNow(), KRTForYouLinkRecommendationSource::KRTForYouLinkRecommendationSourceRecentSearches,
            KRTForYouTopicSource::KRTForYouTopicSourceNone);
        recommendation->setFootnote(foryou::localizedString("From Recent Search", "From Recent Search"));
        recommendation->setSourceID(result->identifier);

        if (auto image = _bestAcceptableImageForVQResult(*result)) {
            // The load starts before the recommendation is stored and holds it strongly, so a late
            // image reaches the cached object. If loading or decoding fails, the recommendation
            // just stays without an image.
            image->loadImageDataWithCompletionHandler([weakSelf, recommendation](std::optional<outside::Data> bytes) {
                if (!bytes) return;
                auto decoded = outside::imaging::Image::withData(*bytes);
                if (!decoded) return;
                // The image is set before the notification, so whoever is notified can already
                // read it.
                outside::dispatch::Queue::main()->async([weakSelf, recommendation, decoded] {
                    recommendation->setImage(decoded);
                    if (auto self = weakSelf.lock()) self->notifyImageWasUpdatedForRecommendation(recommendation);
                });
            });
        }

        if (!withDelayedExistenceCheck) {
            store(recommendation);
            continue;
        }
        // Holding the result weakly is the check itself: if nobody else still owns the result
        // after 200 milliseconds, the recommendation is dropped.
        std::weak_ptr<const SearchResult> weakResult = result;
        outside::dispatch::Queue::main()->after(kExistenceCheckDelay, [weakSelf, weakResult, recommendation] {
            // The weak pointer has the base type, and it was made from an object of this class, so
            // the static downcast is valid.
            auto self = std::static_pointer_cast<KRTForYouRecentFarscopeResultsManager>(weakSelf.lock());
            if (self && weakResult.lock()) self->store(recommendation);
        });
    }
}

// None means nothing has been stored yet; an empty list means the cache exists but was cleared.
std::optional<KRTForYouRecommendationMediatorDataSource::Recommendations> KRTForYouRecentFarscopeResultsManager::recentRecommendations() const {
    std::lock_guard lock(mutex_);
    if (!cache_) return std::nullopt;
    return Recommendations(cache_->order.begin(), cache_->order.end());
}

void KRTForYouRecentFarscopeResultsManager::clearAllResults() {
    std::lock_guard lock(mutex_);
    if (!cache_) return;
    // Empties the cache but keeps it in existence, so later reads give an empty list, not none.
    cache_->order.clear();
    cache_->byURL.clear();
}

namespace {
constexpr const char* kRecentSearchesQueueLabel = "com.zantic.Lumora.KRTForYouRecentFarscopeResultsManager.internalQueue";
}

void KRTForYouRecentFarscopeResultsManager::_createInternalQueueIfNecessary() {
    foryou::serialQueueEnsuringExistence(mutex_, internalQueue_, kRecentSearchesQueueLabel);
}

void KRTForYouRecentFarscopeResultsManager::retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic,
                                                                                std::function<void(std::optional<Recommendations>)> completion) {
    emitStartRetrievingRecommendationsPerformanceMarker();
    auto queue = foryou::serialQueueEnsuringExistence(mutex_, internalQueue_, kRecentSearchesQueueLabel);
    // Taken on the caller's thread, so results stored or cleared after this call do not affect the
    // answer. The snapshot shares the recommendation objects and copies only the pointers.
    auto snapshot = recentRecommendations();
    queue->async([topic, snapshot = std::move(snapshot), completion] {
        if (completion) completion(recommendationsMatchingTopic(topic, snapshot));
    });
}

// Keeps the recommendations whose title or joined queries contain the title of the topic or of one
// of its associated topics, in their given order.
std::optional<KRTForYouRecommendationMediatorDataSource::Recommendations> KRTForYouRecentFarscopeResultsManager::recommendationsMatchingTopic(
    const KRTForYouTopic& topic, const std::optional<Recommendations>& array) {
    // None and an empty list go back unchanged, so the caller can still tell them apart.
    if (!array || array->empty()) return array;
    std::vector<std::string> titles{topic.title()};
    for (const auto& associated : topic.associatedTopics()) titles.push_back(associated.title());
    Recommendations kept;
    for (const auto& recommendation : *array) {
        const auto title = recommendation->title();
        const auto queries = recommendation->originalQueriesString();
        const bool matches = std::any_of(titles.begin(), titles.end(), [&](const std::string& t) {
            return foryou::containsText(title, t, true) || foryou::containsText(queries, t, true);
        });
        if (!matches) continue;
        // This changes the shared cached object, so a later query for another matching topic
        // overwrites the value.
        recommendation->setTopicSource(topic.source());
        kept.push_back(recommendation);
    }
    return kept;
}
