/*
 * Runs a short JavaScript body against the live page and answers with one line of text. The
 * generated content is first parsed into arguments; invoke then checks the call budget, the view,
 * the body's length and the forbidden patterns, in that order, and the first check that fails
 * gives the answer. A body that passes is wrapped in a script that shrinks its value inside the
 * page, and resultText turns what arrives into the answer. The shrinking script and resultText
 * share their rules on list size and number forms, so a change to one needs the matching change in
 * the other.
 */
#include "Panemoor/AgentTools/KRTAgentToolsProbeJavaScript.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

namespace webengine = outside::webengine;
using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;

namespace KRTAgentTools {

namespace {

// The body runs unchanged as an async function of its own; its value is brought down in the
// page to what the answer can show, so no page text or object of any size leaves the page.
constexpr std::string_view kWrapperHead = "const value = await (async function() {\n";
// The leading newline matters: a body ending in a // comment would otherwise swallow the closing
// brace. List items that are neither number nor boolean become null, so [1, "a"] leaves as [1,
// null] and is answered natively by its count, 2. A list of seven leaves as the number 7.
// Undefined, null and objects all leave as null, which is answered as false.
constexpr std::string_view kWrapperTail = R"JS(
}).call(undefined);
const maxListItems = 4;
const maxTextLength = 1024;
const item = (v) => typeof v === 'number' || typeof v === 'boolean' ? v : null;
if (Array.isArray(value)) {
    if (value.length === 0 || value.length > maxListItems) return value.length;
    return value.map(item);
}
// The whole text in one of the C library's number forms (decimal, hexadecimal, infinity, not-a-number).
const numberForm = /^[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?|0x(?:[0-9a-f]+\.?[0-9a-f]*|\.[0-9a-f]+)(?:p[+-]?\d+)?|inf(?:inity)?|nan(?:\([0-9a-z_]*\))?)$/i;
if (typeof value === 'string') {
    // A longer text leaves the page only when it is a number; any other non-empty text reads as
    // true, which a short stand-in says as well.
    return value.length > maxTextLength && !numberForm.test(value) ? 'x' : value;
}
return item(value);)JS";

// True when the whole text is one number, which is then left in number. The script's numberForm
// has to accept the same forms, or a long numeric string would be cut to 'x' and answered as true.
bool parsesAsDouble(const std::string& text, double& number) {
    // Both cases need their own test. On empty text strtod consumes nothing, so the end check
    // below would hold and "" would count as 0. It also skips leading blanks, so " 5" would pass
    // as 5 although numberForm refuses it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    // strtod reads in the C locale unless the program changed it; this program never does.
    char* end = nullptr;
    errno = 0;
    number = std::strtod(text.c_str(), &end);
    // Text left over means it is not a number: "12px" stops after 12, fails here and is later
    // answered as true.
    return end == text.c_str() + text.size();
}

// Works byte by byte on its own copy. The cast to unsigned char is needed because tolower is
// undefined for negative values other than EOF, which bytes of non-ASCII text can be where char is
// signed.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Built once, on the first call. The length limit in the description comes from the constant that
// invoke enforces, so the two cannot drift apart.
GenerationSchema ProbeJavaScriptArguments::schema() {
    static const GenerationSchema schema(
        "ProbeJavaScriptArguments", "",
        {SchemaField::required("reason", "Short description of what the probe is testing, for logging.", SchemaType::string()),
         SchemaField::required("functionBody",
                               "Read-only JavaScript function body (no function wrapper, no async keyword).\nMust return a boolean or number. Maximum " +
                                   std::to_string(ProbeJavaScript::kMaximumFunctionBodyLength) + " characters.",
                               SchemaType::string()),
         SchemaField::optional("world", "JavaScript world to run in. Defaults to isolated.", SchemaType::choice({"isolated", "main"}))});
    return schema;
}

// The first required field that fails ends the parse with its error. A world that is absent or is
// neither of the two names is no error: it stays unset, and invoke treats unset as isolated.
Result<ProbeJavaScriptArguments> ProbeJavaScriptArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = probeArguments::requiredText(content, "reason");
    if (!reason) return std::move(reason).error();
    auto body = probeArguments::requiredText(content, "functionBody");
    if (!body) return std::move(body).error();
    std::optional<World> world;
    if (auto text = probeArguments::optionalText(content, "world")) {
        if (*text == "isolated") world = World::isolated;
        if (*text == "main") world = World::main;
    }
    return ProbeJavaScriptArguments{std::move(*reason), std::move(*body), world};
}

// The text states the limit of 4 elements and the failure message by hand. Keep them in step with
// kMaximumListItems, the script's maxListItems and the answer in invoke.
std::string ProbeJavaScript::usageDescription() const {
    return R"TXT(Evaluate a JavaScript function against the current page and get back a boolean, a number, or a short homogeneous array of booleans or numbers (at most 4 elements). Strings and objects are never returned; other values are coerced: strings parse as numbers if possible, else a non-empty string is true; arrays give their count.

Write a self-contained function body that inspects the page and returns a boolean or number. Use this for hypotheses that need imperative logic (conditional checks, arithmetic over element attributes, multi-step DOM traversal, reading JavaScript state or framework globals) or anything the declarative probes cannot express.

Functions must be read-only: read any page state, but do not modify the DOM, attributes, styles or storage, trigger user interactions, make network requests or navigate. Any attempt is rejected with an error.

The result is a single value: the body must use `return`. console.log output is discarded.

World "isolated" (the default) runs in an isolated environment: the full DOM is visible, but the page's own scripts and globals (window.* variables, framework internals) are not. World "main" runs in the page's main world, with all page globals visible. In both, errors answer "Error: Probe failed.". Use "main" to read state the page's scripts defined, and write it defensively; use "isolated" for DOM inspection.

Examples:
- Rows scoring above a threshold (world "isolated"): "return [...document.querySelectorAll('table tr')].filter(r => Number(r.dataset.score) > 50).length"
- Sticky header at the top: "const h = document.querySelector('header'); return !!h && getComputedStyle(h).position === 'sticky' && h.getBoundingClientRect().top === 0"
- Whether the page's framework has mounted (world "main"): "return typeof window.__APP_STATE__ !== 'undefined' && !!window.__APP_STATE__.mounted"
- Position of an element: "const r = document.querySelector('#main').getBoundingClientRect(); return [r.x, r.y]"
- Grid columns of a container: "return getComputedStyle(document.querySelector('.grid')).gridTemplateColumns.split(' ').length"
- Whether a container scrolls: "const e = document.querySelector('.list'); return e.scrollHeight > e.clientHeight"
- Items in a list: "return document.querySelectorAll('ul.results > li').length")TXT";
}

// Order is visible to the model: invoke stops at the first pattern that matches and names that one
// in its answer. The list is built once and shared by later calls.
const std::vector<ForbiddenPattern>& ProbeJavaScript::forbiddenPatterns() {
    static const std::vector<ForbiddenPattern> patterns = [] {
        std::vector<ForbiddenPattern> list{ForbiddenPattern::propertySet()};
        for (const char* name : {"after", "append", "appendChild", "before", "insertAdjacentElement", "insertAdjacentHTML", "insertAdjacentText",
                                 "insertBefore", "prepend", "remove", "removeChild", "replaceChild", "replaceChildren", "replaceWith", "write",
                                 "blur", "click", "dispatchEvent", "focus", "requestSubmit", "reset", "select", "submit"})
            list.push_back(ForbiddenPattern::methodCall(name));
        // Reading the property is enough to match here, with no call needed, so each use of the
        // clipboard object is covered by one entry.
        list.push_back(ForbiddenPattern::propertyGet("navigator.clipboard"));
        for (const char* name : {"removeAttribute", "setAttribute", "toggleAttribute", "classList.add", "classList.remove", "classList.toggle",
                                 "classList.replace", "deleteRule", "insertRule", "removeProperty", "setProperty", "clear", "removeItem",
                                 "setItem", "history.pushState", "history.replaceState", "location.assign", "location.reload",
                                 "location.replace", "close", "open"})
            list.push_back(ForbiddenPattern::methodCall(name));
        list.push_back(ForbiddenPattern::globalCall("fetch"));
        list.push_back(ForbiddenPattern::methodCall("sendBeacon"));
        list.push_back(ForbiddenPattern::globalNew("XMLHttpRequest"));
        // Timers would let work go on after the body has returned its value, and eval, like the
        // Function constructor below, runs code assembled from strings.
        for (const char* name : {"eval", "setInterval", "setTimeout"}) list.push_back(ForbiddenPattern::globalCall(name));
        list.push_back(ForbiddenPattern::globalNew("Function"));
        return list;
    }();
    return patterns;
}

// Created on first use and then shared, so isolated probes run in the same world from call to
// call.
webengine::ContentWorldPtr ProbeJavaScript::contentWorld() {
    static const auto world = webengine::ContentWorld::worldWithConfiguration({.name = "LumoraAgentJavaScriptProbe"});
    return world;
}

// Maps a returned value to the answer line; each kind of value has an answer, so there is no
// failure path. Strings are tried as a number first, then as the word false in any letter case,
// then by emptiness: "0x10" is answered as a number, "False" and "" as false, "no" as true.
std::string ProbeJavaScript::resultText(const Value& value) {
    if (value.isNumber()) return "Result: " + probeNumberText(*value.asDouble());
    if (value.isBool()) return std::string("Result: ") + (*value.asBool() ? "true" : "false");
    if (const auto* text = value.asString()) {
        double number = 0;
        if (parsesAsDouble(*text, number)) return "Result: " + probeFloatText(number);
        auto lowered = lower(*text);
        if (lowered == "false") return "Result: false";
        return std::string("Result: ") + (text->empty() ? "false" : "true");
    }
    if (const auto* list = value.asArray()) {
        auto n = list->size();
        // An empty list is answered as 0. The upper bound repeats the script's own, since this
        // function can also be called directly with a list of any length.
        if (n == 0 || n > kMaximumListItems) return "Result: " + std::to_string(n);
        // Both flags survive the loop only for an empty list, which was answered above, so at most
        // one is still true after it. [true, 1] clears both and is answered as 2; [1, 2.5] keeps
        // numbers and is listed item by item.
        bool numbers = true, booleans = true;
        for (const auto& item : *list) {
            numbers = numbers && item.isNumber();
            booleans = booleans && item.isBool();
        }
        if (!numbers && !booleans) return "Result: " + std::to_string(n);
        std::string joined;
        for (const auto& item : *list)
            joined += (joined.empty() ? "" : ", ") + (numbers ? probeNumberText(*item.asDouble()) : std::string(*item.asBool() ? "true" : "false"));
        return "Result: [" + joined + "]";
    }
    // Reached by null and by any other kind not handled above, such as the null the script sends
    // for an object.
    return "Result: false";
}

// Each path gives the completion one answer, either directly from a failed check or later from the
// script's callback.
void ProbeJavaScript::invoke(Arguments arguments, ToolCompletion completion) {
    bool mainWorld = arguments.world == Arguments::World::main;
    Velloway::intelligenceLog().debug("Tool invoked: {}; reason={}; world={}; functionBody={}",
                                      {outside::log::Pub(kName), Priv(arguments.reason), Priv(mainWorld ? "main" : "isolated"),
                                       Priv(arguments.functionBody)});
    // Counted before the other checks, so a call that is then refused for its length or a
    // forbidden pattern still uses up budget.
    if (callTracker_ && !callTracker_->recordCall()) return answer(completion, std::string(kProbeCallLimitReached));
    auto view = webView_.lock();
    if (!view) return answer(completion, "Error: Invalid state.");
    auto boundaries = lumora_graphemeBoundaries(arguments.functionBody);
    // There is one more boundary than there are characters: three characters have four boundaries.
    // Without boundaries the byte count stands in, which is never below the character count, so
    // the limit can only become stricter.
    std::size_t length = boundaries ? boundaries->size() - 1 : arguments.functionBody.size();
    if (length > kMaximumFunctionBodyLength)
        return answer(completion, "Error: Function body exceeds " + std::to_string(kMaximumFunctionBodyLength) +
                                      " character limit — simplify the probe.");
    // The normalized text serves the matching alone; the script is built from the body as it was
    // written.
    auto normalized = ForbiddenPattern::normalizeJavaScript(arguments.functionBody);
    for (const auto& pattern : forbiddenPatterns())
        if (pattern.matches(normalized))
            return answer(completion, "Error: Probe functions must be read-only — " + pattern.label() + " is not permitted.");
    std::string script = std::string(kWrapperHead) + arguments.functionBody + std::string(kWrapperTail);
    auto world = mainWorld ? webengine::ContentWorld::pageWorld() : contentWorld();
    // The tool may be invoked on any thread, so the script call is handed to the main queue. The
    // lambda holds view strongly, which keeps it alive until the block has run, and is mutable so
    // that completion can be moved on into the callback.
    outside::dispatch::Queue::main()->async([view, world, script = std::move(script), completion = std::move(completion)]() mutable {
        view->callAsyncJavaScript(script, {}, std::nullopt, world, [completion = std::move(completion)](Result<Value> value) {
            // The error's own description goes to the log as private data, while the model gets a
            // fixed text that tells it nothing from the page.
            if (!value) {
                Velloway::intelligenceLog().debug("probe_javascript_tool failed: {}", {Priv(value.error().localizedDescription())});
                return answer(completion, "Error: Probe failed.");
            }
            answer(completion, resultText(*value));
        });
    });
}

}  // namespace KRTAgentTools
