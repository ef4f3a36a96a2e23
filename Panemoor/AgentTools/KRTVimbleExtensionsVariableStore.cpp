/*
 * Loads captured page variables and CSS rules from a JSON data file, keeps them in memory, and
 * derives from them the generated file names and a readable listing. Loading is forgiving as a
 * whole but strict within each list: an unreadable file leaves the store empty, and one bad entry
 * empties its own list without touching the other. The listing and the file names work on copies
 * taken by the snapshot methods under `lock`. addCSSRule and cssRuleSentinel use the same members
 * without taking it, so on a shared store they rely on the caller for exclusion.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"

#include <algorithm>
#include <random>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Velloway/AgentTools/KRTAgentTools.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"

namespace fs = std::filesystem;
using outside::Value;

namespace {

using Store = KRTVimbleExtensionsVariableStore;
using UnsafeVariable = Store::UnsafeVariable;
using UnsafeCSSRule = Store::UnsafeCSSRule;
using VariableType = Store::VariableType;

// The data file is small; anything far larger is not ours. The file lies in the extension's
// folder, which may have come from another device through sync, so loading reads at most this
// much rather than whatever a peer left there.
constexpr std::size_t kMaximumDataFileBytes = std::size_t{16} << 20;

// With the suffix "popup", "unsafe-variables" and ".js" give "unsafe-variables-popup.js"; without
// a suffix they give "unsafe-variables.js".
std::string withSuffix(std::string_view stem, const std::optional<std::string>& suffix, std::string_view extension) {
    std::string name(stem);
    if (suffix) name += "-" + *suffix;
    return name + std::string(extension);
}

// A value of the wrong type is treated like a missing one, so a bad optional field costs a
// variable only that field. Rules are stricter, see decodeRuleOptional.
std::optional<std::string> optionalText(const Value& object, std::string_view key) {
    const Value* value = object.find(key);
    return value && value->isString() ? std::optional(*value->asString()) : std::nullopt;
}

// All or nothing: a single element that is not a string rejects the whole list, so callers never
// see a shortened one. An empty array is a valid, empty list, distinct from nothing.
std::optional<std::vector<std::string>> textList(const Value* value) {
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value->asArray()) {
        if (!element.isString()) return std::nullopt;
        texts.push_back(*element.asString());
    }
    return texts;
}

// Name, type and values are required, and an unknown type counts as missing. Everything else is
// optional and is dropped on its own when it does not decode.
std::optional<UnsafeVariable> decodeVariable(const Value& object) {
    if (!object.isDictionary()) return std::nullopt;
    const Value* name = object.find("name");
    const Value* type = object.find("type");
    if (!name || !name->isString() || !type || !type->isString()) return std::nullopt;
    auto kind = Store::variableType(*type->asString());
    auto values = textList(object.find("values"));
    if (!kind || !values) return std::nullopt;
    // Initialised by position, so this order has to follow the member order of UnsafeVariable.
    // Facts are filled in below, once all of them have been checked.
    UnsafeVariable variable{*name->asString(), *kind, std::move(*values), optionalText(object, "resolvedValueType"),
                            optionalText(object, "fileSuffix"), std::nullopt, textList(object.find("ancestorNames")), std::nullopt};
    if (const Value* facts = object.find("facts"); facts && facts->isDictionary()) {
        std::map<std::string, std::string> map;
        // One fact that is not text discards all the facts of this variable, but the variable
        // itself is kept.
        bool allText = true;
        for (const auto& [key, value] : *facts->asDictionary()) {
            if (!value.isString()) {
                allText = false;
                break;
            }
            map.emplace(key, *value.asString());
        }
        if (allText) variable.facts = std::move(map);
    }
    return variable;
}

// A rule's optional text: missing or null is absent, any other type makes the rule undecodable.
bool decodeRuleOptional(const Value& object, std::string_view key, std::optional<std::string>& into) {
    const Value* value = object.find(key);
    if (!value || value->isNull()) return true;
    if (!value->isString()) return false;
    into = *value->asString();
    return true;
}

// Stricter than decodeVariable: a sentinel stored as a number makes decodeRuleOptional fail, which
// rejects the rule, and decodeList then gives up the whole rule list.
std::optional<UnsafeCSSRule> decodeRule(const Value& object) {
    if (!object.isDictionary()) return std::nullopt;
    const Value* selector = object.find("selectorVariableName");
    const Value* declarations = object.find("declarations");
    if (!selector || !selector->isString() || !declarations || !declarations->isString()) return std::nullopt;
    UnsafeCSSRule rule{*selector->asString(), *declarations->asString(), std::nullopt, std::nullopt};
    if (!decodeRuleOptional(object, "sentinel", rule.sentinel) || !decodeRuleOptional(object, "fileSuffix", rule.fileSuffix))
        return std::nullopt;
    return rule;
}

// Returns either every element or none. If the third of five entries fails to decode, the two
// already decoded are thrown away and the list is empty, the same result as for a missing key or a
// value that is not an array.
template <typename T>
std::vector<T> decodeList(const Value& top, std::string_view key, std::optional<T> (*decode)(const Value&)) {
    const Value* list = top.find(key);
    if (!list || !list->isArray()) return {};
    std::vector<T> decoded;
    for (const auto& element : *list->asArray()) {
        auto one = decode(element);
        if (!one) return {};
        decoded.push_back(std::move(*one));
    }
    return decoded;
}

}  // namespace

// ---- names and kinds -----------------------------------------------------------------------

std::string_view Store::rawValue(VariableType type) {
    // There is no default case, so a compiler that checks switches can point out an enumerator
    // added without a name. The return after the switch covers values outside the enumeration.
    switch (type) {
        case VariableType::cssSelector: return "cssSelector";
        case VariableType::xpathExpression: return "xpathExpression";
        case VariableType::cssCustomProperty: return "cssCustomProperty";
        case VariableType::cssValue: return "cssValue";
    }
    return "cssSelector";
}

// Searches through rawValue, so both directions share one spelling and the match is
// case-sensitive. A new kind must be added to this list, to rawValue and to variableTypeRawValues,
// or stored variables of that kind will not decode.
std::optional<VariableType> Store::variableType(std::string_view raw) {
    for (auto type : {VariableType::cssSelector, VariableType::xpathExpression, VariableType::cssCustomProperty, VariableType::cssValue})
        if (rawValue(type) == raw) return type;
    return std::nullopt;
}

const std::vector<std::string>& Store::variableTypeRawValues() {
    static const std::vector<std::string> values{"cssSelector", "xpathExpression", "cssCustomProperty", "cssValue"};
    return values;
}

// Finds script names inside longer text. The word boundaries keep "myunsafeMenu" from matching,
// and the capital after the prefix excludes plain words such as "unsafely". Like the other
// patterns here it is built once, on first use.
const Velloway::RegularExpression& Store::scriptReferencePattern() {
    static const auto pattern = Velloway::RegularExpression::constant("\\bunsafe[A-Z][a-zA-Z0-9]*\\b");
    return pattern;
}
// Matches include the leading "--", which stored names do not have, so it must be removed before a
// match is looked up among the variables.
const Velloway::RegularExpression& Store::styleReferencePattern() {
    static const auto pattern = Velloway::RegularExpression::constant("--unsafe-[a-z][a-z0-9-]*");
    return pattern;
}
// The anchored form, for testing a whole name. Only ASCII passes, so a name that
// normalizedVariableName builds from accented letters can still be refused.
const Velloway::RegularExpression& Store::scriptNamePattern() {
    static const auto pattern = Velloway::RegularExpression::constant("^unsafe[A-Z][a-zA-Z0-9]*$");
    return pattern;
}
// Tests the stored form, without the leading "--". A letter must follow the prefix, so
// "unsafe-2col" fails.
const Velloway::RegularExpression& Store::styleNamePattern() {
    static const auto pattern = Velloway::RegularExpression::constant("^unsafe-[a-z][a-z0-9-]*$");
    return pattern;
}
// One to thirty characters: the first a lower-case letter or digit, then up to 29 more that may
// include dashes. This rules out an empty suffix as well as dots, slashes and capitals, which
// matters because the suffix becomes part of a file name.
const Velloway::RegularExpression& Store::fileSuffixPattern() {
    static const auto pattern = Velloway::RegularExpression::constant("^[a-z0-9][a-z0-9-]{0,29}$");
    return pattern;
}

std::string Store::scriptFileName(const std::optional<std::string>& suffix) { return withSuffix("unsafe-variables", suffix, ".js"); }
std::string Store::variablesStyleFileName(const std::optional<std::string>& suffix) { return withSuffix("unsafe-variables", suffix, ".css"); }
std::string Store::rulesStyleFileName(const std::optional<std::string>& suffix) { return withSuffix("unsafe-styles", suffix, ".css"); }

// Puts a space before each later capital and capitalises the first character: "hasStickyHeader"
// becomes "Has Sticky Header". Runs of capitals are spaced out, so "baseURL" becomes "Base U R L".
std::string Store::humanizedKey(std::string_view key) {
    std::string result;
    for (const auto& character : KRTVimbleExtensionsTools::characters(key)) {
        if (KRTVimbleExtensionsTools::isUppercaseCharacter(character) && !result.empty())
            result += " " + character;
        else if (result.empty())
            result += KRTVimbleExtensionsTools::uppercased(character);
        else
            result += character;
    }
    return result;
}

// ---- loading and the in-memory operations --------------------------------------------------

Store::KRTVimbleExtensionsVariableStore(const fs::path& directory) {
    // A missing file is the normal state of a folder with no captured variables, so a failed read
    // leaves an empty store and reports nothing.
    auto bytes = outside::readFile(directory / kDataFileName, kMaximumDataFileBytes);
    if (!bytes) return;
    auto top = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!top || !top->isDictionary()) return;
    // When two entries share a name, the later one wins. Using the name as key next to the move is
    // sound, because std::move is only a cast and the contents move in the assignment, after the
    // key has been looked up.
    for (auto& variable : decodeList<UnsafeVariable>(*top, "variables", decodeVariable)) variables[variable.name] = std::move(variable);
    // Decoded separately from the variables, so a bad variable entry does not cost the rules, nor
    // the other way round.
    cssRules = decodeList<UnsafeCSSRule>(*top, "cssRules", decodeRule);
}

// Keeps one rule per pair of selector variable and file suffix. A rule for "unsafeMenu" with
// suffix "popup" replaces an earlier one with the same pair but stands beside one for "unsafeMenu"
// without a suffix.
void Store::addCSSRule(UnsafeCSSRule rule) {
    for (auto& stored : cssRules) {
        if (stored.selectorVariableName == rule.selectorVariableName && stored.fileSuffix == rule.fileSuffix) {
            // The whole rule is replaced, sentinel included, so a new rule without a sentinel
            // makes the stored one always active. Its position in the list stays the same.
            stored = std::move(rule);
            return;
        }
    }
    cssRules.push_back(std::move(rule));
}

// Gives the attribute name that switches rules on and off. The first stored rule that has one
// decides, so rules added later can share it with those loaded from disk.
std::string Store::cssRuleSentinel() {
    for (const auto& rule : cssRules)
        if (rule.sentinel) return *rule.sentinel;
    // Remembered so that repeated calls return the same name until a rule carrying a sentinel is
    // stored; without this, each call would generate a different one.
    if (!pendingSentinel) pendingSentinel = "data-" + KRTAgentTools::generateSentinel();
    return *pendingSentinel;
}

// Copies under the lock and releases it on return, so callers can build text from the result
// without holding up other threads. Later changes to the store do not show in the copy.
std::vector<UnsafeVariable> Store::variablesSnapshot() {
    std::lock_guard held(lock);
    std::vector<UnsafeVariable> snapshot;
    snapshot.reserve(variables.size());
    // std::map orders its keys by byte, which for UTF-8 is code point order.
    for (const auto& [name, variable] : variables) snapshot.push_back(variable);
    return snapshot;
}

std::vector<UnsafeCSSRule> Store::rulesSnapshot() {
    std::lock_guard held(lock);
    return cssRules;
}

// Variables of the same file kind and suffix share a file, and the set removes the repeats. Two
// selectors without a suffix and one CSS value with suffix "popup" give
// "unsafe-variables-popup.css" and "unsafe-variables.js", in byte order. An empty store gives no
// names.
std::vector<std::string> Store::generatedFileNames() {
    auto snapshot = variablesSnapshot();
    auto rules = rulesSnapshot();
    std::set<std::string> names;
    for (const auto& variable : snapshot)
        names.insert(isScriptKind(variable.type) ? scriptFileName(variable.fileSuffix) : variablesStyleFileName(variable.fileSuffix));
    for (const auto& rule : rules) names.insert(rulesStyleFileName(rule.fileSuffix));
    return {names.begin(), names.end()};
}

// ---- the listing ---------------------------------------------------------------------------

std::string Store::variableListing(bool includeValues) {
    // A variable's line reads like "unsafeMenu (CSS selector string) [unsafe-variables.js],
    // contained by unsafeHeader: nav.main". The value part appears only with includeValues, but
    // the number of values shows either way.
    auto snapshot = variablesSnapshot();
    auto rules = rulesSnapshot();
    if (snapshot.empty() && rules.empty()) return "No unsafe page variables have been captured yet.";
    std::vector<std::string> lines;
    if (!snapshot.empty())
        lines.push_back(snapshot.size() == 1 ? "1 unsafe page variable:" : std::to_string(snapshot.size()) + " unsafe page variables:");
    std::random_device random;
    std::mt19937_64 shuffler(random());
    for (const auto& variable : snapshot) {
        bool script = isScriptKind(variable.type);
        std::string kind;
        // One value gives the singular without a number; any other count gives the number and the
        // plural, as in "3 CSS selector strings". The plural texts begin with a space because the
        // number is put directly in front of them.
        auto counted = [&](std::string_view one, std::string_view many) {
            return variable.values.size() == 1 ? std::string(one) : std::to_string(variable.values.size()) + std::string(many);
        };
        switch (variable.type) {
            case VariableType::cssSelector: kind = counted("CSS selector string", " CSS selector strings"); break;
            case VariableType::xpathExpression: kind = counted("XPath expression string", " XPath expression strings"); break;
            case VariableType::cssCustomProperty: kind = "CSS custom property"; break;
            case VariableType::cssValue: kind = "CSS value"; break;
        }
        if (!script && variable.resolvedValueType) kind += ", " + *variable.resolvedValueType;
        // Style names get their "--" here, so the listing shows them in the form that
        // styleReferencePattern finds in a stylesheet.
        std::string line = (script ? "" : "--") + variable.name + " (" + kind + ") [" +
                           (script ? scriptFileName(variable.fileSuffix) : variablesStyleFileName(variable.fileSuffix)) + "]";
        if (variable.ancestorNames) line += ", contained by " + KRTVimbleExtensionsTools::joined(*variable.ancestorNames, ", ");
        if (includeValues) {
            // A single value is printed bare; several are quoted and bracketed, as in "['.a',
            // '.b']", so that commas inside a selector can be told from those between values. No
            // values print as "[]".
            if (variable.values.size() == 1) {
                line += ": " + variable.values.front();
            } else {
                std::vector<std::string> quoted;
                for (const auto& value : variable.values) quoted.push_back("'" + value + "'");
                line += ": [" + KRTVimbleExtensionsTools::joined(quoted, ", ") + "]";
            }
        }
        lines.push_back(std::move(line));
        if (variable.facts) {
            std::vector<std::pair<std::string, std::string>> facts(variable.facts->begin(), variable.facts->end());
            // The order of a variable's facts can differ from call to call, so two listings of an
            // unchanged store need not be equal as text. Variables and rules keep a stable order.
            std::shuffle(facts.begin(), facts.end(), shuffler);
            for (const auto& [key, value] : facts) lines.push_back("\t" + humanizedKey(key) + ": " + value);
        }
    }
    if (!rules.empty()) {
        // The empty line separates the two sections and is added only when variables came first,
        // so a listing of rules alone starts with its heading.
        if (!lines.empty()) lines.emplace_back();
        lines.push_back(rules.size() == 1 ? "1 unsafe CSS rule:" : std::to_string(rules.size()) + " unsafe CSS rules:");
        for (const auto& rule : rules)
            lines.push_back(rule.selectorVariableName + ": { " + rule.declarations + " } [" + rulesStyleFileName(rule.fileSuffix) + "]" +
                            (rule.sentinel ? " (toggleable via '" + *rule.sentinel + "')" : " (always active)"));
    }
    return KRTVimbleExtensionsTools::joined(lines, "\n");
}

// ---- generated files -----------------------------------------------------------------------

void Store::writeStubFiles(const fs::path& directory) { writeFiles(directory, false); }
// Differs from writeStubFiles only in the flag passed to writeFiles, so a change meant for both
// kinds of output belongs there.
void Store::save(const fs::path& directory) { writeFiles(directory, true); }
