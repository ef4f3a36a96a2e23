/*
 * Compares one page candidate with the hidden elements filed under it, by addresses, by size and
 * by text. The three checks walk the elements through one visitor, which decides when to stop: the
 * size and text checks end at the first match, while the address check goes on past a partial
 * match in search of an equal one. Addresses and size are answered at once. Text arrives through a
 * callback, so the object must be held by a shared pointer until then.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTElementTargetingResult.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/URLQueryExtras.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillImageAnalysis.h"

namespace {

// Each side is cut on its own: 1000 by 600 in a view of 400 by 800 becomes 400 by 600. Two
// elements that both overflow the view thus count as equally wide.
outside::imaging::Size targetingSizeClampedToView(const outside::imaging::Size& size, const outside::imaging::Size& view) {
    return {std::min(size.width, view.width), std::min(size.height, view.height)};
}

// `std::includes` needs sorted ranges, which a `std::set` provides. An empty inner set is
// contained in any outer one.
bool targetingSetContains(const std::set<std::string>& outer, const std::set<std::string>& inner) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

}  // namespace

// Each URL without its query; a text that is no URL, or a URL that gives none, is dropped.
std::set<std::string> erasquillURLsWithoutQueries(const std::set<std::string>& urls) {
    // Being a set, it merges addresses that differ only in their queries.
    std::set<std::string> out;
    for (const auto& text : urls) {
        auto url = outside::URL::parse(text);
        if (!url) continue;
        if (auto bare = lumora_URLByRemovingQuery(*url)) out.insert(bare->absoluteString());
    }
    return out;
}

// Goes through `addElement`, so a null element leaves both lists empty and the checks then find no
// match.
KRTElementTargetingResult::KRTElementTargetingResult(KRTErasquillTargetedElement target, const KRTErasquillElementPtr& element)
    : target_(std::move(target)) {
    addElement(element);
}

void KRTElementTargetingResult::addElement(const KRTErasquillElementPtr& element) {
    if (!element) return;
    auto& into = element->isBackedByGlobalAction() ? globalElements_ : perSiteElements_;
    // Compares pointers, not contents: two separate elements that look alike are both kept.
    if (std::find(into.begin(), into.end(), element) == into.end()) into.push_back(element);
}

template <typename Visitor>
void KRTElementTargetingResult::forEachPotentiallySimilarElement(Visitor&& visitor) const {
    // The `return` leaves both loops, so a visitor that stops among the global elements never sees
    // the per-site ones.
    for (const auto* list : {&globalElements_, &perSiteElements_})
        for (const auto& element : *list)
            if (!visitor(element)) return;
}

// For a candidate with {a, b}, an element with {a, b, c} gives Contained and the walk goes on; a
// later one with {a, b} replaces it as the match and ends the walk with Equal.
KRTElementTargetingURLSimilarity KRTElementTargetingResult::computeURLSimilarity(KRTErasquillElementPtr& matched) const {
    matched.reset();
    const auto targetURLs = erasquillURLsWithoutQueries(target_.mediaAndLinkURLs);
    bool equal = false, contained = false;
    forEachPotentiallySimilarElement([&](const KRTErasquillElementPtr& element) {
        const auto elementURLs = erasquillURLsWithoutQueries(element->mediaAndLinkURLs);
        if (elementURLs == targetURLs) {
            matched = element;
            equal = contained = true;
            return false;
        }
        if (targetingSetContains(elementURLs, targetURLs)) {
            matched = element;
            contained = true;
        }
        return true;
    });
    // An equal set raises both flags, so equality has to be tested first.
    if (equal) return targetURLs.empty() ? KRTElementTargetingURLSimilarity::EqualAndEmpty : KRTElementTargetingURLSimilarity::Equal;
    return contained ? KRTElementTargetingURLSimilarity::Contained : KRTElementTargetingURLSimilarity::NotContained;
}

bool KRTElementTargetingResult::hasSimilarGeometryInView(const outside::imaging::Size& viewSize) const {
    const auto target = targetingSizeClampedToView({target_.bounds.width, target_.bounds.height}, viewSize);
    // The differences below are divided by the candidate's sides, so a zero side must leave here.
    if (target.width == 0 || target.height == 0) return false;
    bool similar = false;
    forEachPotentiallySimilarElement([&](const KRTErasquillElementPtr& element) {
        const auto size = targetingSizeClampedToView({element->geometry.width, element->geometry.height}, viewSize);
        // The difference is relative to the candidate: for a width of 200, an element of 230 just
        // passes (30 / 200 = 0.15) and one of 231 does not.
        similar = element->positionType == target_.positionType && element->anchor == target_.offsetEdges && size.width != 0 &&
                  size.height != 0 && std::abs(target.width - size.width) / target.width <= kGeometryTolerance &&
                  std::abs(target.height - size.height) / target.height <= kGeometryTolerance;
        return !similar;
    });
    return similar;
}

void KRTElementTargetingResult::checkForSimilarRenderedText(
    const std::shared_ptr<outside::webengine::WebView>& webView,
    std::function<void(KRTElementTargetingTextSimilarity, KRTErasquillElementPtr)> completion) const {
    // A weak pointer keeps a pending text request from prolonging this object's life.
    std::weak_ptr<const KRTElementTargetingResult> weak = weak_from_this();
    target_.lumora_renderedTextForCheckingSimilarityWithCompletion(webView, [weak, completion = std::move(completion)](std::string text) {
        auto result = weak.lock();
        if (!result) return completion(KRTElementTargetingTextSimilarity::Different, nullptr);
        if (text.empty()) return completion(KRTElementTargetingTextSimilarity::NoText, nullptr);
        KRTErasquillElementPtr matched;
        // The lists are read when the text arrives, so elements added in the meantime are compared
        // too.
        result->forEachPotentiallySimilarElement([&](const KRTErasquillElementPtr& element) {
            if (lumora_hasSimilarText(text, element->imageAnalysisText) || lumora_hasSimilarText(text, element->renderTreeText)) matched = element;
            return !matched;
        });
        completion(matched ? KRTElementTargetingTextSimilarity::Similar : KRTElementTargetingTextSimilarity::Different, matched);
    });
}
