/*
 * Decodes the model's arguments for three tools and runs them against one shared variable store:
 * listing the captured page values, adding one, and adding a CSS rule built on one. Listing and
 * rule adding answer before `invoke` returns. Adding a variable first settles everything that
 * needs no page, then passes through a chain of callbacks: value validation, containment check,
 * content filter, facts, store. The first failing step answers with an "Error: ..." text and ends
 * the call, so nothing reaches the store unless the whole chain succeeds. The store's lock is held
 * only around single reads and writes, not across a callback or an answer.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "Outside/LanguageModel/Generable.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"

using outside::Result;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;
using outside::log::Pub;

namespace KRTVimbleExtensionsTools {

using Store = KRTVimbleExtensionsVariableStore;

namespace {

// Two failures are kept apart: a missing or non-string field passes on the reader's own error,
// while a string that names no variable type becomes a choice error carrying the key and the text
// received.
Result<Store::VariableType> decodeVariableType(const GeneratedContent& content, std::string_view key) {
    auto raw = content.required<std::string>(key);
    if (!raw) return std::move(raw).error();
    auto type = Store::variableType(*raw);
    if (!type) return outside::lm::generableChoiceError(key, *raw);
    return *type;
}

// An optional field that is dropped, not refused, when it does not fit.
template <typename T>
std::optional<T> lenient(const GeneratedContent& content, std::string_view key) {
    // A field of the wrong type comes out exactly like a missing one, so callers apply their
    // default or count it as absent. A fact whose only value field is unreadable therefore decodes
    // here and is refused later, in checkFact, for having no value.
    auto value = content.optional<T>(key);
    return value ? std::move(*value) : std::nullopt;
}

// Only a count of exactly 1 takes the singular, so zero reads "0 matches".
std::string countedMatches(std::int64_t count) { return std::to_string(count) + (count == 1 ? " match" : " matches"); }

// 2 reads "2", 2.5 "2.5", minus zero "0".
std::string factNumberText(double number) {
    // The 9.2e18 bound keeps the cast inside the range of a signed 64-bit integer, about 9.22e18;
    // converting a larger double would be undefined. A whole number beyond it, such as 1e19, falls
    // through to the search below and reads "1e+19". The integer cast is also what removes the
    // sign of minus zero.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.2e18)
        return std::to_string(static_cast<std::int64_t>(number));
    // NaN must be caught before the search, since it compares unequal to itself and no precision
    // would ever satisfy the read-back test.
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    // Room for the longest result: 17 significant digits with sign, point and a three-digit
    // exponent take 24 characters plus the terminator.
    char text[40];
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        // 2.5 fails at precision 1, where the text reads back as another number, and stops at
        // precision 2. 17 significant digits are enough to restore a double, so the loop ends with
        // an exact text even when the shorter ones fail.
        std::snprintf(text, sizeof text, "%.*g", precision, number);
        if (std::strtod(text, nullptr) == number) break;
    }
    return text;
}

// The elements joined by ", ", in brackets unless `brackets` is empty.
template <typename T, typename Form>
std::string listText(const std::vector<T>& values, Form form, std::string_view brackets = "[]") {
    // `form` turns one element into text, which lets the same code serve numbers, booleans and
    // facts. An empty list yields just the brackets, "[]".
    std::vector<std::string> parts;
    for (const auto& value : values) parts.push_back(form(value));
    auto text = joined(parts, ", ");
    // `brackets` must be empty or hold at least two characters, the opening one first; the match
    // counts in the answer pass "" to get a bare "1, 4".
    return brackets.empty() ? text : brackets[0] + text + brackets[1];
}

std::string boolText(bool value) { return value ? "true" : "false"; }

// The facts as the invocation log line shows them: each with its fields that are present.
std::string factsLogText(const std::optional<std::vector<AddUnsafeVariableArguments::Fact>>& facts) {
    // "nil" marks facts that were absent or could not be decoded, as opposed to "[]" for a list
    // that was given but empty.
    if (!facts) return "nil";
    return listText(*facts, [](const AddUnsafeVariableArguments::Fact& fact) {
        // A fact with one number reads `Fact(name: "columnCount", numberValue: 3)`. Fields are not
        // checked at this point, so a fact with two values or with none is logged just as it came.
        std::string text = "Fact(name: \"" + fact.name + "\"";
        if (fact.numberValue) text += ", numberValue: " + factNumberText(*fact.numberValue);
        if (fact.booleanValue) text += ", booleanValue: " + boolText(*fact.booleanValue);
        if (fact.numberValues) text += ", numberValues: " + listText(*fact.numberValues, factNumberText);
        if (fact.booleanValues) text += ", booleanValues: " + listText(*fact.booleanValues, boolText);
        return text + ")";
    });
}

}  // namespace

// Returns the error text for a bad suffix, or nothing when the suffix can be used. Empty is
// accepted and means no suffix, so it is tested before the pattern.
std::optional<std::string> invalidFileSuffixAnswer(const std::string& fileSuffix) {
    if (fileSuffix.empty() || Store::fileSuffixPattern().matches(fileSuffix)) return std::nullopt;
    return "Error: Invalid fileSuffix '" + fileSuffix + "'. Use lowercase letters, digits, and hyphens only (e.g. 'reddit').";
}

// ---- list_unsafe_variables_tool ------------------------------------------------------------

GenerationSchema ListUnsafeVariablesArguments::generationSchema() {
    // Built on the first call and kept; the language makes the initialisation of a function-local
    // static thread-safe, so parallel first calls build it once.
    static const GenerationSchema schema("ListUnsafeVariablesArguments", "",
                                         {SchemaField::required("reason", "Why the variable list is needed.", SchemaType::string())});
    return schema;
}

// `reason` is required although the tool only logs it: a call without it fails to decode and never
// reaches `invoke`.
Result<ListUnsafeVariablesArguments> ListUnsafeVariablesArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    return ListUnsafeVariablesArguments{std::move(*reason)};
}

// Whether page values are shown is fixed here by whoever builds the tool. The model has no
// argument for it, so it cannot ask for values when the tool was built without them.
ListUnsafeVariables::ListUnsafeVariables(std::string usageDescription, bool includeValues, std::shared_ptr<Store> variableStore)
    : usageDescription_(std::move(usageDescription)), includeValues_(includeValues), variableStore_(std::move(variableStore)) {}

// The listing is requested without holding the store's lock, unlike the calls to addCSSRule and
// cssRuleSentinel further down, which require it.
void ListUnsafeVariables::invoke(Arguments arguments, ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, {{"reason", Priv(arguments.reason)}});
    answer(completion, variableStore_->variableListing(includeValues_));
}

// ---- add_unsafe_variable_tool --------------------------------------------------------------

GenerationSchema AddUnsafeVariableArguments::generationSchema() {
    // The array limit in the descriptions comes from the constant that checkFact enforces, so
    // changing the constant keeps both in step. The limit of 5 facts and the limit of 4 name
    // segments are literal text here and in the messages, and must be edited by hand.
    static const GenerationSchema schema = [] {
        std::string limit = std::to_string(AddUnsafeVariable::kMaximumFactArray);
        GenerationSchema fact(
            "Fact", "",
            {SchemaField::required("name", "Fact name in camelCase using allowed words (e.g. usesGrid, columnCount, isFixed).",
                                   SchemaType::string()),
             SchemaField::optional("numberValue", "Single numeric value. Provide exactly one of the four value fields.", SchemaType::number()),
             SchemaField::optional("booleanValue", "Single boolean value. Provide exactly one of the four value fields.", SchemaType::boolean()),
             SchemaField::optional("numberValues", "Array of numbers (max " + limit + "). Provide exactly one of the four value fields.",
                                   SchemaType::arrayOf(SchemaType::number())),
             SchemaField::optional("booleanValues", "Array of booleans (max " + limit + "). Provide exactly one of the four value fields.",
                                   SchemaType::arrayOf(SchemaType::boolean()))});
        return GenerationSchema(
            "AddUnsafeVariableArguments", "",
            {SchemaField::required("reason", "Why this variable is needed and how it will be used in the extension.", SchemaType::string()),
             SchemaField::required("name",
                                   "Variable name, with or without unsafe prefix (e.g. 'sidebarContainer' or 'unsafeSidebarContainer' for JS; "
                                   "'brand-color' or 'unsafe-brand-color' for CSS).",
                                   SchemaType::string()),
             SchemaField::required("type", "The type of the discovered value.", SchemaType::choice(Store::variableTypeRawValues())),
             SchemaField::required("values",
                                   "Values discovered from the page, in preference order. For `cssCustomProperty`, provide exactly one CSS "
                                   "custom property name. For `cssValue`, provide the literal computed value (e.g. \"#1a1a1a\", \"16px\").",
                                   SchemaType::arrayOf(SchemaType::string())),
             SchemaField::optional("facts", "Observed boolean or number facts about this variable. Maximum 5.",
                                   SchemaType::arrayOf(SchemaType::record(fact)))});
    }();
    return schema;
}

// Required fields are read in order and the first that fails decides the error. `facts` is treated
// more mildly: a problem in its structure costs the facts, not the call.
Result<AddUnsafeVariableArguments> AddUnsafeVariableArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto name = content.required<std::string>("name");
    if (!name) return std::move(name).error();
    auto type = decodeVariableType(content, "type");
    if (!type) return std::move(type).error();
    auto values = content.required<std::vector<std::string>>("values");
    if (!values) return std::move(values).error();
    AddUnsafeVariableArguments arguments{std::move(*reason), std::move(*name), *type, std::move(*values), std::nullopt};
    // Read as a raw field so that something other than an array can be ignored, leaving `facts`
    // unset.
    const auto* facts = content.field("facts");
    if (facts && facts->isArray()) {
        std::vector<Fact> decoded;
        bool readable = true;
        for (const auto& element : *facts->asArray()) {
            GeneratedContent fact(element);
            auto factName = fact.required<std::string>("name");
            // One element that is not a dictionary, or has no string `name`, discards the whole
            // list, including facts already decoded. With three facts of which the second has no
            // name, the variable is added with none of them.
            if (!element.isDictionary() || !factName) {
                readable = false;
                break;
            }
            // The value fields are read leniently and not counted here; that exactly one is
            // present is checked by checkFact, which can name the fact in its answer.
            decoded.push_back({std::move(*factName), lenient<double>(fact, "numberValue"), lenient<bool>(fact, "booleanValue"),
                               lenient<std::vector<double>>(fact, "numberValues"), lenient<std::vector<bool>>(fact, "booleanValues")});
        }
        if (readable) arguments.facts = std::move(decoded);
    }
    return arguments;
}

// Shared and const because calls still waiting for a callback hold the dependencies too; they stay
// valid if the tool object is destroyed in the meantime.
AddUnsafeVariable::AddUnsafeVariable(Dependencies dependencies)
    : dependencies_(std::make_shared<const Dependencies>(std::move(dependencies))) {}

// The word list at the end comes from the same structuralTerms() that `allowed` consults, so the
// model is told the very words the name check accepts besides the caller's own.
std::string AddUnsafeVariable::usageDescription() const {
    std::vector<std::string> terms(structuralTerms().begin(), structuralTerms().end());
    return "Add a page variable to the unsafe variable store. Names are automatically prefixed with \"unsafe\"; an existing entry with "
           "the same name is replaced. When capturing several variables, make the calls in parallel.\n"
           "For `cssSelector` and `xpathExpression`, `values` is a fallback list for the same element in preference order, for an "
           "element that different selectors reach across page variations. Different elements need separate calls.\n"
           "For `cssValue`, pass the literal computed value (e.g. \"#1a1a1a\", \"16px\", \"1.5rem\"). The variable is written to the CSS "
           "file as a custom property \"--unsafe-foo: value;\" and referenced in rules as \"var(--unsafe-foo)\".\n"
           "Use `facts` to attach observed boolean or number facts (layout model, counts, color properties, measured values relevant to "
           "the query). They appear beside the variable in results and help the creation agent write correct CSS or JavaScript. At most "
           "5 facts per variable.\n"
           "Variable names are assembled from the words the caller provides combined with these built-in structural terms, which are "
           "always available regardless of `variableWords`:\n" +
           joined(terms, ", ");
}

namespace {

using VariableType = Store::VariableType;
using Fact = AddUnsafeVariableArguments::Fact;

// One call of add_unsafe_variable_tool, from the value checks to the store. Each asynchronous
// check continues the call when it answers; the call holds everything it needs.
struct AddVariableCall : std::enable_shared_from_this<AddVariableCall> {
    // The object must be owned by a shared_ptr, as `invoke` creates it, because the steps call
    // shared_from_this(), which throws otherwise. Callbacks capture that pointer as `self`, and it
    // is what keeps the call alive between steps.
    std::shared_ptr<const AddUnsafeVariable::Dependencies> dependencies;
    AddUnsafeVariableArguments arguments;
    ToolCompletion completion;
    // Asked of the provider once, when the call starts, so a suffix that changes during the page
    // checks does not affect this variable.
    std::optional<std::string> fileSuffix;
    // The normalized name. The content filter may substitute another, and from then on that one is
    // the store key and the name in the answer.
    std::string name;
    // Filled strictly in the order of `arguments.values`, since the next value is validated only
    // after the previous one has answered. That preserves the preference order of the fallbacks.
    std::vector<AddUnsafeVariable::ValidatedValue> verified;
    // Fact name to printed value. The map orders facts by name, and when a name is given twice the
    // later fact wins.
    std::map<std::string, std::string> factTexts;

    // Ends the call. A step either finishes or hands on to the next, not both; breaking that would
    // answer one tool call twice.
    void finish(std::string text) { completion(KRTToolOutputConvertible::toToolOutput(std::move(text))); }

    // Validates the value at `index` and continues with the next from the callback. The first
    // refusal ends the call, so later values are not looked at and the model sees one error at a
    // time.
    void verifyValue(std::size_t index) {
        if (index == arguments.values.size()) return checkContainment(0, 1);
        auto self = shared_from_this();
        dependencies->valueValidator(arguments.values[index], arguments.variableType,
                                     [self, index](Result<AddUnsafeVariable::ValidatedValue> checked) {
                                         if (!checked) return self->finish("Error: " + checked.error().localizedDescription());
                                         self->verified.push_back(std::move(*checked));
                                         self->verifyValue(index + 1);
                                     });
    }

    // Every ordered pair (i, k) of different positions, i first.
    void checkContainment(std::size_t i, std::size_t k) {
        const std::size_t count = verified.size();
        // Only selector lists are compared, since they must be alternatives for one element. XPath
        // lists, single values and tools without a checker go straight to the filter.
        if (arguments.variableType != VariableType::cssSelector || count < 2 || !dependencies->ancestorChecker) return filterName();
        // Steps over the pair of a selector with itself. With two values the calls run (0,1), then
        // (1,0), then on to the filter; with three there are six checks.
        if (k == i) ++k;
        if (k >= count) {
            ++i;
            // Each new row restarts at 0 rather than i + 1, so a pair is asked in both orders and
            // containment is found whichever selector was listed first.
            k = 0;
            if (i >= count) return filterName();
            return checkContainment(i, k);
        }
        auto self = shared_from_this();
        // No answer from the checker counts as no containment: the call goes on instead of failing
        // on a check that could not be made.
        dependencies->ancestorChecker(verified[i].value, verified[k].value, [self, i, k](std::optional<bool> contains) {
            if (contains.value_or(false))
                return self->finish("Error: '" + self->verified[i].value + "' and '" + self->verified[k].value +
                                    "' target elements with a containment relationship \xE2\x80\x94 they are not alternative selectors "
                                    "for the same element. Decide which element best matches the query and call again with just that "
                                    "one selector. If you need to capture both elements separately, make two calls.");
            self->checkContainment(i, k + 1);
        });
    }

    void filterName() {
        // Without a filter the values are skipped as well, not just the name. filterValue relies
        // on this and calls the filter without testing it.
        if (!dependencies->contentFilter) return checkFacts();
        auto self = shared_from_this();
        dependencies->contentFilter(name, [self](std::optional<std::string> filtered) {
            if (!filtered) return self->finish("Error: Name '" + self->name + "' was rejected by a content filter.");
            self->name = std::move(*filtered);
            self->filterValue(0);
        });
    }

    // Runs after the page checks, so those saw the values as the page knows them. What the filter
    // returns takes the place of the value and is what gets stored.
    void filterValue(std::size_t index) {
        if (index == verified.size()) return checkFacts();
        auto self = shared_from_this();
        dependencies->contentFilter(verified[index].value, [self, index](std::optional<std::string> filtered) {
            if (!filtered) return self->finish("Error: Value '" + self->verified[index].value + "' was rejected by a content filter.");
            self->verified[index].value = std::move(*filtered);
            self->filterValue(index + 1);
        });
    }

    void checkFacts() {
        // With no facts, the redundancy pass is skipped too, as it would have nothing to remove.
        if (!arguments.facts || arguments.facts->empty()) return store();
        // Too many facts are refused rather than cut to the limit, which leaves the choice of the
        // ones to keep to the model.
        if (arguments.facts->size() > AddUnsafeVariable::kMaximumFacts)
            return finish("Error: Too many facts \xE2\x80\x94 maximum is " + std::to_string(AddUnsafeVariable::kMaximumFacts) +
                          " per variable.");
        checkFact(0);
    }

    // Checks one fact, turns its value into text and moves to the next. Recursion replaces a loop
    // because the filter answers through a callback.
    void checkFact(std::size_t index) {
        if (index == arguments.facts->size()) return dropRedundantFactsAndStore();
        const Fact& fact = (*arguments.facts)[index];
        // Adding the four flags gives 0 to 4. A fact with both numberValue and booleanValue sums
        // to 2 and is refused. An empty array still counts as present and would be stored as "[]".
        int present = fact.numberValue.has_value() + fact.booleanValue.has_value() + fact.numberValues.has_value() +
                      fact.booleanValues.has_value();
        if (present != 1)
            return finish("Error: Fact '" + fact.name +
                          "' must provide exactly one of `numberValue`, `booleanValue`, `numberValues`, or `booleanValues`.");
        const std::string limit = std::to_string(AddUnsafeVariable::kMaximumFactArray);
        // The limit is inclusive: an array of exactly kMaximumFactArray elements passes.
        if (fact.numberValues && fact.numberValues->size() > AddUnsafeVariable::kMaximumFactArray)
            return finish("Error: Fact '" + fact.name + "' `numberValues` exceeds maximum of " + limit + " elements.");
        if (fact.booleanValues && fact.booleanValues->size() > AddUnsafeVariable::kMaximumFactArray)
            return finish("Error: Fact '" + fact.name + "' `booleanValues` exceeds maximum of " + limit + " elements.");
        // The first letter is raised before splitting, so "usesGrid" is split as "UsesGrid" and
        // its first word is looked up in the same capitalised form as the others. The error still
        // quotes the name as the model wrote it.
        std::string capitalised = fact.name;
        if (!capitalised.empty()) {
            // Works on a whole character, which may span several bytes, and then skips that many
            // bytes. The check for an empty name is needed because front() of an empty sequence is
            // undefined.
            auto first = characters(capitalised).front();
            capitalised = uppercased(first) + capitalised.substr(first.size());
        }
        for (const auto& word : camelCaseWords(capitalised))
            if (!allowed(word))
                return finish("Error: Fact name '" + fact.name + "' contains '" + word + "', which is not in the allowed word list.");
        // Exactly one field is set at this point, so when the first three are absent the last
        // branch can dereference booleanValues.
        std::string text = fact.numberValue    ? factNumberText(*fact.numberValue)
                           : fact.booleanValue ? boolText(*fact.booleanValue)
                           : fact.numberValues ? listText(*fact.numberValues, factNumberText)
                                               : listText(*fact.booleanValues, boolText);
        if (!dependencies->contentFilter) {
            factTexts[fact.name] = std::move(text);
            return checkFact(index + 1);
        }
        auto self = shared_from_this();
        // Name and value are filtered one after the other. `text` is captured by copy because this
        // function has returned by the time a late answer arrives, and the fact is looked up again
        // through `self` for the same reason.
        dependencies->contentFilter(fact.name, [self, index, text](std::optional<std::string> filteredName) {
            const Fact& fact = (*self->arguments.facts)[index];
            if (!filteredName) return self->finish("Error: Fact name '" + fact.name + "' was rejected by a content filter.");
            self->dependencies->contentFilter(text, [self, index, text](std::optional<std::string> filteredText) {
                const Fact& fact = (*self->arguments.facts)[index];
                if (!filteredText) return self->finish("Error: Fact '" + fact.name + "' value was rejected by a content filter.");
                self->factTexts[fact.name] = text;
                self->checkFact(index + 1);
            });
        });
    }

    // Compares fact names with the words of the variable's final name, so it has to run after
    // filterName. If this removes every fact, the variable is stored with none.
    void dropRedundantFactsAndStore() {
        std::string_view rest(name);
        // The prefix is taken off so that it does not count as one of the variable's own words:
        // "unsafeGridColumn" is split from "GridColumn".
        if (rest.substr(0, 6) == "unsafe") rest.remove_prefix(6);
        auto words = camelCaseWords(rest);
        std::set<std::string> variableWords(words.begin(), words.end());
        std::erase_if(factTexts, [&](const auto& entry) { return !factAddsWords(entry.first, variableWords); });
        store();
    }

    // The caller's words for this call, fetched once in `invoke`. Without a provider the set stays
    // empty and only the structural terms are accepted.
    std::set<std::string> allowedWords;
    // An exact, case-sensitive lookup shared by name segments and fact words; both must arrive in
    // the form the two sets use.
    bool allowed(const std::string& word) const { return allowedWords.count(word) || structuralTerms().count(word); }

    // Last step, reached only when no check has refused. Builds the variable, puts it in the
    // shared store and words the answer.
    void store() {
        // matchCounts starts as an empty list, not as unset: unset is the state for "a count is
        // missing", and the loop below never leaves it.
        Store::UnsafeVariable variable{name, arguments.variableType, {}, std::nullopt, fileSuffix, std::vector<std::int64_t>{},
                                       std::nullopt, std::nullopt};
        for (const auto& value : verified) {
            variable.values.push_back(value.value);
            // The first value that has a resolved type decides it for the whole variable.
            if (!variable.resolvedValueType && value.resolvedValueType) variable.resolvedValueType = value.resolvedValueType;
            // Counts are kept only when every value has one, so that they line up with `values`.
            // For counts 3, none, 5 the list becomes [3], is dropped at the second value and stays
            // dropped at the third.
            if (value.matchCount && variable.matchCounts)
                variable.matchCounts->push_back(*value.matchCount);
            else
                variable.matchCounts.reset();
        }
        if (!factTexts.empty()) variable.facts = factTexts;
        // Copied before the variable is moved into the store; the answer needs the counts
        // afterwards, and reading them from the store would need the lock again.
        auto counts = variable.matchCounts;
        {
            // The block ends before onAdded and finish run. The mutex is not recursive, so a
            // callback that used the store while the lock was held here would deadlock.
            std::lock_guard held(dependencies->variableStore->lock);
            // Assignment replaces an existing entry of that name as a whole: its old values, facts
            // and suffix are gone, not merged.
            dependencies->variableStore->variables[name] = std::move(variable);
        }
        if (dependencies->onAdded) dependencies->onAdded(name);
        std::string text = "Added '" + name + "' (" + std::string(Store::rawValue(arguments.variableType)) + ").";
        if (counts && !counts->empty()) {
            // One value with 3 matches reads "3 matches on page."; counts 2 and 2 read "2 matches
            // each."; counts 1 and 4 read "Match counts: 1, 4.". When the counts were dropped,
            // this part is left out.
            bool equal = std::all_of(counts->begin(), counts->end(), [&](std::int64_t c) { return c == counts->front(); });
            if (counts->size() == 1)
                text += " " + countedMatches(counts->front()) + " on page.";
            else if (equal)
                text += " " + countedMatches(counts->front()) + " each.";
            else
                text += " Match counts: " + listText(*counts, [](std::int64_t c) { return std::to_string(c); }, "") + ".";
        }
        finish(std::move(text));
    }
};

}  // namespace

// Does the checks that need no page, cheapest first, then starts the chain. The completion is
// stored in the call before the first of them, because even these early refusals answer through
// finish.
void AddUnsafeVariable::invoke(Arguments arguments, ToolCompletion completion) {
    auto call = std::make_shared<AddVariableCall>();
    call->dependencies = dependencies_;
    call->completion = std::move(completion);
    call->fileSuffix = dependencies_->fileSuffixProvider ? dependencies_->fileSuffixProvider() : std::nullopt;
    const auto type = arguments.variableType;
    const bool camel = Store::isScriptKind(type);
    // Logged before the checks, so refused calls appear as well. The name, values, facts and
    // reason are marked private; type and suffix are public.
    KRTAgentTools::logToolInvoked(kName, {{"reason", Priv(arguments.reason)},
                                          {"name", Priv(arguments.variableName)},
                                          {"type", Pub(Store::rawValue(type))},
                                          {"values", Priv(joined(arguments.values, ", "))},
                                          {"fileSuffix", Pub(call->fileSuffix.value_or("nil"))},
                                          {"facts", Priv(factsLogText(arguments.facts))}});
    // Without this, verifyValue would find nothing to check and a variable with no values would be
    // stored.
    if (arguments.values.empty()) return call->finish("Error: At least one value is required.");
    // The two style types stand for a single custom property or value, so a fallback list has no
    // meaning for them.
    if (!camel && arguments.values.size() != 1)
        return call->finish("Error: `" + std::string(Store::rawValue(type)) + "` must have exactly one value.");
    // Adds the prefix when it is missing, so 'brand-color' and 'unsafe-brand-color' lead to one
    // entry. The result is still matched against the naming pattern, as normalizing does not
    // guarantee a valid name.
    auto normalized = normalizedVariableName(arguments.variableName, type);
    if (!(camel ? Store::scriptNamePattern() : Store::styleNamePattern()).matches(normalized))
        return call->finish("Error: '" + arguments.variableName + "' could not be normalized to a valid name. Expected format: " +
                            (camel ? "unsafeFoo (camelCase)" : "unsafe-foo (kebab-case)") + ".");
    if (dependencies_->allowedWordsProvider) call->allowedWords = dependencies_->allowedWordsProvider();
    auto segments = variableNameSegments(normalized, camel);
    if (segments.size() > kMaximumSegments)
        return call->finish("Error: Variable name '" + normalized + "' has " + std::to_string(segments.size()) +
                            " word segments; maximum is 4. Use a shorter name.");
    // The first segment outside the word lists ends the call and is quoted, telling the model
    // which word to change.
    for (const auto& segment : segments)
        if (!call->allowed(segment))
            return call->finish("Error: Variable name '" + normalized + "' contains '" + segment +
                                "', which is not in the allowed word list. Use words from the provided variable words or built-in "
                                "structural terms.");
    call->name = normalized;
    // Moved only now, since the messages above still read the arguments, and before verifyValue,
    // which reads them from the call.
    call->arguments = std::move(arguments);
    // Checked after the name, so a bad name is reported even when no page is available.
    // verifyValue calls the validator without testing it and depends on this.
    if (!dependencies_->valueValidator) return call->finish("Error: No page available for inspection.");
    call->verifyValue(0);
}

// ---- add_unsafe_css_rule_tool --------------------------------------------------------------

GenerationSchema AddUnsafeCSSRuleArguments::generationSchema() {
    // The default named in the `toggleable` description is not applied by the schema;
    // fromGeneratedContent supplies it and must agree with this text.
    static const GenerationSchema schema(
        "AddUnsafeCSSRuleArguments", "",
        {SchemaField::required("reason", "Why this CSS rule is needed.", SchemaType::string()),
         SchemaField::required("selectorVariable", "Name of the captured cssSelector variable (e.g. 'unsafeLogoContainer').",
                               SchemaType::string()),
         SchemaField::required("declarations", "CSS declarations to apply, without braces (e.g. 'display: none !important;').",
                               SchemaType::string()),
         SchemaField::optional("toggleable", "True for rules that hide or restyle elements (default); false for always-active rules.",
                               SchemaType::boolean()),
         SchemaField::optional("fileSuffix",
                               "Short identifier matching the suffix used when probing (e.g. 'reddit'). No dots. Empty string if not "
                               "site-specific.",
                               SchemaType::string())});
    return schema;
}

Result<AddUnsafeCSSRuleArguments> AddUnsafeCSSRuleArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto selector = content.required<std::string>("selectorVariable");
    if (!selector) return std::move(selector).error();
    auto declarations = content.required<std::string>("declarations");
    if (!declarations) return std::move(declarations).error();
    // A missing or unreadable `toggleable` becomes true, so a rule is permanent only when the
    // model clearly asks for it. A missing suffix becomes "", which means the file without a
    // suffix.
    return AddUnsafeCSSRuleArguments{std::move(*reason), std::move(*selector), std::move(*declarations),
                                     lenient<bool>(content, "toggleable").value_or(true),
                                     lenient<std::string>(content, "fileSuffix").value_or("")};
}

// The text promises the model that it never sees the selector, so the answers in `invoke` give the
// variable's name and not its values.
AddUnsafeCSSRule::AddUnsafeCSSRule(std::shared_ptr<Store> variableStore)
    : usageDescription_(
          "Adds a CSS rule to unsafe-styles.css using a captured page selector. The selector\n"
          "variable must be a `cssSelector` type. Provide only the CSS declarations — the selector\n"
          "is assembled automatically at generation time and is never visible to this agent.\n"
          "\n"
          "The resulting file is injected via the `content_scripts` `css` array. Multiple calls\n"
          "produce multiple rules in the same file. Look up the `css` doc for the manifest pattern\n"
          "and sentinel toggle example.\n"
          "\n"
          "Set `toggleable: true` for rules that hide, remove, or restyle page elements — styling\n"
          "rules must be toggleable by default. The sentinel attribute is generated automatically\n"
          "and returned in the result; use it in `background.js` for the `toggleAttribute()` call.\n"
          "Set `toggleable: false` only for rules that must be permanently active.\n"
          "\n"
          "Supply `fileSuffix` matching the suffix used when probing if the selectors target a\n"
          "specific domain in a multi-domain extension — this stores the rule in a named file\n"
          "(e.g. unsafe-styles-reddit.css) that can be included with its own domain-scoped\n"
          "`content_scripts` entry."),
      variableStore_(std::move(variableStore)) {}

// Refuses bad input before touching the store, then takes the lock in short separate sections.
// `answer` is called after they end, so the completion never runs under the lock.
void AddUnsafeCSSRule::invoke(Arguments arguments, ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, {{"reason", Priv(arguments.reason)},
                                          {"variable", Priv(arguments.selectorVariable)},
                                          {"declarations", Priv(arguments.declarations)},
                                          {"toggleable", Pub(arguments.toggleable ? "true" : "false")},
                                          {"fileSuffix", Pub(arguments.fileSuffix)}});
    if (auto invalid = invalidFileSuffixAnswer(arguments.fileSuffix)) return answer(completion, std::move(*invalid));
    // The declarations are placed between the braces of a generated rule, where a "}" would close
    // it early and turn the rest into rules of their own. The test does not parse CSS, so a brace
    // inside a quoted string is refused too.
    if (arguments.declarations.find_first_of("{}") != std::string::npos)
        return answer(completion, "Error: Declarations must not contain braces.");
    // The type is copied out under the lock because the iterator must not be used once another
    // thread may change the map.
    std::optional<VariableType> type;
    {
        std::lock_guard held(variableStore_->lock);
        // An exact lookup with no normalizing: the name must be given with its prefix, as the add
        // tool reported it.
        auto found = variableStore_->variables.find(arguments.selectorVariable);
        if (found != variableStore_->variables.end()) type = found->second.type;
    }
    if (!type)
        return answer(completion, "Error: No variable named '" + arguments.selectorVariable +
                                      "'. Call list_unsafe_variables_tool to see captured variables.");
    if (*type != VariableType::cssSelector)
        return answer(completion, "Error: '" + arguments.selectorVariable + "' is type '" + std::string(Store::rawValue(*type)) +
                                      "'. Only cssSelector variables can be used in CSS rules.");
    // Stays unset for a permanent rule, and the store then writes it without an attribute
    // condition.
    std::optional<std::string> sentinel;
    if (arguments.toggleable) {
        std::lock_guard held(variableStore_->lock);
        // The store keeps the attribute once it is made, so parallel calls get the same one and a
        // single toggle governs all toggleable rules, even though the rule is added in a later
        // critical section.
        sentinel = variableStore_->cssRuleSentinel();
    }
    // An empty suffix is turned into an unset one, so that "no suffix" has one form when rules are
    // compared and when the file name is chosen.
    Store::UnsafeCSSRule rule{arguments.selectorVariable, arguments.declarations, sentinel,
                              arguments.fileSuffix.empty() ? std::nullopt : std::optional(arguments.fileSuffix)};
    // Taken before the rule is moved into the store, as its suffix is needed here.
    auto file = Store::rulesStyleFileName(rule.fileSuffix);
    bool replacement;
    {
        // "Added" or "Replaced" is what this very addition did, not what a copy taken before it
        // said, so a rule a parallel call added in between is reported as replaced.
        std::lock_guard held(variableStore_->lock);
        // Uses the same key as addCSSRule: one selector variable with two different suffixes makes
        // two rules. It must run before the addition; afterwards the new rule would match itself
        // and every answer would say "Replaced".
        replacement = std::any_of(variableStore_->cssRules.begin(), variableStore_->cssRules.end(), [&](const Store::UnsafeCSSRule& stored) {
            return stored.selectorVariableName == rule.selectorVariableName && stored.fileSuffix == rule.fileSuffix;
        });
        variableStore_->addCSSRule(std::move(rule));
    }
    // The attribute is returned because the model has to use it in the script that toggles the
    // rule, and it has no other way to learn it from this call. A permanent rule ends in "(always
    // active)".
    answer(completion, std::string(replacement ? "Replaced" : "Added") + " CSS rule: " + arguments.selectorVariable + " [" + file + "] (" +
                           (sentinel ? "toggleable via '" + *sentinel + "'" : std::string("always active")) + ")");
}

}  // namespace KRTVimbleExtensionsTools
