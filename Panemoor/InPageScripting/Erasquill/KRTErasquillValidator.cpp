/*
 * Runs a validation pass as a chain of asynchronous stages, each begun when the join of the
 * previous one has counted all its answers. Candidates are gathered into one result per page
 * element, thinned by URL and geometry, and then compared by text. Along the way they are put into
 * the hide and reveal lists, and confirmed matches are paired with their elements. A last step
 * moves some reveals back to hiding, so it must follow all text answers. Callbacks hold the
 * validator weakly, and an emptied completion stops the stages that follow.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillValidator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using outside::log::Pub;

namespace {

const outside::log::Handle& erasquillValidationLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Erasquill");
    return handle;
}

// Calls `done` on the main queue once it has been released `count` times.
std::function<void()> erasquillJoin(std::size_t count, std::function<void()> done) {
    // The copies of the returned function share one plain counter, so all releases must come on
    // the same queue. `count` must be at least 1: zero would wrap round on the first release and
    // `done` would not run when expected. Callers therefore handle empty lists themselves.
    auto remaining = std::make_shared<std::size_t>(count);
    return [remaining, done = std::move(done)] {
        if (--*remaining == 0) outside::dispatch::Queue::main()->async(done);
    };
}

}  // namespace

// Without a web view the targeting is null, so no request is sent, each is answered with no
// targets, and the pass completes with empty lists.
std::shared_ptr<KRTErasquillValidator> KRTErasquillValidator::make(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                   std::vector<KRTErasquillElementPtr> elements,
                                                                   std::vector<KRTErasquillTargetedElement> excludedTargets, Completion completion) {
    return make(webView ? KRTErasquillTargeting::forWebView(webView) : nullptr, std::move(elements), std::move(excludedTargets), std::move(completion),
                {});
}

std::shared_ptr<KRTErasquillValidator> KRTErasquillValidator::make(std::shared_ptr<const KRTErasquillTargeting> targeting,
                                                                   std::vector<KRTErasquillElementPtr> elements,
                                                                   std::vector<KRTErasquillTargetedElement> excludedTargets, Completion completion,
                                                                   std::function<bool()> requiresVisualSimilarity) {
    auto validator = std::shared_ptr<KRTErasquillValidator>(new KRTErasquillValidator);
    validator->targeting_ = std::move(targeting);
    // Later stages dereference the elements without a check, so nulls are removed here.
    std::erase(elements, nullptr);
    validator->elements_ = std::move(elements);
    validator->excluded_ = std::move(excludedTargets);
    validator->completion_ = std::move(completion);
    validator->requiresVisualSimilarity_ =
        requiresVisualSimilarity ? std::move(requiresVisualSimilarity) : [] { return KRTFeatureAvailability::erasquillRequiresVisualSimilarity(); };
    // The pass does not keep its validator alive. The caller must hold the returned pointer until
    // completion; if it is dropped earlier, the pass ends without calling the completion.
    std::weak_ptr<KRTErasquillValidator> weak = validator;
    // Starting on a later turn lets the caller store the returned pointer before any result can
    // arrive.
    outside::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->start();
    });
    return validator;
}

// The completion sees whatever the lists hold at this moment, which may be a partly sorted result.
void KRTErasquillValidator::invalidate() {
    targeting_.reset();
    complete();
}

// The completion is taken out of the field before it is called, so a second call, or one made from
// inside the completion, finds nothing to run. The empty field is also the sign by which later
// stages know that the pass is over.
void KRTErasquillValidator::complete() {
    if (auto completion = std::exchange(completion_, nullptr)) completion(*this);
}

void KRTErasquillValidator::start() {
    // The pass may have been invalidated between its making and this turn.
    if (!completion_) return;
    erasquillValidationLog().debug("Validating {} erasquill element(s)", {Pub(elements_.size())});
    const auto started = std::chrono::steady_clock::now();
    std::weak_ptr<KRTErasquillValidator> weak = weak_from_this();
    collectCandidates([weak, started] {
        auto self = weak.lock();
        if (!self || !self->completion_) return;
        erasquillValidationLog().debug("- Found {} potentially similar target(s)", {Pub(self->results_.size())});
        // URL and geometry go first because they need no waiting, and each candidate they settle
        // is one fewer text check, which may need a snapshot.
        self->sortCandidates();
        self->sortByRenderedText([weak, started] {
            auto self = weak.lock();
            if (!self || !self->completion_) return;
            // Needs the finished reveal and similar lists, so it cannot run before the last text
            // answer.
            self->keepTargetsToAvoidPartiallyHiddenContent();
            auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            erasquillValidationLog().debug("- Finished validation in {} ms", {Pub(static_cast<long long>(std::llround(ms)))});
            self->complete();
        });
    });
}

void KRTErasquillValidator::collectCandidates(std::function<void()> done) {
    // A join of zero would not fire, so the empty case queues `done` itself, still on a later turn
    // as in the normal case.
    if (elements_.empty()) return outside::dispatch::Queue::main()->async(std::move(done));
    // Each element owes exactly three releases, one each for hit test, text search and selectors.
    // Four elements make 12. A way that does not apply must still call `add` with no targets, or
    // the pass would never finish.
    auto release = erasquillJoin(elements_.size() * 3, std::move(done));
    std::weak_ptr<KRTErasquillValidator> weak = weak_from_this();
    auto targeting = targeting_;
    for (const auto& element : elements_) {
        auto add = [weak, element, release](std::vector<KRTErasquillTargetedElement> targets) {
            // The release stands outside the check, so the count stays right even when the
            // validator has gone.
            if (auto self = weak.lock()) self->addSimilarTargets(targets, element);
            release();
        };
        // Only elements out of the flow are looked up by position; the others rely on text and
        // selectors.
        if (targeting && element->isOutOfFlow() && targeting->targetsAtPoint) {
            // Over a web view, its bounds and magnification as they are now.
            auto view = targeting->overWebView ? targeting->webView.lock() : nullptr;
            targeting->targetsAtPoint(view ? element->hitTestLocationInWebView(*view)
                                           : element->hitTestLocationInWebView(targeting->webViewBounds, targeting->zoomScale),
                                      add);
        } else
            add({});
        if (targeting && !element->searchableText.empty() && targeting->targetsForSearchText)
            targeting->targetsForSearchText(element->searchableText, add);
        else
            add({});
        // Each non-empty group is a request of its own, yet the element may release only once for
        // selectors. With two groups, the inner join waits for both answers and then passes the
        // gathered targets to `add` in a single call.
        std::vector<std::vector<std::set<std::string>>> groups;
        for (const auto& group : element->allSelectorsIncludingShadowHosts)
            if (!group.empty()) groups.push_back(group);
        if (!targeting || groups.empty() || !targeting->targetsForSelectors) {
            add({});
            continue;
        }
        auto gathered = std::make_shared<std::vector<KRTErasquillTargetedElement>>();
        auto allGroups = erasquillJoin(groups.size(), [gathered, add] { add(*gathered); });
        for (const auto& group : groups)
            targeting->targetsForSelectors(group, [weak, element, gathered, allGroups](std::vector<KRTErasquillTargetedElement> targets) {
                // Recorded before `addSimilarTargets` filters anything, so excluded and nearby
                // targets are entered here too. The partial-hiding step looks its targets up in
                // this list.
                if (auto self = weak.lock())
                    for (const auto& target : targets) {
                        auto it = std::find_if(self->selectorMatches_.begin(), self->selectorMatches_.end(),
                                               [&](const auto& entry) { return entry.first.isSameElement(target); });
                        if (it == self->selectorMatches_.end()) self->selectorMatches_.emplace_back(target, element);
                        else it->second = element;  // the last element wins
                    }
                // A target found by two groups is gathered twice; `addSimilarTargets` merges it
                // into one result.
                gathered->insert(gathered->end(), targets.begin(), targets.end());
                allGroups();
            });
    }
}

// Keeps one result per page element. If a hit test for one element and a selector of another find
// the same target, the second find adds its element to the existing result, and the later
// comparisons can consider both.
void KRTErasquillValidator::addSimilarTargets(const std::vector<KRTErasquillTargetedElement>& targets, const KRTErasquillElementPtr& element) {
    for (const auto& target : targets) {
        if (target.isNearbyTarget) continue;
        auto same = [&](const KRTErasquillTargetedElement& other) { return other.isSameElement(target); };
        if (std::any_of(excluded_.begin(), excluded_.end(), same)) continue;
        auto it = std::find_if(results_.begin(), results_.end(), [&](const auto& r) { return r->target().isSameElement(target); });
        if (it != results_.end()) (*it)->addElement(element);
        else results_.push_back(std::make_shared<KRTElementTargetingResult>(target, element));
    }
}

// Only a target that is both per-site and in the flow gets the display:none rule. A global one
// goes to paint suppression even when in the flow, and so does a per-site one out of the flow.
void KRTErasquillValidator::hide(const KRTErasquillTargetedElement& target, bool global, bool outOfFlow) {
    (global || outOfFlow ? paintAvoidance_ : displayNone_).push_back(target);
}

void KRTErasquillValidator::sortCandidates() {
    // Read once, so that both passes below follow the same setting even if the switch changes.
    const bool visual = requiresVisualSimilarity_();
    // Candidates already hidden by paint suppression.
    std::erase_if(results_, [&](const std::shared_ptr<KRTElementTargetingResult>& held) {
        const auto& result = *held;
        const auto& target = result.target();
        // A candidate that is still visible has nothing to confirm here and goes on to the
        // geometry and text checks.
        if (!target.isInVisibilityAdjustmentSubtree) return false;
        // When visual similarity is not required, being hidden already is enough: the target stays
        // hidden without a comparison and is not entered among the similar pairs.
        if (!visual) {
            hide(target, result.isBackedByGlobalAction(), target.lumora_isOutOfFlow());
            return true;
        }
        KRTErasquillElementPtr matched;
        switch (result.computeURLSimilarity(matched)) {
        // Neither outcome proves a match, so the candidate stays and is judged by geometry and
        // text.
        case KRTElementTargetingURLSimilarity::NotContained:
        case KRTElementTargetingURLSimilarity::EqualAndEmpty:
            return false;
        // Containment settles the candidate without putting it in any list: it is neither hidden
        // anew nor revealed, and no similar pair is recorded.
        case KRTElementTargetingURLSimilarity::Contained:
            erasquillValidationLog().debug("- Found similar URLs: {} ({})",
                                           {outside::log::Priv(target.debugDescription()), Pub(matched && matched->isBackedByGlobalAction() ? "global" : "per-site")});
            return true;
        // Equal URLs are a full match. The pair is recorded so that the element counts as
        // confirmed in the partial-hiding step.
        case KRTElementTargetingURLSimilarity::Equal:
            hide(target, matched->isBackedByGlobalAction(), target.lumora_isOutOfFlow());
            similar_.push_back({matched, target});
            erasquillValidationLog().debug("- Found similar URLs: {} ({})",
                                           {outside::log::Priv(target.debugDescription()), Pub(matched->isBackedByGlobalAction() ? "global" : "per-site")});
            return true;
        }
        return true;
    });
    // Different geometry.
    std::erase_if(results_, [&](const std::shared_ptr<KRTElementTargetingResult>& held) {
        const auto& result = *held;
        // A web view that went away during the pass is no web view: no candidate is kept.
        if (!targeting_ || !targeting_->hasPage()) return true;
        const auto& bounds = targeting_->webViewBounds;
        // Similar geometry is not yet a match; it only keeps the candidate for the text check.
        if (result.hasSimilarGeometryInView({bounds.width, bounds.height})) return false;
        const auto& target = result.target();
        // Only something now hidden can be revealed. A visible candidate of another shape is just
        // dropped and stays visible.
        if (visual && target.isInVisibilityAdjustmentSubtree) reveal_.push_back(target);
        erasquillValidationLog().debug("- Found different geometry{}: {}",
                                       {Pub(target.isInVisibilityAdjustmentSubtree ? " (hidden)" : ""), outside::log::Priv(target.debugDescription())});
        return true;
    });
}

void KRTErasquillValidator::sortByRenderedText(std::function<void()> done) {
    if (results_.empty()) return outside::dispatch::Queue::main()->async(std::move(done));
    auto release = erasquillJoin(results_.size(), std::move(done));
    auto view = targeting_ ? targeting_->webView.lock() : nullptr;
    std::weak_ptr<KRTErasquillValidator> weak = weak_from_this();
    for (const auto& result : results_) {
        // All checks start together and may answer in any order. Sorting an answer must not change
        // `results_`, since a check that answered at once would do so during this loop.
        result->checkForSimilarRenderedText(view, [weak, target = result->target(), release](KRTElementTargetingTextSimilarity similarity,
                                                                                           KRTErasquillElementPtr matched) {
            if (auto self = weak.lock()) self->sortByRenderedText(target, similarity, matched);
            release();
        });
    }
}

// Similar text with a matching element hides the target and records the pair. Different text
// reveals the target, but only if it is hidden now and visual similarity is required. In the
// remaining cases, such as no text, it enters no list.
void KRTErasquillValidator::sortByRenderedText(const KRTErasquillTargetedElement& target, KRTElementTargetingTextSimilarity similarity,
                                               const KRTErasquillElementPtr& matched) {
    const char* found = similarity == KRTElementTargetingTextSimilarity::Similar     ? "similar text"
                        : similarity == KRTElementTargetingTextSimilarity::Different ? "different text"
                                                                                     : "no text";
    erasquillValidationLog().debug("- Found {}: {} ({} rule)", {Pub(found), outside::log::Priv(target.debugDescription()),
                                                               Pub(!matched ? "no" : matched->isBackedByGlobalAction() ? "global" : "per-site")});
    if (similarity == KRTElementTargetingTextSimilarity::Similar && matched) {
        hide(target, matched->isBackedByGlobalAction(), target.lumora_isOutOfFlow());
        similar_.push_back({matched, target});
    } else if (similarity == KRTElementTargetingTextSimilarity::Different && requiresVisualSimilarity_() && target.isInVisibilityAdjustmentSubtree) {
        reveal_.push_back(target);
    }
}

// The confirmed pairs are read in place rather than copied into sets, so this step keeps no
// element or target alive.
void KRTErasquillValidator::keepTargetsToAvoidPartiallyHiddenContent() {
    // Several parts of a page may be found by one element's selectors. Say they find A and B, A's
    // text is similar, and B is hidden with different text. B is in the reveal list, but A has
    // confirmed the element, so B is moved back to hiding and the two stay hidden together.
    if (reveal_.empty()) return;
    std::erase_if(reveal_, [&](const KRTErasquillTargetedElement& target) {
        auto it = std::find_if(selectorMatches_.begin(), selectorMatches_.end(), [&](const auto& entry) { return entry.first.isSameElement(target); });
        // A target found only by hit test or text search has no selector entry, so its reveal
        // stands.
        if (it == selectorMatches_.end()) return false;
        const auto& element = it->second;
        // Elements are compared by pointer: the very same element must have been confirmed, not
        // one with equal contents.
        bool confirmed = std::any_of(similar_.begin(), similar_.end(), [&](const auto& pair) { return pair.element == element; });
        if (!confirmed) return false;
        // The choice of list follows the element's own flow here, whereas the earlier steps ask
        // the target.
        hide(target, element->isBackedByGlobalAction(), element->isOutOfFlow());
        erasquillValidationLog().debug("- Keeping {} hidden to avoid partially hidden content", {outside::log::Priv(target.debugDescription())});
        return true;
    });
}

// Visits only pairs confirmed by equal URLs or similar text. Targets hidden because visual
// similarity was not required, or kept hidden by the last step, are in the hide lists but are not
// visited through those decisions.
void KRTErasquillValidator::forEachSimilarTargetedElement(
    const std::function<void(const KRTErasquillTargetedElement&, const KRTErasquillElementPtr&)>& visit) const {
    for (const auto& pair : similar_) {
        if (pair.element) visit(pair.target, pair.element);
        else erasquillValidationLog().error("Error: targeted element hidden by validation is not similar to any erasquill element");
    }
}
