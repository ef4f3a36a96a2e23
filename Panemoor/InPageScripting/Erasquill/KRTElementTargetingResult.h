// One candidate page element that a validation pass found, with the hidden elements it may
// correspond to, and the questions the pass asks of it: do its media and link addresses match
// one of theirs, and is its geometry like one of theirs. Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"

namespace outside::webengine {
class WebView;
}

// How the candidate's text for similarity compares with the hidden elements' texts.
enum class KRTElementTargetingTextSimilarity : std::int64_t {
    Similar = 0,
    Different = 1,
    NoText = 2,
};

// How a candidate's media and link addresses (queries left out) compare with those of the
// hidden elements.
enum class KRTElementTargetingURLSimilarity : std::int64_t {
    NotContained = 0,    // contained in no element's set
    Contained = 1,       // contained in some element's set, equal to none
    EqualAndEmpty = 2,   // equal to an element's set, and empty
    Equal = 3,           // equal to an element's set, not empty
};

class KRTElementTargetingResult : public std::enable_shared_from_this<KRTElementTargetingResult> {
public:
    // Largest relative difference of width and of height for a similar geometry.
    static constexpr double kGeometryTolerance = 0.15;

    KRTElementTargetingResult(KRTErasquillTargetedElement target, const KRTErasquillElementPtr& element);

    const KRTErasquillTargetedElement& target() const { return target_; }
    const std::vector<KRTErasquillElementPtr>& globalElements() const { return globalElements_; }
    const std::vector<KRTErasquillElementPtr>& perSiteElements() const { return perSiteElements_; }
    bool isBackedByGlobalAction() const { return !globalElements_.empty(); }

    // Files the element under global or per-site (once each).
    void addElement(const KRTErasquillElementPtr& element);
    // `matched` is the element of an equal set, else the last whose set contains the
    // candidate's; none when neither.
    KRTElementTargetingURLSimilarity computeURLSimilarity(KRTErasquillElementPtr& matched) const;
    // Both sizes clamped to the view's; an element with the candidate's position type and
    // offset edges whose size differs by at most the tolerance on each side.
    bool hasSimilarGeometryInView(const outside::imaging::Size& viewSize) const;
    // The candidate's text for similarity checks (read from its picture in `webView` when it
    // prefers that) against each element's image-analysis text, else its render-tree text,
    // global elements first: Similar with the first element that matches, Different, or
    // NoText for an empty text; Different with no element when the result is gone by the time
    // the text is known (a result not held by a shared pointer counts as gone). Answers on the
    // main queue.
    void checkForSimilarRenderedText(const std::shared_ptr<outside::webengine::WebView>& webView,
                                     std::function<void(KRTElementTargetingTextSimilarity, KRTErasquillElementPtr)> completion) const;

private:
    // Global elements first; stops when the visitor answers false.
    template <typename Visitor>
    void forEachPotentiallySimilarElement(Visitor&& visitor) const;

    KRTErasquillTargetedElement target_;
    std::vector<KRTErasquillElementPtr> globalElements_;
    std::vector<KRTErasquillElementPtr> perSiteElements_;
};

// A confirmed correspondence of a hidden element and a page element.
struct KRTErasquillElementAndTarget {
    KRTErasquillElementPtr element;
    KRTErasquillTargetedElement target;
};

// The addresses with their queries removed; addresses that do not parse are dropped.
std::set<std::string> erasquillURLsWithoutQueries(const std::set<std::string>& urls);
