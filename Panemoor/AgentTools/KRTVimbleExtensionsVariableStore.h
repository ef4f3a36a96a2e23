// The store of "unsafe" page values of one generation run: CSS selectors, XPath expressions,
// custom property names and literal CSS values found on the live page, each kept as a named
// variable, and the CSS rules whose selector is such a variable. The extension's own code
// refers to them by name only; the store writes their values into generated files of the
// extension folder (writeStubFiles / save) and keeps itself in "unsafe-data.json".
//
// Shared by every tool of a run; any thread. `lock` guards variables, cssRules and
// pendingSentinel: the tools take it for every access, and no file or page work is done while
// it is held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/AgentTools/VellowayRegularExpression.h"

class KRTVimbleExtensionsVariableStore {
public:
    struct UnsafeVariable {
        enum class VariableType { cssSelector, xpathExpression, cssCustomProperty, cssValue };

        std::string name;
        VariableType type = VariableType::cssSelector;
        std::vector<std::string> values;
        std::optional<std::string> resolvedValueType;
        std::optional<std::string> fileSuffix;
        // Seen when captured; never stored in the data file.
        std::optional<std::vector<std::int64_t>> matchCounts;
        std::optional<std::vector<std::string>> ancestorNames;
        std::optional<std::map<std::string, std::string>> facts;

        bool operator==(const UnsafeVariable&) const = default;
    };
    using VariableType = UnsafeVariable::VariableType;

    struct UnsafeCSSRule {
        std::string selectorVariableName;
        // Written by the model, without braces.
        std::string declarations;
        // When set, the rule applies only while the root element lacks this attribute.
        std::optional<std::string> sentinel;
        std::optional<std::string> fileSuffix;

        bool operator==(const UnsafeCSSRule&) const = default;
    };

    // "cssSelector", "xpathExpression", "cssCustomProperty", "cssValue".
    static std::string_view rawValue(VariableType type);
    static std::optional<VariableType> variableType(std::string_view rawValue);
    static const std::vector<std::string>& variableTypeRawValues();
    // Selector and XPath variables go to the script file, the other two to the style sheet.
    static bool isScriptKind(VariableType type) { return type == VariableType::cssSelector || type == VariableType::xpathExpression; }

    // The shared naming rules.
    static const Velloway::RegularExpression& scriptReferencePattern();
    static const Velloway::RegularExpression& styleReferencePattern();
    static const Velloway::RegularExpression& scriptNamePattern();
    static const Velloway::RegularExpression& styleNamePattern();
    static const Velloway::RegularExpression& fileSuffixPattern();

    static std::string scriptFileName(const std::optional<std::string>& suffix);
    static std::string variablesStyleFileName(const std::optional<std::string>& suffix);
    static std::string rulesStyleFileName(const std::optional<std::string>& suffix);
    static constexpr std::string_view kDataFileName = "unsafe-data.json";

    KRTVimbleExtensionsVariableStore() = default;
    // Loaded from "unsafe-data.json" in `directory`; a missing or unreadable file leaves the
    // store empty, and a list that does not decode is empty while the other still loads.
    explicit KRTVimbleExtensionsVariableStore(const std::filesystem::path& directory);

    KRTVimbleExtensionsVariableStore(const KRTVimbleExtensionsVariableStore&) = delete;
    KRTVimbleExtensionsVariableStore& operator=(const KRTVimbleExtensionsVariableStore&) = delete;

    // Caller holds `lock`. Replaces the rule of the same selector variable and suffix in place,
    // else appends.
    void addCSSRule(UnsafeCSSRule rule);
    // Caller holds `lock`. The attribute every toggleable rule carries: that of the first rule
    // that has one, else one made once and kept for this store.
    std::string cssRuleSentinel();

    // The names of every generated file the variables and rules map to, ascending.
    std::vector<std::string> generatedFileNames();
    // The same names as the agents' tools ask for them: the files a finished extension will
    // hold though they are written only at validation and at the finish.
    std::vector<std::string> pendingFileNames() { return generatedFileNames(); }
    // The variables in name order and the rules, each copied in its own critical section.
    std::vector<UnsafeVariable> variablesSnapshot();
    std::vector<UnsafeCSSRule> rulesSnapshot();
    // The listing the tools show the model; page values only with `includeValues`.
    std::string variableListing(bool includeValues);

    // Generated files of the extension in `directory`: stubs with placeholder values, or the
    // real values and the data file. Failures are silent; each file is replaced atomically.
    void writeStubFiles(const std::filesystem::path& directory);
    void save(const std::filesystem::path& directory);
    // save() as the agents call it, before a run on the page and into a finished extension.
    void writeGeneratedFiles(const std::filesystem::path& directory) { save(directory); }

    // "usesGrid" reads "Uses Grid".
    static std::string humanizedKey(std::string_view key);

    std::mutex lock;
    std::map<std::string, UnsafeVariable> variables;
    std::vector<UnsafeCSSRule> cssRules;
    std::optional<std::string> pendingSentinel;

private:
    void writeFiles(const std::filesystem::path& directory, bool real);
};
