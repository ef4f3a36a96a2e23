// The tools over a run's variable store: list_unsafe_variables_tool shows what it holds,
// add_unsafe_variable_tool (of the page access agent) records one page value under a checked
// name after the value was verified on the live page, add_unsafe_css_rule_tool records a CSS
// rule whose selector is a captured selector variable.
//
// Immutable; any thread, several calls at once. Every failure is an answer "Error: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"

namespace KRTVimbleExtensionsTools {

struct ListUnsafeVariablesArguments {
    std::string reason;
    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<ListUnsafeVariablesArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ListUnsafeVariablesArguments&) const = default;
};

class ListUnsafeVariables : public KRTAgentTools::Tooling<ListUnsafeVariables, ListUnsafeVariablesArguments> {
public:
    using Arguments = ListUnsafeVariablesArguments;
    static constexpr std::string_view kName = "list_unsafe_variables_tool";
    static constexpr std::string_view kDescriptionWithValues =
        "Lists all captured unsafe page variables including their values, and any CSS rules applied to them. Use before adding new "
        "variables or rules to see existing state.";
    static constexpr std::string_view kDescriptionWithoutValues =
        "Lists all captured unsafe page variables and any CSS rules applied to them. Variable values (page-derived selectors and "
        "property names) are omitted; CSS rule declarations are shown in full.";

    ListUnsafeVariables(std::string usageDescription, bool includeValues, std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore);

    std::string usageDescription() const { return usageDescription_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    std::string usageDescription_;
    bool includeValues_;
    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;
};

struct AddUnsafeVariableArguments {
    struct Fact {
        std::string name;
        std::optional<double> numberValue;
        std::optional<bool> booleanValue;
        std::optional<std::vector<double>> numberValues;
        std::optional<std::vector<bool>> booleanValues;
        bool operator==(const Fact&) const = default;
    };
    std::string reason;
    std::string variableName;
    KRTVimbleExtensionsVariableStore::VariableType variableType = KRTVimbleExtensionsVariableStore::VariableType::cssSelector;
    std::vector<std::string> values;
    std::optional<std::vector<Fact>> facts;

    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<AddUnsafeVariableArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const AddUnsafeVariableArguments&) const = default;
};

class AddUnsafeVariable : public KRTAgentTools::Tooling<AddUnsafeVariable, AddUnsafeVariableArguments> {
public:
    using Arguments = AddUnsafeVariableArguments;
    using VariableType = KRTVimbleExtensionsVariableStore::VariableType;
    static constexpr std::string_view kName = "add_unsafe_variable_tool";
    static constexpr std::size_t kMaximumSegments = 4, kMaximumFacts = 5, kMaximumFactArray = 4;

    struct ValidatedValue {
        std::string value;
        std::optional<std::int64_t> matchCount;
        std::optional<std::string> resolvedValueType;
    };
    // Verifies one value on the live page; the error's description is shown to the model.
    using ValueValidator =
        std::function<void(std::string value, VariableType type, std::function<void(outside::Result<ValidatedValue>)> done)>;
    // True when the first selector's element contains the second's; nothing when it cannot tell.
    using AncestorChecker = std::function<void(std::string first, std::string second, std::function<void(std::optional<bool>)> done)>;
    // The page-string filter; nothing means the text is rejected.
    using ContentFilter = std::function<void(std::string text, std::function<void(std::optional<std::string>)> done)>;

    struct Dependencies {
        std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore;
        std::function<std::set<std::string>()> allowedWordsProvider;
        std::function<std::optional<std::string>()> fileSuffixProvider;
        ValueValidator valueValidator;
        AncestorChecker ancestorChecker;  // may be empty
        ContentFilter contentFilter;      // may be empty
        std::function<void(const std::string& name)> onAdded;
    };

    explicit AddUnsafeVariable(Dependencies dependencies);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    std::shared_ptr<const Dependencies> dependencies_;
};

struct AddUnsafeCSSRuleArguments {
    std::string reason;
    std::string selectorVariable;
    std::string declarations;
    bool toggleable = true;
    std::string fileSuffix;

    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<AddUnsafeCSSRuleArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const AddUnsafeCSSRuleArguments&) const = default;
};

class AddUnsafeCSSRule : public KRTAgentTools::Tooling<AddUnsafeCSSRule, AddUnsafeCSSRuleArguments> {
public:
    using Arguments = AddUnsafeCSSRuleArguments;
    static constexpr std::string_view kName = "add_unsafe_css_rule_tool";

    explicit AddUnsafeCSSRule(std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore);

    std::string usageDescription() const { return usageDescription_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    std::string usageDescription_;
    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;
};

// "Error: Invalid fileSuffix '...'. ..." when a non-empty suffix is not one; nothing otherwise.
std::optional<std::string> invalidFileSuffixAnswer(const std::string& fileSuffix);

}  // namespace KRTVimbleExtensionsTools
