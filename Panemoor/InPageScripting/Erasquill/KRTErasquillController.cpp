#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillImageAnalysis.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillStyleSheet.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/ContentRules/ContentRuleList.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTInternalFeedbackSnagboard.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/VisibilityAdjustment.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

using outside::Value;
using outside::imaging::Point;
using outside::imaging::Rect;

namespace {

const outside::log::Handle& erasquillLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Erasquill");
    return handle;
}


// Describes the element and the containers around it that cover nearly the same area, as
// targets: position, anchored edges, texts, unique selectors and the media and links inside.
constexpr const char* kDescribeTargetsBody = R"JS(
const esc = (s) => CSS.escape(s);
const positions = {static: 0, relative: 1, absolute: 2, sticky: 3, fixed: 4};
const uniqueIn = (root, selector) => { try { return root.querySelectorAll(selector).length === 1; } catch (e) { return false; } };
const pathSelector = (e) => {
  const root = e.getRootNode();
  const parts = [];
  for (let n = e; n && n.nodeType === 1; n = n.parentElement) {
    if (n.id && uniqueIn(root, '#' + esc(n.id))) { parts.unshift('#' + esc(n.id)); break; }
    let part = n.localName;
    const parent = n.parentElement;
    if (parent) {
      const same = Array.from(parent.children).filter((c) => c.localName === n.localName);
      if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(n) + 1) + ')';
    }
    parts.unshift(part);
    if (n.localName === 'body' || n.localName === 'html') break;
  }
  return parts.join(' > ');
};
const selectorsOf = (e) => {
  const list = [];
  const root = e.getRootNode();
  if (e.id && uniqueIn(root, '#' + esc(e.id))) list.push('#' + esc(e.id));
  const classes = Array.from(e.classList).map((c) => '.' + esc(c)).join('');
  if (classes && uniqueIn(root, e.localName + classes)) list.push(e.localName + classes);
  const path = pathSelector(e);
  if (!list.includes(path)) list.push(path);
  return list;
};
const levelsOf = (e) => {
  const levels = [selectorsOf(e)];
  for (let root = e.getRootNode(); root instanceof ShadowRoot; root = root.host.getRootNode()) levels.unshift(selectorsOf(root.host));
  return levels;
};
const describe = (e) => {
  const r = e.getBoundingClientRect();
  const style = getComputedStyle(e);
  const position = positions[style.position] ?? 0;
  let edges = 0;
  if (position >= 2) {
    // The computed (not the used) offsets: an edge left "auto" is not anchored.
    const m = e.computedStyleMap ? e.computedStyleMap() : null;
    const set = (p) => (m ? String(m.get(p)) : style[p]) !== 'auto';
    if (set('left')) edges |= 1;
    if (set('top')) edges |= 2;
    if (set('right')) edges |= 4;
    if (set('bottom')) edges |= 8;
  }
  const urls = [];
  for (const m of e.querySelectorAll('img[src], video[src], a[href]')) { if (urls.length >= 20) break; urls.push(m.src || m.href); }
  let large = false;
  for (const m of e.querySelectorAll('img, video, canvas, iframe')) {
    const mr = m.getBoundingClientRect();
    if (mr.width * mr.height >= 0.5 * r.width * r.height && r.width * r.height > 0) { large = true; break; }
  }
  // Text left unpainted is not rendered, yet it is what the element would show.
  const text = ((style.visibility === 'hidden' ? e.textContent : e.innerText) || '').replace(/\s+/g, ' ').trim().slice(0, 2000);
  return {bounds: [r.x, r.y, r.width, r.height], position, edges, text,
          label: (e.getAttribute('aria-label') || text).slice(0, 2000), selectors: levelsOf(e), urls, large};
};
const similar = (a, b) => {
  const ix = Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left));
  const iy = Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
  const o = ix * iy, aa = a.width * a.height, bb = b.width * b.height;
  return aa > 0 && bb > 0 && o / aa >= 0.8 && o / bb >= 0.8;
};
// A point over no element of its own hits the document's root or body: hiding either would
// blank every page of the site, so neither is ever picked.
const doc = el.ownerDocument;
if (el === doc.documentElement || el === doc.body) return {targets: []};
const targets = [describe(el)];
const first = el.getBoundingClientRect();
for (let p = el.parentElement, n = 0; p && n < 5 && p !== document.body && p !== document.documentElement; p = p.parentElement, n++) {
  if (!similar(first, p.getBoundingClientRect())) break;
  targets.push(describe(p));
}
return {targets};
)JS";

// Whether the page is locked: no scrolling or no pointer events on the root or the body, or a
// fixed body far taller than the view (the page was pinned under an overlay).
constexpr const char* kErasquillPageIsLockedBody = R"JS(
const body = document.body, root = document.documentElement;
if (body) {
  const s = getComputedStyle(body);
  if (s.overflow === 'hidden' || s.pointerEvents === 'none') return true;
  const v = window.visualViewport;
  const viewHeight = v ? v.height * v.scale : window.innerHeight;
  if (s.position === 'fixed' && body.getBoundingClientRect().height > 2 * viewHeight) return true;
}
if (root) {
  const s = getComputedStyle(root);
  if (s.overflow === 'hidden' || s.pointerEvents === 'none') return true;
}
return false;
)JS";

// Disables the focused control when an element of the selectors holds it.
constexpr const char* kErasquillDisableActiveElementBody = R"JS(
const active = document.activeElement;
if (!active || active === document.body || active.disabled) return false;
for (const e of document.querySelectorAll(selectors)) {
  if (!e.contains(active)) continue;
  active.disabled = true;
  active.setAttribute('aria-disabled', 'true');
  return true;
}
return false;
)JS";

// The elements whose rendered text is the given one (folded white space and ASCII case), the
// innermost of each nesting, at most five, as selectors that name each by its place.
constexpr const char* kErasquillSearchTextBody = R"JS(
const fold = (t) => (t || '').replace(/\s+/g, ' ').trim().toLowerCase();
const want = fold(text);
if (!want) return [];
const placeOf = (e) => {
  const parts = [];
  for (let n = e; n && n.parentElement; n = n.parentElement) parts.unshift(n.localName + ':nth-child(' + (Array.prototype.indexOf.call(n.parentElement.children, n) + 1) + ')');
  return ':root > ' + parts.join(' > ');
};
const found = [];
for (const e of document.body ? document.body.querySelectorAll('*') : []) {
  if (!fold(e.textContent).includes(want) || fold(e.innerText) !== want) continue;
  if (Array.from(e.children).some((c) => fold(c.innerText) === want)) continue;
  found.push(placeOf(e));
  if (found.length >= 5) break;
}
return found;
)JS";

double erasquillNumber(const Value* v) {
    return v ? v->asDouble().value_or(0) : 0;
}

Rect erasquillRect(const Value* v) {
    const auto* a = v ? v->asArray() : nullptr;
    if (!a || a->size() != 4) return {};
    return {(*a)[0].asDouble().value_or(0), (*a)[1].asDouble().value_or(0), (*a)[2].asDouble().value_or(0), (*a)[3].asDouble().value_or(0)};
}

// A whole number the page gave (a position kind, a set of edges): the page controls it, so a
// value that is no number within `low`..`high` (beyond 2^63, infinite, not a number) is no kind
// or edge at all and reads as 0. Converting such a double to an integer would be undefined.
template <typename Integer>
Integer erasquillInteger(const Value* v, double low, double high) {
    double d = erasquillNumber(v);
    if (!(d >= low && d < high)) return 0;
    return static_cast<Integer>(d);
}

std::string erasquillText(const Value* v) {
    return v && v->asString() ? *v->asString() : std::string();
}

// The page's answer is untrusted input: anything out of shape is dropped.
std::vector<KRTErasquillTargetedElement> targetsFromValue(const Value& value, const outside::webengine::ElementHandle& handle) {
    std::vector<KRTErasquillTargetedElement> targets;
    const auto* list = value.find("targets");
    if (!list || !list->asArray()) return targets;
    for (const auto& entry : *list->asArray()) {
        if (!entry.asDictionary()) continue;
        KRTErasquillTargetedElement t;
        t.handle = handle;
        // Only the element itself has a handle here; the containers around it get identities
        // of their own that no engine handle can have, so they never compare as the element,
        // until the engine names them (erasquillNameContainers).
        if (!targets.empty()) t.handle.nodeID = -(handle.nodeID * 16 + static_cast<std::int64_t>(targets.size()));
        t.bounds = t.boundsInWebView = erasquillRect(entry.find("bounds"));
        t.positionType = erasquillInteger<std::int64_t>(entry.find("position"), -0x1p63, 0x1p63);
        t.offsetEdges = erasquillInteger<std::uint64_t>(entry.find("edges"), 0, 0x1p64);
        t.renderedText = t.searchableText = erasquillText(entry.find("text"));
        t.screenReaderText = erasquillText(entry.find("label"));
        if (const auto* levels = entry.find("selectors"); levels && levels->asArray()) {
            for (const auto& level : *levels->asArray()) {
                std::vector<std::string> list;
                if (level.asArray())
                    for (const auto& s : *level.asArray())
                        if (s.asString() && std::find(list.begin(), list.end(), *s.asString()) == list.end()) list.push_back(*s.asString());
                t.selectorsIncludingShadowHosts.push_back(std::move(list));
            }
            // The element's own level keeps the page's order: the best selector first.
            if (!levels->asArray()->empty() && levels->asArray()->back().asArray())
                for (const auto& s : *levels->asArray()->back().asArray())
                    if (s.asString()) t.selectors.push_back(*s.asString());
        }
        if (const auto* urls = entry.find("urls"); urls && urls->asArray())
            for (const auto& u : *urls->asArray())
                if (u.asString()) t.mediaAndLinkURLs.insert(*u.asString());
        if (const auto* large = entry.find("large")) t.hasLargeReplacedDescendant = large->asBool().value_or(false);
        targets.push_back(std::move(t));
    }
    return targets;
}

// A target as the engine's visibility adjustment takes it: the element by its handle where one
// names it, else (a container the engine could not name, the elements of a stored action) by
// its selectors in its frame.
outside::webengine::VisibilityAdjustmentTarget erasquillAdjustmentTarget(const KRTErasquillTargetedElement& target) {
    outside::webengine::VisibilityAdjustmentTarget adjustment;
    if (target.handle.nodeID > 0) adjustment.element = target.handle;
    if (!target.handle.isInMainFrame && !target.handle.frameID.empty()) adjustment.frameID = target.handle.frameID;
    adjustment.selectorsIncludingShadowHosts = target.selectorsIncludingShadowHosts;
    return adjustment;
}

std::vector<outside::webengine::VisibilityAdjustmentTarget> erasquillAdjustmentTargets(const std::vector<KRTErasquillTargetedElement>& targets) {
    std::vector<outside::webengine::VisibilityAdjustmentTarget> adjustments;
    for (const auto& target : targets) adjustments.push_back(erasquillAdjustmentTarget(target));
    return adjustments;
}

// Gives each container around the element (every target after the first) the engine's own
// handle of it, found by its unique path selector in its frame, so that it compares as the
// page element it is (a pass leaves out what this session hid, containers included). A
// container the engine cannot name once keeps the identity it was given.
void erasquillNameContainers(const std::shared_ptr<outside::webengine::WebView>& view, std::vector<KRTErasquillTargetedElement> targets,
                             std::function<void(std::vector<KRTErasquillTargetedElement>)> answer) {
    if (!view || targets.size() < 2) return answer(std::move(targets));
    auto named = std::make_shared<std::vector<KRTErasquillTargetedElement>>(std::move(targets));
    auto remaining = std::make_shared<std::size_t>(named->size() - 1);
    const auto& element = named->front().handle;
    const auto frame = element.isInMainFrame ? std::nullopt : std::optional(element.frameID);
    for (std::size_t i = 1; i < named->size(); ++i) {
        auto settle = [named, remaining, answer, i](outside::Result<std::vector<outside::webengine::ElementHandle>> found) {
            if (found && found->size() == 1) (*named)[i].handle = found->front();
            if (--*remaining == 0) answer(std::move(*named));
        };
        const auto& levels = (*named)[i].selectorsIncludingShadowHosts;
        if (levels.empty() || levels.back().empty() || (levels.size() > 1 && frame)) {
            settle(std::vector<outside::webengine::ElementHandle>{});
        } else if (levels.size() == 1) {
            view->elementHandlesForSelector(levels.front().back(), frame, settle);
        } else {
            std::vector<std::string> path;
            for (const auto& level : levels) path.push_back(level.empty() ? std::string() : level.back());
            view->elementHandlesThroughShadowRoots(path, 2, settle);
        }
    }
}

// Marks the first target (the element itself, the one a handle names) as the engine knows it:
// inside a subtree whose painting it suppresses or not.
void erasquillMarkAdjustment(const std::shared_ptr<outside::webengine::WebView>& view, std::vector<KRTErasquillTargetedElement> targets,
                             std::function<void(std::vector<KRTErasquillTargetedElement>)> answer) {
    if (!view || targets.empty() || targets.front().handle.nodeID <= 0) return answer(std::move(targets));
    const auto handle = targets.front().handle;
    outside::webengine::isInVisibilityAdjustmentSubtree(*view, handle, [targets = std::move(targets), answer](bool inside) mutable {
        targets.front().isInVisibilityAdjustmentSubtree = inside;
        answer(std::move(targets));
    });
}

// A target as the log shows it: its tag, its best selector and where it lies in the view.
std::string erasquillTargetDescription(const KRTErasquillTargetedElement& target) {
    const auto& r = target.boundsInWebView;
    char geometry[96];
    std::snprintf(geometry, sizeof geometry, "(%g, %g, %g, %g)", r.x, r.y, r.width, r.height);
    return "<" + (target.handle.localName.empty() ? std::string("element") : target.handle.localName) +
           (target.selectors.empty() ? std::string() : " " + target.selectors.front()) + " at " + geometry + ">";
}

}  // namespace

std::shared_ptr<KRTErasquillController> KRTErasquillController::make(std::shared_ptr<outside::webengine::WebView> webView) {
    return std::shared_ptr<KRTErasquillController>(new KRTErasquillController(std::move(webView)));
}

KRTErasquillController::~KRTErasquillController() {
    if (auto manager = observedManager_.lock()) manager->removeUserDefinedContentBlockerObserver(this);
}

void KRTErasquillController::invalidate() {
    webView_.reset();
    // The delegate goes; the manager's later rule changes are then no longer this controller's
    // (they are heard only from the delegate's manager).
    delegate_.reset();
    // A pass under way ends at once, unapplied; whatever it would schedule next is stopped too.
    if (auto validator = std::exchange(validator_, nullptr)) validator->invalidate();
    stopValidationTimer();
}

void KRTErasquillController::setDelegate(std::weak_ptr<KRTErasquillControllerDelegate> delegate) {
    if (auto manager = observedManager_.lock()) manager->removeUserDefinedContentBlockerObserver(this);
    observedManager_.reset();
    delegate_ = std::move(delegate);
    if (auto d = delegate_.lock())
        if (auto manager = d->userDefinedContentBlockerManager()) {
            manager->addUserDefinedContentBlockerObserver(weak_from_this());
            observedManager_ = manager;
        }
}

std::string KRTErasquillController::currentHost() const {
    auto view = webView_.lock();
    if (!view) return {};
    auto url = outside::URL::parse(view->url());
    return url && url->host() ? *url->host() : std::string();
}

bool KRTErasquillController::canHideContentInWebView() const {
    auto view = webView_.lock();
    if (!view) return false;
    // The view's url() is the main frame's committed URL; its mimeType() the type the response
    // of that document gave, as the engine recorded it on commit.
    auto url = outside::URL::parse(view->url());
    if (!url || !url->host() || url->host()->empty()) return false;
    const auto type = view->mimeType();
    if (type.empty()) return false;
    if (type.starts_with("text/")) return true;
    return type != "application/pdf" && !type.starts_with("image/") && !type.starts_with("audio/");
}

void KRTErasquillController::getElementAtPoint(Point point, std::function<void(KRTErasquillElementPtr, std::optional<outside::Error>)> completion) {
    lastRequestLocation_ = point;
    auto view = webView_.lock();
    if (!view) return completion(nullptr, std::nullopt);
    // Some sites lay a click-through layer over what a person means to pick; their quirks say
    // whether the hit test stops at such layers or passes through them.
    outside::webengine::HitTestOptions hitTest;
    if (quirksForCurrentSession_) hitTest.ignorePointerEventsNone = quirksForCurrentSession_->shouldIgnorePointerEventsNone;
    isGettingElementAtPoint_ = true;
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    std::weak_ptr<outside::webengine::WebView> weakView = view;
    view->elementAtPoint(point.x, point.y, hitTest, [weak, weakView, completion](outside::Result<std::optional<outside::webengine::ElementHandle>> hit) {
        auto self = weak.lock();
        auto view = weakView.lock();
        if (!self) return completion(nullptr, std::nullopt);
        if (!view || !hit || !*hit) {
            self->isGettingElementAtPoint_ = false;
            if (!view) return completion(nullptr, std::nullopt);
            return completion(nullptr, hit ? std::nullopt : std::optional<outside::Error>(hit.error()));
        }
        auto handle = **hit;
        view->callAsyncJavaScript(kDescribeTargetsBody, {}, {{"el", handle}}, handle.frameID, lumora_worldForErasquillScript(),
                                  [weak, weakView, handle, completion](outside::Result<Value> described) {
                                      auto self = weak.lock();
                                      if (!self) return completion(nullptr, std::nullopt);
                                      self->isGettingElementAtPoint_ = false;
                                      auto view = weakView.lock();
                                      if (!view) return completion(nullptr, std::nullopt);
                                      if (!described) return completion(nullptr, described.error());
                                      auto targets = targetsFromValue(*described, handle);
                                      if (targets.empty()) return completion(nullptr, std::nullopt);
                                      erasquillNameContainers(view, std::move(targets), [weakView, handle, completion](
                                                                                      std::vector<KRTErasquillTargetedElement> named) {
                                          auto view = weakView.lock();
                                          if (!view) return completion(nullptr, std::nullopt);
                                          erasquillMarkAdjustment(view, std::move(named), [weakView, handle, completion](
                                                                                             std::vector<KRTErasquillTargetedElement> targets) mutable {
                                              auto view = weakView.lock();
                                              if (!view) return completion(nullptr, std::nullopt);
                                              if (handle.isInMainFrame) return completion(std::make_shared<KRTErasquillElement>(targets, *view), std::nullopt);
                                              // An element of a child frame: its bounds in the view
                                              // are the frame's place there plus its place in the
                                              // frame.
                                              view->frameRect(handle.frameID, [weakView, targets = std::move(targets), completion](
                                                                                  outside::Result<outside::webengine::Rect> frame) mutable {
                                                  if (!frame) return completion(nullptr, frame.error());
                                                  auto view = weakView.lock();
                                                  if (!view) return completion(nullptr, std::nullopt);
                                                  for (auto& t : targets) {
                                                      t.bounds.x += frame->x;
                                                      t.bounds.y += frame->y;
                                                      t.boundsInWebView = t.bounds;
                                                  }
                                                  completion(std::make_shared<KRTErasquillElement>(targets, *view), std::nullopt);
                                              });
                                          });
                                      });
                                  });
    });
}

void KRTErasquillController::updateSelectionToPoint(Point point, std::function<void()> completion) {
    if (!elementSelectionEnabled_) {
        if (completion) completion();
        return;
    }
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    getElementAtPoint(point, [weak, point, completion](KRTErasquillElementPtr element, std::optional<outside::Error> error) {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion();
            return;
        }
        if (error)
            erasquillLog().error("Failed to find element at {} with error {}",
                                 {outside::log::Pub("(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")"),
                                  outside::log::Pub(lumora_privacyPreservingDescription(*error))});
        self->selectedErasquillElement_ = element;
        if (auto d = self->delegate_.lock()) d->erasquillControllerDidUpdateSelectedElement(*self, element, error);
        if (completion) completion();
    });
}

void KRTErasquillController::hideElementUsingPaintAvoidance(const std::vector<KRTErasquillTargetedElement>& targets, std::function<void()> completion) {
    auto view = webView_.lock();
    if (!view) {
        if (completion) completion();
        return;
    }
    // Held until the engine answered: the count is this page's whatever became of the caller.
    auto self = shared_from_this();
    outside::webengine::adjustVisibilityForTargets(*view, erasquillAdjustmentTargets(targets), [self, completion](bool adjusted) {
        if (!adjusted) {
            if (completion) completion();
            return;
        }
        self->countElementsHiddenByPaintingAvoidance(completion);
    });
}

void KRTErasquillController::resetPaintAvoidanceForElements(const std::vector<KRTErasquillTargetedElement>& targets, std::function<void(bool)> completion) {
    auto view = webView_.lock();
    if (!view) {
        if (completion) completion(false);
        return;
    }
    for (auto* list : {&targetedElementsHiddenFromCurrentSession_, &targetedElementsToHideUsingDisplayNone_, &targetedElementsHiddenByValidation_})
        std::erase_if(*list, [&](const KRTErasquillTargetedElement& t) {
            return std::any_of(targets.begin(), targets.end(), [&](const KRTErasquillTargetedElement& shown) { return t.isSameElement(shown); });
        });
    updateUserStyleSheet();
    auto self = shared_from_this();
    outside::webengine::resetVisibilityAdjustments(*view, erasquillAdjustmentTargets(targets), [self, completion](bool reset) {
        auto done = [completion, reset] {
            if (completion) completion(reset);
        };
        if (!reset) return done();
        self->countElementsHiddenByPaintingAvoidance(done);
    });
}

void KRTErasquillController::hideSelectedElementAnimated(bool animated) {
    auto element = std::exchange(selectedErasquillElement_, nullptr);
    if (!element) return;
    auto delegate = delegate_.lock();
    if (animated && delegate) delegate->erasquillControllerRunHidingAnimationWithElementRect(*this, element->geometry);
    element->erasquillStrategy = element->isOutOfFlow() ? 1 : 0;
    // The picture is asked for before the hide below: the engine takes a page's visibility
    // adjustments and style sheet changes only once the element pictures asked for before them
    // are taken, so the text read is the element's own, not what lies behind it.
    if (!element->targetedElements.empty() && element->targetedElements.front().lumora_prefersImageAnalysisTextWhenCheckingSimilarity()) {
        elementsAwaitingImageAnalysisText_.push_back(element);
        std::weak_ptr<KRTErasquillController> weak = weak_from_this();
        element->targetedElements.front().lumora_imageAnalysisTextWithCompletion(webView_.lock(), [weak, element](std::optional<std::string> text) {
            if (auto self = weak.lock()) self->didReadImageAnalysisText(element, std::move(text));
        });
    }
    if (!element->targetedElements.empty())
        erasquillLog().debug("Hiding item: {}", {outside::log::Priv(erasquillTargetDescription(element->targetedElements.front()))});
    erasquillElementsFromCurrentSession_.push_back(element);
    hideElementUsingPaintAvoidance(element->targetedElements, {});
    // The element goes with its containers: each of them in the flow of the page also gets the
    // style sheet's rule.
    for (const auto& target : element->targetedElements)
        if (!target.lumora_isOutOfFlow()) targetedElementsToHideUsingDisplayNone_.push_back(target);
    for (const auto& target : element->targetedElements) targetedElementsHiddenFromCurrentSession_.push_back(target);
    applyWebCompatibilityFixups();
    updateUserStyleSheet();
    // The page may bring the element back in another form; passes look for it.
    startValidatingHiddenElements();
}

void KRTErasquillController::didReadImageAnalysisText(const KRTErasquillElementPtr& element, std::optional<std::string> text) {
    std::erase(elementsAwaitingImageAnalysisText_, element);
    auto saved = std::find_if(savedActionsAwaitingImageAnalysisText_.begin(), savedActionsAwaitingImageAnalysisText_.end(),
                              [&](const auto& entry) { return entry.first == element; });
    KRTUserDefinedContentBlockerActionPtr action;
    if (saved != savedActionsAwaitingImageAnalysisText_.end()) {
        action = saved->second;
        savedActionsAwaitingImageAnalysisText_.erase(saved);
    }
    if (!text) return;
    element->imageAnalysisText = *text;
    // A session that ended before the text came saved the element's action without it; that
    // text is the one way a later visit knows an element whose text is only pixels, so the
    // stored action gets it now (without this the edit was kept without it: lost data).
    if (!action) return;
    action->imageAnalysisText = *text;
    auto delegate = delegate_.lock();
    if (auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr) manager->updateContentBlockerActionExtraAttributes(action);
}

void KRTErasquillController::countElementsHiddenByPaintingAvoidance(std::function<void()> completion) {
    auto done = [completion] {
        if (completion) completion();
    };
    auto view = webView_.lock();
    if (!view) return done();
    // Only the answer to the latest request counts: an older one may predate a change.
    const std::uint64_t request = ++countRequestGeneration_;
    auto self = shared_from_this();
    outside::webengine::numberOfVisibilityAdjustmentRects(*view, [self, request, done](outside::Result<std::uint64_t> count) {
        if (count && request == self->countRequestGeneration_) self->didCountElementsHiddenByPaintingAvoidance(*count);
        done();
    });
}

void KRTErasquillController::didCountElementsHiddenByPaintingAvoidance(std::uint64_t count) {
    const std::uint64_t previous = std::exchange(numberOfElementsHiddenByPaintingAvoidance_, count);
    if (auto d = delegate_.lock()) d->erasquillControllerDidUpdateHiddenElementCount(*this);
    if (count == 0 || previous != 0) return;
    // Something is hidden now where nothing was: the page may be locked under it, and later
    // changes of the page are to be checked against it.
    updateUserStyleSheet();
    applyWebCompatibilityFixups();
    startValidatingHiddenElements();
}

void KRTErasquillController::applyWebCompatibilityFixups() {
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    makePageScrollableAndInteractableIfNeeded([weak] {
        if (auto self = weak.lock()) self->disableHiddenActiveElementIfNeeded();
    });
}

void KRTErasquillController::updateQuirksIfNeeded() {
    auto host = currentHost();
    if (host.empty()) {
        quirksForCurrentSession_.reset();
        return;
    }
    auto domain = outside::highLevelDomain(host).value_or(host);
    if (quirksForCurrentSession_ && quirksForCurrentSession_->highLevelDomain == domain) return;
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->erasquillQuirksManager() : nullptr;
    quirksForCurrentSession_ = manager ? manager->quirksForHighLevelDomain(domain) : std::nullopt;
}

void KRTErasquillController::disableHiddenActiveElementIfNeeded() {
    auto view = webView_.lock();
    if (!view || !quirksForCurrentSession_ || !quirksForCurrentSession_->shouldDisableHiddenActiveElement.value_or(false)) return;
    std::string selectors;
    auto add = [&selectors](const std::vector<std::vector<std::set<std::string>>>& levels) {
        for (const auto& selector : selectorsForJavaScript(levels)) selectors += (selectors.empty() ? "" : ",") + selector;
    };
    if (contentBlockerForCurrentHost_)
        for (const auto& action : contentBlockerForCurrentHost_->actions)
            if (action) add(action->allSelectorsIncludingShadowHosts);
    for (const auto& element : erasquillElementsFromCurrentSession_) add(element->allSelectorsIncludingShadowHosts);
    if (selectors.empty()) return;
    view->callAsyncJavaScript(kErasquillDisableActiveElementBody, {{"selectors", Value(selectors)}}, std::nullopt,
                              outside::webengine::ContentWorld::defaultClientWorld(), [](outside::Result<Value> result) {
                                  if (!result) {
                                      erasquillLog().error("Failed to disable active element: {}", {outside::log::Priv(result.error().localizedDescription())});
                                      return;
                                  }
                                  if (result->asBool().value_or(false)) erasquillLog().debug("Disabled hidden active element.");
                              });
}

void KRTErasquillController::makePageScrollableAndInteractableIfNeeded(std::function<void()> completion) {
    auto view = webView_.lock();
    if (!view || shouldMakePageScrollableAndInteractable_ || isUpdatingShouldMakePageScrollableAndInteractable_ || currentHost().empty() ||
        !hasAnyHiddenElements()) {
        if (completion) completion();
        return;
    }
    isUpdatingShouldMakePageScrollableAndInteractable_ = true;
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    view->callAsyncJavaScript(kErasquillPageIsLockedBody, {}, std::nullopt, lumora_worldForErasquillScript(), [weak, completion](outside::Result<Value> locked) {
        if (auto self = weak.lock()) {
            self->isUpdatingShouldMakePageScrollableAndInteractable_ = false;
            if (!locked) {
                erasquillLog().error("Failed to update `overflow: hidden;` state: {}", {outside::log::Priv(locked.error().localizedDescription())});
            } else if (locked->asBool().value_or(false)) {
                self->shouldMakePageScrollableAndInteractable_ = true;
                self->updateUserStyleSheet();
            }
        }
        if (completion) completion();
    });
}

void KRTErasquillController::updateUserStyleSheet() {
    // Every refresh installs the sheet of the lists as they are, also while nothing is counted
    // hidden. Refreshing only while something is hidden left the last page's rules in the
    // host's sheet whenever the refresh of a new page came before its count: the rule of one
    // page's heading (`body > h1`) then hid the heading of every other page of the site.
    installStyleSheet(targetedElementsToHideUsingDisplayNone_, shouldMakePageScrollableAndInteractable_);
}

void KRTErasquillController::installStyleSheet(const std::vector<KRTErasquillTargetedElement>& targets, bool forceScrollable) {
    auto view = webView_.lock();
    auto delegate = delegate_.lock();
    if (!view || !delegate) return;
    std::vector<std::shared_ptr<outside::webengine::UserContentController>> controllers;
    if (delegate->isPrivateBrowsing()) controllers.push_back(lumora_privateBrowsingUserContentController());
    else controllers = delegate->normalBrowsingUserContentControllers();
    for (const auto& controller : controllers)
        if (controller) lumora_updateErasquillStyleSheetForWebView(*controller, view, targets, forceScrollable);
}

void KRTErasquillController::deselectSelectedElement() {
    isGettingElementAtPoint_ = false;
    if (!selectedErasquillElement_) return;
    selectedErasquillElement_.reset();
    if (auto d = delegate_.lock()) d->erasquillControllerDidUpdateSelectedElement(*this, nullptr, std::nullopt);
}

void KRTErasquillController::undoLastAction() {
    if (erasquillElementsFromCurrentSession_.empty()) return;
    // A pass must not find the element again while it is being shown.
    stopValidationTimer();
    auto element = erasquillElementsFromCurrentSession_.back();
    erasquillElementsFromCurrentSession_.pop_back();
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    resetPaintAvoidanceForElements(element->targetedElements, [weak](bool) {
        if (auto self = weak.lock()) self->startValidatingHiddenElements();
    });
}

void KRTErasquillController::webViewFrameDidChange(const Rect& oldFrame, const Rect& newFrame) {
    if (!isErasquilling_) return;
    if (oldFrame.width == newFrame.width && oldFrame.height == newFrame.height) return;
    // The selection's geometry was the old size's; the delegate hears of no selection on every
    // resize, whether one was dropped or not.
    selectedErasquillElement_.reset();
    if (auto d = delegate_.lock()) d->erasquillControllerDidUpdateSelectedElement(*this, nullptr, std::nullopt);
}

std::uint64_t KRTErasquillController::numberOfAllHiddenElements() const {
    // What the engine leaves unpainted on this page (the session's hides and what validation
    // found of the stored actions: a stored action that matches nothing here hides nothing),
    // and in private browsing what normal browsing hid on the host.
    return numberOfElementsHiddenByPaintingAvoidance_ + numberOfHiddenElementsInheritedFromNormalBrowsing_;
}

namespace {

// The usage counts go to the process's shared analytics logger; without one nothing is reported.
void reportErasquillUsage(const std::function<void(KRTAnalyticsLogger&)>& report) {
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) report(*logger);
}

}  // namespace

void KRTErasquillController::startErasquillingWithCompletionHandler(std::function<void(KRTUserDefinedContentBlockerPtr)> completion) {
    startedErasquillingWithHiddenItems_ = numberOfAllHiddenElements() > 0;
    updateQuirksIfNeeded();
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr;
    if (!manager) {
        if (completion) completion(nullptr);
        return;
    }
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    // The session runs from the manager's answer with the host's blocker; without one nothing
    // starts and nothing changes. A page without a host has no blocker of its own: the one the
    // manager keeps under no host holds the global actions, and a session never writes there.
    manager->contentBlockerForHost(currentHost(), true, [weak, completion](KRTUserDefinedContentBlockerPtr blocker) {
        if (blocker && blocker->host().empty()) blocker = nullptr;
        if (auto self = weak.lock(); self && blocker) {
            auto view = self->webView_.lock();
            if (!self->isErasquilling_ && view)
                self->frameObserverToken_ = view->addFrameObserver([weak](const outside::webengine::Rect& oldFrame, const outside::webengine::Rect& newFrame) {
                    if (auto observer = weak.lock())
                        observer->webViewFrameDidChange({oldFrame.x, oldFrame.y, oldFrame.width, oldFrame.height},
                                                        {newFrame.x, newFrame.y, newFrame.width, newFrame.height});
                });
            self->isErasquilling_ = true;
            self->elementSelectionEnabled_ = true;
            self->contentBlockerForCurrentHost_ = blocker;
        }
        if (completion) completion(blocker);
    });
}

void KRTErasquillController::endErasquillingAndSaveChanges(bool save) {
    if (auto view = webView_.lock(); isErasquilling_ && view && frameObserverToken_) view->removeFrameObserver(*frameObserverToken_);
    frameObserverToken_.reset();
    isErasquilling_ = false;
    auto session = std::exchange(erasquillElementsFromCurrentSession_, {});
    // The next session asks for the site's quirks again.
    quirksForCurrentSession_.reset();
    if (!save) {
        reportErasquillUsage([](KRTAnalyticsLogger& l) { l.didCancelErasquill(); });
        // The session's targets are painted again in one reset.
        std::vector<KRTErasquillTargetedElement> targets;
        for (const auto& element : session) targets.insert(targets.end(), element->targetedElements.begin(), element->targetedElements.end());
        if (!targets.empty())
            resetPaintAvoidanceForElements(targets, [](bool reset) {
                if (!reset) erasquillLog().error("Failed to reset Hushveil after canceling");
            });
        // Actions never saved disappear with the session.
        if (contentBlockerForCurrentHost_)
            std::erase_if(contentBlockerForCurrentHost_->actions,
                          [](const KRTUserDefinedContentBlockerActionPtr& a) { return !a || a->databaseID == KRTUserDefinedContentBlockerActionInvalidID; });
        return;
    }
    reportErasquillUsage([n = session.size()](KRTAnalyticsLogger& l) { l.didFinishErasquill(n); });
    if (startedErasquillingWithHiddenItems_) reportErasquillUsage([](KRTAnalyticsLogger& l) { l.didHideMoreItems(); });
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr;
    if (!manager || !contentBlockerForCurrentHost_) return;
    std::vector<KRTUserDefinedContentBlockerActionPtr> actions;
    for (const auto& element : session) {
        actions.push_back(element->makeContentBlockerAction(0));
        if (std::find(elementsAwaitingImageAnalysisText_.begin(), elementsAwaitingImageAnalysisText_.end(), element) != elementsAwaitingImageAnalysisText_.end())
            savedActionsAwaitingImageAnalysisText_.emplace_back(element, actions.back());
    }
    // The manager tells its observers of the change: the host installs the rules anew, and this
    // controller loads the host's blocker again.
    const auto host = contentBlockerForCurrentHost_->host();
    manager->addActions(std::move(actions), contentBlockerForCurrentHost_);
    // The stored blocker, with the actions as the manager now keeps them, becomes the current one.
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    manager->contentBlockerForHost(host, false, [weak](KRTUserDefinedContentBlockerPtr blocker) {
        if (auto self = weak.lock()) self->contentBlockerForCurrentHost_ = std::move(blocker);
    });
}

void KRTErasquillController::loadContentBlockerForHost(const std::string& host) {
    if (!webView_.lock() || host.empty()) return;
    // A pass under way looked at the page before this load: its answers name the elements of
    // that page, and its selectors, put into this page's style sheet, would hide whatever
    // stands in their place here. It ends unapplied; the schedule goes on with the next pass.
    if (auto validator = std::exchange(validator_, nullptr)) validator->invalidate();
    activeGlobalActionsByDatabaseID_.clear();
    targetedElementsHiddenByValidation_.clear();
    targetedElementsToHideUsingDisplayNone_.clear();
    targetedElementsHiddenFromCurrentSession_.clear();
    // A new page: whether it is locked is for its own hides to find out.
    shouldMakePageScrollableAndInteractable_ = false;
    isUpdatingShouldMakePageScrollableAndInteractable_ = false;
    updateUserStyleSheet();
    numberOfElementsHiddenByPaintingAvoidance_ = 0;
    updateCountForElementsHiddenByPaintingAvoidance();
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr;
    if (!manager) return;
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    if (auto normal = manager->normalBrowsingUserDefinedContentBlockerManager()) {
        // A private page also shows what normal browsing hid on the host.
        normal->contentBlockerForHost(host, false, [weak](KRTUserDefinedContentBlockerPtr blocker) {
            auto self = weak.lock();
            const std::uint64_t inherited = blocker ? blocker->actions.size() : 0;
            if (!self || inherited == self->numberOfHiddenElementsInheritedFromNormalBrowsing_) return;
            self->numberOfHiddenElementsInheritedFromNormalBrowsing_ = inherited;
            if (auto d = self->delegate_.lock()) d->erasquillControllerDidUpdateHiddenElementCount(*self);
        });
    }
    manager->contentBlockerForHost(host, false, [weak](KRTUserDefinedContentBlockerPtr blocker) {
        auto self = weak.lock();
        if (!self) return;
        self->contentBlockerForCurrentHost_ = blocker;
        if (auto d = self->delegate_.lock()) d->erasquillControllerDidUpdateHiddenElementCount(*self);
        // The engine leaves the stored actions' elements unpainted from the page's start on
        // (the host installs them, KRTUserDefinedContentBlockerManager::installPaintingAvoidanceForHost):
        // their count, once in, starts validation as well.
        if (self->hasAnyHiddenElements()) {
            self->applyWebCompatibilityFixups();
            self->startValidatingHiddenElements();
        }
    });
}

void KRTErasquillController::stopValidationTimer() {
    if (auto timer = std::exchange(validatingTimer_, nullptr)) timer->cancel();
    validatingDelay_ = 1.0;
}

void KRTErasquillController::reloadWithoutErasquillElements() {
    stopValidationTimer();
    numberOfElementsHiddenByPaintingAvoidance_ = 0;
    numberOfHiddenElementsInheritedFromNormalBrowsing_ = 0;
    if (auto d = delegate_.lock()) d->erasquillControllerDidUpdateHiddenElementCount(*this);
}

void KRTErasquillController::startValidatingHiddenElements() {
    if (!canHideContentInWebView()) return;
    // Already at the first step: the pending pass serves this start too.
    if (validatingDelay_ <= 1.0 && validatingTimer_) return;
    validatingDelay_ = 1.0;
    rescheduleValidation();
}

bool KRTErasquillController::shouldSkipValidation() const {
    if (!canHideContentInWebView()) return true;
    // A page that cannot run or be seen is not looked at: a suspended view, one whose web
    // process ended, one no longer in a window.
    auto view = webView_.lock();
    if (!view || view->isSuspended() || !view->isWebProcessResponsive() || !view->hasWindow()) return true;
    return !hasAnyHiddenElements() && cachedGlobalContentBlockerActions().empty();
}

bool KRTErasquillController::hasAnyHiddenElements() const {
    return canHideContentInWebView() && (numberOfElementsHiddenByPaintingAvoidance_ != 0 || !targetedElementsHiddenFromCurrentSession_.empty() ||
                                         !targetedElementsHiddenByValidation_.empty());
}

void KRTErasquillController::rescheduleValidation() {
    if (auto timer = std::exchange(validatingTimer_, nullptr)) timer->cancel();
    if (validatingDelay_ < 1.0) {
        erasquillLog().error("Attempted to reschedule without starting element validation.");
        return;
    }
    if (shouldSkipValidation()) return;
    updateQuirksIfNeeded();
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(validatingDelay_ * 1000));
    validatingTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), delay, false, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->validatingTimer_.reset();
        self->validatingDelay_ *= 2;
        self->validateHiddenElements([weak] {
            auto self = weak.lock();
            if (self && self->validatingDelay_ <= 8.0) self->rescheduleValidation();
        });
    });
}

namespace {

using ErasquillTargetsAnswer = std::function<void(std::vector<KRTErasquillTargetedElement>)>;

// Describes each element (the element itself, not the containers around it), in order; the
// ones that left their document meanwhile are dropped.
void erasquillDescribeEach(std::weak_ptr<outside::webengine::WebView> weakView, std::vector<outside::webengine::ElementHandle> handles,
                           ErasquillTargetsAnswer answer) {
    auto view = weakView.lock();
    if (!view || handles.empty()) return answer({});
    auto gathered = std::make_shared<std::vector<std::optional<KRTErasquillTargetedElement>>>(handles.size());
    auto remaining = std::make_shared<std::size_t>(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const auto handle = handles[i];
        view->callAsyncJavaScript(kDescribeTargetsBody, {}, {{"el", handle}}, handle.isInMainFrame ? std::nullopt : std::optional(handle.frameID),
                                  lumora_worldForErasquillScript(), [weakView, gathered, remaining, i, handle, answer](outside::Result<Value> described) {
                                      auto settle = [gathered, remaining, answer] {
                                          if (--*remaining) return;
                                          std::vector<KRTErasquillTargetedElement> out;
                                          for (auto& t : *gathered)
                                              if (t) out.push_back(std::move(*t));
                                          answer(std::move(out));
                                      };
                                      auto targets = described ? targetsFromValue(*described, handle) : std::vector<KRTErasquillTargetedElement>{};
                                      if (targets.empty()) return settle();
                                      targets.resize(1);
                                      erasquillMarkAdjustment(weakView.lock(), std::move(targets), [gathered, i, settle](std::vector<KRTErasquillTargetedElement> marked) {
                                          (*gathered)[i] = std::move(marked.front());
                                          settle();
                                      });
                                  });
    }
}

// The most elements one selector request answers.
constexpr std::size_t kErasquillMaximumSelectorTargets = 20;

// The alternative selectors of a level as one selector list.
std::string erasquillSelectorList(const std::set<std::string>& level) {
    std::string list;
    for (const auto& selector : level) list += (list.empty() ? "" : ", ") + selector;
    return list;
}

// The elements a selector list finds in the main frame's document (a bad list finds none).
void erasquillTargetsForSelectorList(std::weak_ptr<outside::webengine::WebView> weakView, const std::string& selectors, ErasquillTargetsAnswer answer) {
    auto view = weakView.lock();
    if (!view || selectors.empty()) return answer({});
    view->elementHandlesForSelector(selectors, std::nullopt, [weakView, answer](outside::Result<std::vector<outside::webengine::ElementHandle>> found) {
        if (!found) return answer({});
        // A selector of a stored action names one element; a page where it names many is not
        // the page it was made on, and the first few are enough to compare.
        if (found->size() > kErasquillMaximumSelectorTargets) found->resize(kErasquillMaximumSelectorTargets);
        erasquillDescribeEach(weakView, std::move(*found), answer);
    });
}

// The elements inside shadow trees that a group of selectors (one set per shadow-host level)
// finds in the main frame. The engine walks the shadow roots, closed ones too (a page that
// rebuilds an element hidden inside a closed root is still seen), out of the page's reach; its
// list is capped as a single level's is.
void erasquillTargetsInShadowTrees(std::weak_ptr<outside::webengine::WebView> weakView, const std::vector<std::set<std::string>>& levels,
                                   ErasquillTargetsAnswer answer) {
    auto view = weakView.lock();
    if (!view || levels.empty()) return answer({});
    std::vector<std::string> lists;
    for (const auto& level : levels) {
        if (level.empty()) return answer({});
        lists.push_back(erasquillSelectorList(level));
    }
    view->elementHandlesThroughShadowRoots(lists, kErasquillMaximumSelectorTargets,
                                           [weakView, answer](outside::Result<std::vector<outside::webengine::ElementHandle>> found) {
                                               if (!found) return answer({});
                                               erasquillDescribeEach(weakView, std::move(*found), answer);
                                           });
}

}  // namespace

std::shared_ptr<KRTErasquillTargeting> KRTErasquillTargeting::forWebView(const std::shared_ptr<outside::webengine::WebView>& view) {
    auto targeting = std::make_shared<KRTErasquillTargeting>();
    std::weak_ptr<outside::webengine::WebView> weakView = view;
    targeting->webViewBounds = {0, 0, view->frame().width, view->frame().height};
    targeting->webView = view;
    targeting->overWebView = true;
    targeting->targetsAtPoint = [weakView](Point point, ErasquillTargetsAnswer answer) {
        auto view = weakView.lock();
        if (!view) return answer({});
        view->elementAtPoint(point.x, point.y, [weakView, answer](outside::Result<std::optional<outside::webengine::ElementHandle>> hit) {
            if (!hit || !*hit) return answer({});
            erasquillDescribeEach(weakView, {**hit}, answer);
        });
    };
    targeting->targetsForSearchText = [weakView](const std::string& text, ErasquillTargetsAnswer answer) {
        auto view = weakView.lock();
        if (!view) return answer({});
        view->callAsyncJavaScript(kErasquillSearchTextBody, {{"text", Value(text)}}, std::nullopt, lumora_worldForErasquillScript(),
                                  [weakView, answer](outside::Result<Value> places) {
                                      std::string list;
                                      if (places && places->asArray())
                                          for (const auto& place : *places->asArray())
                                              if (place.asString()) list += (list.empty() ? "" : ", ") + *place.asString();
                                      erasquillTargetsForSelectorList(weakView, list, answer);
                                  });
    };
    targeting->targetsForSelectors = [weakView](const std::vector<std::set<std::string>>& levels, ErasquillTargetsAnswer answer) {
        if (levels.size() == 1) return erasquillTargetsForSelectorList(weakView, erasquillSelectorList(levels.front()), answer);
        erasquillTargetsInShadowTrees(weakView, levels, answer);
    };
    return targeting;
}

void KRTErasquillController::validateHiddenElements(std::function<void()> completion) {
    // One validator at a time: a pass asked for while one runs ends at once, and the running
    // one goes on to apply what it finds.
    if (validator_) return completion();
    auto view = webView_.lock();
    auto elements = contentBlockerForCurrentHost_ ? erasquillElementsFromActions(contentBlockerForCurrentHost_->actions)
                                                  : std::vector<KRTErasquillElementPtr>{};
    for (auto& global : erasquillElementsFromActions(cachedGlobalContentBlockerActions())) elements.push_back(std::move(global));
    for (const auto& element : erasquillElementsFromCurrentSession_) elements.push_back(element);
    if (!view || elements.empty()) return completion();
    // What this session hid, and what earlier passes hid, is not looked for again.
    auto excluded = targetedElementsHiddenFromCurrentSession_;
    excluded.insert(excluded.end(), targetedElementsHiddenByValidation_.begin(), targetedElementsHiddenByValidation_.end());
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    validator_ = KRTErasquillValidator::make(view, std::move(elements), std::move(excluded), [weak, completion](KRTErasquillValidator& validator) {
        auto self = weak.lock();
        if (!self) return completion();
        if (self->validator_.get() != &validator) return completion();
        self->validator_.reset();
        self->applyValidation(validator, completion);
    });
}

void KRTErasquillController::applyValidation(const KRTErasquillValidator& validator, std::function<void()> completion) {
    auto view = webView_.lock();
    if (!view) return completion();
    erasquillLog().debug("Validated: {} to reveal, {} to hide by paint suppression, {} by display:none",
                         {outside::log::Pub(validator.targetsToReveal().size()), outside::log::Pub(validator.targetsToHideUsingPaintAvoidance().size()),
                          outside::log::Pub(validator.targetsToHideUsingDisplayNone().size())});
    // The pass is done once the engine answered every change it asked for.
    auto pending = std::make_shared<std::size_t>(1);
    auto leave = [pending, completion] {
        if (--*pending == 0) outside::dispatch::Queue::main()->async(completion);
    };
    // Hidden elements the page changed into something else are painted again.
    if (!validator.targetsToReveal().empty()) {
        ++*pending;
        resetPaintAvoidanceForElements(validator.targetsToReveal(), [leave](bool) { leave(); });
    }
    noteGlobalActionsFoundBy(validator);
    // The ones that still look the same are hidden: each left unpainted, the ones in the flow
    // of the page also by the style sheet's rule.
    auto toHide = validator.targetsToHideUsingDisplayNone();
    toHide.insert(toHide.end(), validator.targetsToHideUsingPaintAvoidance().begin(), validator.targetsToHideUsingPaintAvoidance().end());
    if (!toHide.empty()) {
        ++*pending;
        hideElementUsingPaintAvoidance(toHide, leave);
        targetedElementsHiddenByValidation_.insert(targetedElementsHiddenByValidation_.end(), toHide.begin(), toHide.end());
    }
    if (!validator.targetsToHideUsingDisplayNone().empty()) {
        targetedElementsToHideUsingDisplayNone_.insert(targetedElementsToHideUsingDisplayNone_.end(), validator.targetsToHideUsingDisplayNone().begin(),
                                                       validator.targetsToHideUsingDisplayNone().end());
        updateUserStyleSheet();
    }
    leave();
}

void KRTErasquillController::noteGlobalActionsFoundBy(const KRTErasquillValidator& validator) {
    const std::string host = currentHost();
    const KRTErasquillTargetedElement* largest = nullptr;
    KRTUserDefinedContentBlockerActionPtr largestAction;
    double largestArea = 0;
    validator.forEachSimilarTargetedElement([&](const KRTErasquillTargetedElement& target, const KRTErasquillElementPtr& element) {
        // Only what the global actions hid counts here.
        if (!element || !element->isBackedByGlobalAction()) return;
        const auto& action = element->backingAction;
        if (!action) {
            erasquillLog().error("Error: expected erasquill element to be backed by a global content blocker action");
            return;
        }
        if (action->databaseID != KRTUserDefinedContentBlockerActionInvalidID) activeGlobalActionsByDatabaseID_[action->databaseID] = action;
        if (target.isInVisibilityAdjustmentSubtree || action->hostsWhereActionHasApplied.count(host)) return;
        const double area = target.bounds.width * target.bounds.height;
        if (area > largestArea) {
            largestArea = area;
            largest = &target;
            largestAction = action;
        }
    });
    auto delegate = delegate_.lock();
    if (!delegate || !largest) return;
    // One animation a pass, for the largest element a global action newly hid here.
    delegate->erasquillControllerRunHidingAnimationWithElementRect(*this, largest->bounds);
    if (delegate->isPrivateBrowsing()) return;
    largestAction->addHostWhereActionHasApplied(host, largest->lumora_uniqueSelectorsIncludingShadowHosts());
    if (auto manager = delegate->userDefinedContentBlockerManager()) manager->updateContentBlockerActionExtraAttributes(largestAction);
}

void KRTErasquillController::clearAllEdits() {
    if (isErasquilling_) endErasquillingAndSaveChanges(false);
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr;
    // Whether anything is hidden is read before the actions go: the manager tells its
    // observers of the deletion, this controller among them, which loads the host anew and
    // starts its count over from 0 before the page showed anything again.
    const bool anythingHidden = numberOfAllHiddenElements() > 0;
    const auto activeGlobalActions = activeGlobalActionsByDatabaseID_;
    // The host's stored actions go in every case; in private browsing the normal-browsing ones
    // too, and the global actions seen here live there.
    if (manager && contentBlockerForCurrentHost_) manager->deleteActionsForContentBlocker(contentBlockerForCurrentHost_);
    auto owner = manager ? manager->normalBrowsingUserDefinedContentBlockerManager() : nullptr;
    if (owner) {
        owner->contentBlockerForHost(currentHost(), false, [owner](KRTUserDefinedContentBlockerPtr blocker) {
            if (blocker) owner->deleteActionsForContentBlocker(blocker);
        });
    } else {
        owner = manager;
    }
    if (!anythingHidden) return;
    reportErasquillUsage([](KRTAnalyticsLogger& l) { l.didClearErasquill(); });
    // A count asked before the reset (the reload's) would predate it.
    ++countRequestGeneration_;
    numberOfElementsHiddenByPaintingAvoidance_ = 0;
    numberOfHiddenElementsInheritedFromNormalBrowsing_ = 0;
    // Everything the engine leaves unpainted on the page is painted again, whatever hid it.
    std::weak_ptr<KRTErasquillController> weak = weak_from_this();
    if (auto view = webView_.lock())
        outside::webengine::resetVisibilityAdjustments(*view, std::nullopt, [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate_.lock()) d->erasquillControllerDidUpdateHiddenElementCount(*self);
        });
    std::vector<KRTUserDefinedContentBlockerActionPtr> globals;
    for (const auto& [id, action] : activeGlobalActions) globals.push_back(action);
    if (owner && !globals.empty()) owner->deleteActions(globals);
    // The edits are gone: a text read late is no longer stored with them.
    savedActionsAwaitingImageAnalysisText_.clear();
    stopValidationTimer();
    if (auto validator = std::exchange(validator_, nullptr)) validator->invalidate();
    // Selection stays on after a session ends, so an element can be hidden outside one; it goes
    // with the rest, or a later pass would look for it again and a later save would store it.
    erasquillElementsFromCurrentSession_.clear();
    targetedElementsHiddenByValidation_.clear();
    targetedElementsToHideUsingDisplayNone_.clear();
    targetedElementsHiddenFromCurrentSession_.clear();
    activeGlobalActionsByDatabaseID_.clear();
    isUpdatingShouldMakePageScrollableAndInteractable_ = false;
    shouldMakePageScrollableAndInteractable_ = false;
    if (contentBlockerForCurrentHost_) contentBlockerForCurrentHost_->actions.clear();
    installStyleSheet({}, false);
}

std::vector<KRTUserDefinedContentBlockerActionPtr> KRTErasquillController::cachedGlobalContentBlockerActions() const {
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr;
    return manager ? manager->cachedGlobalContentBlockerActions() : std::vector<KRTUserDefinedContentBlockerActionPtr>{};
}

void KRTErasquillController::userDefinedContentBlockerManagerDidUpdateAllRules(KRTUserDefinedContentBlockerManager& manager) {
    auto delegate = delegate_.lock();
    if (!delegate || delegate->userDefinedContentBlockerManager().get() != &manager) return;
    loadContentBlockerForHost(currentHost());
}

std::string KRTErasquillIssueCategoryName(std::int64_t category) {
    switch (category) {
        case 1: return "CannotEraseItems";
        case 2: return "EditsDoNotApplyAfterReload";
        case 3: return "Other";
        default: return "CannotSelectItems";
    }
}

void KRTErasquillController::getTapToSnagboardURLForErasquillIssueForWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                            std::int64_t category,
                                                                            std::function<void(std::optional<std::string>)> completion) {
    auto delegate = delegate_.lock();
    auto manager = delegate ? delegate->userDefinedContentBlockerManager() : nullptr;
    const auto url = webView ? outside::URL::parse(webView->url()) : std::nullopt;
    const std::string host = url && url->host() ? *url->host() : std::string();
    if (!manager) return completion(std::nullopt);
    const std::string shownHost = outside::userVisibleHost(host);
    const std::string title = "[" + KRTErasquillIssueCategoryName(category) + "] Hushveil Issue on " + shownHost;
    const auto bounds = webView ? webView->frame() : outside::webengine::Rect{};
    const std::string pageURL = url ? url->absoluteString() : webView ? webView->url() : std::string();
    std::weak_ptr<outside::webengine::WebView> weakView = webView;
    auto withBlocker = [title, shownHost, url = pageURL, bounds, weakView, completion](KRTUserDefinedContentBlockerPtr blocker) {
        std::string rules;
        if (blocker)
            for (const auto& action : blocker->actions)
                for (const auto& entry : action->allSelectorsIncludingShadowHosts)
                    for (const auto& level : entry)
                        for (const auto& selector : level) rules += selector + "\n";
        if (rules.empty()) rules = "No rules defined";
        auto report = [title, shownHost, url, bounds, rules, completion](outside::webengine::ViewGeometry geometry) {
            char text[200];
            std::snprintf(text, sizeof text, "Page Bounds: %f width, %f height\nPage Zoom Factor: %lf\nPage Scale: %f\n", bounds.width, bounds.height,
                          geometry.pageZoom, geometry.magnification);
            KRTInternalFeedbackSnagboard snagboard(KRTInternalFeedbackSnagboardComponent::lumoraErasquill(), title,
                                                   "* Please describe the issue in detail:\n\n* Please attach a screenshot or screen recording if possible.\n\nURL: " +
                                                       url + "\n" + text + "\nContent Blocking Rules for " + shownHost + ":\n" + rules);
            snagboard.setClassification("Serious Bug");
            snagboard.setReproducibility("Not Applicable");
            completion(snagboard.continueInTapToSnagboardURL());
        };
        auto view = weakView.lock();
        if (!view) {
            erasquillLog().error("Failed to read the page zoom of the reported page: the web view is gone");
            return report({});
        }
        // The report still goes out when the engine cannot say the zoom; the log tells that
        // the figures written are the plain 1, not the page's.
        view->viewGeometry([report](outside::Result<outside::webengine::ViewGeometry> geometry) {
            if (!geometry) {
                erasquillLog().error("Failed to read the page zoom of the reported page: {}", {outside::log::Pub(geometry.error().localizedDescription())});
                return report({});
            }
            report(*geometry);
        });
    };
    // A page without a host has no rules of its own. The manager keeps the global actions under
    // the empty host, so asking it for "" would list those as this page's rules (a wrong
    // report): it is not asked, and the report says "No rules defined".
    if (host.empty()) return withBlocker(nullptr);
    manager->contentBlockerForHost(host, false, std::move(withBlocker));
}

