/*
 * Finds a page's text and writes replacements back into it, and lays translated text over its
 * images, by running scripts in content worlds of its own and gathering their asynchronous
 * answers. Text starts with a walk of the chosen frames, whose items go to the delegate before a
 * watch on each frame reports text added later. The nodes stay in the page, and the item and token
 * identifiers are the link by which a later completion call finds them again. For images, handles
 * are gathered from all frames, then captured one after another, read off the main queue,
 * translated and covered with an overlay. Callbacks hold the web view weakly, so pending work ends
 * quietly once the view is gone.
 */
#include "Outside/WebEngine/TextManipulation.h"

#include <map>
#include <mutex>
#include <memory>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/EngineLog.h"
#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {

namespace {

// The walk, replace and watch scripts share their state through one global object, so all three
// have to run in this world. In another world the replace script would find no node map and report
// each item as failed.
std::shared_ptr<ContentWorld> textManipulationWorld() {
    ContentWorld::Configuration configuration;
    configuration.name = "LumoraTextManipulation";
    configuration.inspectable = false;
    return ContentWorld::worldWithConfiguration(configuration);
}

// Walks the document's text nodes, groups them by the block they are laid out in, and keeps
// the nodes in this world's own map so a later call can write into them.
constexpr const char* kExtractTextBody = R"JS(
const S = globalThis.__lumoraTextManipulation || (globalThis.__lumoraTextManipulation = {next: 1, items: new Map(), seen: new WeakSet()});
const skipped = new Set(['script', 'style', 'noscript', 'textarea', 'input', 'select', 'option', 'datalist', 'template', 'iframe', 'svg', 'canvas', 'object', 'math', 'head', 'title']);
const decides = (el) => {
  let decision = null;
  for (const r of rules) {
    let hit = false;
    if (r.element) hit = el.localName === r.element;
    else if (r.attribute) hit = el.getAttribute(r.attribute) === r.value;
    else if (r.className) hit = el.classList.contains(r.className);
    if (hit) decision = r.exclude;
  }
  return decision;
};
const isExcluded = (el) => {
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const d = decides(e);
    if (d !== null) return d;
  }
  return false;
};
const isSkipped = (el) => {
  for (let e = el; e; e = e.parentElement) if (skipped.has(e.localName)) return true;
  return false;
};
const blockOf = (el) => {
  for (let e = el; e; e = e.parentElement) {
    const display = getComputedStyle(e).display;
    if (!display.startsWith('inline') && display !== 'contents') return e;
  }
  return document.documentElement;
};
const groups = new Map();
// The top document's title is a paragraph of its own: the window and the history show it.
const title = window === window.top ? document.querySelector('title') : null;
if (title && !isExcluded(title)) {
  const nodes = [...title.childNodes].filter((n) => n.nodeType === 3 && !S.seen.has(n) && n.nodeValue.trim());
  if (nodes.length) groups.set(title, nodes);
}
const root = document.body || document.documentElement;
if (!root) return [];
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  if (S.seen.has(node) || !node.nodeValue.trim()) continue;
  const parent = node.parentElement;
  if (!parent || isSkipped(parent)) continue;
  const block = blockOf(parent);
  if (!groups.has(block)) groups.set(block, []);
  groups.get(block).push(node);
}
const items = [];
const viewHeight = window.innerHeight, viewWidth = window.innerWidth;
for (const [block, nodes] of groups) {
  const id = 'p' + (S.next++);
  const tokens = [], map = new Map();
  let translatable = false;
  nodes.forEach((node, i) => {
    const parent = node.parentElement;
    const excluded = isExcluded(parent);
    translatable = translatable || !excluded;
    const range = document.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    const info = {tagName: parent.localName, visibility: r.bottom > 0 && r.right > 0 && r.top < viewHeight && r.left < viewWidth && r.width > 0};
    const role = parent.getAttribute('role');
    if (role) info.roleAttribute = role;
    const tid = id + '-' + i;
    tokens.push({identifier: tid, content: node.nodeValue, isExcluded: excluded, userInfo: info});
    map.set(tid, node);
  });
  nodes.forEach((node) => S.seen.add(node));
  if (!translatable) continue;
  S.items.set(id, map);
  items.push({identifier: id, tokens});
}
return items;
)JS";

// Writes new text into the nodes that the walk stored under the same identifiers. One lost node
// makes the whole item count as failed, yet the item's other tokens are still written. Text that
// is already equal is not assigned again. Nodes written here are in `seen`, so the watch script
// does not take these writes for new text.
constexpr const char* kReplaceTextBody = R"JS(
const S = globalThis.__lumoraTextManipulation;
const failed = [];
for (const item of items) {
  const map = S && S.items.get(item.identifier);
  if (!map) { failed.push(item.identifier); continue; }
  let lost = false;
  for (const token of item.tokens) {
    const node = map.get(token.identifier);
    if (!node || !node.isConnected) { lost = true; continue; }
    if (typeof token.content === 'string' && node.nodeValue !== token.content) node.nodeValue = token.content;
  }
  if (lost) failed.push(item.identifier);
}
return failed;
)JS";

// Waits in this world for the document to gain text that no walk has seen: a mutation
// observer settles {watching: token, changed: true} once such changes have been quiet for
// `quietMs`, with changed false when none came within `limitMs` (a call must answer within the
// engine's call deadline; the caller waits again). Null when the document is not the one the
// walk that `token` claimed ran in (the frame navigated, or a newer manipulation watches it):
// the watch then ends. The token is echoed so that only this script's answer keeps a watch
// going: an answer of any other shape ends it.
constexpr const char* kWatchTextBody = R"JS(
const S = globalThis.__lumoraTextManipulation;
if (!S || !document.documentElement) return null;
if (claim) S.watcher = token;
else if (S.watcher !== token) return null;
return await new Promise((resolve) => {
  let quiet = 0, cap = 0;
  const observer = new MutationObserver((records) => {
    const fresh = records.some((r) => r.type === 'childList' ? r.addedNodes.length > 0 : !S.seen.has(r.target));
    if (!fresh) return;
    clearTimeout(quiet);
    quiet = setTimeout(() => settle(true), quietMs);
  });
  const settle = (changed) => { observer.disconnect(); clearTimeout(quiet); clearTimeout(cap); resolve({watching: token, changed}); };
  observer.observe(document.documentElement, {childList: true, subtree: true, characterData: true});
  cap = setTimeout(() => settle(false), limitMs);
});
)JS";
// Each new change restarts this wait: text added at 0, 60 and 120 ms settles once, at about 220
// ms, and leads to one walk instead of three.
constexpr int kWatchQuietMilliseconds = 100;
// Has to stay well above the quiet time. If it ran out first, the script would answer `changed`
// false before the quiet timer could report the new text.
constexpr int kWatchLimitMilliseconds = 10000;

// A missing key and a value that is not a string both give an empty string, so callers need one
// check for either case.
std::string textValue(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.asString()) return {};
    return *it->second.asString();
}

// The page's answer is untrusted: anything not shaped as expected is left out.
std::vector<TextManipulationItem> itemsFromValue(const Value& value) {
    // Bad entries are dropped one by one: a malformed token leaves its item in place, and a
    // malformed item leaves the rest of the list. An answer that is no array gives an empty list.
    std::vector<TextManipulationItem> items;
    const auto* array = value.asArray();
    if (!array) return items;
    for (const auto& entry : *array) {
        const auto* d = entry.asDictionary();
        if (!d) continue;
        TextManipulationItem item;
        item.identifier = textValue(*d, "identifier");
        auto tokens = d->find("tokens");
        // An item without an identifier could never be matched to its nodes again when the
        // replacement comes, so it is not handed out at all.
        if (item.identifier.empty() || tokens == d->end() || !tokens->second.asArray()) continue;
        for (const auto& t : *tokens->second.asArray()) {
            const auto* td = t.asDictionary();
            if (!td) continue;
            TextManipulationToken token;
            token.identifier = textValue(*td, "identifier");
            token.content = textValue(*td, "content");
            // A flag that is not a boolean counts as false, which leaves the token open to
            // replacement.
            if (auto ex = td->find("isExcluded"); ex != td->end()) token.isExcluded = ex->second.asBool().value_or(false);
            if (auto info = td->find("userInfo"); info != td->end() && info->second.asDictionary()) token.userInfo = *info->second.asDictionary();
            item.tokens.push_back(std::move(token));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Items of a subframe carry its frame in their identifiers ("<frame>/p3"), so that writing
// them back finds the frame again; the main frame's items keep the page's own identifiers.
constexpr char kFrameSeparator = '/';

// Reduces an address to the scheme and high-level domain, or to the whole host where that domain
// can't be told. The scheme counts, so http and https on one host are different sites, while the
// port does not. An address that can't be parsed or has no host is returned whole and thus matches
// just the identical string.
std::string siteOf(const std::string& url) {
    auto parsed = URL::parse(url);
    if (!parsed || !parsed->host()) return url;
    return parsed->scheme() + "://" + highLevelDomain(*parsed->host()).value_or(*parsed->host());
}

// For a frame with the ID "7", item "p3" becomes "7/p3" and its token "p3-0" becomes "7/p3-0".
// completeTextManipulation splits at the first separator, so a frame ID must not contain one.
// `mainSite` has to come from siteOf as well, or the comparison below would set a whole address
// against a site.
void prefixItems(std::vector<TextManipulationItem>& items, const FrameInfo& frame, const std::string& mainSite) {
    if (frame.isMainFrame) return;
    for (auto& item : items) {
        item.identifier = frame.frameID + kFrameSeparator + item.identifier;
        for (auto& token : item.tokens) token.identifier = frame.frameID + kFrameSeparator + token.identifier;
        item.isSubframe = true;
        item.isCrossSiteSubframe = siteOf(frame.url) != mainSite;
    }
}

// Turns "7/p3" back into "p3", the key in the frame's own node map. A main frame identifier has no
// separator and passes unchanged.
std::string stripFrame(const std::string& identifier) {
    auto at = identifier.find(kFrameSeparator);
    return at == std::string::npos ? identifier : identifier.substr(at + 1);
}

}  // namespace

namespace {

using FoundItems = std::function<void(std::vector<TextManipulationItem>)>;

// The frame's walk: the items it found (none when it failed), identified for the frame.
void extractFrame(WebView& view, const Value::Dictionary& arguments, const FrameInfo& frame, const std::string& mainSite,
                  std::function<void(std::vector<TextManipulationItem>)> done) {
    // The main frame is addressed by leaving the frame out, and a subframe by its ID.
    view.callAsyncJavaScript(kExtractTextBody, arguments, frame.isMainFrame ? std::nullopt : std::optional(frame.frameID), textManipulationWorld(),
                             [frame, mainSite, done = std::move(done)](Result<Value> result) {
                                 std::vector<TextManipulationItem> items;
                                 if (result) {
                                     items = itemsFromValue(*result);
                                     prefixItems(items, frame, mainSite);
                                 }
                                 // Called after a failed walk too, with an empty list. The first
                                 // walk counts these answers, so a frame that stayed silent would
                                 // hold back the items of all the others.
                                 done(std::move(items));
                             });
}

// Watches one frame's document for as long as it is shown: each time it gains text, the frame
// is walked again and the new items go to `found`.
void watchFrame(std::weak_ptr<WebView> weak, Value::Dictionary arguments, FrameInfo frame, std::string mainSite, std::string token, bool claim,
                FoundItems found) {
    // A watch can go on for as long as the document lives, so it must not own the view. Each round
    // locks it again and ends the chain if it is gone.
    auto view = weak.lock();
    if (!view) return;
    // `claim` is true just for the first round of a chain. Later rounds pass false, so that they
    // stop when a newer manipulation has put its own token in the document instead of taking the
    // document back.
    Value::Dictionary watch{{"token", Value(token)},
                            {"claim", Value(claim)},
                            {"quietMs", Value(static_cast<double>(kWatchQuietMilliseconds))},
                            {"limitMs", Value(static_cast<double>(kWatchLimitMilliseconds))}};
    auto where = frame.isMainFrame ? std::nullopt : std::optional(frame.frameID);
    view->callAsyncJavaScript(kWatchTextBody, watch, where, textManipulationWorld(),
                              [weak, arguments = std::move(arguments), frame, mainSite, token, found = std::move(found)](Result<Value> changed) mutable {
                                  // An error (the document went away), null or anything but
                                  // this watch's own answer ends it.
                                  const auto* answer = changed ? changed->asDictionary() : nullptr;
                                  if (!answer) return;
                                  const auto watching = answer->find("watching");
                                  const auto flag = answer->find("changed");
                                  // The type of `changed` is checked here and its value further
                                  // down, because false is a proper answer that keeps the watch
                                  // going.
                                  if (watching == answer->end() || !watching->second.asString() || *watching->second.asString() != token ||
                                      flag == answer->end() || !flag->second.asBool())
                                      return;
                                  // The time limit passed with no new text to report, so the frame
                                  // is watched again without a walk.
                                  if (!*flag->second.asBool()) return watchFrame(weak, std::move(arguments), frame, mainSite, token, false, std::move(found));
                                  auto view = weak.lock();
                                  if (!view) return;
                                  // The walk skips nodes it has seen, so it returns just the added
                                  // text. The next watch waits for its answer, by which time the
                                  // new nodes are marked and changes to them no longer count as
                                  // new text.
                                  extractFrame(*view, arguments, frame, mainSite,
                                               [weak, arguments, frame, mainSite, token, found](std::vector<TextManipulationItem> items) mutable {
                                                   // Added nodes may hold no usable text, such as white
                                                   // space or a script's source. The delegate then
                                                   // hears nothing, but the watch goes on. `found` is
                                                   // called before the next statement moves it away.
                                                   if (found && !items.empty()) found(std::move(items));
                                                   watchFrame(weak, std::move(arguments), frame, mainSite, token, false, std::move(found));
                                               });
                              });
}

// Unguessable, so that no answer but the watch script's own can name it.
std::string newWatchToken() {
    // One token serves all frames of a single startTextManipulation call. A later call makes a
    // different one, and that difference is what ends the older watches.
    return UUID::random().uuidString();
}

}  // namespace

// `finished` marks the end of the first walk, also when no frame could be listed or nothing was
// found. Text added later reaches the delegate without another `finished`. The delegate is held
// weakly, so it has to be kept alive by its owner for as long as items are wanted.
void startTextManipulation(WebView& view, const TextManipulationConfiguration& configuration, std::weak_ptr<TextManipulationDelegate> delegate,
                           std::function<void()> finished) {
    Value::Array rules;
    // The order of the rules must be kept, because the last rule that matches an element decides
    // for it. With "exclude div" followed by "include class note", a div of class note is
    // included. An element that no rule matches takes the decision of its nearest ancestor that
    // has one.
    for (const auto& rule : configuration.exclusionRules) {
        Value::Dictionary r;
        r["exclude"] = Value(rule.isExclusion);
        // A rule tests one thing: the element name comes before the attribute, and the attribute
        // before the class. A rule with none of them could match nothing and is left out.
        if (!rule.elementName.empty()) r["element"] = Value(rule.elementName);
        else if (!rule.attributeName.empty()) {
            r["attribute"] = Value(rule.attributeName);
            r["value"] = Value(rule.attributeValue);
        } else if (!rule.className.empty()) r["className"] = Value(rule.className);
        else continue;
        rules.push_back(Value(std::move(r)));
    }
    Value::Dictionary arguments{{"rules", Value(std::move(rules))}};
    std::weak_ptr<WebView> weak = view.weak_from_this();
    const std::string token = newWatchToken();
    FoundItems found = [weak, delegate = std::move(delegate)](std::vector<TextManipulationItem> items) {
        auto view = weak.lock();
        auto hearer = delegate.lock();
        // Items that arrive after the view or the delegate has gone are dropped.
        if (!view || !hearer) return;
        if (items.size() == 1) return hearer->didFindTextManipulationItem(*view, std::move(items.front()));
        hearer->didFindTextManipulationItems(*view, std::move(items));
    };
    // Every frame looked at answers once; the items go out together, in frame order, and then
    // each of those frames is watched for the text it gains later.
    auto walk = [weak, arguments, token, found = std::move(found), finished = std::move(finished)](std::vector<FrameInfo> frames) {
        auto view = weak.lock();
        // With no frames the loop below would start no call, so no answer would ever come to run
        // `finished`.
        if (!view || frames.empty()) {
            if (finished) finished();
            return;
        }
        struct Gathered {
            std::vector<std::vector<TextManipulationItem>> perFrame;
            std::size_t left = 0;
        };
        // Shared by the callbacks, which outlive this function. Each answer goes into its frame's
        // own slot, so frames that answer in the order 2, 0, 1 still have their items delivered as
        // 0, 1, 2.
        auto gathered = std::make_shared<Gathered>();
        gathered->perFrame.resize(frames.size());
        // Set to the full number before the first call, so that an early answer can't bring the
        // count to zero while other frames have yet to be asked.
        gathered->left = frames.size();
        std::string mainSite;
        // The main frame's site is needed before any walk starts, since each walk's answer is
        // compared with it to tell cross-site subframes.
        for (const auto& f : frames)
            if (f.isMainFrame) mainSite = siteOf(f.url);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            extractFrame(*view, arguments, frames[i], mainSite,
                         [weak, arguments, token, gathered, i, frames, mainSite, found, finished](std::vector<TextManipulationItem> items) {
                             gathered->perFrame[i] = std::move(items);
                             // All but the last answer stop here. The count is a plain integer, so
                             // these callbacks must not run at the same time.
                             if (--gathered->left != 0) return;
                             std::vector<TextManipulationItem> all;
                             for (auto& each : gathered->perFrame)
                                 for (auto& item : each) all.push_back(std::move(item));
                             // The items go out before `finished`, so a caller may take that call
                             // to mean that the first batch has been delivered.
                             if (found && !all.empty()) found(std::move(all));
                             if (finished) finished();
                             // Passing true claims each document for this call's token. Frames
                             // without items are watched too, as they may gain text later. Where
                             // the walk never set up its state, the watch script answers null and
                             // the watch ends.
                             for (const auto& frame : frames) watchFrame(weak, arguments, frame, mainSite, token, true, found);
                         });
        }
    };
    if (!configuration.includeSubframes) {
        // A main frame is addressed without an ID and its items get no prefix, so these two fields
        // are enough and the frames need not be listed.
        FrameInfo main;
        main.isMainFrame = true;
        main.url = view.url();
        return walk({main});
    }
    // A failure to list the frames becomes an empty list, which still brings the caller its
    // `finished`.
    view.frames([walk](Result<std::vector<FrameInfo>> frames) { walk(frames ? std::move(*frames) : std::vector<FrameInfo>{}); });
}

// Expects the identifiers just as the delegate received them. Items "p1", "7/p3" and "7/p4" make
// two calls: one to the main frame, under the empty key, and one to frame "7" with both of its
// items. The completion gets one error for each item that failed, and an empty list when all were
// written.
void completeTextManipulation(WebView& view, const std::vector<TextManipulationItem>& items, std::function<void(std::vector<Error>)> completion) {
    // One call per frame, with the identifiers the frame's own walk gave.
    std::map<std::string, Value::Array> byFrame;
    for (const auto& item : items) {
        auto at = item.identifier.find(kFrameSeparator);
        std::string frame = at == std::string::npos ? std::string() : item.identifier.substr(0, at);
        Value::Array tokens;
        for (const auto& token : item.tokens) {
            if (token.isExcluded) continue;  // excluded text stays as the page has it
            tokens.push_back(Value(Value::Dictionary{{"identifier", Value(stripFrame(token.identifier))}, {"content", Value(token.content)}}));
        }
        // An item whose tokens are all excluded is still sent, with an empty token list. The
        // script then writes nothing for it but still reports an identifier it doesn't know.
        byFrame[frame].push_back(Value(Value::Dictionary{{"identifier", Value(stripFrame(item.identifier))}, {"tokens", Value(std::move(tokens))}}));
    }
    struct Pending {
        std::vector<Error> errors;
        std::size_t left = 0;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = byFrame.size();
    // Nothing to write means no call and no answer, so the completion has to run from here.
    if (byFrame.empty()) {
        if (completion) completion({});
        return;
    }
    for (auto& [frame, list] : byFrame) {
        std::vector<std::string> identifiers;
        // The full identifiers are rebuilt before the next statement moves `list` into the
        // arguments. They are needed when the call fails as a whole, since the script then names
        // no items itself.
        for (const auto& entry : list) identifiers.push_back(frame.empty() ? *entry.find("identifier")->asString() : frame + kFrameSeparator + *entry.find("identifier")->asString());
        view.callAsyncJavaScript(kReplaceTextBody, {{"items", Value(std::move(list))}}, frame.empty() ? std::nullopt : std::optional(frame), textManipulationWorld(),
                                 [pending, frame = frame, identifiers, completion](Result<Value> result) {
                                     // The error carries the identifier in the form the caller
                                     // passed in, frame prefix included, so that the caller can
                                     // match it to its item.
                                     auto fail = [&](const std::string& identifier) {
                                         pending->errors.push_back(Error(std::string(kTextManipulationItemErrorDomain), 1,
                                                                         {{std::string(kTextManipulationItemErrorItemKey), Value(identifier)}}));
                                     };
                                     if (!result) {
                                         for (const auto& identifier : identifiers) fail(identifier);
                                     } else if (const auto* failed = result->asArray()) {
                                         for (const auto& f : *failed)
                                             if (f.asString()) fail(frame.empty() ? *f.asString() : frame + kFrameSeparator + *f.asString());
                                     }
                                     // Errors are collected in the order the frames answer, which
                                     // may differ from the order of the items.
                                     if (--pending->left == 0 && completion) completion(std::move(pending->errors));
                                 });
    }
}

namespace {

std::mutex imageTranslationMutex;
// Returns a reference to the shared function, so callers must hold the mutex for as long as they
// use it.
ImageTextTranslation& imageTranslation() {
    static ImageTextTranslation translation;
    return translation;
}
// Hands out a copy, so that the translation is called without the lock held. An analysis under way
// keeps the function it began with, even if another one is set meanwhile.
ImageTextTranslation currentImageTranslation() {
    std::lock_guard lock(imageTranslationMutex);
    return imageTranslation();
}

// The images of the document worth reading, each marked in this world so that it is analysed
// once; answers their handles' selector positions as the order of `document.images`.
constexpr const char* kImagesToAnalyseBody = R"JS(
const seen = globalThis.__lumoraImageAnalysis || (globalThis.__lumoraImageAnalysis = new WeakSet());
const chosen = [];
for (const image of document.images) {
  if (chosen.length >= limit) break;
  if (seen.has(image) || !image.complete || !image.naturalWidth) continue;
  const r = image.getBoundingClientRect();
  if (r.width < minimum || r.height < minimum) continue;
  seen.add(image);
  chosen.push(createJSHandle(image));
}
return chosen;
)JS";

// Lays the translated lines over the image: a box at the image's place in the document, in a
// closed shadow root (the page sees an empty element, never the text), its lines sized to fill
// the image's height and no wider than it.
constexpr const char* kOverlayBody = R"JS(
const r = image.getBoundingClientRect();
if (!r.width || !r.height || !lines.length) return false;
const host = document.createElement('div');
host.style.cssText = 'all:initial;position:absolute;pointer-events:none;z-index:2147483647;' +
  `left:${r.left + scrollX}px;top:${r.top + scrollY}px;width:${r.width}px;height:${r.height}px;`;
const root = host.attachShadow({mode: 'closed'});
const box = document.createElement('div');
const size = Math.max(8, Math.min(48, r.height / lines.length * 0.6));
box.style.cssText = 'box-sizing:border-box;width:100%;height:100%;display:flex;flex-direction:column;justify-content:center;' +
  `align-items:center;overflow:hidden;background:rgba(255,255,255,0.97);color:#000;font:bold ${size}px sans-serif;text-align:center;` +
  'line-height:1.2;white-space:nowrap;';
for (const line of lines) {
  const row = document.createElement('div');
  row.textContent = line;
  box.appendChild(row);
}
root.appendChild(box);
document.documentElement.appendChild(host);
// Smaller until the longest line fits the image's width.
for (let fitted = size; fitted > 8 && box.scrollWidth > box.clientWidth; ) box.style.fontSize = (fitted *= 0.9) + 'px';
return true;
)JS";

// Apart from the text scripts' world because this one may create handles, which the image search
// needs in order to return elements. The overlay script runs here too and receives its image
// through such a handle.
ContentWorldPtr imageAnalysisWorld() {
    ContentWorld::Configuration configuration;
    configuration.name = "LumoraImageAnalysis";
    configuration.inspectable = false;
    configuration.allowJSHandleCreation = true;
    return ContentWorld::worldWithConfiguration(configuration);
}

// The script has to run in the frame that holds the image, where the handle's element and its
// position have their meaning. An image that no longer has a size makes the script answer false,
// which is not logged; an error is logged just when the call itself fails.
void overlayTranslation(const std::weak_ptr<WebView>& weakView, const ElementHandle& image, std::vector<std::string> lines) {
    auto view = weakView.lock();
    if (!view) return;
    Value::Array values;
    for (auto& line : lines) values.emplace_back(std::move(line));
    view->callAsyncJavaScript(kOverlayBody, {{"lines", Value(std::move(values))}}, {{"image", image}},
                              image.isInMainFrame ? std::nullopt : std::optional(image.frameID), imageAnalysisWorld(),
                              [](Result<Value> laid) {
                                  if (!laid) engineLog().error("Failed to lay a translation over an image: {}", {log::Pub(laid.error().localizedDescription())});
                              });
}

// Analyses the images in turn: the next is captured once the engine answered the capture of
// the one before (the engine lays a single element alone for its picture; two at once would
// spoil each other's), while the text of those captured is read and translated meanwhile.
void analyseImages(const std::weak_ptr<WebView>& weakView, std::shared_ptr<std::vector<ElementHandle>> images, std::size_t next,
                   const std::string& source, const std::string& target, const ImageTextTranslation& translation) {
    auto view = weakView.lock();
    // The chain ends here, either past the last image or when the view has gone.
    if (!view || next >= images->size()) return;
    const ElementHandle image = (*images)[next];
    SnapshotConfiguration configuration;
    configuration.element = image;
    view->takeSnapshot(configuration, [weakView, images, next, image, source, target, translation](Result<Data> picture) {
        // The next capture starts before this result is looked at, so an image that can't be
        // captured costs only itself and the chain goes on.
        analyseImages(weakView, images, next + 1, source, target, translation);
        if (!picture) return engineLog().error("Failed to capture an image for its text: {}", {log::Pub(picture.error().localizedDescription())});
        // The recogniser runs a child process and blocks: off the main queue.
        dispatch::Queue::global()->async([weakView, image, source, target, translation, picture = std::move(*picture)] {
            auto observations = imaging::TextRecognizer::shared()->recognize(picture, imaging::TextRecognitionLevel::Accurate);
            if (!observations) return engineLog().error("Failed to read an image's text: {}", {log::Pub(observations.error().localizedDescription())});
            std::vector<std::string> lines;
            for (const auto& observation : *observations) {
                // Just the first candidate of each observation is used, and one without candidates
                // adds no line.
                if (observation.topCandidates.empty()) continue;
                const auto& line = observation.topCandidates.front();
                const auto first = line.find_first_not_of(" \t\r\n");
                // Trims white space at both ends: for two spaces, "Hola" and a newline, the first
                // kept position is 2 and the last is 5, so 5 - 2 + 1 = 4 characters remain. Lines
                // that hold nothing else are left out.
                if (first != std::string::npos) lines.push_back(line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1));
            }
            if (lines.empty()) return;
            const std::size_t count = lines.size();
            translation(lines, source, target, [weakView, image, count](std::optional<std::vector<std::string>> translated) {
                // The answer must have one line for each line sent. If three were sent and two
                // came back, the image is left as it is.
                if (!translated || translated->size() != count) return;
                // The translation was called from a background queue, so its answer is brought to
                // the main queue before the view is used.
                dispatch::Queue::main()->async([weakView, image, translated = std::move(*translated)]() mutable {
                    overlayTranslation(weakView, image, std::move(translated));
                });
            });
        });
    });
}

}  // namespace

// Takes effect for analyses started afterwards. Setting an empty function turns the feature off,
// as both functions below test for one.
void setImageAnalysisTranslation(ImageTextTranslation translation) {
    std::lock_guard lock(imageTranslationMutex);
    imageTranslation() = std::move(translation);
}

bool offersImageAnalysisForTranslation(const WebView&) { return currentImageTranslation() && imaging::TextRecognizer::shared()->isAvailable(); }

// Makes the same two checks as offersImageAnalysisForTranslation, so a call made without asking
// first does nothing when the feature isn't available.
void startImageAnalysisForTranslation(WebView& view, const std::string& sourceLocale, const std::string& targetLocale) {
    auto translation = currentImageTranslation();
    if (!translation || !imaging::TextRecognizer::shared()->isAvailable()) return;
    // Needs a view that is already owned by a shared pointer.
    std::weak_ptr<WebView> weakView = view.shared_from_this();
    // Every document of the page, the main frame's and each frame's; their images are analysed
    // once every document answered.
    view.frames([weakView, sourceLocale, targetLocale, translation](Result<std::vector<FrameInfo>> frames) {
        auto view = weakView.lock();
        if (!view) return;
        if (!frames) return engineLog().error("Failed to list the page's frames: {}", {log::Pub(frames.error().localizedDescription())});
        struct Gathered {
            std::vector<std::vector<ElementHandle>> byFrame;
            std::size_t left = 0;
        };
        auto gathered = std::make_shared<Gathered>();
        // One slot for each frame, filled in whatever order the answers come, keeps the images in
        // frame order.
        gathered->byFrame.resize(frames->size());
        gathered->left = frames->size();
        for (std::size_t i = 0; i < frames->size(); ++i) {
            const auto& frame = (*frames)[i];
            // The limit and the minimum side apply to each document on its own, so a page with
            // three frames can yield up to three times the limit.
            view->callAsyncJavaScriptForHandles(
                kImagesToAnalyseBody,
                {{"limit", Value(static_cast<std::int64_t>(kImageAnalysisMaximumImages))}, {"minimum", Value(kImageAnalysisMinimumSide)}},
                frame.isMainFrame ? std::nullopt : std::optional(frame.frameID), imageAnalysisWorld(),
                [weakView, sourceLocale, targetLocale, translation, gathered, i](Result<ScriptHandlesAnswer> images) {
                    // A document that failed leaves its slot empty but still counts as answered
                    // below; otherwise the images of the other frames would never be analysed.
                    if (!images) engineLog().error("Failed to find the images of a document: {}", {log::Pub(images.error().localizedDescription())});
                    else if (images->handles) gathered->byFrame[i] = std::move(*images->handles);
                    if (--gathered->left != 0) return;
                    // The lists are joined so that a single chain works through the whole page.
                    // One chain for each frame would let captures overlap. The joined list is
                    // shared because each step of the chain hands it to the next.
                    auto all = std::make_shared<std::vector<ElementHandle>>();
                    for (auto& list : gathered->byFrame) all->insert(all->end(), list.begin(), list.end());
                    analyseImages(weakView, all, 0, sourceLocale, targetLocale, translation);
                });
        }
    });
}

}  // namespace outside::webengine
