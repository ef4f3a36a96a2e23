/*
 * Runs two kinds of probe in the current page by passing scripts to the common runProbe: one
 * counts or tests CSS and XPath queries, the other reads computed styles of one element. For each,
 * the arguments are parsed from generated content, logged, turned into a dictionary for the
 * script, and the script's result is formatted as text. The query probe returns counts and
 * booleans next to the caller's own queries, while the style probe returns page values and so
 * wraps them with a sentinel. Both can share a call tracker, which must count each call once.
 */
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentQuery.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace webengine = outside::webengine;
using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;
using outside::log::Pub;

namespace KRTAgentTools {

namespace {

// Each query has its own try block, so an invalid selector yields 0 and the others still run; in
// the result it can't be told from a selector without matches. map() keeps the order and length of
// the input, which answerText relies on to pair results with queries.
constexpr std::string_view kCSSQueryScript = R"JS(return queries.map(query => {
    try {
        return document.querySelectorAll(query).length;
    } catch (e) {
        return 0;
    }
});)JS";

// ANY_TYPE lets the expression choose its result type. Numbers pass through, with NaN and
// infinities turned into 0, and a string is reduced to whether it is non-empty, so string(//h1)
// gives true for a heading with text rather than the text. A node set arrives as an iterator,
// which has no length, so it is evaluated a second time as a snapshot to be counted. An expression
// that throws gives false, not 0.
constexpr std::string_view kXPathQueryScript = R"JS(return queries.map(query => {
    try {
        const result = document.evaluate(query, document, null, XPathResult.ANY_TYPE, null);
        switch (result.resultType) {
        case XPathResult.NUMBER_TYPE:
            return Number.isFinite(result.numberValue) ? result.numberValue : 0;
        case XPathResult.BOOLEAN_TYPE:
            return result.booleanValue;
        case XPathResult.STRING_TYPE:
            return result.stringValue.length > 0;
        default:
            return document.evaluate(query, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength;
        }
    } catch (e) {
        return false;
    }
});)JS";

// The closing brackets at the end belong to the wrapper that computedStyleScript() composes around
// this body. Terms are turned from camel case into CSS form, so backgroundColor becomes
// background-color. Rank decides which matches come first: for the term color, color gets 0,
// color-scheme 1, background-color 2 and border-top-color 3; containing the term elsewhere gives
// 10, and a match by value alone 20. The first term that fits a name sets its rank, and equal
// ranks keep the order of the computed style.
constexpr std::string_view kStyleBody = R"JS(function toKebabCase(text) {
        return String(text).replace(/[A-Z]/g, c => '-' + c).toLowerCase();
    }
    const element = document.querySelector(selector);
    if (!element) return {header: 'Error: No element matched selector.', content: ''};
    const computed = getComputedStyle(element);
    const terms = searchTerms.map(term => toKebabCase(term).toLowerCase());
    const valueOf = name => computed.getPropertyValue(name).trim();
    const valueMatches = name => {
        const value = valueOf(name);
        return value.length > 0 && terms.some(term => value.toLowerCase().includes(term));
    };
    const nameMatches = name => terms.some(term => name.includes(term));
    const matches = name => {
        switch (searchMode) {
        case 'exactValue': {
            const value = valueOf(name);
            return value.length > 0 && terms.includes(value);
        }
        case 'names': return nameMatches(name);
        case 'values': return valueMatches(name);
        case 'both': return nameMatches(name) || valueMatches(name);
        default: return terms.includes(name);
        }
    };
    const rank = name => {
        for (const term of terms) {
            if (name === term) return 0;
            if (name.startsWith(term + '-')) return 1;
            if (name.endsWith('-' + term)) return 2 + (name.slice(0, name.length - term.length - 1).split('-').length - 1);
            if (name.includes(term)) return 10;
        }
        return 20;
    };
    const matched = Array.from(computed).filter(matches).map((name, index) => ({name, index, rank: rank(name)}));
    matched.sort((a, b) => a.rank - b.rank || a.index - b.index);
    if (matched.length === 0) return {header: 'No properties matched search terms.', content: ''};
    const lines = [];
    for (const {name} of matched) {
        if (lines.length >= maxResults) break;
        const value = valueOf(name);
        if (value.length === 0) continue;
        const filtered = await filterText(value);
        if (filtered === null) continue;
        const truncated = truncateCSSValue(filtered);
        if (truncated === null) continue;
        lines.push(name + ': ' + truncated);
    }
    if (lines.length === 0) return {header: 'No property values returned.', content: ''};
    for (let i = lines.length - 1; i > 0; i--) {
        const j = Math.floor(Math.random() * (i + 1));
        [lines[i], lines[j]] = [lines[j], lines[i]];
    }
    const total = matched.length;
    const header = total === 1 ? '1 matching property:'
        : total + ' matching properties' + (total > maxResults ? ' (showing ' + maxResults + '):' : ':');
    return {header, content: lines.join('\n')};
})();)JS";

// The position of a name is the numeric value of its SearchMode enumerator, and casts in both
// directions depend on that. A new mode needs the same place in both, a higher loop bound in
// fromGeneratedContent, an entry in the schema's choices and a case in the style script.
constexpr const char* kSearchModeNames[] = {"names", "values", "both", "exactName", "exactValue"};

}  // namespace

// ---- probe_document_query_tool --------------------------------------------------------------

GenerationSchema ProbeDocumentQueryArguments::schema() {
    // The description takes the cap from the constant, so the two stay in step. The cap is only
    // told to the model here; invoke() is what applies it.
    static const GenerationSchema schema(
        "ProbeDocumentQueryArguments", "",
        {SchemaField::required("reason", "Short description of what the probe is testing, for logging.", SchemaType::string()),
         SchemaField::required("queries",
                               "CSS selectors or XPath expressions to evaluate. Each is a key in the result. Capped at " +
                                   std::to_string(ProbeDocumentQuery::kMaximumQueries) + ".",
                               SchemaType::arrayOf(SchemaType::string())),
         SchemaField::required("mode", "Evaluation mode.", outside::lm::GenerableTraits<Mode>::schemaType())});
    return schema;
}

// Fields are read one after another and the first failure is returned, so an error names one
// problem even if several fields are bad. Unlike the style tool's searchMode, mode has no default.
Result<ProbeDocumentQueryArguments> ProbeDocumentQueryArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = probeArguments::requiredText(content, "reason");
    if (!reason) return std::move(reason).error();
    auto queries = probeArguments::requiredTexts(content, "queries");
    if (!queries) return std::move(queries).error();
    auto mode = content.required<Mode>("mode");
    if (!mode) return std::move(mode).error();
    return ProbeDocumentQueryArguments{std::move(*reason), std::move(*queries), *mode};
}

std::string ProbeDocumentQuery::usageDescription() const {
    return R"TXT(Test structural hypotheses about the current page's document. Returns a count or boolean per query; safe against prompt injection.

Pass an array of queries in one call. Results come back as formatted lines, each the query followed by its result in parentheses, e.g. `.sidebar (3 matches)` or `boolean(//button) (true)`.

Mode "css": each query is a CSS selector; the result is the number of elements querySelectorAll matches. 0 means no match; a positive number confirms presence and tells how many. Full selector syntax is supported: attribute selectors, structural selectors, state selectors, :has(), and comma-separated groups to match any of several element types.

Mode "xpath": each query is an XPath expression. boolean() expressions return true or false, count() and other numeric expressions return a number, and bare node-set expressions return the number of matched nodes.

Examples:
- Sidebar variants: queries=[".sidebar", "aside", "[role=complementary]"], mode="css"
- Dark theme attribute: queries=["html[data-theme=dark]", "body.dark"], mode="css"
- Comment section: queries=["#comments", "section:has(.comment)"], mode="css"
- Counting articles: queries=["count(//article)"], mode="xpath"
- A button with a label: queries=["boolean(//button[contains(., 'Subscribe')])"], mode="xpath"
- A signed-in avatar: queries=["count(//img[contains(@class, 'avatar')])"], mode="xpath")TXT";
}

// Formats one line per query under a counting headline. For the queries .a and .b in CSS mode with
// the results 3 and 0, the text is "2 CSS queries:", then ".a (3 matches)", then ".b (0 matches)".
std::string ProbeDocumentQuery::answerText(const std::vector<std::string>& queries, Arguments::Mode mode, const Value& value) {
    std::vector<std::string> lines;
    if (const auto* items = value.asArray()) {
        // Stops at the shorter of the two lists, so a result of another length can't be read past
        // its end.
        for (std::size_t i = 0; i < queries.size() && i < items->size(); ++i) {
            const auto& item = (*items)[i];
            std::string line = queries[i];
            // A number gets the singular only for exactly 1; a boolean is printed as a word
            // without a count.
            if (item.isNumber()) {
                double n = *item.asDouble();
                line += " (" + probeNumberText(n) + (n == 1 ? " match)" : " matches)");
            } else if (item.isBool()) {
                line += *item.asBool() ? " (true)" : " (false)";
            } else {
                // Anything else, such as null, is reported as no matches.
                line += " (0 matches)";
            }
            lines.push_back(std::move(line));
        }
    } else {
        // The script gave no array at all: each query still gets its line, so the answer keeps its
        // shape.
        for (const auto& query : queries) lines.push_back(query + " (0 matches)");
    }
    // Counts the lines written, which is the number after invoke() has applied the cap.
    std::string text = std::to_string(lines.size()) + (mode == Arguments::Mode::css ? " CSS " : " XPath ") +
                       (lines.size() == 1 ? "query:" : "queries:") + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

void ProbeDocumentQuery::invoke(Arguments arguments, ToolCompletion completion) {
    // Built before the cap is applied, so the log shows the queries as they were asked for. The
    // size test is true once something follows the opening bracket, which puts a comma before
    // every query but the first.
    std::string listed = "[";
    for (const auto& query : arguments.queries) listed += (listed.size() > 1 ? ", \"" : "\"") + query + "\"";
    listed += "]";
    const char* modeName = arguments.mode == Arguments::Mode::css ? "css" : "xpath";
    Velloway::intelligenceLog().debug("Tool invoked: {}; reason={}; mode={}; queries={}",
                                      {Pub(kName), Priv(arguments.reason), Pub(modeName), Priv(listed)});
    // Without a tracker there is no limit. A call over the limit is answered with an ordinary
    // text, before any work on the page.
    if (callTracker_ && !callTracker_->recordCall()) return answer(completion, std::string(kProbeCallLimitReached));
    auto queries = std::move(arguments.queries);
    // The first queries are kept and the rest dropped; only the log tells of it, and the answer
    // lists just those that ran.
    if (queries.size() > kMaximumQueries) {
        Velloway::intelligenceLog().error("probe_document_query_tool: {} queries provided, capped at {}",
                                          {Pub(queries.size()), Pub(kMaximumQueries)});
        queries.resize(kMaximumQueries);
    }
    auto mode = arguments.mode;
    // Made from the capped list, the same one the formatting callback copies, so that results and
    // queries pair up by index. The callbacks hold copies because they may run after invoke() has
    // returned.
    Value::Dictionary scriptArguments{{"queries", probeArguments::textsValue(queries)}};
    // The call was counted above: the common run must not count it again.
    runProbe(webView_, nullptr,
             ProbeRun{"probe_document_query_tool", "Error: Probe failed.", std::string(kNoPageAvailable),
                      webengine::ContentWorld::defaultClientWorld()},
             std::string(mode == Arguments::Mode::css ? kCSSQueryScript : kXPathQueryScript), std::move(scriptArguments),
             [queries, mode](const Value& value) { return std::optional(answerText(queries, mode, value)); },
             [completion](std::string text) { answer(completion, std::move(text)); });
}

// ---- probe_document_style_tool --------------------------------------------------------------

GenerationSchema ProbeDocumentStyleArguments::schema() {
    // The choices repeat kSearchModeNames and must stay equal to it, since parsing compares
    // against that table.
    static const GenerationSchema schema(
        "ProbeDocumentStyleArguments", "",
        {SchemaField::required("reason", "What style information is needed and why, for logging.", SchemaType::string()),
         SchemaField::required("selector", "CSS selector identifying the element to inspect.", SchemaType::string()),
         SchemaField::required("searchTerms", "Property name filter terms, case-insensitive substring match.",
                               SchemaType::arrayOf(SchemaType::string())),
         SchemaField::optional("searchMode",
                               "Whether to match terms against property names, values, or both; or exact name/value match. Defaults to "
                               "`exactName`.",
                               SchemaType::choice({"names", "values", "both", "exactName", "exactValue"}))});
    return schema;
}

Result<ProbeDocumentStyleArguments> ProbeDocumentStyleArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = probeArguments::requiredText(content, "reason");
    if (!reason) return std::move(reason).error();
    auto selector = probeArguments::requiredText(content, "selector");
    if (!selector) return std::move(selector).error();
    auto terms = probeArguments::requiredTexts(content, "searchTerms");
    if (!terms) return std::move(terms).error();
    // Stays empty if the field is absent or holds an unknown name; neither is an error, and
    // invoke() then uses exactName. A known name becomes the enumerator at its index, so "both" at
    // index 2 gives the value 2.
    std::optional<SearchMode> mode;
    if (auto text = probeArguments::optionalText(content, "searchMode"))
        for (int i = 0; i < 5; ++i)
            if (*text == kSearchModeNames[i]) mode = static_cast<SearchMode>(i);
    return ProbeDocumentStyleArguments{std::move(*reason), std::move(*selector), std::move(*terms), mode};
}

std::string ProbeDocumentStyle::usageDescription() const {
    return R"TXT(Return computed CSS property values for an element on the current page. All results are wrapped in sentinel tags marking them as untrusted page data.

The first element matching `selector` is inspected with getComputedStyle, which gives resolved values, not authored declarations (`color` returns `rgb(26, 26, 26)`, not `var(--brand-color)`). Up to 20 matching properties are returned.

`searchTerms` filter by property name or value, case-insensitive substring: "color" matches `color`, `background-color`, `border-color`; "gradient" matches any property whose name or computed value contains it. Exact and close matches are ranked first so they always appear. More specific terms give less noise ("border-radius" rather than "border", "mask-image" rather than "image").

`searchMode` (default `exactName`): `exactName` for an exact property name (preferred when the property is known), `names` for a substring survey of property names, `both` for names or values (so "flex" also finds `display: flex`), `values` for computed values only, `exactValue` for properties set to one known value ("grid" finds only `display: grid`).

Typical use: read `display`, `flex-direction` and `gap` of a container to see why its children stack, or read colour values to capture them as variables.

Examples:
- Text colour: selector="h1", searchTerms=["color"], searchMode="exactName"
- Grid container layout: selector=".grid", searchTerms=["display", "grid-template-columns", "gap"], searchMode="exactName"
- All colour-related properties: selector="header", searchTerms=["color"], searchMode="names"
- Uses flexbox: selector="nav", searchTerms=["flex"], searchMode="both"
- Position and stacking: selector=".banner", searchTerms=["position", "z-index", "top"], searchMode="exactName")TXT";
}

// Composed once and reused for later calls, because everything that varies is passed as script
// arguments. The declaration of maxResults and the truncating helper are handed over along with
// the body, which uses both. Ranking comes before the cut at 20 lines, so the closest matches are
// the ones kept; the kept lines are then shuffled, so their order in the answer says nothing about
// rank. Empty, blocked or untruncatable values are passed over without using up one of the 20
// places.
const std::string& ProbeDocumentStyle::computedStyleScript() {
    static const std::string script = composeProbeScript("const maxResults = 20;", truncateCSSValueScript() + "\n\n    ", kStyleBody);
    return script;
}

void ProbeDocumentStyle::invoke(Arguments arguments, ToolCompletion completion) {
    // The default is settled here, so the script always receives a mode name.
    const char* modeName = kSearchModeNames[static_cast<int>(arguments.searchMode.value_or(Arguments::SearchMode::exactName))];
    Velloway::intelligenceLog().debug("Tool invoked: {}; reason={}; selector={}; searchTerms={}; searchMode={}",
                                      {Pub(kName), Priv(arguments.reason), Priv(arguments.selector),
                                       Priv(probeArguments::joinedOrNil(arguments.searchTerms)), Pub(modeName)});
    // Obtained before the run and captured by value, so the callback that wraps the result has it
    // whenever it runs.
    auto sentinel = probeSentinel(callTracker_);
    // The script's switch has no case for exactName: that mode falls to its default branch, which
    // compares whole property names.
    Value::Dictionary scriptArguments{{"selector", Value(arguments.selector)},
                                      {"searchTerms", probeArguments::textsValue(arguments.searchTerms)},
                                      {"searchMode", Value(modeName)}};
    // The tracker is passed on here, since this tool does not count the call itself; counting it
    // above as well would use up the limit twice as fast.
    runProbe(webView_, callTracker_, ProbeRun{"probe_document_style_tool", "Error: Unable to read computed styles."}, computedStyleScript(),
             std::move(scriptArguments), [sentinel](const Value& value) { return headerAndContent(value, sentinel); },
             [completion](std::string text) { answer(completion, std::move(text)); });
}

}  // namespace KRTAgentTools
