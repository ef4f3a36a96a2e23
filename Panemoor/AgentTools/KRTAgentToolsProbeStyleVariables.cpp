/*
 * Reports the CSS custom properties of the live page as a fenced text. Once the arguments are
 * decoded, invoke hands the page script and the terms to runProbe, which counts the call and runs
 * the script. The script collects names, keeps those with a computed value on the root element,
 * filters and shortens each value, and returns a header with a content text that headerAndContent
 * fences. The script text is built once and shared by all calls, so what differs per call travels
 * as script arguments.
 */
#include "Panemoor/AgentTools/KRTAgentToolsProbeStyleVariables.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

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

// The walk goes down into nested rules and catches errors per sheet and per rule, so one
// unreadable sheet does not end the collection. A name whose computed value on the root is empty,
// such as one set only on a child element, is dropped. Each value is filtered whole and shortened
// afterwards. The cut to maxResults is made in name order before the shuffle, which changes the
// order but not the choice: 30 lines give the header "30 CSS custom properties (showing first
// 25):" and 25 lines.
constexpr std::string_view kBody = R"JS(function collectNames(rules) {
        for (const rule of rules) {
            if (names.size >= maxNames) return;
            try {
                if (rule.style) {
                    for (const property of rule.style) {
                        const name = property.trim();
                        if (name.startsWith('--')) names.add(name);
                    }
                }
                if (rule.cssRules) collectNames(rule.cssRules);
            } catch (e) {
            }
        }
    }
    for (const sheet of Array.from(document.styleSheets)) {
        let rules;
        try {
            rules = sheet.cssRules;
        } catch (e) {
            continue;
        }
        if (rules) collectNames(rules);
    }
    const filterTerms = Array.isArray(terms) && terms.length > 0 ? terms.map(t => String(t).toLowerCase()) : null;
    const computed = getComputedStyle(document.documentElement);
    const lines = [];
    for (const name of Array.from(names).sort()) {
        if (filterTerms && !filterTerms.some(term => name.toLowerCase().includes(term))) continue;
        const value = computed.getPropertyValue(name).trim();
        if (value.length === 0) continue;
        const filtered = await filterText(value);
        if (filtered === null) continue;
        const truncated = truncateCSSValue(filtered);
        if (truncated === null) continue;
        lines.push(name + ': ' + truncated);
    }
    if (lines.length === 0) return {header: 'No CSS custom properties found on :root.', content: ''};
    const total = lines.length;
    const kept = lines.slice(0, maxResults);
    for (let i = kept.length - 1; i > 0; i--) {
        const j = Math.floor(Math.random() * (i + 1));
        [kept[i], kept[j]] = [kept[j], kept[i]];
    }
    const header = total === 1 ? '1 CSS custom property:'
        : total + ' CSS custom properties' + (total > maxResults ? ' (showing first ' + maxResults + '):' : ':');
    return {header, content: kept.join('\n')};
})();)JS";

}  // namespace

GenerationSchema ProbeStyleVariablesArguments::schema() {
    static const GenerationSchema schema(
        "ProbeStyleVariablesArguments", "",
        {SchemaField::required("reason", "What CSS custom properties are being looked for, for logging.", SchemaType::string()),
         SchemaField::optional("searchTerms", "Filter terms; only properties whose names contain a term are returned.",
                               SchemaType::arrayOf(SchemaType::string()))});
    return schema;
}

Result<ProbeStyleVariablesArguments> ProbeStyleVariablesArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = probeArguments::requiredText(content, "reason");
    if (!reason) return std::move(reason).error();
    // A missing reason is an error, but unusable terms are not: ["accent", 5] decodes as no terms
    // at all, and the script then applies no name filter.
    return ProbeStyleVariablesArguments{std::move(*reason), probeArguments::optionalTexts(content, "searchTerms")};
}

std::string ProbeStyleVariables::usageDescription() const {
    return R"TXT(Return the names and computed values of the CSS custom properties (CSS variables) defined on :root. All results are wrapped in sentinel tags marking them as untrusted page data.

`searchTerms` limits the results to properties whose names contain a term, ignoring case: for example ["accent", "color"] for colours, or ["spacing", "gap"] for layout. Leave the terms out only when a full survey is needed and earlier targeted probes returned nothing.)TXT";
}

const std::string& ProbeStyleVariables::script() {
    // kBody uses maxResults, names and maxNames without declaring them, so they must stay in these
    // constants; maxNames comes to 250.
    static const std::string script =
        composeProbeScript("const maxResults = 25;\n    const names = new Set();\n    const maxNames = maxResults * 10;",
                           truncateCSSValueScript() + "\n\n    ", kBody);
    return script;
}

void ProbeStyleVariables::invoke(Arguments arguments, ToolCompletion completion) {
    Velloway::intelligenceLog().debug("Tool invoked: {}; reason={}; searchTerms={}",
                                      {Pub(kName), Priv(arguments.reason), Priv(probeArguments::joinedOrNil(arguments.searchTerms))});
    auto sentinel = probeSentinel(callTracker_);
    // The key must match the name terms that kBody reads. The script takes everything but a
    // non-empty array as no filter, so absent terms and an empty list act alike.
    Value::Dictionary scriptArguments{{"terms", arguments.searchTerms ? probeArguments::textsValue(*arguments.searchTerms) : Value()}};
    runProbe(webView_, callTracker_, ProbeRun{"probe_style_variables_tool", "Error: Unable to read CSS custom properties."}, script(),
             std::move(scriptArguments), [sentinel](const Value& value) { return headerAndContent(value, sentinel); },
             [completion](std::string text) { answer(completion, std::move(text)); });
}

}  // namespace KRTAgentTools
