/*
 * Turns the selected passage of a page into a small JSON record and later finds, marks and scrolls
 * to that passage again. Taking runs a script that returns the text with a little context from
 * each side, which AppHighlight::data() encodes. Restoring decodes the record with fromData and
 * hands its members to a second script as arguments. Both scripts start with the shared text
 * helpers and answer through the completion.
 */
#include "Outside/WebEngine/AppHighlight.h"

#include <nlohmann/json.hpp>

#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {

namespace {

using Json = nlohmann::json;

// Both scripts ask for the world by this one name, so taking and restoring use the same
// configuration.
std::shared_ptr<ContentWorld> appHighlightWorld() {
    ContentWorld::Configuration configuration;
    configuration.name = "LumoraAppHighlight";
    configuration.inspectable = false;
    return ContentWorld::worldWithConfiguration(configuration);
}

// The document's text as one string with runs of white space read as one space, and for each
// of its characters the text node and offset it came from. Shared by both scripts, so a
// passage taken reads the same as the page it is looked for in.
constexpr const char* kTextMapSource = R"JS(
const isSpace = (c) => c === ' ' || c === '\n' || c === '\t' || c === '\r' || c === '\f' || c === '\u00a0';
const collapse = (s) => { let out = ''; for (const c of s) { if (isSpace(c)) { if (out.length && !out.endsWith(' ')) out += ' '; } else out += c; } return out; };
const textMap = () => {
  const root = document.body || document.documentElement;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let text = ''; const nodes = []; const offsets = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const data = node.data;
    for (let i = 0; i < data.length; ++i) {
      const c = data[i];
      if (isSpace(c)) { if (!text.length || text.endsWith(' ')) continue; text += ' '; }
      else text += c;
      nodes.push(node); offsets.push(i);
    }
  }
  return {root, text, nodes, offsets};
};
)JS";

// Returns null when there is no selection, only a caret or only white space. The context is up to
// 32 characters on each side: selecting the second "cat" in "The cat sat. The cat ran." gives
// prefix "The cat sat. The" and suffix "ran.", which tells it from the first.
constexpr const char* kTakeBody = R"JS(
const selection = document.getSelection();
if (!selection || !selection.rangeCount || selection.isCollapsed) return null;
const range = selection.getRangeAt(0);
const text = collapse(range.toString()).trim();
if (!text.length) return null;
const root = document.body || document.documentElement;
const before = document.createRange(); before.setStart(root, 0); before.setEnd(range.startContainer, range.startOffset);
const after = document.createRange(); after.setStart(range.endContainer, range.endOffset); after.setEnd(root, root.childNodes.length);
return {text, prefix: collapse(before.toString()).trimEnd().slice(-32), suffix: collapse(after.toString()).trimStart().slice(0, 32)};
)JS";

// Tries each occurrence and takes the first whose surroundings match, else the first occurrence of
// all. In "The cat sat. The cat ran." with the context of the second "cat", index 4 fails and 17
// is chosen. The range end is exclusive, hence the + 1. Setting the highlight under the same name
// replaces the earlier one, and the style sheet is added once per document. The scroll centres the
// passage: top 1000, height 20 and window height 800 scroll by 610.
constexpr const char* kRestoreBody = R"JS(
const map = textMap();
const wanted = collapse(text).trim();
if (!wanted.length || typeof Highlight === 'undefined' || !CSS.highlights) return false;
let chosen = -1;
for (let at = map.text.indexOf(wanted); at >= 0; at = map.text.indexOf(wanted, at + 1)) {
  if (chosen < 0) chosen = at;
  const before = map.text.slice(0, at).trimEnd();
  const after = map.text.slice(at + wanted.length).trimStart();
  if (before.endsWith(prefix.trim()) && after.startsWith(suffix.trim())) { chosen = at; break; }
}
if (chosen < 0) return false;
const last = chosen + wanted.length - 1;
const range = document.createRange();
range.setStart(map.nodes[chosen], map.offsets[chosen]);
range.setEnd(map.nodes[last], map.offsets[last] + 1);
CSS.highlights.set(name, new Highlight(range));
if (!document.__lumoraAppHighlightSheet) {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('::highlight(' + name + ') { background-color: rgba(255, 214, 10, 0.55); }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  Object.defineProperty(document, '__lumoraAppHighlightSheet', {value: sheet});
}
const box = range.getBoundingClientRect();
window.scrollTo({top: window.scrollY + box.top - (window.innerHeight - box.height) / 2, behavior: 'instant'});
return true;
)JS";

// A missing member and one of another type both read as "", so a damaged prefix or suffix costs
// only context.
std::string stringMember(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Data AppHighlight::data() const {
    const std::string encoded = Json{{"text", text}, {"prefix", prefix}, {"suffix", suffix}}.dump();
    return Data(encoded.begin(), encoded.end());
}

std::optional<AppHighlight> AppHighlight::fromData(const Data& data) {
    // The last argument turns exceptions off: text that does not parse gives a discarded value,
    // which is not an object and is refused below.
    const Json json = Json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    AppHighlight highlight{stringMember(json, "text"), stringMember(json, "prefix"), stringMember(json, "suffix")};
    // Without text there is nothing to search for; an empty prefix or suffix is accepted and
    // matches at every occurrence.
    if (highlight.text.empty()) return std::nullopt;
    return highlight;
}

void appHighlightDataForSelection(WebView& view, std::function<void(Result<std::optional<Data>>)> completion) {
    view.callAsyncJavaScript(std::string(kTextMapSource) + kTakeBody, {}, std::nullopt, appHighlightWorld(),
                             [completion = std::move(completion)](Result<Value> answer) {
                                 if (!answer) return completion(answer.error());
                                 const auto* text = answer->find("text");
                                 // An answer without a string "text", such as the script's null,
                                 // means nothing was selected. That is a success with no data, not
                                 // an error.
                                 if (!text || !text->asString()) return completion(std::optional<Data>());
                                 const auto member = [&](const char* key) {
                                     const auto* value = answer->find(key);
                                     return value && value->asString() ? *value->asString() : std::string();
                                 };
                                 completion(std::optional<Data>(AppHighlight{*text->asString(), member("prefix"), member("suffix")}.data()));
                             });
}

void restoreAppHighlightAndScrollToIt(WebView& view, const Data& highlightData, std::function<void(Result<bool>)> completion) {
    const auto highlight = AppHighlight::fromData(highlightData);
    // Unusable data completes with false at once, before this function returns; otherwise the
    // completion runs from the script's callback.
    if (!highlight) return completion(false);
    // The passage goes in as data, never as code.
    const Value::Dictionary arguments{{"text", Value(highlight->text)},
                                      {"prefix", Value(highlight->prefix)},
                                      {"suffix", Value(highlight->suffix)},
                                      {"name", Value(std::string(kAppHighlightName))}};
    // The keys of the arguments are the variable names the script body uses, so renaming one means
    // changing both.
    view.callAsyncJavaScript(std::string(kTextMapSource) + kRestoreBody, arguments, std::nullopt, appHighlightWorld(),
                             [completion = std::move(completion)](Result<Value> answer) {
                                 if (!answer) return completion(answer.error());
                                 // False also covers a passage that is no longer on the page and
                                 // an engine without CSS highlights; a script that fails gives an
                                 // error instead.
                                 completion(answer->asBool() && *answer->asBool());
                             });
}

}  // namespace outside::webengine
