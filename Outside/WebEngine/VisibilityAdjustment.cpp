#include "Outside/WebEngine/VisibilityAdjustment.h"

#include <map>
#include <memory>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/_PageScripts.h"

namespace outside::webengine {

namespace {

// Not inspectable: the page's developer tools list no world of ours.
std::shared_ptr<ContentWorld> visibilityAdjustmentWorld() {
    return ContentWorld::worldWithConfiguration({.name = detail::kVisibilityAdjustmentWorldName, .inspectable = false});
}

// What every call shares: the adjusted elements of the document, each with the page's own
// inline values (value and priority) of the properties the adjustment sets, kept in this world
// out of the page's sight. `opacity: 0` leaves the whole box unpainted, everything inside it
// too, whatever a descendant's own visibility says (an ancestor's opacity is not inherited, so
// nothing inside can undo it); `visibility: hidden` keeps the element itself out of hit
// testing, and no transition of the element can ease the change in. The engine gives no style outside the
// document, so the page can read these declarations in the element's inline style; it cannot
// take them away: an observer of this world puts them back at once (before the next paint)
// when the page writes over them or removes the style attribute, and keeps what the page wrote
// as its own value, given back on reset. An element the page took out of the document stays
// adjusted and watched, uncounted while it is out: the page may put it back, and a reset must
// still reach it to paint it again.
constexpr const char* kAdjustmentHelpers = R"JS(
const state = (globalThis.__lumoraVisibilityAdjustment ||= { adjusted: new Map(), observer: null, burst: new Map(), timer: 0 });
const adjusted = state.adjusted;
const suppressed = [['visibility', 'hidden'], ['opacity', '0'], ['transition-property', 'none']];
const ours = (e, p, v) => e.style.getPropertyValue(p) === v && e.style.getPropertyPriority(p) === 'important';
const holds = (e) => suppressed.every(([p, v]) => ours(e, p, v));
const put = (e) => { for (const [p, v] of suppressed) e.style.setProperty(p, v, 'important'); };
const own = (e) => suppressed.map(([p]) => [p, e.style.getPropertyValue(p), e.style.getPropertyPriority(p)]);
const restore = (e) => {
  for (const [p, v, priority] of adjusted.get(e)) { if (v) e.style.setProperty(p, v, priority); else e.style.removeProperty(p); }
};
// What the page wrote over an adjustment: a property that still holds the adjustment's own
// value was not written, and keeps the page's value kept before; one the page wrote (or
// removed) now has that as the page's value.
const absorb = (e) => {
  const kept = adjusted.get(e);
  adjusted.set(e, own(e).map((entry, i) => (ours(e, suppressed[i][0], suppressed[i][1]) ? kept[i] : entry)));
};
const takeBack = (e) => { absorb(e); put(e); };
state.observer ||= new MutationObserver((records) => {
  for (const r of records) {
    const e = r.target;
    if (!adjusted.has(e) || holds(e)) continue;
    // A page script whose own observer writes the style back each time would make the two
    // observers answer each other forever, within one task: past a few rounds a task, the
    // adjustment is put back once the task is over instead.
    const rounds = (state.burst.get(e) || 0) + 1;
    state.burst.set(e, rounds);
    if (!state.timer) state.timer = setTimeout(() => {
      state.timer = 0;
      const late = [...state.burst].filter(([, n]) => n > 8).map(([e]) => e);
      state.burst.clear();
      for (const e of late) if (adjusted.has(e) && !holds(e)) takeBack(e);
    }, 0);
    if (rounds <= 8) takeBack(e);
  }
});
const observeAll = () => {
  state.observer.disconnect();
  for (const e of adjusted.keys()) state.observer.observe(e, { attributes: true, attributeFilter: ['style'] });
};
const parentOf = (e) => e.parentElement || (e.parentNode instanceof ShadowRoot ? e.parentNode.host : null);
const find = (levels) => {
  let root = document, found = null;
  for (const level of levels) {
    if (!root) return null;
    found = null;
    for (const s of level) { try { found = root.querySelector(s); } catch (e) { found = null; } if (found) break; }
    if (!found) return null;
    root = found.shadowRoot;
  }
  return found;
};
const adjust = (e) => {
  if (!adjusted.has(e)) adjusted.set(e, own(e));
  put(e);
};
const reset = (e) => {
  if (!adjusted.has(e)) return;
  // A write the adjustment has not yet taken back (one left for after a busy task) is the
  // page's last word too.
  if (!holds(e)) absorb(e);
  restore(e);
  adjusted.delete(e);
};
)JS";

// `handled` (the elements passed by handle) and `levels` (a selector list per shadow level for
// each target found by selectors) name the targets; `hide` says which way.
constexpr const char* kAdjustBody = R"JS(
const targets = handled.concat(levels.map(find)).filter((e) => e);
for (const e of targets) { if (hide) adjust(e); else reset(e); }
state.observer.takeRecords();
observeAll();
return true;
)JS";

constexpr const char* kResetAllBody = R"JS(
for (const e of [...adjusted.keys()]) reset(e);
state.observer.takeRecords();
observeAll();
return true;
)JS";

constexpr const char* kCountBody = R"JS(
let count = 0;
for (const e of adjusted.keys()) {
  if (!e.isConnected) continue;
  let inner = false;
  for (let p = parentOf(e); p && !inner; p = parentOf(p)) inner = adjusted.has(p);
  if (!inner) ++count;
}
return count;
)JS";

constexpr const char* kInSubtreeBody = R"JS(
for (let p = el; p; p = parentOf(p)) if (adjusted.has(p)) return true;
return false;
)JS";

// `lists` (as `levels` above, every list its own) name the elements to adjust from the start of
// the document on. Each element found is decided once (`state.fromLoad`): adjusted then, and left
// alone afterwards, so that one a reset gave back stays painted. The whole document is looked
// through at once, once it is parsed and once it loaded (what scripts put into shadow roots
// changes no node of the document itself); in between, the elements the parser and the page's
// scripts add, and those inside them, are looked at in the observer's microtask, before the
// next paint, so that a page that changes its nodes all the time costs no more than what it adds.
constexpr const char* kFromLoadBody = R"JS(
state.fromLoad ||= new WeakSet();
const decide = (e) => {
  if (state.fromLoad.has(e)) return false;
  state.fromLoad.add(e);
  adjust(e);
  return true;
};
const matching = (root, s) => {
  // A document or a shadow root holds what it finds; an element added is one of them itself.
  try { return (root instanceof Element && root.matches(s) ? [root] : []).concat([...root.querySelectorAll(s)]); }
  catch (e) { return []; }
};
const findAll = (levels) => {
  let roots = [document];
  for (let i = 0; i < levels.length; ++i) {
    const last = i + 1 === levels.length;
    const next = [];
    for (const root of roots) for (const s of levels[i]) {
      const matches = matching(root, s);
      if (!last && matches.length) { next.push(matches[0]); break; }
      next.push(...matches);
    }
    roots = last ? next : next.map((e) => e.shadowRoot).filter((r) => r);
  }
  return roots;
};
const settle = (any) => {
  if (!any) return;
  state.observer.takeRecords();
  observeAll();
};
const scan = () => {
  let any = false;
  for (const levels of lists) for (const e of findAll(levels)) any = decide(e) || any;
  settle(any);
};
const scanAdded = (records) => {
  const added = [];
  for (const r of records) for (const n of r.addedNodes) if (n.nodeType === Node.ELEMENT_NODE) added.push(n);
  let any = false;
  for (const levels of lists) {
    if (levels.length !== 1) continue;
    for (const root of added) for (const s of levels[0]) for (const e of matching(root, s)) any = decide(e) || any;
  }
  settle(any);
};
scan();
new MutationObserver(scanAdded).observe(document, { childList: true, subtree: true });
document.addEventListener('DOMContentLoaded', scan);
globalThis.addEventListener('load', scan);
)JS";

std::string withHelpers(const char* body) { return std::string(kAdjustmentHelpers) + body; }

std::optional<std::string> frameOf(const ElementHandle& element) {
    return element.isInMainFrame ? std::nullopt : std::optional(element.frameID);
}

// Counts answers down and reports once all are in, true only when each was.
std::function<void(bool)> allOf(std::size_t count, std::function<void(bool)> completion) {
    auto pending = std::make_shared<std::size_t>(count);
    auto ok = std::make_shared<bool>(true);
    return [pending, ok, completion = std::move(completion)](bool answered) {
        *ok = *ok && answered;
        if (--*pending == 0) completion(*ok);
    };
}

void applyToTargets(WebView& view, const std::vector<VisibilityAdjustmentTarget>& targets, bool hide, std::function<void(bool)> completion) {
    // One call a frame: a handle must lie in the frame its function runs in.
    struct FrameTargets {
        std::map<std::string, ElementHandle> elements;
        Value::Array levels;
    };
    std::map<std::optional<std::string>, FrameTargets> byFrame;
    for (const auto& target : targets) {
        if (target.element) {
            auto& frame = byFrame[frameOf(*target.element)];
            frame.elements.emplace("e" + std::to_string(frame.elements.size()), *target.element);
        } else if (!target.selectorsIncludingShadowHosts.empty()) {
            Value::Array levels;
            for (const auto& level : target.selectorsIncludingShadowHosts) {
                Value::Array list;
                for (const auto& selector : level) list.emplace_back(selector);
                levels.emplace_back(std::move(list));
            }
            byFrame[target.frameID].levels.emplace_back(std::move(levels));
        }
    }
    if (byFrame.empty()) return completion(true);
    auto done = allOf(byFrame.size(), std::move(completion));
    for (auto& [frameID, frame] : byFrame) {
        // The parameter names are made here, never by the page.
        std::string handled = "const handled = [";
        for (std::size_t i = 0; i < frame.elements.size(); ++i) handled += (i ? ", e" : "e") + std::to_string(i);
        handled += "];\n";
        view.callAsyncJavaScript(handled + withHelpers(kAdjustBody), {{"levels", Value(std::move(frame.levels))}, {"hide", Value(hide)}}, frame.elements,
                                 frameID, visibilityAdjustmentWorld(), [done](Result<Value> result) { done(static_cast<bool>(result)); });
    }
}

}  // namespace

void adjustVisibilityForTargets(WebView& view, const std::vector<VisibilityAdjustmentTarget>& targets, std::function<void(bool)> completion) {
    applyToTargets(view, targets, true, std::move(completion));
}

void resetVisibilityAdjustments(WebView& view, std::optional<std::vector<VisibilityAdjustmentTarget>> targets, std::function<void(bool)> completion) {
    if (targets) return applyToTargets(view, *targets, false, std::move(completion));
    std::weak_ptr<WebView> weak = view.weak_from_this();
    view.frames([weak, completion = std::move(completion)](Result<std::vector<FrameInfo>> frames) {
        auto view = weak.lock();
        if (!view || !frames) return completion(false);
        if (frames->empty()) return completion(true);
        auto done = allOf(frames->size(), completion);
        for (const auto& frame : *frames)
            view->callAsyncJavaScript(withHelpers(kResetAllBody), {}, frame.isMainFrame ? std::nullopt : std::optional(frame.frameID),
                                      visibilityAdjustmentWorld(), [done](Result<Value> result) { done(static_cast<bool>(result)); });
    });
}

void numberOfVisibilityAdjustmentRects(WebView& view, std::function<void(Result<std::uint64_t>)> completion) {
    std::weak_ptr<WebView> weak = view.weak_from_this();
    view.frames([weak, completion = std::move(completion)](Result<std::vector<FrameInfo>> frames) {
        auto view = weak.lock();
        if (!view) return completion(makeWebEngineError(WebEngineError::Cancelled, "The web view is gone"));
        if (!frames) return completion(frames.error());
        if (frames->empty()) return completion(std::uint64_t{0});
        auto total = std::make_shared<std::uint64_t>(0);
        auto failure = std::make_shared<std::optional<Error>>();
        auto pending = std::make_shared<std::size_t>(frames->size());
        for (const auto& frame : *frames)
            view->callAsyncJavaScript(withHelpers(kCountBody), {}, frame.isMainFrame ? std::nullopt : std::optional(frame.frameID),
                                      visibilityAdjustmentWorld(), [total, failure, pending, completion](Result<Value> count) {
                                          // A frame that went away meanwhile has nothing left unpainted.
                                          if (count) {
                                              const double n = count->asDouble().value_or(0);
                                              if (n > 0 && n < 0x1p53) *total += static_cast<std::uint64_t>(n);
                                          } else if (!isWebEngineError(count.error(), WebEngineError::FrameNotFound) && !*failure) {
                                              *failure = count.error();
                                          }
                                          if (--*pending) return;
                                          if (*failure) return completion(**failure);
                                          completion(*total);
                                      });
    });
}

std::optional<UserScript> visibilityAdjustmentUserScript(const std::vector<std::vector<std::vector<std::string>>>& selectorsIncludingShadowHosts,
                                                         std::vector<std::string> includeMatchPatterns) {
    Value::Array lists;
    for (const auto& target : selectorsIncludingShadowHosts) {
        Value::Array levels;
        for (const auto& level : target) {
            Value::Array alternatives;
            for (const auto& selector : level) alternatives.emplace_back(selector);
            if (!alternatives.empty()) levels.emplace_back(std::move(alternatives));
        }
        if (!levels.empty() && levels.size() == target.size()) lists.emplace_back(std::move(levels));
    }
    if (lists.empty() || includeMatchPatterns.empty()) return std::nullopt;
    // The selectors go in as JSON text, never as script source.
    auto encoded = json::encode(Value(std::move(lists)));
    if (!encoded) return std::nullopt;
    UserScript script;
    script.source = "(() => {\nconst lists = JSON.parse(" + *json::encode(Value(*encoded)) + ");\n" + withHelpers(kFromLoadBody) + "})();\n";
    script.injectionTime = UserScriptInjectionTime::AtDocumentStart;
    script.forMainFrameOnly = false;
    script.includeMatchPatternStrings = std::move(includeMatchPatterns);
    script.contentWorld = visibilityAdjustmentWorld();
    return script;
}

void isInVisibilityAdjustmentSubtree(WebView& view, const ElementHandle& element, std::function<void(bool)> completion) {
    view.callAsyncJavaScript(withHelpers(kInSubtreeBody), {}, {{"el", element}}, frameOf(element), visibilityAdjustmentWorld(),
                             [completion = std::move(completion)](Result<Value> inside) { completion(inside && inside->asBool().value_or(false)); });
}

}  // namespace outside::webengine
