// One validation pass over the elements that should be hidden on the current page: asks the
// page three ways (hit test, text search, selectors) which elements could be each of them, and
// sorts the candidates into targets to hide with paint suppression, targets to hide with a
// display:none rule, and targets to reveal because they no longer look like what was hidden.
//
// Main queue. The pass starts on the next main-queue turn and completes once.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Erasquill/KRTElementTargetingResult.h"

// The page's element-targeting requests; each answers on the main queue. Nearby elements are
// excluded by the page, not here.
struct KRTErasquillTargeting {
    using Answer = std::function<void(std::vector<KRTErasquillTargetedElement>)>;
    std::function<void(outside::imaging::Point, Answer)> targetsAtPoint;
    std::function<void(const std::string& searchText, Answer)> targetsForSearchText;
    // One selector set per shadow-host level.
    std::function<void(const std::vector<std::set<std::string>>& selectors, Answer)> targetsForSelectors;
    // The view's bounds and magnification (for hit-test locations and geometry).
    outside::imaging::Rect webViewBounds;
    double zoomScale = 1;
    // The page itself, for the text a candidate shows only as pixels; none: rendered texts only.
    std::weak_ptr<outside::webengine::WebView> webView;
    // Whether the requests are those of `webView`'s page (set by `forWebView`).
    bool overWebView = false;

    // Whether there is still a page to ask: requests over a web view that has gone have none.
    bool hasPage() const { return !overWebView || !webView.expired(); }

    // The requests of a page in `webView`, over the engine (made beside the controller's page
    // scripts, which they run).
    static std::shared_ptr<KRTErasquillTargeting> forWebView(const std::shared_ptr<outside::webengine::WebView>& webView);
};

class KRTErasquillValidator : public std::enable_shared_from_this<KRTErasquillValidator> {
public:
    using Completion = std::function<void(KRTErasquillValidator&)>;

    // A pass over the page in `webView` (none: a page that is gone) with its engine's requests,
    // following the feature switch `KRTFeatureAvailability::erasquillRequiresVisualSimilarity`.
    static std::shared_ptr<KRTErasquillValidator> make(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                       std::vector<KRTErasquillElementPtr> elements,
                                                       std::vector<KRTErasquillTargetedElement> excludedTargets, Completion completion);
    // The same over the requests given (what the maker above is built on).
    // None `targeting` stands for a page that is gone: every request answers nothing.
    // `requiresVisualSimilarity` is read at each use; none reads the feature switch
    // `KRTFeatureAvailability::erasquillRequiresVisualSimilarity`.
    static std::shared_ptr<KRTErasquillValidator> make(std::shared_ptr<const KRTErasquillTargeting> targeting,
                                                       std::vector<KRTErasquillElementPtr> elements,
                                                       std::vector<KRTErasquillTargetedElement> excludedTargets, Completion completion,
                                                       std::function<bool()> requiresVisualSimilarity);

    // Drops the page and completes at once; later answers are ignored.
    void invalidate();

    const std::vector<KRTErasquillTargetedElement>& targetsToHideUsingDisplayNone() const { return displayNone_; }
    const std::vector<KRTErasquillTargetedElement>& targetsToHideUsingPaintAvoidance() const { return paintAvoidance_; }
    const std::vector<KRTErasquillTargetedElement>& targetsToReveal() const { return reveal_; }
    void forEachSimilarTargetedElement(const std::function<void(const KRTErasquillTargetedElement&, const KRTErasquillElementPtr&)>& visit) const;

private:
    KRTErasquillValidator() = default;
    void start();
    void collectCandidates(std::function<void()> done);
    void addSimilarTargets(const std::vector<KRTErasquillTargetedElement>& targets, const KRTErasquillElementPtr& element);
    void hide(const KRTErasquillTargetedElement& target, bool global, bool outOfFlow);
    void sortCandidates();
    // Each remaining candidate's text checked against its elements, all at once; `done` runs on
    // the main queue once every check answered. Candidates stay in the results.
    void sortByRenderedText(std::function<void()> done);
    void sortByRenderedText(const KRTErasquillTargetedElement& target, KRTElementTargetingTextSimilarity similarity, const KRTErasquillElementPtr& matched);
    void keepTargetsToAvoidPartiallyHiddenContent();
    void complete();

    std::shared_ptr<const KRTErasquillTargeting> targeting_;
    std::vector<KRTErasquillElementPtr> elements_;
    std::vector<KRTErasquillTargetedElement> excluded_;
    std::vector<std::shared_ptr<KRTElementTargetingResult>> results_;
    std::vector<KRTErasquillTargetedElement> paintAvoidance_, displayNone_, reveal_;
    std::vector<KRTErasquillElementAndTarget> similar_;
    // Each candidate a selector request found, with the element whose selectors found it.
    std::vector<std::pair<KRTErasquillTargetedElement, KRTErasquillElementPtr>> selectorMatches_;
    Completion completion_;
    std::function<bool()> requiresVisualSimilarity_;
};
