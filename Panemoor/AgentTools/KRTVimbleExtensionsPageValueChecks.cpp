/*
 * Supplies two callbacks that test values and selectors against the live page. The validator first
 * applies checks that need no page, then moves to the main queue, runs a script in the web view
 * and turns the answer into a validated value or a numbered error. The ancestor checker takes the
 * same route without the first step and reports an optional truth value. Both hold the web view
 * weakly and look it up only once on the main queue, so a page that has closed meanwhile is an
 * ordinary outcome.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsPageValueChecks.h"

#include <algorithm>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"

namespace KRTVimbleExtensionsTools {

namespace {

using outside::Result;
using outside::Value;
using VariableType = KRTVimbleExtensionsVariableStore::VariableType;
using Validated = AddUnsafeVariable::ValidatedValue;

std::shared_ptr<outside::webengine::ContentWorld> pageValueChecksWorld() {
    return outside::webengine::ContentWorld::worldWithConfiguration({"VimbleExtensionsPageValueChecks"});
}

// The codes tell the refusals apart within one domain. Code 8 covers the cases where the page gave
// no usable answer, as opposed to a bad value.
outside::Error validationError(std::int64_t code, std::string description) {
    return outside::Error::withDescription(std::string(kPageValueValidationErrorDomain), code, std::move(description));
}

// Arguments: value, kind. Answers {count}, {kind}, {} (no kind), {unrecognized} or {error}.
constexpr const char* kValueCheckScript = R"JS(
if (kind === "cssSelector") {
    try { return { count: document.querySelectorAll(value).length }; } catch (e) { return { error: "selector" }; }
}
if (kind === "xpathExpression") {
    try {
        return { count: document.evaluate(value, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength };
    } catch (e) { return { error: "xpath" }; }
}
const kinds = [["color", "color"], ["length", "width"], ["number", "opacity"], ["time", "transition-duration"]];
let text = value;
if (kind === "cssCustomProperty") {
    text = getComputedStyle(document.documentElement).getPropertyValue(value).trim();
    if (!text) return {};
} else {
    kinds.push(["display", "display"], ["flex", "flex-direction"], ["grid", "grid-template-columns"], ["position", "position"]);
}
for (const [name, property] of kinds) {
    if (CSS.supports(property, text)) return { kind: name };
}
return kind === "cssCustomProperty" ? {} : { unrecognized: true };
)JS";

// Only the first match of each selector is compared. The inequality test is needed because
// contains() is true for an element and itself. A selector that does not parse gives false.
constexpr const char* kContainmentScript = R"JS(
try {
    const parent = document.querySelector(parentSelector), child = document.querySelector(childSelector);
    return !!(parent && child && parent !== child && parent.contains(child));
} catch (e) { return false; }
)JS";

// The checks that need no page; an error or nothing.
std::optional<outside::Error> preCheck(const std::string& value, VariableType type) {
    // Comes before the switch so that it covers all types, and it refuses the mark anywhere in the
    // value, not just at the end.
    if (value.find("\xE2\x80\xA6") != std::string::npos)
        return validationError(6, "'" + value + "' appears to be truncated \xE2\x80\x94 the full value is unavailable and cannot be captured.");
    switch (type) {
        case VariableType::cssSelector:
            if (value.find_first_of("{}") != std::string::npos) return validationError(2, "CSS selector contains invalid characters.");
            break;
        // Nothing to check here: the page's own XPath evaluation decides, and a failure there
        // becomes code 3.
        case VariableType::xpathExpression: break;
        case VariableType::cssCustomProperty:
            // Must precede the page script, which reads the name as a computed property: "color"
            // would return the ordinary color and be classified as if it were a custom property.
            if (!isCustomPropertyName(value))
                return validationError(4, "'" + value + "' is not a valid CSS custom property name \xE2\x80\x94 pass a property name like "
                                                        "'--accent-color'.");
            break;
        case VariableType::cssValue:
            // The length is counted in bytes, so non-ASCII text reaches the limit sooner. A value
            // of exactly the maximum passes.
            if (value.empty() || value.size() > kMaximumCSSValueLength)
                return validationError(5, "CSS value must be non-empty and under 200 characters.");
            break;
    }
    return std::nullopt;
}

// Failures are sorted out first: a failed call, then a syntax error, then an unrecognized value.
// Only after that is the answer read as a result.
Result<Validated> interpret(const std::string& value, VariableType type, const Result<Value>& answer) {
    if (!answer) return validationError(8, "The page could not be inspected: " + answer.error().localizedDescription());
    const Value& result = *answer;
    if (const Value* error = result.find("error"); error && error->asString()) {
        if (*error->asString() == "selector") return validationError(1, "Not a valid CSS selector \xE2\x80\x94 use standard CSS selector syntax.");
        return validationError(3, "Not a valid XPath expression.");
    }
    if (result.find("unrecognized")) return validationError(7, "'" + value + "' is not a recognized CSS value.");
    Validated validated{value, std::nullopt, std::nullopt};
    if (KRTVimbleExtensionsVariableStore::isScriptKind(type)) {
        const Value* count = result.find("count");
        validated.matchCount = count ? count->asInt64() : std::nullopt;
        // Script kinds must have a count, but zero is a valid one: the selector parsed and matches
        // nothing at present.
        if (!validated.matchCount) return validationError(8, "The page gave no match count.");
    } else if (const Value* kind = result.find("kind"); kind && kind->asString()) {
        // The script reports the first property that accepts the text, so "0" is a length, because
        // width is tried before opacity. An unset custom property has no kind and is still
        // accepted.
        validated.resolvedValueType = *kind->asString();
    }
    return validated;
}

}  // namespace

AddUnsafeVariable::ValueValidator pageValueValidator(std::weak_ptr<outside::webengine::WebView> webView) {
    return [webView](std::string value, VariableType type, std::function<void(Result<Validated>)> done) {
        // Runs on the caller's thread, so a refusal reaches `done` before this function returns,
        // while other answers come later. It must also stay ahead of the capture below, which
        // moves the value away.
        if (auto refused = preCheck(value, type)) return done(*refused);
        outside::dispatch::Queue::main()->async([webView, value = std::move(value), type, done = std::move(done)] {
            auto view = webView.lock();
            if (!view) return done(validationError(8, "No page available for inspection."));
            // The value travels as an argument instead of being pasted into the script text, so
            // quotes in it cannot change the script.
            Value::Dictionary arguments{{"value", value}, {"kind", std::string(KRTVimbleExtensionsVariableStore::rawValue(type))}};
            view->callAsyncJavaScript(kValueCheckScript, arguments, std::nullopt, pageValueChecksWorld(),
                                      [value, type, done](Result<Value> answer) { done(interpret(value, type, answer)); });
        });
    };
}

AddUnsafeVariable::AncestorChecker pageAncestorChecker(std::weak_ptr<outside::webengine::WebView> webView) {
    return [webView](std::string parent, std::string child, std::function<void(std::optional<bool>)> done) {
        outside::dispatch::Queue::main()->async([webView, parent = std::move(parent), child = std::move(child), done = std::move(done)] {
            auto view = webView.lock();
            // No answer means there was no page to ask, which callers can tell apart from false.
            if (!view) return done(std::nullopt);
            view->callAsyncJavaScript(kContainmentScript, Value::Dictionary{{"parentSelector", parent}, {"childSelector", child}},
                                      std::nullopt, pageValueChecksWorld(), [done](Result<Value> answer) {
                                          // A failed call or an answer that is not a boolean
                                          // counts as "not contained".
                                          done(answer && answer->asBool() ? *answer->asBool() : false);
                                      });
        });
    };
}

}  // namespace KRTVimbleExtensionsTools
