/*
 * Reads a web page into lines of text and acts on the elements those lines name. The scripts run
 * in one content world, where the extractor numbers nodes and marks the document, and the
 * interaction and container scripts look both up again. An extraction reads the main or target
 * frame first, then the additional frames one at a time, gathering text, document marks and frame
 * places in one result. An interaction resolves its node name to a frame, lets the script prepare
 * the element there, then sends the input commands the script asked for in order and flashes a
 * highlight. Carrying the earlier result ties an interaction to that view and document.
 */
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

#include <chrono>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/UI/OverlayWindow.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/PageInteractionAgent/WebViewFrameHelpers.h"

namespace {

using outside::Value;
using outside::webengine::WebView;

// The node names live in this world's global object, which the page cannot reach.
outside::webengine::ContentWorldPtr textExtractionWorld() {
    // The extractor, the interaction script and the container script are all run in the world of
    // this name. They meet in its __lumoraTextNodes table, so running one of them in another world
    // would leave it without the nodes that were named.
    outside::webengine::ContentWorld::Configuration configuration;
    configuration.name = "LumoraTextExtraction";
    return outside::webengine::ContentWorld::worldWithConfiguration(configuration);
}

// Walks the document (or the target element, less the elements passed beside it) into lines: one per text block, field, button or
// menu, with the node's name in brackets when asked. Field values are written only for fields
// that hold no secret (passwords, card numbers and codes, one-time codes).
constexpr const char* kTextExtractionExtractScript = R"JS(
const S = globalThis.__lumoraTextNodes || (globalThis.__lumoraTextNodes =
  {next: 1, byId: new Map(), byNode: new WeakMap(), doc: Date.now().toString(36) + '.' + Math.random().toString(36).slice(2)});
const c = config;
const root = (typeof target !== 'undefined' && target) ? target : (document.body || document.documentElement);
const skipped = new Set();
for (const a of arguments) if (a instanceof Element && a !== root) skipped.add(a);
const hasRect = c.rect.width > 0 && c.rect.height > 0;
const lines = [];
const acted = 'a[href],button,input,select,textarea,summary,[role=button],[role=link],[role=checkbox],[role=tab],[role=menuitem],[onclick],[contenteditable=""],[contenteditable=true]';
const clickable = el => el.hasAttribute('onclick') || el.matches('a[href],button,summary,[role=button],[role=link],[role=tab],[role=menuitem]');
const nameOf = el => {
  let id = S.byNode.get(el);
  if (!id) { id = String(S.next++); S.byNode.set(el, id); S.byId.set(id, new WeakRef(el)); }
  return c.prefix + id;
};
const squash = t => (t || '').replace(/\s+/g, ' ').trim();
const cut = t => {
  t = squash(t);
  if (c.maxWords > 0) { const w = t.split(' '); if (w.length > c.maxWords) t = w.slice(0, c.maxWords).join(' ') + '…'; }
  return t;
};
const link = href => {
  if (c.urls === 2) return null;
  let u; try { u = new URL(href, document.baseURI); } catch (e) { return null; }
  if (c.urls === 1) return u.host ? u.host + (u.pathname === '/' ? '' : u.pathname) : u.protocol;
  return u.href;
};
const inRect = el => {
  if (!hasRect) return true;
  const r = el.getBoundingClientRect();
  return r.right > c.rect.x && r.left < c.rect.x + c.rect.width && r.bottom > c.rect.y && r.top < c.rect.y + c.rect.height;
};
const named = (el, block) => c.ids === 3 || (c.ids >= 1 && el.matches(acted)) || (c.ids === 2 && block);
const rectOf = el => { const r = el.getBoundingClientRect(); return {x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height)}; };
const ariaNames = ['role', 'aria-label', 'aria-describedby', 'aria-expanded', 'aria-checked', 'aria-selected', 'aria-pressed', 'aria-disabled', 'aria-required', 'aria-invalid', 'aria-haspopup', 'aria-current'];
const accessibilityOf = el => {
  const found = {};
  for (const name of ariaNames) if (el.hasAttribute(name)) found[name] = squash(el.getAttribute(name));
  return found;
};
const tagOf = (el, block) => {
  const parts = [];
  if (named(el, block)) parts.push(nameOf(el));
  if (c.tags) parts.push(el.localName);
  if (c.clicks && clickable(el)) parts.push('clickable');
  if (c.rects) { const r = rectOf(el); parts.push('rect=' + r.x + ',' + r.y + ',' + r.width + ',' + r.height); }
  if (c.accessibility) for (const [name, value] of Object.entries(accessibilityOf(el))) parts.push(name + '="' + value + '"');
  return parts.length ? '[' + parts.join(' ') + '] ' : '';
};
// Each line also as a record, for the forms other than the text tree and markdown: the
// element's tag, its name when it has one, its text (a field: what the tree shows after its
// tag), and its rectangle and accessibility attributes when asked.
const entries = [];
const record = (el, block, line, text) => {
  lines.push(line);
  const entry = {tag: el ? el.localName : '#text', text};
  if (el && named(el, block)) entry.node = nameOf(el);
  if (el && c.rects) entry.rect = rectOf(el);
  if (el && c.accessibility) { const a = accessibilityOf(el); if (Object.keys(a).length) entry.accessibility = a; }
  entry.line = line;
  entries.push(entry);
};
const labelOf = el => squash((el.labels && el.labels[0] && el.labels[0].innerText) || el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.name || '');
// What the lines say, and the same without the tags of the links in them.
let buffer = [];
let plain = [];
let block = null;
const flush = () => {
  const full = cut(buffer.join(' '));
  const text = cut(plain.join(' '));
  buffer = [];
  plain = [];
  if (!full) return;
  let lead = '';
  if (c.markdown && block) {
    const h = /^h([1-6])$/.exec(block.localName);
    if (h) lead = '#'.repeat(+h[1]) + ' ';
    else if (block.localName === 'li') lead = '- ';
  }
  record(block, true, (block ? tagOf(block, true) : '') + lead + full, text);
};
const field = el => {
  const tag = tagOf(el, false);
  const name = el.localName;
  const label = labelOf(el);
  if (name === 'select') {
    let line = tag + '[menu' + (label ? ': ' + label : '') + '] ' + squash(el.selectedOptions[0] ? el.selectedOptions[0].text : '');
    if (c.options) line += ' (options: ' + Array.from(el.options, o => squash(o.text)).join(' | ') + ')';
    return line;
  }
  if (name === 'button') return tag + '[button] ' + cut(el.innerText || label);
  const type = name === 'textarea' ? 'textarea' : (el.type || 'text');
  if (type === 'submit' || type === 'button' || type === 'reset') return tag + '[button] ' + squash(el.value || label);
  if (type === 'checkbox' || type === 'radio') return tag + '[' + type + (label ? ': ' + label : '') + '] ' + (el.checked ? 'checked' : 'unchecked');
  const secret = type === 'password' || /(^|\s)(cc-number|cc-csc|one-time-code|current-password|new-password)$/.test(el.autocomplete || '');
  const filled = c.noFilledValues && el.value !== el.defaultValue;
  const value = (secret || c.noValues || filled) ? '' : squash(el.value);
  return (tag + '[' + type + ' field' + (label ? ': ' + label : '') + '] ' + value).trimEnd();
};
const walk = node => {
  for (const child of node.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) { buffer.push(child.data); plain.push(child.data); continue; }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const el = child;
    if (/^(script|style|noscript|template|head|iframe|svg)$/.test(el.localName) || skipped.has(el)) continue;
    if (!c.noFilter && el.getAttribute('aria-hidden') === 'true') continue;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') continue;
    const password = el.localName === 'input' && el.type === 'password';
    if (!inRect(el) && !(password && c.offscreenPasswords)) continue;
    if (el.localName === 'input' && el.type === 'hidden') continue;
    if (/^(input|select|textarea|button)$/.test(el.localName)) {
      flush();
      const line = field(el);
      const tag = tagOf(el, false);
      record(el, false, line, line.startsWith(tag) ? line.slice(tag.length) : line);
      continue;
    }
    if (el.localName === 'a' && el.hasAttribute('href')) {
      const text = cut(el.innerText);
      const href = link(el.getAttribute('href'));
      const tag = tagOf(el, false);
      if (c.markdown) buffer.push(href ? tag + '[' + text + '](' + href + ')' : tag + text);
      else buffer.push(tag + text + (href ? ' (' + href + ')' : ''));
      plain.push(text + (href ? ' (' + href + ')' : ''));
      continue;
    }
    if (!style.display.startsWith('inline')) {
      flush();
      const outer = block;
      block = el;
      walk(el);
      flush();
      block = outer;
    } else {
      walk(el);
    }
  }
};
block = root.nodeType === Node.ELEMENT_NODE ? root : null;
walk(root);
flush();
// Amounts with a currency sign or code before or after the number ("$12.50", "12,50 €",
// "EUR 40", "1 200 kr").
const money = /(?:[$€£¥₹₩₽₪₺¢]|\b(?:USD|EUR|GBP|JPY|CHF|CAD|AUD|NZD|CNY|INR|SEK|NOK|DKK|PLN|CZK|BRL|MXN)\b|\b(?:US|C|A|NZ|R|HK|S)\$)\s?\d(?:[\d.,'\u00a0 ]*\d)?|\d(?:[\d.,'\u00a0 ]*\d)?\s?(?:[€£¥₹₩₽₪₺]|\b(?:USD|EUR|GBP|JPY|CHF|CAD|AUD|NZD|CNY|INR|SEK|NOK|DKK|PLN|CZK|BRL|MXN|kr|zł|Kč)(?![A-Za-z]))/u;
const replaced = t => { for (const [from, to] of Object.entries(c.replacements)) if (from) t = t.split(from).join(to); return t; };
const kept = c.money ? entries.filter(entry => money.test(entry.line)) : entries;
const escape = t => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
let text;
switch (c.format) {
case 1:  // html: an element per line, its name in data-node-id
  text = kept.map(entry => {
    const tag = /^(h[1-6]|li|p|td|th|dt|dd|blockquote|pre|label|button|a)$/.test(entry.tag) ? entry.tag : entry.tag === 'input' || entry.tag === 'select' || entry.tag === 'textarea' ? 'span' : 'div';
    let attributes = entry.node ? ' data-node-id="' + escape(entry.node) + '"' : '';
    if (entry.rect) attributes += ' data-rect="' + [entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height].join(',') + '"';
    for (const [name, value] of Object.entries(entry.accessibility || {})) attributes += ' ' + name + '="' + escape(value) + '"';
    return '<' + tag + attributes + '>' + escape(replaced(entry.text)) + '</' + tag + '>';
  }).join('\n');
  break;
case 3:  // json: one object per line, so the text of further frames can follow it
  text = kept.map(entry => { const out = Object.assign({}, entry, {text: replaced(entry.text)}); delete out.line; return JSON.stringify(out); }).join('\n');
  break;
case 4:  // plain text: the text of each line alone
  text = kept.map(entry => replaced(entry.text)).join('\n');
  break;
default:
  text = replaced(kept.map(entry => entry.line).join('\n'));
}
return {text, doc: S.doc, origin: location.origin};
)JS";

// Acts on a named node (or the element at the location); what needs trusted input (clicks,
// hovering, typing, keys) is answered with where and what, and sent from here as input events.
constexpr const char* kTextExtractionInteractScript = R"JS(
const S = globalThis.__lumoraTextNodes;
if (i.doc && (!S || S.doc !== i.doc)) return {ok: false, message: 'The page changed since the extraction'};
let el = null;
if (i.node) {
  const ref = S && S.byId.get(i.node);
  el = ref && ref.deref();
  if (!el || !el.isConnected) return {ok: false, message: 'No node named ' + i.node + ' on this page'};
} else if (i.location) {
  el = document.elementFromPoint(i.location.x, i.location.y);
}
const describe = e => e.localName + (e.innerText ? ' "' + e.innerText.replace(/\s+/g, ' ').trim().slice(0, 40) + '"' : '');
const rectOf = e => { const r = e.getBoundingClientRect(); return {x: r.left, y: r.top, width: r.width, height: r.height}; };
const centre = e => { e.scrollIntoView({block: 'center', inline: 'center'}); return rectOf(e); };
if (i.describe) {
  const verbs = ['Click', 'Select text in', 'Select a menu item of', 'Type into', 'Press a key in', 'Highlight text in', 'Scroll', 'Hover over'];
  const what = el ? describe(el) : (i.action === 6 || i.action === 4 ? 'the page' : null);
  if (!what) return {ok: false, message: 'No node to act on'};
  return {ok: true, message: verbs[i.action] + ' ' + what};
}
switch (i.action) {
case 6: {
  const dx = i.scroll ? i.scroll.dx : 0, dy = i.scroll ? i.scroll.dy : 0;
  if (!el || el === document.documentElement || el === document.body) { window.scrollBy(dx, dy); return {ok: true, message: 'Scrolled the page'}; }
  if (!i.scroll) { el.scrollIntoView({block: 'center'}); return {ok: true, message: 'Scrolled to ' + describe(el), rect: rectOf(el)}; }
  el.scrollBy(dx, dy);
  return {ok: true, message: 'Scrolled ' + describe(el), rect: rectOf(el)};
}
case 4:
  if (el) el.focus();
  return {ok: true, then: 'key', message: 'Pressed ' + i.text};
}
if (!el) return {ok: false, message: 'No node to act on'};
switch (i.action) {
case 0: return {ok: true, then: 'click', rect: centre(el), message: 'Clicked ' + describe(el)};
case 7: return {ok: true, then: 'hover', rect: centre(el), message: 'Hovered over ' + describe(el)};
case 2: {
  if (el.localName !== 'select') return {ok: false, message: 'Not a menu: ' + el.localName};
  const want = i.text.trim().toLowerCase();
  const index = Array.from(el.options).findIndex(o => o.text.trim().toLowerCase() === want || o.value.toLowerCase() === want);
  if (index < 0) return {ok: false, message: 'No such menu item'};
  el.selectedIndex = index;
  el.dispatchEvent(new Event('input', {bubbles: true}));
  el.dispatchEvent(new Event('change', {bubbles: true}));
  return {ok: true, rect: centre(el), message: 'Selected menu item "' + el.options[index].text.trim() + '"'};
}
case 3: {
  centre(el);
  el.focus();
  const editable = typeof el.setSelectionRange === 'function' && el.value !== undefined;
  if (editable) {
    try { const end = i.replaceAll ? 0 : el.value.length; el.setSelectionRange(end, el.value.length); } catch (e) { if (i.replaceAll) el.select(); }
  } else {
    const range = document.createRange();
    range.selectNodeContents(el);
    if (!i.replaceAll) range.collapse(false);
    const selection = getSelection(); selection.removeAllRanges(); selection.addRange(range);
  }
  return {ok: true, then: 'insert', rect: rectOf(el), message: 'Typed into ' + el.localName};
}
case 1: case 5: {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const at = n.data.indexOf(i.text);
    if (i.text && at >= 0) {
      const range = document.createRange();
      range.setStart(n, at); range.setEnd(n, at + i.text.length);
      const selection = getSelection(); selection.removeAllRanges(); selection.addRange(range);
      n.parentElement.scrollIntoView({block: 'center'});
      const r = range.getBoundingClientRect();
      return {ok: true, rect: {x: r.left, y: r.top, width: r.width, height: r.height}, message: (i.action === 5 ? 'Highlighted "' : 'Selected "') + i.text + '"'};
    }
  }
  return {ok: false, message: 'Text not found in ' + el.localName};
}
}
return {ok: false, message: 'Unknown action'};
)JS";

// The nearest element from the named node outwards whose text holds every search text, as a
// path of child positions from the root, which the engine's selector matching then follows.
constexpr const char* kTextExtractionContainerScript = R"JS(
const S = globalThis.__lumoraTextNodes;
if (!S || S.doc !== doc) return null;
const ref = S.byId.get(node);
let el = ref && ref.deref();
if (!el || !el.isConnected) return null;
const fold = t => (t || '').replace(/\s+/g, ' ').trim().toLowerCase();
const wanted = texts.map(fold).filter(t => t);
while (el && !wanted.every(w => fold(el.innerText ?? el.textContent).includes(w))) el = el.parentElement;
if (!el) return null;
const steps = [];
for (let e = el; e !== document.documentElement; e = e.parentElement) {
  if (!e.parentElement) return null;
  steps.unshift(':nth-child(' + (Array.prototype.indexOf.call(e.parentElement.children, e) + 1) + ')');
}
return {selector: [':root'].concat(steps).join(' > '), name: el.localName};
)JS";

std::string jsonOf(const Value& value) {
    // A value that cannot be encoded becomes an empty object, so the protocol command still goes
    // out, without parameters, and its own answer decides whether the run goes on.
    auto encoded = outside::json::encode(value);
    return encoded ? *encoded : "{}";
}

// One named key. `key` is compared with the caller's name and sent along with `code` and
// `virtualKey`; an empty `text` marks a key that types nothing, which decides the kind of key down
// event in keyEvents.
struct KeyDefinition {
    const char* key;
    const char* code;
    int virtualKey;
    const char* text;
};

// Names match exactly, case included. The space stands here although it is a single character, so
// that it is sent with its code and virtual key, which the one-character path does not supply.
constexpr KeyDefinition kTextExtractionNamedKeys[] = {
    {"Enter", "Enter", 13, "\r"},  {"Tab", "Tab", 9, "\t"},          {"Escape", "Escape", 27, ""},
    {"Backspace", "Backspace", 8, ""}, {"Delete", "Delete", 46, ""}, {"ArrowLeft", "ArrowLeft", 37, ""},
    {"ArrowUp", "ArrowUp", 38, ""}, {"ArrowRight", "ArrowRight", 39, ""}, {"ArrowDown", "ArrowDown", 40, ""},
    {"Home", "Home", 36, ""},      {"End", "End", 35, ""},           {"PageUp", "PageUp", 33, ""},
    {"PageDown", "PageDown", 34, ""}, {" ", "Space", 32, " "},
};

// The key down and up events of one key: a named key ("Return" names Enter too), or one
// character typed as itself.
std::optional<std::pair<std::string, std::string>> keyEvents(const std::string& given) {
    const std::string key = given == "Return" ? "Enter" : given;
    Value::Dictionary down;
    for (const auto& k : kTextExtractionNamedKeys) {
        if (key != k.key) continue;
        down = {{"key", k.key}, {"code", k.code}, {"windowsVirtualKeyCode", k.virtualKey}};
        // `text` is left out rather than sent empty, because its mere presence selects "keyDown"
        // further down.
        if (*k.text) down["text"] = k.text;
    }
    // Still empty means that no named key matched, as each match fills in at least three entries.
    if (down.empty()) {
        // One user-perceived character of at most four UTF-8 bytes.
        if (key.empty() || key.size() > 4) return std::nullopt;
        // A typed character carries no code or virtual key: "a" gives key "a" and text "a".
        // "Shift", with five bytes and no entry in the table, has already been refused above.
        down = {{"key", key}, {"text", key}};
    }
    // The key up repeats the key and, where there is one, its code and virtual key, but not the
    // text, which belongs to the press alone.
    Value::Dictionary up{{"key", down["key"]}};
    if (auto code = down.find("code"); code != down.end()) up["code"] = code->second;
    if (auto vk = down.find("windowsVirtualKeyCode"); vk != down.end()) up["windowsVirtualKeyCode"] = vk->second;
    // Enter has the text "\r" and goes down as "keyDown"; Escape has none and goes down as
    // "rawKeyDown", which produces no character.
    down["type"] = down.count("text") ? "keyDown" : "rawKeyDown";
    up["type"] = "keyUp";
    // Down first, up second: textExtractionInputEvents sends the pair in this order.
    return std::make_pair(jsonOf(Value(down)), jsonOf(Value(up)));
}

using InteractionCompletion = std::function<void(bool, std::optional<std::string>)>;

// A node of a further frame is named "<place>/<n>": the frame's place in the frame tree and the
// node's name there.
std::pair<std::optional<std::string>, std::string> textExtractionNodeInFrame(const std::string& name) {
    // Only the first slash splits the name: "3/17" gives place "3" and node "17". "17" has no
    // place, and a name that starts with a slash is kept whole, since an empty place names no
    // frame.
    const auto slash = name.find('/');
    if (slash == std::string::npos || slash == 0) return {std::nullopt, name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

// Where a node name leads: `known` false when it names a frame that cannot be found; `frame`
// the frame's identifier, none for the main frame.
struct TextExtractionNodeTarget {
    bool known = true;
    std::optional<std::string> frame;
    // The name without its place, which is how the script's table has it: the extractor adds the
    // prefix only to the names it prints.
    std::string node;
};

// Resolves the name by the frames the extraction recorded, without asking the engine, so it
// answers at once. A place counts as known only if that frame was actually read then.
TextExtractionNodeTarget textExtractionNodeTarget(const KRTTextExtractionResult& result, const std::string& name) {
    auto [place, node] = textExtractionNodeInFrame(name);
    if (!place) return {true, std::nullopt, std::move(node)};
    const auto frame = result.frames.find(*place);
    if (frame == result.frames.end()) return {false, std::nullopt, std::move(node)};
    return {true, frame->second, std::move(node)};
}

// The same for a name without its extraction: the place is read in the view's frame tree now.
void textExtractionNodeTarget(WebView& webView, const std::string& name, std::function<void(TextExtractionNodeTarget)> completion) {
    // A name without a place needs no frame list, so the completion runs before this returns;
    // otherwise it runs when the engine has answered. Callers have to cope with both.
    auto [place, node] = textExtractionNodeInFrame(name);
    if (!place) return completion({true, std::nullopt, std::move(node)});
    webView.frames([place = *place, node = std::move(node), completion = std::move(completion)](
                       outside::Result<std::vector<outside::webengine::FrameInfo>> frames) mutable {
        std::size_t index = 0;
        // Checking for digits and at most five of them first keeps std::stoul from throwing on
        // text such as "a1" or on a number too large for its type.
        const bool digits = !place.empty() && place.size() < 6 && place.find_first_not_of("0123456789") == std::string::npos;
        if (digits) index = std::stoul(place);
        // The place is an index into the engine's frame list. Index 0 is the main frame, whose
        // nodes carry no place, so "0/5" is refused just like a place past the end of the list;
        // "2/5" leads to the third frame listed.
        if (!frames || !digits || index == 0 || index >= frames->size() || (*frames)[index].isMainFrame)
            return completion({false, std::nullopt, std::move(node)});
        completion({true, (*frames)[index].frameID, std::move(node)});
    });
}

// Sends the protocol commands in order; the first failure ends the run with its description.
// Then flashes the highlight over `acted` (when the page reported where it acted).
void sendInOrder(std::weak_ptr<WebView> weakView, std::vector<std::pair<std::string, std::string>> commands, std::size_t next,
                 std::optional<outside::webengine::Rect> acted, std::string summary, InteractionCompletion completion) {
    // The view is held weakly between commands, so a run that is waiting for an answer does not
    // keep a closed view alive. It is looked up anew at every step.
    auto view = weakView.lock();
    if (!view) return completion(false, "The web view is gone");
    // An empty command list ends here on the first call. That is the normal case for scrolling and
    // for choosing a menu item, which the script completes by itself.
    if (next == commands.size()) {
        // The flash comes after the last command was answered, so a failed run shows none. The
        // completion does not wait for the animation.
        if (acted) lumora_flashHighlightInRect(*view, *acted);
        return completion(true, std::move(summary));
    }
    // Copies, not references: `commands` is moved into the closure of the same call that takes
    // these two as arguments.
    auto [method, params] = commands[next];
    view->rawCommand(method, params, [weakView, commands = std::move(commands), next, acted, summary = std::move(summary),
                                      completion = std::move(completion)](outside::Result<std::string> r) mutable {
        if (!r) return completion(false, r.error().debugDescription());
        // The next command goes out only from the answer to the one before. A page therefore gets
        // the mouse press after the move, and the release after the press.
        sendInOrder(weakView, std::move(commands), next + 1, acted, std::move(summary), std::move(completion));
    });
}

}  // namespace

// Translates the caller's action numbers into those the interaction script switches on and uses as
// index into its list of verbs. The first five agree; the last three are rotated: 5 becomes 6
// (scroll), 6 becomes 7 (hover) and 7 becomes 5 (highlight). Both sides have to change together.
std::int64_t KRTEngineInteractionAction(std::int64_t action) {
    switch (action) {
        case 0: case 1: case 2: case 3: case 4: return action;
        case 5: return 6;
        case 6: return 7;
        case 7: return 5;
        // A number outside 0 to 7 is treated as 0, which the script carries out as a click.
        default: return 0;
    }
}

// Builds the `config` object of the extractor script. "noValues", "money" and "prefix" get neutral
// values here; extractResult sets the first two for its caller, and extractAdditionalFrames sets
// the prefix for each further frame.
Value::Dictionary wevTextExtractionConfiguration(const KRTTextExtractionConfiguration& configuration) {
    Value::Dictionary replacements;
    // The script applies the pairs one after the other to the finished text, so a later pair also
    // sees what an earlier one put in. It skips a pair whose search text is empty.
    for (const auto& [from, to] : configuration.replacementStrings) replacements[from] = to;
    // How the script reads the levels: 0 names no node, 1 names elements one can act on, 2 names
    // text blocks as well, and 3 names every element it writes a line or a link for. Other numbers
    // fall back to 0 below.
    const auto inclusion = configuration.nodeIdentifierInclusion;
    const auto urls = static_cast<std::int64_t>(configuration.urlRepresentation);
    auto format = static_cast<std::int64_t>(configuration.outputFormat);
    // Format 0 is the text tree, which the script also produces for any number it has no case for.
    if (format < 0 || format > 4) format = 0;
    // The markdown switch wins over the output format, whatever that was set to. It has to come
    // after the range check and before "markdown" is derived from `format`.
    if (configuration.useMarkdownFormat) format = static_cast<std::int64_t>(KRTTextExtractionOutputFormat::markdown);
    // The keys are the names the script reads, so one renamed here alone would be undefined there
    // and quietly count as off. An unset word limit becomes 0, which the script takes as no limit.
    // For "noFilledValues" the script counts a field as filled when its value differs from its
    // default value.
    return {
        {"rect", Value::Dictionary{{"x", configuration.rect.x}, {"y", configuration.rect.y},
                                   {"width", configuration.rect.width}, {"height", configuration.rect.height}}},
        {"ids", inclusion >= 1 && inclusion <= 3 ? inclusion : std::int64_t{0}},
        {"urls", urls == 1 || urls == 2 ? urls : std::int64_t{0}},
        {"format", format},
        {"markdown", format == static_cast<std::int64_t>(KRTTextExtractionOutputFormat::markdown)},
        {"rects", configuration.includeRects},
        {"accessibility", configuration.includeAccessibilityAttributes},
        {"noFilter", configuration.disableFiltering},
        {"maxWords", configuration.maxWordsPerParagraph.value_or(0)},
        {"replacements", std::move(replacements)},
        {"options", configuration.includeSelectOptions},
        {"tags", configuration.includeTagName},
        {"offscreenPasswords", configuration.includeOffscreenPasswordFields},
        {"clicks", configuration.includeClickEventListeners &&
                       (configuration.eventListenerCategories & KRTTextExtractionEventListenerCategoryClick) != 0},
        {"noValues", false},
        {"noFilledValues", !configuration.includeTextInAutoFilledControls},
        {"money", false},
        {"prefix", ""},
    };
}

// Decides whether a flash helps the eye: an element that fills most of the view would only tint
// the whole page. Both rectangles have to be in the same units.
bool KRTShouldFlashHighlight(outside::webengine::Rect element, outside::webengine::Rect visibleBounds) {
    const double area = element.width * element.height;
    // Exactly half still flashes: in a view of 1000 by 800 the limit is 400000, so 500 by 800
    // passes and 501 by 800 does not. Both sides are tested on their own, since two negative sides
    // would multiply to a positive area.
    return element.width > 0 && element.height > 0 && area <= 0.5 * visibleBounds.width * visibleBounds.height;
}

namespace {

namespace ui = outside::ui;

// The highlight over an element: a layer-backed view at its rectangle, at alpha 0.5, tinted with
// the accent colour and marked at its corners by an L of two 12-point strokes each.
std::shared_ptr<ui::LayerHostingView> textExtractionHighlightView(outside::webengine::Rect rect) {
    auto view = std::make_shared<ui::LayerHostingView>(ui::LayerHostingView::Rect{rect.x, rect.y, rect.width, rect.height});
    view->setWantsLayer(true);
    view->setAlphaValue(0.5);
    view->layer()->setBackgroundColor({ui::Color::accent(), 0.1});
    // `m` is the length of each corner stroke.
    const double w = rect.width, h = rect.height, m = 12;
    ui::Path corners;
    // One row per corner: the end of one stroke, the corner itself, the end of the other. For a
    // rectangle of 100 by 40 the second row is (88, 0), (100, 0), (100, 12).
    const ui::LayerPoint marks[4][3] = {{{0, m}, {0, 0}, {m, 0}},
                                        {{w - m, 0}, {w, 0}, {w, m}},
                                        {{w, h - m}, {w, h}, {w - m, h}},
                                        {{m, h}, {0, h}, {0, h - m}}};
    // Starting each mark with a move keeps the four corners apart; going on with a line instead
    // would join them across the element.
    for (const auto& mark : marks) {
        corners.moveToPoint(mark[0]);
        corners.addLineToPoint(mark[1]);
        corners.addLineToPoint(mark[2]);
    }
    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setPath(corners);
    // Only the strokes are meant to show. With a visible fill, each open L would be closed into a
    // triangle.
    shape->setFillColor({ui::Color::clear()});
    shape->setStrokeColor({ui::Color::accent()});
    shape->setLineWidth(4);
    shape->setLineJoin(ui::LineJoin::round);
    shape->setLineCap(ui::LineCap::round);
    shape->setAllowsEdgeAntialiasing(true);
    view->layer()->addSublayer(shape);
    ui::BasicAnimation scaleIn;
    // The animation runs from one and a half times the size down to 1.0, the scale the layer has
    // anyway, so nothing has to be set when it ends and the highlight does not jump.
    scaleIn.keyPath = "transform.scale";
    scaleIn.fromValue = 1.5;
    scaleIn.toValue = 1.0;
    scaleIn.duration = std::chrono::milliseconds(250);
    scaleIn.timingFunction = ui::TimingFunction::easeOut;
    view->layer()->addAnimation(scaleIn, "scaleIn");
    return view;
}

}  // namespace

// The engine draws the page in a window of its own, so the highlight stands in an overlay window
// over the page's place on the screen, which lets every click through to the page. A page shown
// on no screen (a headless engine's), or whose place on it is not known, has nothing to flash over.
void lumora_flashHighlightInRect(WebView& webView, outside::webengine::Rect rect) {
    // The page gives the element in its CSS pixels, within its viewport; the view shows the part
    // of it a pinch panned to, each CSS pixel as its zoom times its magnification of the screen's.
    if (const auto geometry = webView.knownViewGeometry(); geometry && geometry->ok()) {
        // When the geometry is not known, the rectangle is used as the page gave it, as if neither
        // zoomed nor panned.
        const auto& shown = **geometry;
        const double scale = shown.pageZoom * shown.magnification;
        // The pan offset is in the page's pixels, so it is taken off before scaling. With zoom
        // 1.5, magnification 2 and an offset of 20, an element at x 100 and 50 wide lands at (100
        // - 20) * 3 = 240 and is 150 wide.
        rect = {(rect.x - shown.magnifiedOffsetX) * scale, (rect.y - shown.magnifiedOffsetY) * scale, rect.width * scale, rect.height * scale};
    }
    // Compared only after the scaling, as the view's frame is in the view's units: a small element
    // of a page zoomed far in may be too large to flash.
    if (!KRTShouldFlashHighlight(rect, {0, 0, webView.frame().width, webView.frame().height})) return;
    webView.pageRectOnScreen([rect](outside::Result<outside::webengine::Rect> page) {
        if (!page) return;
        // The window covers exactly the page's place on the screen, so the element's rectangle
        // within the view serves unchanged as the highlight's rectangle within the window.
        auto window = ui::OverlayWindow::make({page->x, page->y, page->width, page->height});
        if (!window) return;
        auto highlight = textExtractionHighlightView(rect);
        window->addSubview(highlight);
        auto main = outside::dispatch::Queue::main();
        // The 400 ms count from here and include the 250 ms of the scale-in, which leaves the
        // highlight at rest for about 150 ms. The closures own the window and the highlight, so
        // both live until the last one has run.
        main->after(std::chrono::milliseconds(400), [main, window, highlight] {
            ui::BasicAnimation fade;
            fade.keyPath = "opacity";
            // Read before the alpha is set to 0 below; the other way round the fade would run from
            // 0 to 0 and the highlight would vanish at once.
            fade.fromValue = highlight->alphaValue();
            fade.toValue = 0;
            fade.duration = std::chrono::milliseconds(300);
            // The final value is set on the view itself, because the animation only changes what
            // is shown while it runs. Otherwise the highlight could reappear at its old alpha when
            // the fade ends.
            highlight->setAlphaValue(0);
            highlight->layer()->addAnimation(fade, "fadeOut");
            // The same 300 ms as the fade, so the highlight goes about 700 ms after it appeared.
            // If the fade's duration changes, this delay has to follow, or the fade is cut short.
            main->after(std::chrono::milliseconds(300), [window, highlight] { highlight->removeFromSuperview(); });
        });
    });
}

bool lumora_isTextExtractionSupported(const WebView&) { return true; }
bool lumora_isInteractionSupported(const WebView&) { return true; }

namespace {

const outside::log::Handle& textExtractionLog() {
    // Built at the first use and shared by all later calls.
    static const outside::log::Handle handle("com.zantic.Lumora", "TextExtraction");
    return handle;
}

// Header, banner, aside, footer and navigation landmarks: what a planner does not need.
constexpr const char* kTextExtractionPlannerSkippedSelectors =
    "header,[role='banner'],aside,[role='complementary'],footer,[role='contentinfo'],nav,[role='navigation']";

std::string textExtractionString(const Value& value, const char* key) {
    // A missing key, a value that is not a string and an empty string all come back as empty, so
    // callers test for empty instead of telling these apart.
    const auto* found = value.find(key);
    return found && found->asString() ? *found->asString() : std::string();
}

using TextExtractionResultCompletion = std::function<void(outside::Result<KRTTextExtractionResult>)>;

// Runs the extractor in one frame (none: the main frame); the answer's text joins `into`.
void extractInFrame(WebView& webView, Value::Dictionary configuration, const std::map<std::string, outside::webengine::ElementHandle>& elements,
                    std::optional<std::string> frame, std::function<void(outside::Result<KRTTextExtractionResult>)> completion) {
    // The script finds its settings as `config` and the element handles under their map keys. They
    // are arguments of the call, not globals, so two extractions at once do not see each other's
    // settings.
    webView.callAsyncJavaScript(kTextExtractionExtractScript, {{"config", Value(std::move(configuration))}}, elements, frame,
                                textExtractionWorld(), [frame, completion = std::move(completion)](outside::Result<Value> r) {
                                    if (!r) return completion(r.error());
                                    KRTTextExtractionResult piece;
                                    piece.textContent = textExtractionString(*r, "text");
                                    // Browsers report the origin of an opaque document, such as a
                                    // sandboxed frame, as the text "null". The origin is then left
                                    // unset, so that nobody compares it as if it were a site.
                                    if (auto origin = textExtractionString(*r, "origin"); !origin.empty() && origin != "null") piece.origin = origin;
                                    // Filed under the frame's identifier, or under the empty
                                    // string for the main frame. Interactions and container
                                    // requests look the mark up by the same key to tell whether
                                    // the document is still the one that was read.
                                    piece.documents[frame.value_or("")] = textExtractionString(*r, "doc");
                                    completion(std::move(piece));
                                });
}

// The further frames, one after the other, each below the text so far. A frame's nodes are
// named "<place>/<n>" by the frame's place in the frame tree, so an interaction finds it again;
// the rectangle is moved into the frame's own coordinates, and a frame outside it (or gone
// meanwhile) adds nothing.
struct TextExtractionFramesRun {
    // Held weakly, so an extraction in progress does not keep a closed view alive; each step
    // checks for it again.
    std::weak_ptr<WebView> view;
    // The settings of the first frame, from which each further frame gets a copy with its own
    // prefix and rectangle.
    Value::Dictionary configuration;
    // The bounds in the view's coordinates. A width or height of zero or less means no bounds.
    outside::webengine::Rect rect;
    std::vector<outside::webengine::FrameInfo> frames;
    // Starts as the first frame's answer and collects the texts, document marks and places of the
    // others.
    KRTTextExtractionResult result;
    TextExtractionResultCompletion completion;
    // Each of `frames`' place in the frame tree; none for a frame not in it.
    std::vector<std::optional<std::string>> places;
};

// Handles the frame at `next` and calls itself for the one after it, so the texts follow in the
// order the caller listed the frames, however long each takes. The completion runs once: at the
// end, or as soon as the view is found gone.
void extractAdditionalFrames(std::shared_ptr<TextExtractionFramesRun> run, std::size_t next) {
    auto view = run->view.lock();
    if (!view) return run->completion(outside::Error("com.zantic.Lumora", 1));
    if (next == run->frames.size()) return run->completion(std::move(run->result));
    const std::string frame = run->frames[next].frameID;
    const auto place = next < run->places.size() ? run->places[next] : std::nullopt;
    // Every outcome for this frame comes through here. An error means only that the frame adds
    // nothing: it is not reported, and the run goes on with the next one.
    auto goOn = [run, next, frame, place](outside::Result<KRTTextExtractionResult> more) {
        if (more && !more->textContent.empty())
            run->result.textContent += (run->result.textContent.empty() ? "" : "\n") + more->textContent;
        // The mark and the place are recorded even when the frame's text is empty, since the frame
        // was read. A mark already there for the same frame is kept, because insert does not
        // overwrite.
        if (more) {
            run->result.documents.insert(more->documents.begin(), more->documents.end());
            // `place` has a value here: without one, the check below passes an error, which does
            // not enter this branch.
            run->result.frames[*place] = frame;
        }
        extractAdditionalFrames(run, next + 1);
    };
    // Without a place the nodes could not be given names that lead back to this frame, so it is
    // not read at all.
    if (!place) return goOn(outside::Error("com.zantic.Lumora", 1));
    view->frameRect(frame, [run, frame, place, goOn](outside::Result<outside::webengine::Rect> shown) {
        auto view = run->view.lock();
        if (!view) return run->completion(outside::Error("com.zantic.Lumora", 1));
        const auto& rect = run->rect;
        const bool hasRect = rect.width > 0 && rect.height > 0;
        // Edges that only touch do not count as overlap, just as in the script's own test: with
        // bounds from 0 to 800, a frame that starts at x 800 is left out. Without bounds, every
        // frame whose rectangle the engine knows is read.
        if (!shown || (hasRect && (shown->x >= rect.x + rect.width || shown->x + shown->width <= rect.x || shown->y >= rect.y + rect.height ||
                                   shown->y + shown->height <= rect.y)))
            return goOn(outside::Error("com.zantic.Lumora", 1));
        // A copy, since the run's own settings are still needed for the frames to come.
        auto inFrame = run->configuration;
        // With place "3" the script prints its node 17 as "3/17", which textExtractionNodeInFrame
        // takes apart again.
        inFrame["prefix"] = *place + "/";
        // The script measures elements from the corner of its own frame. For bounds at (0, 0) and
        // a frame at (100, 250) the bounds start at (-100, -250) there; their size stays the same.
        if (hasRect) inFrame["rect"] = Value::Dictionary{{"x", rect.x - shown->x}, {"y", rect.y - shown->y}, {"width", rect.width}, {"height", rect.height}};
        // No elements are passed on: the target and the skipped elements concern the first frame
        // alone, and further frames are read from their body.
        extractInFrame(*view, std::move(inFrame), {}, frame, goOn);
    });
}

// Reads the frame of the target node, or else the main frame, and then hands over to
// extractAdditionalFrames. An error in this first frame fails the whole extraction, while a
// further frame that fails is merely left out.
void extractResult(WebView& webView, const KRTTextExtractionConfiguration& configuration, bool withoutFieldValues,
                   TextExtractionResultCompletion completion, const std::vector<outside::webengine::ElementHandle>& skipped = {},
                   bool monetaryValuesOnly = false) {
    auto engineConfiguration = wevTextExtractionConfiguration(configuration);
    // Empties text-like fields only: menus, checkboxes and buttons still show their state or
    // title. Passwords, card numbers and codes stay out in either case, as the script checks for
    // them itself.
    engineConfiguration["noValues"] = withoutFieldValues;
    outside::webengine::Rect rect = configuration.rect;
    // A rectangle given by the caller wins; `visibleTextOnly` stands in the view's own area only
    // where none was given.
    if (configuration.visibleTextOnly && !(rect.width > 0 && rect.height > 0)) {
        rect = {0, 0, webView.frame().width, webView.frame().height};
        engineConfiguration["rect"] = Value::Dictionary{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
    }
    // With this set the script drops each line that holds no amount. It tests the lines before the
    // replacements, so these cannot change which lines stay.
    engineConfiguration["money"] = monetaryValuesOnly;
    std::map<std::string, outside::webengine::ElementHandle> elements;
    std::optional<std::string> frame;
    if (configuration.targetNode) {
        // The script looks for an argument of exactly this name and starts there instead of at the
        // body.
        elements.emplace("target", *configuration.targetNode);
        // The script has to run in the frame the element belongs to, so a target in another frame
        // moves the first extraction there.
        if (!configuration.targetNode->isInMainFrame) frame = configuration.targetNode->frameID;
    }
    // The script does not read these names but goes through all its arguments for elements. The
    // number merely keeps the keys apart, since emplace would drop a second element under the same
    // key.
    for (std::size_t i = 0; i < skipped.size(); ++i) elements.emplace("skip" + std::to_string(i), skipped[i]);
    // Has to come before the call below, which moves the configuration away: the run needs its own
    // copy for the further frames.
    auto run = std::make_shared<TextExtractionFramesRun>(
        TextExtractionFramesRun{webView.shared_from_this(), engineConfiguration, rect, configuration.additionalFrames, {}, std::move(completion), {}});
    extractInFrame(webView, std::move(engineConfiguration), elements, frame, [run](outside::Result<KRTTextExtractionResult> first) {
        if (!first) return run->completion(first.error());
        run->result = std::move(*first);
        // Set after the assignment above, which replaces the whole result and would wipe it out.
        // Later requests by node name find the view through it.
        run->result.webView = run->view;
        auto view = run->view.lock();
        // With no further frames the tree need not be asked for, and the call finishes the run at
        // once. It also reports a view that has gone.
        if (run->frames.empty() || !view) return extractAdditionalFrames(run, 0);
        view->frames([run](outside::Result<std::vector<outside::webengine::FrameInfo>> tree) {
            for (const auto& frame : run->frames) {
                std::optional<std::string> place;
                // A frame's place is its index in the engine's list, the same index that a name
                // without an extraction is later resolved by. Counting starts at 1 because the
                // main frame comes first. When the list cannot be had, no frame gets a place and
                // the first frame's text is returned alone.
                for (std::size_t i = 1; tree && i < tree->size(); ++i)
                    if ((*tree)[i].frameID == frame.frameID && !(*tree)[i].isMainFrame) place = std::to_string(i);
                // Pushed for frames not found as well, so that `places` and `frames` keep matching
                // by index.
                run->places.push_back(std::move(place));
            }
            extractAdditionalFrames(run, 0);
        });
    });
}

void extract(WebView& webView, const KRTTextExtractionConfiguration& configuration, bool withoutFieldValues,
             KRTTextExtractionCompletion completion, const std::vector<outside::webengine::ElementHandle>& skipped = {},
             bool monetaryValuesOnly = false) {
    // Passes on the text alone. The document marks and frame places are dropped, so an interaction
    // based on this text cannot carry an extraction to be checked against.
    extractResult(webView, configuration, withoutFieldValues, [completion = std::move(completion)](outside::Result<KRTTextExtractionResult> r) {
        if (!r) return completion(r.error());
        completion(std::move(r->textContent));
    }, skipped, monetaryValuesOnly);
}

}  // namespace

void lumora_textExtractionWithConfiguration(WebView& webView, const KRTTextExtractionConfiguration& configuration,
                                            KRTTextExtractionCompletion completionHandler) {
    // Field values are shown as far as the configuration allows; the functions below that pass
    // true leave them out regardless.
    extract(webView, configuration, false, std::move(completionHandler));
}

void lumora_textExtractionResultWithConfiguration(WebView& webView, const KRTTextExtractionConfiguration& configuration,
                                                  std::function<void(KRTTextExtractionResultPtr)> completionHandler) {
    extractResult(webView, configuration, false, [completion = std::move(completionHandler)](outside::Result<KRTTextExtractionResult> r) {
        // This completion has no room for an error, so every failure arrives as null.
        if (!r) return completion(nullptr);
        // Shared and const, so that several later interactions can refer to the same marks and
        // places.
        completion(std::make_shared<const KRTTextExtractionResult>(std::move(*r)));
    });
}

// The origin of the frame that was read first; those of additional frames are not kept. It is none
// for an opaque origin.
std::optional<std::string> lumora_origin(const KRTTextExtractionResult& result) { return result.origin; }

void lumora_requestFrameInfoForNodeIdentifier(const KRTTextExtractionResult& result, const std::string& nodeIdentifier,
                                              std::function<void(std::optional<outside::webengine::FrameInfo>)> completionHandler) {
    auto view = result.webView.lock();
    if (!view) return completionHandler(std::nullopt);
    // Resolved by the extraction, so the identifier is that of the frame read then, even if the
    // frames have changed order since.
    const auto target = textExtractionNodeTarget(result, nodeIdentifier);
    if (!target.known) return completionHandler(std::nullopt);
    view->frames([frame = target.frame, completion = std::move(completionHandler)](outside::Result<std::vector<outside::webengine::FrameInfo>> frames) {
        if (!frames) {
            // Logged here because the completion cannot tell an engine failure from a frame that
            // is gone.
            textExtractionLog().error("The frame of an extracted node cannot be asked for: {}", {outside::log::Pub(frames.error().debugDescription())});
            return completion(std::nullopt);
        }
        for (auto& info : *frames)
            if (frame ? info.frameID == *frame : info.isMainFrame) return completion(std::move(info));
        // The frame was there at the extraction but is no longer in the list.
        completion(std::nullopt);
    });
}

void lumora_requestContainerJSHandleForNodeIdentifier(const KRTTextExtractionResult& result, const std::string& nodeIdentifier,
                                                      const std::vector<std::string>& searchTexts,
                                                      std::function<void(std::optional<outside::webengine::ElementHandle>)> completionHandler) {
    auto view = result.webView.lock();
    if (!view) return completionHandler(std::nullopt);
    auto [known, frame, node] = textExtractionNodeTarget(result, nodeIdentifier);
    // The mark is sent along so that the script answers null when the page has loaded another
    // document since. Without a recorded mark nothing could be checked, and the request ends here.
    const auto document = result.documents.find(frame.value_or(""));
    if (!known || document == result.documents.end()) return completionHandler(std::nullopt);
    // The script compares these with case and runs of white space ignored and drops blank ones. If
    // none are left, the named node itself is the container.
    Value::Array texts(searchTexts.begin(), searchTexts.end());
    std::weak_ptr<WebView> weakView = view;
    // Done in two steps: the script returns a path of positions, and the engine then turns that
    // path into a handle. For the first child of the body, where the body is the second child of
    // the root, the path is ":root > :nth-child(2) > :nth-child(1)".
    view->callAsyncJavaScript(
        kTextExtractionContainerScript, {{"doc", document->second}, {"node", node}, {"texts", Value(std::move(texts))}}, frame, textExtractionWorld(),
        [weakView, frame = frame, completion = std::move(completionHandler)](outside::Result<Value> found) mutable {
            auto view = weakView.lock();
            const std::string selector = found ? textExtractionString(*found, "selector") : std::string();
            // An empty selector stands for a failed call as well as for the script's null: a
            // changed document, a node that is gone, or no ancestor that holds all the texts.
            if (!view || selector.empty()) return completion(std::nullopt);
            const std::string name = textExtractionString(*found, "name");
            view->elementHandlesForSelector(selector, frame, [name, completion = std::move(completion)](auto handles) {
                // The page may have moved its elements in between; another element is no answer.
                if (!handles || handles->empty() || handles->front().localName != name) return completion(std::nullopt);
                completion(handles->front());
            });
        });
}

void lumora_textExtractionWithRect(WebView& webView, outside::webengine::Rect rect, bool useMarkdownFormat,
                                   KRTTextExtractionCompletion completionHandler) {
    KRTTextExtractionConfiguration configuration;
    configuration.rect = rect;
    configuration.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
    configuration.useMarkdownFormat = useMarkdownFormat;
    // Only the text tree names nodes here, and only those one can act on; the markdown form is
    // meant for reading and gets no names.
    configuration.nodeIdentifierInclusion = useMarkdownFormat ? 0 : 1;
    extract(webView, configuration, false, std::move(completionHandler));
}

// Shared starting values for short extractions. Callers have to apply it first and make their own
// changes afterwards, or it overwrites them.
void setOptionsForLightweightTextExtraction(KRTTextExtractionConfiguration& configuration) {
    // Lets in elements marked aria-hidden. Elements hidden by style stay out, as the script tests
    // for those separately.
    configuration.disableFiltering = true;
    configuration.includeClickEventListeners = false;
    configuration.nodeIdentifierInclusion = 0;
    // The script cuts a longer paragraph and adds an ellipsis: of 20 words, the first 15 remain.
    configuration.maxWordsPerParagraph = 15;
}

void lumora_extractTextInViewWithCompletionHandler(WebView& webView, KRTTextExtractionCompletion completionHandler) {
    KRTTextExtractionConfiguration configuration;
    setOptionsForLightweightTextExtraction(configuration);
    // Measured from the top left of what is shown, as the script compares it with positions in the
    // viewport. Text scrolled out of view is therefore left out.
    configuration.rect = {0, 0, webView.frame().width, webView.frame().height};
    extract(webView, configuration, true, std::move(completionHandler));
}

void lumora_extractMarkdownTextForPlannerWithCompletionHandler(WebView& webView, KRTTextExtractionCompletion completionHandler) {
    std::weak_ptr<WebView> weakView = webView.shared_from_this();
    // The landmarks are looked up first because the extractor needs them as handles when it
    // starts; it then leaves out each of them with all it contains.
    lumora_elementHandlesForSelector(
        webView, kTextExtractionPlannerSkippedSelectors,
        [weakView, completion = std::move(completionHandler)](outside::Result<std::vector<outside::webengine::ElementHandle>> handles) mutable {
            auto view = weakView.lock();
            if (!view) return completion(outside::Error("com.zantic.Lumora", 1));
            if (!handles) {
                textExtractionLog().error("Failed to extract JS handles: {}", {outside::log::Pub(lumora_privacyPreservingDescription(handles.error()))});
                // A failed lookup does not fail the extraction. With an empty list the text simply
                // keeps its headers, footers and navigation.
                handles = std::vector<outside::webengine::ElementHandle>{};
            }
            // The text is the main frame's: the landmarks of other frames are not in it.
            std::erase_if(*handles, [](const outside::webengine::ElementHandle& handle) { return !handle.isInMainFrame; });
            KRTTextExtractionConfiguration configuration;
            setOptionsForLightweightTextExtraction(configuration);
            // Takes back the limit of 15 words that the line above has just set, so a planner gets
            // whole paragraphs.
            configuration.maxWordsPerParagraph.reset();
            configuration.useMarkdownFormat = true;
            // The size is read now, not before the lookup, so a view resized in between is still
            // covered.
            configuration.rect = {0, 0, view->frame().width, view->frame().height};
            extract(*view, configuration, true, std::move(completion), *handles);
        });
}

void lumora_extractTextAroundMonetaryValuesWithCompletionHandler(WebView& webView, std::function<void(std::optional<std::string>)> completionHandler) {
    KRTTextExtractionConfiguration configuration;
    setOptionsForLightweightTextExtraction(configuration);
    configuration.useMarkdownFormat = true;
    configuration.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
    // The script tests a line after its paragraph was cut, so an amount counts only within the
    // first 15 words. A page without amounts gives an empty text; none is kept for failures.
    extract(webView, configuration, true, [completion = std::move(completionHandler)](outside::Result<std::string> text) {
        completion(text ? std::optional<std::string>(std::move(*text)) : std::nullopt);
    }, {}, true);
}

namespace {

// What the page script needs of an interaction; none when its extraction is of another view.
std::optional<Value::Dictionary> textExtractionInteractionArguments(const WebView& webView, const KRTWebViewInteraction& interaction,
                                                                    const std::optional<std::string>& frame, const std::string& node) {
    // The keys are the names the interaction script reads from `i`, and the action is already in
    // the script's numbering.
    Value::Dictionary arguments{{"action", KRTEngineInteractionAction(interaction.action)}, {"node", node},
                                {"text", interaction.text}, {"replaceAll", interaction.replaceAll}};
    // The script uses the location only when the node name is empty; a name always takes
    // precedence.
    if (interaction.hasSetLocation) arguments["location"] = Value::Dictionary{{"x", interaction.location.x}, {"y", interaction.location.y}};
    // Left out rather than sent as zero, because the script tells the two apart: without a delta
    // it brings the named element into view instead of scrolling within it.
    if (interaction.hasSetScrollDelta)
        arguments["scroll"] = Value::Dictionary{{"dx", interaction.scrollDelta.width}, {"dy", interaction.scrollDelta.height}};
    // Without an extraction no mark is sent, and the script checks just that the node exists and
    // is still in the page.
    if (const auto& context = interaction.extractionContext) {
        // Node numbers start at 1 in every document, so a name from another view could well match
        // a different element here.
        if (context->webView.lock().get() != &webView) return std::nullopt;
        const auto document = context->documents.find(frame.value_or(""));
        // A frame the extraction did not read has no mark to match: any document there is a stranger.
        arguments["doc"] = document != context->documents.end() ? document->second : std::string("-");
    }
    return arguments;
}

constexpr const char* kTextExtractionOtherViewMessage = "The extraction is of another web view";

std::string textExtractionUnknownFrameMessage(const std::string& name) {
    // For "7/12" this reads "No frame 7 on this page".
    return "No frame " + textExtractionNodeInFrame(name).first.value_or("") + " on this page";
}

// The node's frame by the interaction's extraction when it has one, else by the frame tree now;
// no view when it went meanwhile.
void textExtractionInteractionTarget(WebView& webView, const KRTWebViewInteraction& interaction,
                                     std::function<void(WebView*, TextExtractionNodeTarget)> completion) {
    // With an extraction the answer comes at once and the view is the caller's own; otherwise the
    // frame list has to arrive first, and the view may go meanwhile.
    if (interaction.extractionContext) return completion(&webView, textExtractionNodeTarget(*interaction.extractionContext, interaction.nodeIdentifier));
    std::weak_ptr<WebView> weakView = webView.shared_from_this();
    textExtractionNodeTarget(webView, interaction.nodeIdentifier, [weakView, completion = std::move(completion)](TextExtractionNodeTarget target) {
        auto view = weakView.lock();
        // `view` keeps the web view alive just for this call. A completion that goes on later has
        // to take its own weak reference and not keep the pointer.
        completion(view.get(), std::move(target));
    });
}

}  // namespace

void lumora_describeInteraction(WebView& webView, const KRTWebViewInteraction& interaction,
                                std::function<void(std::optional<std::string>, std::optional<outside::Error>)> completionHandler) {
    // The interaction is captured by value, since the caller's reference may be gone by the time
    // the frame is found.
    textExtractionInteractionTarget(webView, interaction, [interaction, completionHandler = std::move(completionHandler)](
                                                              WebView* viewNow, TextExtractionNodeTarget target) mutable {
        if (!viewNow) return completionHandler(std::nullopt, outside::Error::withDescription("com.zantic.Lumora", 1, "The web view is gone"));
        WebView& targetView = *viewNow;
        // Tried before the unknown frame is reported, so that an extraction of another view is
        // named as the cause, and not a frame that view never had.
        auto found = textExtractionInteractionArguments(targetView, interaction, target.frame, target.node);
        if (!found) return completionHandler(std::nullopt, outside::Error::withDescription("com.zantic.Lumora", 1, kTextExtractionOtherViewMessage));
        if (!target.known)
            return completionHandler(std::nullopt, outside::Error::withDescription("com.zantic.Lumora", 1,
                                                                                   textExtractionUnknownFrameMessage(interaction.nodeIdentifier)));
        auto arguments = std::move(*found);
        // Makes the script return its sentence before it reaches any action: nothing is scrolled,
        // focused or selected.
        arguments["describe"] = true;
        targetView.callAsyncJavaScript(kTextExtractionInteractScript, {{"i", Value(std::move(arguments))}}, target.frame, textExtractionWorld(),
                                    [completion = std::move(completionHandler)](outside::Result<Value> r) {
                                        if (!r) return completion(std::nullopt, r.error());
                                        // The same field holds the description on success and the
                                        // reason on failure; "ok" decides which of the two it is.
                                        const auto* message = r->find("message");
                                        std::string text = message && message->asString() ? *message->asString() : std::string();
                                        if (!r->find("ok") || r->find("ok")->asBool() != true)
                                            return completion(std::nullopt, outside::Error::withDescription("com.zantic.Lumora", 1, text));
                                        completion(text, std::nullopt);
                                    });
    });
}

namespace {

// The protocol input events that carry out what the page script answered, at the centre of
// `acted` (view coordinates).
std::vector<std::pair<std::string, std::string>> textExtractionInputEvents(const std::string& next, std::optional<outside::webengine::Rect> acted,
                                                                           const std::string& text,
                                                                           const std::optional<std::pair<std::string, std::string>>& keys) {
    // The middle of the element: for (10, 20) with size 100 by 40 this is (60, 40). Without a
    // rectangle it is (0, 0), which the text and key commands do not use.
    const double x = acted ? acted->x + acted->width / 2 : 0, y = acted ? acted->y + acted->height / 2 : 0;
    auto mouse = [&](const char* type) {
        return jsonOf(Value(Value::Dictionary{{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}));
    };
    // The move comes first so that the page sees the pointer arrive over the element before the
    // button goes down, as with a real mouse.
    if (next == "click")
        return {{"Input.dispatchMouseEvent", mouse("mouseMoved")}, {"Input.dispatchMouseEvent", mouse("mousePressed")},
                {"Input.dispatchMouseEvent", mouse("mouseReleased")}};
    if (next == "hover") return {{"Input.dispatchMouseEvent", mouse("mouseMoved")}};
    // The text goes to the selection the script has just made: everything when replacing, else the
    // end of what is there.
    if (next == "insert") return {{"Input.insertText", jsonOf(Value(Value::Dictionary{{"text", text}}))}};
    if (next == "key" && keys) return {{"Input.dispatchKeyEvent", keys->first}, {"Input.dispatchKeyEvent", keys->second}};
    // Reached when the script has done everything itself, as for scrolling or selecting;
    // sendInOrder then goes straight to the highlight.
    return {};
}

}  // namespace

void lumora_performInteraction(WebView& webView, const KRTWebViewInteraction& interaction, InteractionCompletion completionHandler) {
    const auto action = KRTEngineInteractionAction(interaction.action);
    std::optional<std::pair<std::string, std::string>> keys;
    // Checked before the page is touched, because the script would already have moved the focus
    // when an unknown key is found out later. The pair made here is sent once the script has
    // answered.
    if (action == 4 && !(keys = keyEvents(interaction.text))) return completionHandler(false, "Unknown key");
    textExtractionInteractionTarget(webView, interaction, [interaction, keys, completionHandler = std::move(completionHandler)](
                                                              WebView* viewNow, TextExtractionNodeTarget target) mutable {
        if (!viewNow) return completionHandler(false, "The web view is gone");
        WebView& targetView = *viewNow;
        const auto& frame = target.frame;
        auto arguments = textExtractionInteractionArguments(targetView, interaction, frame, target.node);
        if (!arguments) return completionHandler(false, kTextExtractionOtherViewMessage);
        // Stops here: without a frame identifier the script would run in the main frame and could
        // find a different node of the same number there.
        if (!target.known) return completionHandler(false, textExtractionUnknownFrameMessage(interaction.nodeIdentifier));
        std::weak_ptr<WebView> weakView = targetView.shared_from_this();
        targetView.callAsyncJavaScript(
            kTextExtractionInteractScript, {{"i", Value(std::move(*arguments))}}, frame, textExtractionWorld(),
            [weakView, frame = frame, keys, text = interaction.text, completion = std::move(completionHandler)](outside::Result<Value> r) mutable {
                if (!r) return completion(false, r.error().debugDescription());
                const auto* message = r->find("message");
                std::string summary = message && message->asString() ? *message->asString() : std::string();
                // Only an explicit true counts as success, so a missing or odd answer sends no
                // input.
                if (!r->find("ok") || r->find("ok")->asBool() != true) return completion(false, summary);
                const auto* then = r->find("then");
                // Names the kind of input that still has to follow; empty when the script has
                // finished the action.
                const std::string next = then && then->asString() ? *then->asString() : std::string();
                std::optional<outside::webengine::Rect> acted;
                if (const auto* rect = r->find("rect")) {
                    // A missing or non-numeric member counts as 0. A rectangle left without size
                    // this way gets no highlight.
                    auto number = [&](const char* key) { auto* v = rect->find(key); return v ? v->asDouble().value_or(0) : 0.0; };
                    acted = outside::webengine::Rect{number("x"), number("y"), number("width"), number("height")};
                }
                auto view = weakView.lock();
                // Checked again, since the script ran asynchronously and the view is needed for
                // the conversion below.
                if (!view) return completion(false, "The web view is gone");
                // The main frame's rectangle needs no conversion, and without a rectangle there is
                // nothing to convert; in both cases the commands can go out directly.
                if (!frame || !acted)
                    return sendInOrder(weakView, textExtractionInputEvents(next, acted, text, keys), 0, acted, std::move(summary), std::move(completion));
                // The page answered in its frame's coordinates; input events and the highlight go to the view.
                view->convertRectToView(*acted, frame, [weakView, next, text, keys, summary = std::move(summary),
                                                        completion = std::move(completion)](outside::Result<outside::webengine::Rect> inView) mutable {
                    // Without a position in the view a click could land anywhere, so no input is
                    // sent. What the script did before, such as scrolling or focusing, stays.
                    if (!inView) return completion(false, inView.error().debugDescription());
                    // The converted rectangle serves both the input events and the highlight, so
                    // the flash appears where the input went.
                    sendInOrder(weakView, textExtractionInputEvents(next, *inView, text, keys), 0, *inView, std::move(summary), std::move(completion));
                });
            });
    });
}
